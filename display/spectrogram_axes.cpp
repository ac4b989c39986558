#include "display/spectrogram_axes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/texts.h"
#include "display/gpi_surface.h"
#include "platform/win.h"

namespace {

// The margins: frequency labels at the left, captions at the top, time
// labels at the bottom, the bar and its labels at the right.
constexpr int32_t kLeft = 40, kTop = 14, kBottom = 22, kRight = 56;
constexpr int32_t kBarGap = 6, kBarW = 12;
constexpr int32_t kCharW = 6;          // the plot's font, DejaVu Sans Mono at 10 pixels
constexpr int32_t kLabelSpacing = 14;  // least distance of two labels one above the other
constexpr int32_t kTextCentre = 3;     // from a digit's middle to its baseline

// 1, 2, 5 times powers of ten from 10^-3 up.
double RoundStep(int i) {
  static const double kMantissa[] = {1.0, 2.0, 5.0};
  return kMantissa[i % 3] * std::pow(10.0, i / 3 - 3);
}

int DecimalsOf(double step) {
  int d = 0;
  while (d < 3 && std::fabs(step * std::pow(10.0, d) - std::round(step * std::pow(10.0, d))) > 1e-9) ++d;
  return d;
}

void Text(GpiSurface& s, int32_t x, int32_t y, const std::string& t) {
  s.TextAt(x, y, static_cast<int32_t>(t.size()), t.c_str());
}

}  // namespace

SpectrogramLayout LayoutSpectrogram(int32_t w, int32_t h) {
  SpectrogramLayout l;
  if (w < kLeastAxesW || h < kLeastAxesH) {
    l.w = w > 0 ? w : 0;
    l.h = h > 0 ? h : 0;
    return l;
  }
  l.axes = true;
  l.x = kLeft;
  l.y = kBottom;
  l.w = w - kLeft - kRight;
  l.h = h - kBottom - kTop;
  l.barX = l.x + l.w + kBarGap;
  l.barW = kBarW;
  return l;
}

std::vector<AxisLabel> FrequencyLabels(const SpectrogramLayout& l, const FrequencyAxis& axis) {
  std::vector<AxisLabel> out;
  FrequencyLabels(l, axis, &out);
  return out;
}

const char* FrequencyCaption(const FrequencyAxis& axis) {
  const char* caption = axis.Caption();  // "Freq/kHz" or "Freq/Hz"
  const char* slash = std::strchr(caption, '/');
  return slash != nullptr ? slash + 1 : caption;
}

std::vector<AxisLabel> LevelLabels(const SpectrogramLayout& l, const DbRange& range) {
  std::vector<AxisLabel> out;
  LevelLabels(l, range, &out);
  return out;
}

void FrequencyLabels(const SpectrogramLayout& l, const FrequencyAxis& axis, std::vector<AxisLabel>* labels) {
  // Cleared, not freed: the labels' texts are short enough to need no room
  // of their own, so a drawing allocates nothing once the vector has grown.
  labels->clear();
  if (!l.axes || axis.Columns() != l.h) return;
  AxisMark marks[kMaxMarks];
  const size_t count = axis.Marks(marks);
  int32_t below = 0;
  bool any = false;
  // A linear axis from 0 Hz names its bottom edge too.
  if (!axis.Logarithmic() && axis.LowHz() == 0.0) {
    labels->push_back({l.y, "0"});
    any = true;
  }
  for (size_t i = 0; i < count; ++i) {
    const AxisMark& m = marks[i];
    if (m.count == 0 || !(m.place >= 0.0) || m.place > static_cast<double>(l.h)) continue;
    const int32_t at = l.y + static_cast<int32_t>(m.place);
    if (any && at - below < kLabelSpacing) continue;
    const char* text = m.text;
    while (*text == ' ') ++text;  // the plot's labels are padded to their width
    labels->push_back({at, text});
    below = at;
    any = true;
  }
}

void LevelLabels(const SpectrogramLayout& l, const DbRange& range, std::vector<AxisLabel>* labels) {
  // Cleared, not freed: the labels' texts are short enough to need no room
  // of their own, so a drawing allocates nothing once the vector has grown.
  labels->clear();
  if (!l.axes) return;
  const double span = static_cast<double>(range.top - range.floor);
  auto height = [&](double db) { return (db - static_cast<double>(range.floor)) / span * static_cast<double>(l.h); };
  int i = 9;  // from 1 dB
  while (RoundStep(i) / span * l.h < kLabelSpacing && RoundStep(i) < span) ++i;
  const double step = RoundStep(i);
  for (double db = std::ceil(range.floor / step) * step; db <= range.top + 1e-9; db += step) {
    char t[16];
    std::snprintf(t, sizeof t, "%d", static_cast<int>(std::lround(db)));
    labels->push_back({l.y + static_cast<int32_t>(height(db)), t});
  }
}

int32_t TimeLabelRoom(size_t chars) { return static_cast<int32_t>(chars) * kCharW + 12; }

std::vector<AxisLabel> FileTimeLabels(const SpectrogramLayout& l, uint64_t first, uint64_t frames, uint64_t hop,
                                      uint32_t fa) {
  std::vector<AxisLabel> out;
  if (!l.axes || frames == 0 || fa == 0 || hop == 0) return out;
  const double rate = static_cast<double>(fa) / static_cast<double>(hop);  // frames per second
  const double t0 = static_cast<double>(first) / rate;
  const double span = static_cast<double>(frames) / rate;
  auto x = [&](double t) { return l.x + static_cast<int32_t>((t - t0) / span * static_cast<double>(l.w)); };
  // The widest label is about that of the last second.
  const int32_t room = TimeLabelRoom(DecimalText(t0 + span, 3).size() + 2);
  int i = 0;
  while (RoundStep(i) / span * l.w < room) ++i;
  const double step = RoundStep(i);
  const int decimals = DecimalsOf(step);
  for (double k = std::ceil(t0 / step - 1e-9);; k += 1.0) {
    const double t = k * step + 0.0;  // never "-0"
    if (t >= t0 + span) break;
    out.push_back({x(t), DecimalText(t, decimals) + " s"});
  }
  return out;
}

void DrawSpectrogramAxes(HPS hps, const SpectrogramLayout& l, const FrequencyAxis& axis, const DbRange& range,
                         const std::vector<AxisLabel>& times, const char* timeCaption,
                         SpectrogramAxesScratch* scratch) {
  if (!l.axes || hps == NULLHANDLE) return;
  GpiSurface s(hps);
  const int32_t right = l.barX + l.barW + kRight;  // beyond the picture: the fills are clipped
  // The margins around the cells.
  s.FillRect(PlotRect{0, 0, l.x, l.y + l.h + kTop}, CLR_PALEGRAY);
  s.FillRect(PlotRect{0, 0, right, l.y}, CLR_PALEGRAY);
  s.FillRect(PlotRect{0, l.y + l.h, right, l.y + l.h + kTop}, CLR_PALEGRAY);
  s.FillRect(PlotRect{l.x + l.w, 0, right, l.y + l.h + kTop}, CLR_PALEGRAY);
  s.SetLineType(LINETYPE_SOLID);
  s.SetColor(CLR_DARKBLUE);
  // Frequency: every mark of the axis a short tick left of the cells; a
  // label's tick longer, the label right-aligned before it.
  if (axis.Columns() == l.h) {
    AxisMark marks[kMaxMarks];
    const size_t count = axis.Marks(marks);
    for (size_t i = 0; i < count; ++i) {
      if (!(marks[i].place >= 0.0) || marks[i].place > static_cast<double>(l.h)) continue;
      const int32_t at = l.y + static_cast<int32_t>(marks[i].place);
      const int32_t y = at < l.y + l.h ? at : l.y + l.h - 1;
      s.MoveTo(l.x - 2, y);
      s.LineTo(l.x - 1, y);
    }
  }
  FrequencyLabels(l, axis, &scratch->labels);
  for (const AxisLabel& a : scratch->labels) {
    const int32_t y = a.at < l.y + l.h ? a.at : l.y + l.h - 1;
    s.MoveTo(l.x - 4, y);
    s.LineTo(l.x - 1, y);
    Text(s, l.x - 6 - static_cast<int32_t>(a.text.size()) * kCharW, y - kTextCentre, a.text);
  }
  Text(s, 2, l.y + l.h + 3, FrequencyCaption(axis));
  // Time: a tick under the cells, the label centred on it, kept inside.
  for (const AxisLabel& a : times) {
    s.MoveTo(a.at, l.y - 1);
    s.LineTo(a.at, l.y - 4);
    const int32_t width = static_cast<int32_t>(a.text.size()) * kCharW;
    int32_t x = a.at - width / 2;
    if (x < l.x - 4) x = l.x - 4;
    Text(s, x, l.y - 14, a.text);
  }
  if (timeCaption != nullptr && *timeCaption != '\0') Text(s, l.barX, l.y - 14, timeCaption);
  // The colour bar: each row the colour of its level, floor at the bottom.
  std::vector<uint32_t>& bar = scratch->bar;
  bar.resize(static_cast<size_t>(l.barW) * static_cast<size_t>(l.h));
  const ColourMap& map = scratch->colours;
  for (int32_t r = 0; r < l.h; ++r) {
    // Row r from the top stands for the level at its middle.
    const double db = range.top - (r + 0.5) / l.h * (range.top - range.floor);
    const uint32_t step = static_cast<uint32_t>(
        std::clamp((db - range.floor) * 255.0 / (range.top - range.floor), 0.0, 255.0));
    for (int32_t c = 0; c < l.barW; ++c) bar[static_cast<size_t>(r) * l.barW + c] = map[step];
  }
  GpiDrawPixels(hps, l.barX, l.y, l.barW, l.h, bar.data(), l.barW);
  s.SetColor(CLR_DARKBLUE);
  LevelLabels(l, range, &scratch->labels);
  for (const AxisLabel& a : scratch->labels) {
    const int32_t y = a.at < l.y + l.h ? a.at : l.y + l.h - 1;
    s.MoveTo(l.barX + l.barW, y);
    s.LineTo(l.barX + l.barW + 2, y);
    Text(s, l.barX + l.barW + 5, y - kTextCentre, a.text);
  }
  // Above the bar, clear of the labels beside it.
  Text(s, l.barX + l.barW - 4 * kCharW, l.y + l.h + 3, "dBFS");
}
