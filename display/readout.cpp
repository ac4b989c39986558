#include "display/readout.h"

#include <cmath>
#include <cstdio>

#include "core/texts.h"
#include "display/plot_geometry.h"

bool ReadoutAt(int32_t x, int32_t y, const ShownFrame& f, Readout* r) {
  const int64_t half = f.n / 2;
  if (!HasPlot(f.w, f.h) || half == 0 || f.magnitudes.size() < static_cast<size_t>(half)) return false;
  if (x <= kPlotFrame || x >= FrameRight(f.w) || y <= kPlotFrame || y >= FrameTop(f.h)) return false;
  const FrequencyAxis axis = PlotAxis(f.freq, f.w, f.n, f.fa);
  int32_t c = x - kPlotOrigin;
  Span bins = axis.BinsOf(c);
  if (bins.first >= bins.last) return false;
  if (!axis.Logarithmic()) {
    // No line in this column: the nearer of its neighbours' (a tie to the
    // left).
    const ColumnSpan left = axis.LineOf(static_cast<uint32_t>(bins.first));
    if (left.first != c || left.Empty()) {
      const ColumnSpan right = axis.LineOf(static_cast<uint32_t>(bins.first + 1));
      if (!right.Empty() && (left.Empty() || right.first - c < c - left.first)) {
        c = right.first;
      } else if (!left.Empty()) {
        c = left.first;
      }
      bins = axis.BinsOf(c);
      if (bins.first >= bins.last) return false;
    }
  }
  r->first = static_cast<uint32_t>(bins.first);
  r->last = static_cast<uint32_t>(bins.last - 1);
  r->tallest = r->first;
  r->magnitude = f.magnitudes[static_cast<size_t>(r->first)];
  for (uint64_t i = bins.first + 1; i < bins.last; ++i) {
    if (f.magnitudes[static_cast<size_t>(i)] > r->magnitude) {
      r->magnitude = f.magnitudes[static_cast<size_t>(i)];
      r->tallest = static_cast<uint32_t>(i);
    }
  }
  return true;
}

std::string FrequencyText(double hz) {
  // Below what rounds to 1000.0 Hz; from there kHz ("999.97" is "1.000 kHz").
  if (hz < 999.95) return DecimalText(hz, 1) + " Hz";
  return DecimalText(hz / 1000.0, 3) + " kHz";
}

std::string ReadoutText(const Readout& r, const ShownFrame& f) {
  auto freq = [&](uint32_t k) {
    return FrequencyText(static_cast<double>(k) * static_cast<double>(f.fa) / static_cast<double>(f.n));
  };
  char line[256];
  if (r.first == r.last) {
    std::snprintf(line, sizeof line, Text(TextRow::ReadoutSingle), r.first, freq(r.first).c_str());
  } else {
    std::snprintf(line, sizeof line, Text(TextRow::ReadoutRange), r.first, r.last, freq(r.first).c_str(),
                  freq(r.last).c_str());
  }
  std::string text = line;
  text += '\n';
  // A frame without a line has no tallest one to tell of: what it is instead.
  if (const char* none = FrameWithoutLine(f)) return text + none;
  const double m = r.magnitude;
  const std::string percent = DecimalText(m * 100.0, 2);
  const std::string level = m > 0.0 ? DecimalText(20.0 * std::log10(m), 2) : std::string("-inf");
  if (r.first == r.last) {
    // One bin: the first line has named it already.
    std::snprintf(line, sizeof line, Text(TextRow::ReadoutLevel), percent.c_str(), level.c_str());
  } else {
    std::snprintf(line, sizeof line, Text(TextRow::ReadoutTallest), r.tallest, freq(r.tallest).c_str(),
                  percent.c_str(), level.c_str());
  }
  text += line;
  // With peak hold on, the level held where the pointer reads.
  if (!f.trace.empty() && r.tallest < f.trace.size()) {
    const double held = f.trace[r.tallest];
    std::snprintf(line, sizeof line, Text(TextRow::ReadoutHeld),
                  held > 0.0 ? DecimalText(20.0 * std::log10(held), 2).c_str() : "-inf");
    text += '\n';
    text += line;
  }
  // The tallest line of the spectrum, between the bins, relative to full
  // scale.
  if (f.peakReading.valid) {
    std::snprintf(line, sizeof line, Text(TextRow::ReadoutPeak), FrequencyText(f.peakReading.hz).c_str(),
                  DecimalText(f.peakReading.dbfs, 2).c_str());
    text += '\n';
    text += line;
  }
  return text;
}
