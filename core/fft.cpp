// Radix-2 decimation-in-time transform over separate real and imaginary
// arrays, and the normalised magnitude spectrum. The vector kernels in
// core/vector.cpp take over where the processor has them.
#include <cmath>
#include <utility>

#include "core/core.h"
#include "kernels.h"

namespace core_kernels {

void BitReverse(float* re, float* im, uint32_t n) {
  if ((n & (n - 1)) == 0 && n >= 2) {
    // A power of two: j is the reversal of an even i below n/2. Then the
    // reversal of i + 1 is j + n/2, and that of n-1-i is n-1-j, so one
    // reversal serves up to three swaps, and only one of them needs the
    // test i < j (odd i below n/2 always swap upwards).
    const uint32_t half = n / 2;
    uint32_t j = 0;
    for (uint32_t i = 0; i < half; i += 2) {
      if (i < j) {
        std::swap(re[i], re[j]);
        std::swap(im[i], im[j]);
        std::swap(re[n - 1 - i], re[n - 1 - j]);
        std::swap(im[n - 1 - i], im[n - 1 - j]);
      }
      std::swap(re[i + 1], re[j + half]);
      std::swap(im[i + 1], im[j + half]);
      // The next even i's reversal: add one at the top of the lower half.
      uint32_t k = half / 2;
      while ((j & k) != 0) {
        j ^= k;
        k /= 2;
      }
      j |= k;
    }
    return;
  }
  // Any other length: j runs through the reversals of 1 ... n-1, j mod k
  // taken by division.
  uint32_t j = 0;
  for (uint32_t i = 1; i < n; ++i) {
    uint32_t k = n / 2;
    while (j + k > n - 1) k /= 2;
    j = k + (j % k);
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
}

}  // namespace core_kernels

void Fft(float* re, float* im, uint32_t n) {
  using namespace core_kernels;
  if (n < 2) return;
  // The vector stages take four groups of the second stage at a time: 16
  // points at least, and a power of two.
  if (VectorActive() && n >= 16 && (n & (n - 1)) == 0) {
    FftVector(re, im, n);
    return;
  }
  BitReverse(re, im, n);
  // Butterflies: stage by stage, one cosine and one sine per twiddle factor,
  // each stored in single precision. Within a stage every butterfly has its
  // own pair of entries, so the order of the butterflies changes no result.
  const bool pow2 = (n & (n - 1)) == 0;
  for (uint32_t half = 1; half < n; half *= 2) {
    const uint32_t step = 2 * half;
    if (pow2 && half >= 4) {
      // A block of consecutive twiddles, then every group, then the block's
      // butterflies in that group.
      TwiddleBlock w;
      for (uint32_t m0 = 0; m0 < half; m0 += kTwiddleBlock) {
        TwiddlesOf(m0, half, w);
        for (uint32_t g = m0; g < n; g += step) {
          for (uint32_t j = 0; j < w.count; ++j) Butterfly(re, im, g + j, g + j + half, {w.wr[j], w.wi[j]});
        }
      }
      continue;
    }
    // Twiddle by twiddle, each over its groups.
    for (uint32_t m = 0; m < half; ++m) {
      const Twiddle w = TwiddleOf(m, half);
      for (uint32_t i = m; i < n; i += step) Butterfly(re, im, i, i + half, w);
    }
  }
}

float ComputeMagnitudes(float* re, float* im, uint32_t n) {
  if (core_kernels::VectorActive()) return core_kernels::MagnitudesVector(re, im, n);
  const uint32_t bins = n / 2;
  float max = 0.0f;
  for (uint32_t k = 0; k < bins; ++k) core_kernels::Magnitude(re, im, k, max);
  // A frame without any energy has no largest line to scale to: it stays at
  // zero, and the plot draws nothing for it.
  if (max == 0.0f) return max;
  for (uint32_t k = 0; k < bins; ++k) core_kernels::Normalise(re, k, max);
  return max;
}
