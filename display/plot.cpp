#include "display/plot.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "display/plot_geometry.h"
#include "platform/win.h"

namespace {

// The overlay's colour, one the plot uses nowhere else (the held and the
// clipped marker are red): black, whose contrast ratio is 2.4 against the
// blue lines and 13.1 against the pale grey ground (WCAG relative
// luminance), where the dark green stood at 1.7 and 3.2.
constexpr int32_t kTraceColour = CLR_NEUTRAL;

inline int32_t Trunc(double v) { return static_cast<int32_t>(v); }

// The top of a bin's line (or the overlay's point) for level v above the
// threshold.
inline int32_t TopOf(double v, bool logAxis, double plotH) {
  if (logAxis) return Trunc((std::log10(v) * 20.0 * 0.01 + 1.0) * plotH + static_cast<double>(kPlotOrigin));
  return Trunc(plotH * v + static_cast<double>(kPlotOrigin));
}

// The lines of columns [first, last), all from the foot to `top`: one line,
// or one fill of their pixels for several.
void DrawRun(PlotSurface& s, int32_t first, int32_t last, int32_t top) {
  if (last <= first) return;
  const int32_t x = kPlotOrigin + first;
  if (last - first == 1) {
    s.MoveTo(x, kPlotOrigin);
    s.LineTo(x, top);
    return;
  }
  s.FillRect(PlotRect{x, kPlotOrigin, kPlotOrigin + last, top + 1}, CLR_BLUE);
}

// The lines of the logarithmic frequency axis, one per column of the largest
// of its bins. Neighbouring columns of one height (most of them the band of
// one low bin, wider than a column) are drawn as one fill of the pixels
// their lines would set: one operation instead of one per column. Apart
// from DrawSpectrum, whose loop over the bins of the linear axis it would
// otherwise share registers and code with.
[[gnu::noinline]] void DrawColumnLines(PlotSurface& s, const FrequencyAxis& axis, const float* m, bool logAxis,
                                       double plotH) {
  int32_t first = 0, last = 0, top = 0;  // columns [first, last), none yet
  axis.EachColumn(m, [&](int32_t c, double v) {
    if (!(v > kLineThreshold)) return;  // also a NaN
    const int32_t y = TopOf(v, logAxis, plotH);
    if (c == last && y == top && last > first) {
      ++last;
      return;
    }
    DrawRun(s, first, last, top);
    first = c;
    last = c + 1;
    top = y;
  });
  DrawRun(s, first, last, top);
}

}  // namespace

PlotInput PlotInputFor(int16_t w, int16_t h, uint32_t n, uint32_t fa, int32_t log, const FrequencyView& view) {
  PlotInput in;
  in.w = w;
  in.h = h;
  in.n = n;
  in.fa = fa;
  in.log = log;
  in.axis = PlotAxis(view, w, n, fa);
  return in;
}

PlotInput PlotInputNow(int16_t w, int16_t h) {
  return PlotInputFor(w, h, Settings.N, Settings.Fa, static_cast<int32_t>(Settings.Log), FrequencyViewNow());
}

void DrawAxes(PlotSurface& s, const PlotInput& in) {
  const int32_t W = in.w;
  const int32_t H = in.h;
  if (!HasPlot(W, H)) return;
  const int32_t plotH = PlotHeight(H);
  const double frame = static_cast<double>(kPlotFrame);

  s.SetColor(CLR_PINK);
  s.SetLineType(LINETYPE_SOLID);
  s.MoveTo(kPlotFrame, kPlotFrame);
  s.BoxOutline(FrameRight(W), FrameTop(H));

  s.SetLineType(LINETYPE_ALTERNATE);
  for (int32_t i = 1; i <= 9; ++i) {
    const int32_t y = kPlotFrame + (plotH * i) / 10;
    s.MoveTo(kPlotFrame, y);
    s.LineTo(FrameRight(W), y);
  }

  // The frequency axis's lines, each with its label ending at the line.
  AxisMark marks[kMaxMarks];
  const size_t count = in.axis.Marks(marks);
  for (size_t i = 0; i < count; ++i) {
    const AxisMark& m = marks[i];
    const int32_t x = Trunc(m.place + frame);
    s.MoveTo(x, kPlotFrame);
    s.SetColor(CLR_PINK);
    s.LineTo(x, FrameTop(H));
    if (m.count > 0) {
      s.SetColor(CLR_DARKBLUE);
      s.TextAt(x - kLabelCharWidth * m.count, 30, m.count, m.text);
    }
  }

  s.SetColor(CLR_DARKBLUE);
  const char* caption = in.axis.Caption();
  s.TextAt(W - 90, 10, static_cast<int32_t>(std::strlen(caption)), caption);

  const double ph = static_cast<double>(plotH);
  if (in.log == 1) {
    s.TextAt(1, H - 20, 4, " 0dB");
    s.TextAt(1, Trunc(ph * 0.8 + frame), 4, "20dB");
    s.TextAt(1, Trunc(ph * 0.6 + frame), 4, "40dB");
    s.TextAt(1, Trunc(ph * 0.4 + frame), 4, "60dB");
    s.TextAt(1, Trunc(ph * 0.2 + frame), 4, "80dB");
    s.TextAt(1, kPlotFrame, 5, "100dB");
  } else {
    s.TextAt(5, H - 20, 4, "100%");
    s.TextAt(5, Trunc(ph * 0.5 + frame), 4, " 50%");
    s.TextAt(5, kPlotFrame, 4, "   0");
  }
}

void DrawSpectrum(PlotSurface& s, const PlotInput& in) {
  const int32_t W = in.w;
  const int32_t H = in.h;
  if (!HasPlot(W, H)) return;
  const double plotH = static_cast<double>(PlotHeight(H));
  const int32_t half = static_cast<int32_t>(in.n / 2);
  const bool logAxis = in.log == 1;

  const FrequencyAxis& axis = in.axis;
  const bool byColumn = axis.Logarithmic();

  s.SetLineType(LINETYPE_SOLID);
  s.SetColor(CLR_BLUE);
  if (const float* m = in.magnitudes) {
    auto line = [&](int32_t c, double v) {
      if (!(v > kLineThreshold)) return;  // also a NaN
      const int32_t x = kPlotOrigin + c;
      s.MoveTo(x, kPlotOrigin);
      s.LineTo(x, TopOf(v, logAxis, plotH));
    };
    if (byColumn) {
      DrawColumnLines(s, axis, m, logAxis, plotH);
    } else {
      for (int32_t i = 0; i < half; ++i) {
        const ColumnSpan c = axis.LineOf(static_cast<uint32_t>(i));
        if (!c.Empty()) line(c.first, m[i]);
      }
    }
  }

  // The overlay: the bins' (or columns') points joined from left to right;
  // one at or below the threshold breaks the trace.
  if (const float* t = in.trace) {
    s.SetColor(kTraceColour);
    bool joined = false;
    auto point = [&](int32_t c, double v) {
      if (!(v > kLineThreshold)) {
        joined = false;
        return;
      }
      const int32_t x = kPlotOrigin + c;
      // One pixel above the held level's line top: a live line that reaches
      // it still shows its own top under the trace.
      const int32_t y = TopOf(v, logAxis, plotH) + 1;
      if (!joined) s.MoveTo(x, y);
      s.LineTo(x, y);
      joined = true;
    };
    if (byColumn) {
      axis.EachColumn(t, point);
    } else {
      for (int32_t i = 0; i < half; ++i) {
        const ColumnSpan c = axis.LineOf(static_cast<uint32_t>(i));
        if (!c.Empty()) point(c.first, t[i]);
      }
    }
  }
}

void DrawHeldMarker(PlotSurface& s, const PlotInput& in, const char* text) {
  // The caption "Freq/kHz" starts at W - 90; the marker, a word of about 12
  // characters at most, ends well before it from this width on.
  constexpr int32_t kMinMarkerClient = 200;
  if (in.w < kMinMarkerClient || in.h < kPlotMargins || text == nullptr) return;
  s.SetColor(CLR_RED);
  // Baseline 10, as the caption's: the kilohertz labels stand at 30.
  s.TextAt(5, 10, static_cast<int32_t>(std::strlen(text)), text);
}

int32_t DrawPlotNote(PlotSurface& s, const PlotInput& in, int32_t x, const char* text, int32_t colour) {
  constexpr int32_t kCharW = 6;  // the plot's font
  if (text == nullptr || in.h < kPlotMargins) return x;
  const int32_t count = static_cast<int32_t>(std::strlen(text));
  // Clear of the caption, which starts at W - 90.
  if (x + count * kCharW > in.w - 95) return x;
  s.SetColor(colour);
  s.TextAt(x, 10, count, text);
  return x + count * kCharW;
}
