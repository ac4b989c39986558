// Peak hold, power average and the level relative to full scale.
#include "core/views.h"

#include <algorithm>
#include <cmath>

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

// A sine at full scale peaks at amplitude * n / 2 times the window's gain. With full scale 1, n =
// 1024 and no window the reference is 512, so a peak of 256 reads about -6.02 dB. A peak of 0
// gives minus infinity.
double LevelDbfs(float peak, uint32_t n, uint32_t window, double fullScale) {
  const double reference = (fullScale * static_cast<double>(n)) * CoherentGain(window) / 2.0;
  return 20.0 * std::log10(static_cast<double>(peak) / reference);
}
