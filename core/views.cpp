// Peak hold, power average and the level relative to full scale.
#include "core/views.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "core/settings.h"

// Each entry is read before its own place is written, so `out` may be the same array as `levels`.
// With a reference of 10, levels 2 and 5 become 0.2 and 0.5.
void RelativeTo(const float* levels, uint32_t bins, float reference, float* out) {
  if (reference == 0.0f) {
    std::fill(out, out + bins, 0.0f);
    return;
  }
  const double by = static_cast<double>(reference);
  for (uint32_t k = 0; k < bins; ++k) out[k] = static_cast<float>(static_cast<double>(levels[k]) / by);
}

PeakHold::PeakHold() : held_(kMaxBins, 0.0f) {}

// The held levels stay in memory; the zero frame count makes the next Add clear them.
void PeakHold::Reset() {
  frames_ = 0;
  largest_ = 0.0f;
}

void PeakHold::Add(const FrameShape& shape, const float* normalised, float peak) {
  if (shape.n > kMaxFrame) return;
  const uint32_t bins = shape.n / 2;
  // Levels of differently shaped frames do not belong to the same bins, so a new shape starts the
  // hold afresh.
  if (frames_ == 0 || !(shape == shape_)) {
    shape_ = shape;
    frames_ = 0;
    largest_ = 0.0f;
    std::fill(held_.begin(), held_.begin() + bins, 0.0f);
  }
  for (uint32_t k = 0; k < bins; ++k) {
    // Normalised values are relative to their own frame's peak; the level is what can be compared
    // between frames.
    const float level = BinLevel(normalised[k], peak);
    if (level > held_[k]) held_[k] = level;
    if (held_[k] > largest_) largest_ = held_[k];
  }
  ++frames_;
}

bool PowerAverage::IsDepth(uint32_t k) {
  return std::find(std::begin(kDepths), std::end(kDepths), k) != std::end(kDepths);
}

// The ring has room for the greatest depth from the start, so a later change of depth needs no
// allocation. An unlisted depth becomes 8.
PowerAverage::PowerAverage(uint32_t depth)
    : ring_(static_cast<size_t>(kMaxDepth) * kMaxBins, 0.0f), sum_(kMaxBins, 0.0), depth_(IsDepth(depth) ? depth : 8) {}

bool PowerAverage::SetDepth(uint32_t depth) {
  if (!IsDepth(depth)) return false;
  // Slot positions are counted modulo the depth, so a new depth makes the old order useless.
  // Setting the same depth again keeps the history.
  if (depth != depth_) {
    depth_ = depth;
    Restart();
  }
  return true;
}

void PowerAverage::Restart() {
  count_ = 0;
  next_ = 0;
}

// Averages power, not level: levels 1 and 7 give sqrt((1 + 49) / 2) = 5. `out` is scaled to the
// largest average, which is returned. An oversized frame returns 0 and leaves `out` untouched.
float PowerAverage::Add(const FrameShape& shape, const float* normalised, float peak, float* out) {
  if (shape.n > kMaxFrame) return 0.0f;
  const uint32_t bins = shape.n / 2;
  if (!(shape == shape_)) {
    shape_ = shape;
    Restart();
  }
  float* slot = ring_.data() + static_cast<size_t>(next_) * kMaxBins;
  for (uint32_t k = 0; k < bins; ++k) slot[k] = BinLevel(normalised[k], peak);
  next_ = (next_ + 1) % depth_;
  if (count_ < depth_) ++count_;

  // The slots in the order the frames came, the oldest first.
  const uint32_t oldest = (next_ + depth_ - count_) % depth_;
  // Summing afresh each time lets no rounding error build up from frame to frame. At depth 4,
  // after six frames next_ is 2 and the oldest slot is (2 + 4 - 4) % 4 = 2.
  std::fill(sum_.begin(), sum_.begin() + bins, 0.0);
  for (uint32_t j = 0; j < count_; ++j) {
    const float* levels = ring_.data() + static_cast<size_t>((oldest + j) % depth_) * kMaxBins;
    for (uint32_t k = 0; k < bins; ++k) {
      const double l = static_cast<double>(levels[k]);
      sum_[k] = sum_[k] + l * l;
    }
  }
  const double count = static_cast<double>(count_);
  double largest = 0.0;
  for (uint32_t k = 0; k < bins; ++k) {
    sum_[k] = std::sqrt(sum_[k] / count);  // now the bin's average level
    if (sum_[k] > largest) largest = sum_[k];
  }
  if (largest == 0.0) {
    std::fill(out, out + bins, 0.0f);
    return 0.0f;
  }
  for (uint32_t k = 0; k < bins; ++k) out[k] = static_cast<float>(sum_[k] / largest);
  return static_cast<float>(largest);
}

double FullScaleOf(uint32_t inputFn) {
  return inputFn >= kInputSquare && inputFn <= kInputSawtooth ? kFullScaleTestSignal : kFullScaleRecorded;
}

// The mean weight of each window, by which it lowers a steady tone's peak.
double CoherentGain(uint32_t window) {
  switch (window) {
    case kWindowHamming: return 0.54;
    case kWindowBartlett: return 0.5;
    case kWindowBlackman: return 0.42;
    default: return 1.0;
  }
}

double FullScaleReference(uint32_t n, uint32_t window, double fullScale) {
  return (fullScale * static_cast<double>(n)) * CoherentGain(window) / 2.0;
}

double LevelDbfs(float peak, uint32_t n, uint32_t window, double fullScale) {
  return 20.0 * std::log10(static_cast<double>(peak) / FullScaleReference(n, window, fullScale));
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// sum over m < len of exp(-2 pi i x m / n): the transform of a box of len
// weights of 1 at x bins (of an n-point transform).
std::complex<double> Box(double x, uint32_t len, uint32_t n) {
  const double den = std::sin(kPi * x / static_cast<double>(n));
  const double phase = -kPi * x * (static_cast<double>(len) - 1.0) / static_cast<double>(n);
  if (std::fabs(den) < 1e-300) return {static_cast<double>(len), 0.0};
  const double mag = std::sin(kPi * x * static_cast<double>(len) / static_cast<double>(n)) / den;
  return std::polar(mag, phase);
}

double Response(uint32_t window, uint32_t n, double x) {
  switch (window) {
    case kWindowBartlett: {
      // (2/n) times a box of n/2 convolved with itself.
      const double b = std::abs(Box(x, n / 2, n));
      return 2.0 / static_cast<double>(n) * b * b;
    }
    case kWindowHamming:
    case kWindowBlackman: {
      const double b0 = window == kWindowHamming ? 0.54 : 0.42;
      const double b1 = window == kWindowHamming ? -0.46 : -0.5;
      const double b2 = window == kWindowHamming ? 0.0 : 0.08;
      const std::complex<double> w = b0 * Box(x, n, n) + (b1 / 2.0) * (Box(x - 1.0, n, n) + Box(x + 1.0, n, n)) +
                                     (b2 / 2.0) * (Box(x - 2.0, n, n) + Box(x + 2.0, n, n));
      return std::abs(w);
    }
    default: return std::abs(Box(x, n, n));
  }
}

}  // namespace

double WindowResponse(uint32_t window, uint32_t n, double x) {
  return Response(window, n, x) / Response(window, n, 0.0);
}

PeakReading EstimatePeak(const float* m, uint32_t n, uint32_t fa, uint32_t window, float peak, double fullScale) {
  PeakReading r;
  const uint32_t bins = n / 2;
  if (bins == 0 || !(peak > 0.0f)) return r;
  uint32_t k = 0;
  for (uint32_t i = 1; i < bins; ++i)
    if (m[i] > m[k]) k = i;
  if (!(m[k] > 0.0f)) return r;
  // The taller neighbour, and the share of the tallest line it has.
  const double below = k > 0 ? static_cast<double>(m[k - 1]) : -1.0;
  const double above = k + 1 < bins ? static_cast<double>(m[k + 1]) : -1.0;
  const double side = above >= below ? 1.0 : -1.0;
  const double ratio = std::max(0.0, std::max(above, below)) / static_cast<double>(m[k]);
  auto share = [&](double d) { return Response(window, n, 1.0 - d) / Response(window, n, d); };
  double d = 0.0;
  if (ratio >= 1.0) {
    d = 0.5;
  } else if (const double least = share(0.0); ratio > least) {
    // share rises from `least` at 0 to 1 at half a bin: its crossing of
    // the ratio by false position, the end kept twice running taken at half
    // its value (the Illinois rule), so both ends close in; a bisection
    // where a step would leave the bracket. Far within the estimator's own
    // error in a dozen steps where halving the bracket took 48.
    double lo = 0.0, hi = 0.5, fLo = least - ratio, fHi = 1.0 - ratio;
    int kept = 0;  // -1: lo moved last, +1: hi
    for (int step = 0; step < 64 && hi - lo > 1e-12; ++step) {
      double mid = (lo * fHi - hi * fLo) / (fHi - fLo);
      if (!(mid > lo && mid < hi)) mid = (lo + hi) / 2.0;
      const double f = share(mid) - ratio;
      if (f == 0.0) {
        lo = hi = mid;
      } else if (f < 0.0) {
        lo = mid;
        fLo = f;
        if (kept == -1) fHi /= 2.0;
        kept = -1;
      } else {
        hi = mid;
        fHi = f;
        if (kept == 1) fLo /= 2.0;
        kept = 1;
      }
    }
    d = (lo + hi) / 2.0;
  }
  r.valid = true;
  r.bin = k;
  r.bins = static_cast<double>(k) + side * d;
  r.hz = r.bins * static_cast<double>(fa) / static_cast<double>(n);
  const double level = static_cast<double>(BinLevel(m[k], peak)) / WindowResponse(window, n, d);
  r.dbfs = 20.0 * std::log10(level / FullScaleReference(n, window, fullScale));
  return r;
}
