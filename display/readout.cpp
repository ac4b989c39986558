#include "display/readout.h"

#include <cmath>
#include <cstdio>

#include "core/texts.h"
#include "display/plot_geometry.h"

bool ReadoutAt(int32_t x, int32_t y, const ShownFrame& f, Readout* r) {
  const int64_t half = f.n / 2;
  if (!HasPlot(f.w, f.h) || half == 0 || f.magnitudes.size() < static_cast<size_t>(half)) return false;
  if (x <= kPlotFrame || x >= FrameRight(f.w) || y <= kPlotFrame || y >= FrameTop(f.h)) return false;
  const int64_t plotW = PlotWidth(f.w);
  if (plotW == 0) return false;
  auto column = [&](int64_t i) { return (plotW * i) / half; };
  const int64_t c = x - kPlotOrigin;
  int64_t lo = (c * half + plotW - 1) / plotW;  // the first bin whose column is not left of c
  if (lo >= half || column(lo) != c) {
    // No line in this column: the nearer of its neighbours.
    const int64_t left = lo - 1, right = lo;
    if (right >= half || (left >= 0 && c - column(left) <= column(right) - c)) {
      lo = left;
    } else {
      lo = right;
    }
  }
  int64_t hi = lo;
  while (hi + 1 < half && column(hi + 1) == column(lo)) ++hi;
  r->first = static_cast<uint32_t>(lo);
  r->last = static_cast<uint32_t>(hi);
  r->tallest = r->first;
  r->magnitude = f.magnitudes[static_cast<size_t>(lo)];
  for (int64_t i = lo + 1; i <= hi; ++i) {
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
