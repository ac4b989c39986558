// The frequency axis: bins onto columns, columns onto bins, and the grid's
// lines and labels, on the linear and the logarithmic scale.
#include "core/frequency_axis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The logarithmic axis starts no lower than this.
constexpr double kLowestLogHz = 20.0;
// Grid lines of a zoomed linear range stand at least this far apart.
constexpr double kLeastLineSpacing = 16.0;

int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// The 1-2-5 step at or above `least`: 1, 2, 5, 10, 20, 50 ...
uint32_t StepAtLeast(double least) {
  for (uint32_t decade = 1; decade <= 100000000u; decade *= 10)
    for (uint32_t m : {1u, 2u, 5u})
      if (static_cast<double>(m * decade) >= least) return m * decade;
  return 1000000000u;
}

// Whether a label ending at `end` with `count` characters keeps its gap
// from one ending at `otherEnd` with `otherCount`.
bool Clear(double end, int32_t count, double otherEnd, int32_t otherCount) {
  const double start = end - kLabelCharWidth * count, otherStart = otherEnd - kLabelCharWidth * otherCount;
  return start >= otherEnd + kLabelGap || otherStart >= end + kLabelGap;
}

void SetText(AxisMark& m, uint32_t value, const char* suffix) {
  const int written = std::snprintf(m.text, sizeof m.text, "%u%s", static_cast<unsigned>(value), suffix);
  m.count = written > 0 && written < static_cast<int>(sizeof m.text) ? written : 0;
}

// The whole kilohertz scale: a label is two characters ending at its line;
// labels this far apart keep a character's gap.
constexpr double kMinLabelPitch = 18.0;

// Every how many kilohertz a label stands on the whole kilohertz scale:
// every one up to 30000 Hz, else every fifth; and further apart where the
// plot is too narrow for them, so that no two labels ever touch (48 lines
// at 96000 Hz).
int32_t LabelStep(uint32_t fa, int32_t columns, double perKhzDivisor) {
  constexpr int32_t kSteps[] = {1, 2, 5, 10, 20, 50};
  for (int32_t step : kSteps) {
    if (step < 5 && fa > 30000) continue;
    if (static_cast<double>(columns * step) / perKhzDivisor >= kMinLabelPitch) return step;
  }
  return 100;
}

}  // namespace

FrequencyView ClampedView(const FrequencyView& view, uint32_t fa) {
  FrequencyView v = view;
  if (v.scale != kScaleLog) v.scale = kScaleLinear;
  const uint64_t half2 = fa;  // the half rate in half hertz
  if (v.high != 0 && 2ull * v.high >= half2) v.high = 0;
  const uint64_t top2 = v.high != 0 ? 2ull * v.high : half2;
  if (2ull * v.low >= top2) v.low = v.high = 0;
  return v;
}

FrequencyAxis::FrequencyAxis(const FrequencyView& view, int32_t columns, uint32_t n, uint32_t fa)
    : view_(ClampedView(view, fa)), columns_(std::max(columns, 0)), n_(n), fa_(fa) {
  if (n < 2 || fa == 0) {
    view_ = FrequencyView{view_.scale, 0, 0};
    return;
  }
  bins_ = n / 2;
  const double half = static_cast<double>(fa) / 2.0;
  low2_ = 2 * static_cast<int64_t>(view_.low);
  high2_ = view_.high != 0 ? 2 * static_cast<int64_t>(view_.high) : static_cast<int64_t>(fa);
  low_ = static_cast<double>(view_.low);
  high_ = view_.high != 0 ? static_cast<double>(view_.high) : half;
  if (Logarithmic()) {
    const double lowest = std::max(static_cast<double>(fa) / static_cast<double>(n), kLowestLogHz);
    low_ = std::max(low_, lowest);
    if (!(high_ > low_)) {
      low_ = lowest;
      high_ = half;
    }
    logLow_ = std::log10(low_);
    perDecade_ = static_cast<double>(columns_) / (std::log10(high_) - logLow_);
  }
}

int64_t FrequencyAxis::LinearColumn(int64_t bin) const {
  const int64_t n = n_, fa = fa_;
  return FloorDiv(columns_ * (2 * bin * fa - low2_ * n), (high2_ - low2_) * n);
}

double FrequencyAxis::LowerEdge(uint32_t bin) const {
  if (bin == 0) return -kInfinity;
  // The last bin's band reaches to the top of the range.
  if (bin >= bins_) return kInfinity;
  return PlaceOf((static_cast<double>(bin) - 0.5) * static_cast<double>(fa_) / static_cast<double>(n_));
}

ColumnSpan FrequencyAxis::LineOf(uint32_t bin) const {
  if (bin >= bins_) return {};
  if (Logarithmic()) return BandOf(bin);
  const int64_t c = LinearColumn(bin);
  // A plot of no width still has its one column at the origin.
  if (c < 0 || c >= std::max(columns_, 1)) return {};
  return {static_cast<int32_t>(c), static_cast<int32_t>(c + 1)};
}

ColumnSpan FrequencyAxis::Between(double lower, double upper) const {
  const double first = std::max(std::floor(lower), 0.0);
  const double last = std::min(std::ceil(upper), static_cast<double>(columns_));
  if (!(last > first)) return {};
  return {static_cast<int32_t>(first), static_cast<int32_t>(last)};
}

ColumnSpan FrequencyAxis::BandOf(uint32_t bin) const {
  if (bin >= bins_) return {};
  if (Logarithmic()) return Between(LowerEdge(bin), LowerEdge(bin + 1));
  const int64_t c = LinearColumn(bin);
  const int64_t first = std::max<int64_t>(c, 0);
  const int64_t last = std::min<int64_t>(std::max(c + 1, LinearColumn(bin + 1)), columns_);
  if (last <= first) return {};
  return {static_cast<int32_t>(first), static_cast<int32_t>(last)};
}

Span FrequencyAxis::BinsOf(int32_t column) const {
  if (column < 0 || column >= columns_ || bins_ == 0) return {};
  const int64_t c = column;
  if (!Logarithmic()) {
    const int64_t n = n_, fa = fa_, d = (high2_ - low2_) * n, base = columns_ * low2_ * n;
    const int64_t per = 2 * fa * columns_;
    // The first bin whose line is not left of the column.
    const int64_t k = std::min<int64_t>(CeilDiv(c * d + base, per), bins_);
    if (k < bins_ && LinearColumn(k) == c) {
      const int64_t end = std::min<int64_t>(CeilDiv((c + 1) * d + base, per), bins_);
      return {static_cast<uint64_t>(k), static_cast<uint64_t>(end)};
    }
    // No line here: the bin whose band reaches over it.
    if (k == 0) return {};
    return {static_cast<uint64_t>(k - 1), static_cast<uint64_t>(k)};
  }
  // The bin at the column's low edge, then the bins whose bands touch it.
  const double at = FrequencyAt(static_cast<double>(c)) * static_cast<double>(n_) / static_cast<double>(fa_) + 0.5;
  uint32_t first = static_cast<uint32_t>(std::clamp(at, 1.0, static_cast<double>(bins_ - 1)));
  const double lo = static_cast<double>(c), hi = lo + 1.0;
  while (first > 1 && LowerEdge(first) > lo) --first;
  while (first + 1 < bins_ && LowerEdge(first + 1) <= lo) ++first;
  if (!(LowerEdge(first) < hi) || !(LowerEdge(first + 1) > lo)) return {};
  uint32_t last = first;
  while (last + 1 < bins_ && LowerEdge(last + 1) < hi) ++last;
  return {first, static_cast<uint64_t>(last) + 1};
}

double FrequencyAxis::FrequencyAt(double position) const {
  if (columns_ == 0) return low_;
  if (Logarithmic()) return std::pow(10.0, logLow_ + position / perDecade_);
  return (static_cast<double>(low2_) + position * static_cast<double>(high2_ - low2_) / columns_) / 2.0;
}

double FrequencyAxis::PlaceOf(double hz) const {
  if (Logarithmic()) return (std::log10(hz) - logLow_) * perDecade_;
  return static_cast<double>(columns_) * (2.0 * hz - static_cast<double>(low2_)) /
         static_cast<double>(high2_ - low2_);
}

size_t FrequencyAxis::Marks(AxisMark* out) const {
  if (bins_ == 0) return 0;
  return Logarithmic() ? LogMarks(out) : LinearMarks(out);
}

uint32_t FrequencyAxis::LinearStep() const {
  const double perHz = static_cast<double>(std::max(columns_, 1)) / (high_ - low_);
  return StepAtLeast(std::max(kLeastLineSpacing, static_cast<double>(columns_) / (kMaxMarks - 1)) / perHz);
}

const char* FrequencyAxis::Caption() const {
  const bool hz = Logarithmic() || (!WholeLinear() && bins_ != 0 && LinearStep() < 1000);
  return hz ? "Freq/Hz" : "Freq/kHz";
}

size_t FrequencyAxis::LinearMarks(AxisMark* out) const {
  size_t count = 0;
  if (WholeLinear()) {
    // One line per kilohertz, labelled at the step LabelStep gives.
    const int32_t kMax = static_cast<int32_t>(fa_ / 2000);
    const double perKhzDivisor = static_cast<double>(fa_) * 0.0005;
    const int32_t labelStep = LabelStep(fa_, columns_, perKhzDivisor);
    for (int32_t k = 1; k <= kMax && count < kMaxMarks; ++k) {
      AxisMark& m = out[count++];
      m = AxisMark{};
      m.hz = 1000.0 * k;
      m.place = static_cast<double>(columns_ * k) / perKhzDivisor;
      if (k % labelStep == 0) {
        std::snprintf(m.text, sizeof m.text, "%2d", static_cast<int>(k));
        m.count = 2;
      }
    }
    return count;
  }
  // A zoomed range: lines at a 1-2-5 step, labels at a multiple of it that
  // leaves room for the widest of them.
  const double perHz = static_cast<double>(std::max(columns_, 1)) / (high_ - low_);
  const uint32_t step = LinearStep();
  const bool kilohertz = step >= 1000;
  const uint32_t unit = kilohertz ? 1000 : 1;
  char widest[16];
  const int digits = std::snprintf(widest, sizeof widest, "%u", static_cast<unsigned>(high_ / unit));
  const uint32_t labelStep = step * StepAtLeast((digits * kLabelCharWidth + kLabelGap) / (step * perHz));
  for (uint64_t hz = (static_cast<uint64_t>(low_) / step + 1) * step; hz <= high_ && count < kMaxMarks; hz += step) {
    AxisMark& m = out[count++];
    m = AxisMark{};
    m.hz = static_cast<double>(hz);
    m.place = PlaceOf(m.hz);
    if (hz % labelStep == 0) SetText(m, static_cast<uint32_t>(hz / unit), "");
  }
  return count;
}

size_t FrequencyAxis::LogMarks(AxisMark* out) const {
  // Lines at 1, 2 and 5 of every decade in the range; labels first on the
  // decades, then on the fives, then on the twos, each where it keeps clear
  // of those placed before.
  size_t count = 0;
  for (uint32_t decade = 1; decade <= 100000u; decade *= 10) {
    for (uint32_t m : {1u, 2u, 5u}) {
      const double hz = static_cast<double>(m * decade);
      if (hz < low_ || hz > high_ || count >= kMaxMarks) continue;
      AxisMark& mark = out[count++];
      mark = AxisMark{};
      mark.hz = hz;
      mark.place = PlaceOf(hz);
    }
  }
  for (uint32_t leading : {1u, 5u, 2u}) {
    for (size_t i = 0; i < count; ++i) {
      AxisMark& mark = out[i];
      const uint32_t hz = static_cast<uint32_t>(mark.hz);
      uint32_t first = hz;
      while (first >= 10) first /= 10;
      if (first != leading) continue;
      AxisMark candidate = mark;
      if (hz < 1000) {
        SetText(candidate, hz, "");
      } else {
        SetText(candidate, hz / 1000, "k");
      }
      bool clear = true;
      for (size_t j = 0; j < count && clear; ++j)
        if (j != i && out[j].count != 0) clear = Clear(candidate.place, candidate.count, out[j].place, out[j].count);
      if (clear) mark = candidate;
    }
  }
  return count;
}
