// Internal to speko_core: the pieces of arithmetic that the scalar code and
// the vector code share, so that both run literally the same operations, and
// the vector kernels. Nothing outside core/ includes this.
#pragma once
#include <cmath>
#include <cstdint>

#include "core/settings.h"

namespace core_kernels {

constexpr double kPi = 3.1415926;       // the transform's pi
constexpr double kTwoPi = 6.2831852;    // the windows' 2 pi
constexpr double kFourPi = 12.5663704;  // the windows' 4 pi

// Twiddle factor m of a stage with `half` butterflies per group: one cosine
// and one sine of the same double angle, each rounded to single precision
// and widened back.
struct Twiddle {
  double wr, wi;
};
inline Twiddle TwiddleOf(uint32_t m, uint32_t half) {
  const double theta = (static_cast<double>(m) * kPi) / static_cast<double>(half);
  return {static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta))};
}

// Up to kTwiddleBlock consecutive twiddle factors m0, m0 + 1 ... of a stage,
// each from its own cosine and sine, held as the single-precision values
// they are. (Held as doubles in an array, GCC 12's vectoriser was seen to
// drop the rounding to single precision.) The stages from half 4 on walk
// their groups once per block: the block's entries of a group lie side by
// side, a cache line of each of the four runs they touch.
constexpr uint32_t kTwiddleBlock = 16;
struct TwiddleBlock {
  uint32_t count;  // 4, 8 or kTwiddleBlock
  alignas(64) float wr[kTwiddleBlock];
  alignas(64) float wi[kTwiddleBlock];
};
inline void TwiddlesOf(uint32_t m0, uint32_t half, TwiddleBlock& b) {
  b.count = half < kTwiddleBlock ? half : kTwiddleBlock;
  for (uint32_t j = 0; j < b.count; ++j) {
    const Twiddle w = TwiddleOf(m0 + j, half);
    b.wr[j] = static_cast<float>(w.wr);
    b.wi[j] = static_cast<float>(w.wi);
  }
}

// One butterfly on positions i and q = i + half, products and sums in
// double, each result rounded to single precision when stored.
inline void Butterfly(float* re, float* im, uint32_t i, uint32_t q, Twiddle w) {
  const double tr = w.wr * static_cast<double>(re[q]) - w.wi * static_cast<double>(im[q]);
  const double ti = w.wr * static_cast<double>(im[q]) + w.wi * static_cast<double>(re[q]);
  re[q] = static_cast<float>(static_cast<double>(re[i]) - tr);
  im[q] = static_cast<float>(static_cast<double>(im[i]) - ti);
  re[i] = static_cast<float>(static_cast<double>(re[i]) + tr);
  im[i] = static_cast<float>(static_cast<double>(im[i]) + ti);
}

// Bin k of the magnitudes: the magnitude in double, stored rounded, and the
// running maximum, replaced when the unrounded magnitude exceeds it.
inline void Magnitude(float* re, const float* im, uint32_t k, float& max) {
  const double r = re[k];
  const double i = im[k];
  const double mag = std::sqrt(r * r + i * i);
  re[k] = static_cast<float>(mag);
  if (mag > static_cast<double>(max)) max = re[k];
}

// Bin k normalised to the largest line, the quotient in double.
inline void Normalise(float* re, uint32_t k, float max) {
  re[k] = static_cast<float>(static_cast<double>(re[k]) / static_cast<double>(max));
}

// Samples from ... n - 1 of window `kind` (1 Hamming, 2 Bartlett, 3
// Blackman; any other kind leaves both arrays alone), each im cleared and re
// weighted, the weight formed in double in the order written.
inline void WindowSamples(uint32_t kind, float* re, float* im, uint32_t from, uint32_t n) {
  const double len = static_cast<double>(n);
  switch (kind) {
    case kWindowHamming:
      for (uint32_t i = from; i < n; ++i) {
        im[i] = 0.0f;
        const double w = 0.54 - 0.46 * std::cos((static_cast<double>(i) * kTwoPi) / len);
        re[i] = static_cast<float>(w * static_cast<double>(re[i]));
      }
      break;
    case kWindowBartlett:
      for (uint32_t i = from; i < n; ++i) {
        im[i] = 0.0f;
        const double x = static_cast<double>(re[i]);
        const double di = static_cast<double>(i);
        if (i < n / 2) {
          re[i] = static_cast<float>(((x * 2.0) * di) / len);
        } else {
          re[i] = static_cast<float>((2.0 - (di * 2.0) / len) * x);
        }
      }
      break;
    case kWindowBlackman:
      for (uint32_t i = from; i < n; ++i) {
        im[i] = 0.0f;
        const double r = 1.0 / len;
        const double di = static_cast<double>(i);
        const double w = (0.42 - 0.5 * std::cos((di * kTwoPi) * r)) + 0.08 * std::cos((di * kFourPi) * r);
        re[i] = static_cast<float>(w * static_cast<double>(re[i]));
      }
      break;
    default:  // rectangle, or no window at all: both arrays stay as they are
      break;
  }
}

// Bit-reversed reordering, step 1 of the transform (integers only).
void BitReverse(float* re, float* im, uint32_t n);

// True while the vector kernels are in force.
bool VectorActive();

// The vector kernels, each bit for bit its scalar function; called only when
// VectorActive(), FftVector only for a power of two n of 16 and more. They
// exist on x86-64 only.
void FftVector(float* re, float* im, uint32_t n);
float MagnitudesVector(float* re, float* im, uint32_t n);  // returns the largest magnitude
void WindowVector(uint32_t kind, float* re, float* im, uint32_t n);

}  // namespace core_kernels
