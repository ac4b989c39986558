// What the views compute from a frame beside its normalised spectrum: the
// bins' levels, their peak hold and power average, and the frame's level
// relative to full scale. The live views and speko-analyse share them, so
// both show the same values for the same frames.
//
// A bin's level is its magnitude before normalisation. The core keeps only
// the normalised spectrum and returns the frame's largest magnitude, `peak`
// (ComputeMagnitudes, AnalyseSamples); the level of bin k is recovered as
// single(normalised[k] * peak), the product in double, so the largest bin's
// level is the peak exactly and every other is within one rounding of the
// magnitude the transform gave.
#pragma once
#include <cstdint>
#include <vector>

#include "core/buffers.h"

constexpr uint32_t kMaxBins = kMaxFrame / 2;  // bins of the largest frame

// The frame's transform length, sample rate and window: a change of any of
// them starts a peak hold or an average anew (the bins then stand for other
// frequencies or other scales).
struct FrameShape {
  uint32_t n = 0;
  uint32_t fa = 0;
  uint32_t window = 0;
  friend bool operator==(const FrameShape&, const FrameShape&) = default;
};

// Bin level of a normalised magnitude: single(double(normalised) * double(peak)).
inline float BinLevel(float normalised, float peak) {
  return static_cast<float>(static_cast<double>(normalised) * static_cast<double>(peak));
}

// out[k] = single(double(levels[k]) / double(reference)) for k < bins: levels
// shown relative to a reference level (1.0 at the reference). A reference of
// 0 (nothing heard yet) gives zeros. out may be levels.
void RelativeTo(const float* levels, uint32_t bins, float reference, float* out);

// The largest level held by each bin since the hold began. Room for the
// largest frame is taken when it is made; nothing is allocated afterwards.
class PeakHold {
 public:
  PeakHold();

  // Forgets everything held; the next frame begins the hold.
  void Reset();
  // Takes one frame's normalised magnitudes (bins n/2 of shape.n) and its
  // peak: a frame of another shape than the held ones restarts the hold;
  // then held[k] becomes level k where that is larger. NaN levels are
  // passed by. shape.n above kMaxFrame is not taken (the hold stays).
  void Add(const FrameShape& shape, const float* normalised, float peak);

  bool empty() const { return frames_ == 0; }
  uint64_t frames() const { return frames_; }   // frames taken since the hold began
  FrameShape shape() const { return shape_; }
  uint32_t bins() const { return shape_.n / 2; }
  const float* held() const { return held_.data(); }  // bins() levels
  // The largest level held (0 when empty, or while every level held is 0):
  // the view draws lines and trace relative to it.
  float largest() const { return largest_; }

 private:
  std::vector<float> held_;
  FrameShape shape_{};
  uint64_t frames_ = 0;
  float largest_ = 0.0f;
};

// The power average of the last K frames' levels, K one of kAverageDepths,
// normalised to the average's largest line. Room for 64 frames of the
// largest frame is taken when it is made; nothing is allocated afterwards.
//
// With levels l_j[k] of the frames j in the average (the oldest first,
// at most K of them, fewer until K have come) and count their number:
//   a[k] = sqrt(S[k] / count), S[k] = sum over j of l_j[k] * l_j[k]
// every step in double, the sum taken from the oldest frame to the newest;
//   A = the largest a[k];  out[k] = single(a[k] / A)  (all 0 when A is 0).
class PowerAverage {
 public:
  static constexpr uint32_t kDepths[] = {2, 4, 8, 16, 32, 64};
  static constexpr uint32_t kMaxDepth = 64;
  static bool IsDepth(uint32_t k);

  // depth must be one of kDepths; any other value is taken as 8.
  explicit PowerAverage(uint32_t depth = 8);

  // A new depth (one of kDepths; false and no change otherwise); a change
  // restarts the average.
  bool SetDepth(uint32_t depth);
  uint32_t depth() const { return depth_; }
  // Forgets every frame; the next one begins the average.
  void Restart();

  // Takes one frame (as PeakHold::Add; another shape restarts the average
  // first), writes the average of the last depth() frames, normalised, into
  // out[0 .. shape.n/2 - 1] and returns single(A), the average's largest
  // line as a level. shape.n above kMaxFrame takes nothing, writes nothing
  // and returns 0.
  float Add(const FrameShape& shape, const float* normalised, float peak, float* out);

  uint32_t frames() const { return count_; }  // frames in the average now
  FrameShape shape() const { return shape_; }

 private:
  std::vector<float> ring_;  // kMaxDepth slots of kMaxBins levels
  std::vector<double> sum_;  // kMaxBins
  FrameShape shape_{};
  uint32_t depth_;
  uint32_t count_ = 0;
  uint32_t next_ = 0;  // slot the next frame goes into
};

// Full scale, the peak sample value of a full-scale sine:
// - recorded and read 16-bit samples enter the frame as their integer
//   values (-32768 .. 32767), so full scale is 32767, the largest positive
//   sample (speko-analyse turns a floating-point file's +-1.0 into +-32767);
// - the test signals are computed at amplitude 1 (their fundamental is a
//   cosine of amplitude 1.0), so full scale is 1.0.
constexpr double kFullScaleRecorded = 32767.0;
constexpr double kFullScaleTestSignal = 1.0;
// The full scale of an input source (InputSource): 1..4 the test signals,
// any other the recorded scale.
double FullScaleOf(uint32_t inputFn);

// The window's coherent gain, the mean of its weights over a frame: 1.0
// rectangle (and any kind that weights nothing), 0.54 Hamming, 0.5
// Bartlett, 0.42 Blackman.
double CoherentGain(uint32_t window);

// The magnitude of a full-scale sine at a bin centre: fullScale * n/2 *
// gain, as ((fullScale * n) * CoherentGain(window)) / 2 in double.
double FullScaleReference(uint32_t n, uint32_t window, double fullScale);

// The frame's tallest line in dB relative to full scale:
//   20 * log10(peak / FullScaleReference(n, window, fullScale))
// 0 dBFS for a full-scale sine at a bin centre whatever the window;
// -infinity for a silent frame (peak 0).
double LevelDbfs(float peak, uint32_t n, uint32_t window, double fullScale);

// The tallest line's true frequency and level, between the bins: a tone
// between two bin centres shows in both, and the ratio of the taller
// neighbour to the tallest line tells where. The estimator inverts that
// ratio through the window's own spectrum: with W(x) the transform of the
// window's n weights at x bins from a tone (closed forms for the periodic
// cosine windows and the triangle), it finds the offset d in [0, 1/2] bins
// with |W(1 - d)| / |W(d)| equal to the ratio (bisection, 48 steps), and
// takes the level as the tallest line's divided by |W(d)| / |W(0)|, so the
// window's scalloping is undone. For a sine alone it is exact up to the
// leakage of the sine's mirror image at minus its frequency (a fraction of
// a per mille of a bin with the tapered windows from N 512 on; see the
// tests for every window). The tallest line at the band's edge (bin 0, or
// with no neighbour above) takes its one neighbour.
struct PeakReading {
  bool valid = false;   // false for a silent frame
  uint32_t bin = 0;     // the tallest line
  double bins = 0.0;    // its interpolated place, in bins (bin + offset, offset within +-1/2)
  double hz = 0.0;      // that place as a frequency
  double dbfs = 0.0;    // the interpolated level relative to full scale
};
PeakReading EstimatePeak(const float* normalised, uint32_t n, uint32_t fa, uint32_t window, float peak,
                         double fullScale);

// |W(x)| / |W(0)| for window `window` of n weights, x bins from the tone.
double WindowResponse(uint32_t window, uint32_t n, double x);
