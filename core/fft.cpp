// Radix-2 decimation-in-time transform over separate real and imaginary
// arrays, and the normalised magnitude spectrum. The vector kernels in
// core/vector.cpp take over where the processor has them.
#include <cmath>
#include <utility>

#include "core/core.h"
#include "kernels.h"

namespace core_kernels {

void BitReverse(float* re, float* im, uint32_t n) {
  // j runs through the reversals of 1 ... n-1. For a power of two n every k
  // is one too, and j mod k is j with the bits from k up cleared; the
  // division stays for any other length.
  const bool pow2 = (n & (n - 1)) == 0;
  uint32_t j = 0;
  for (uint32_t i = 1; i < n; ++i) {
    uint32_t k = n / 2;
    while (j + k > n - 1) k /= 2;
    j = k + (pow2 ? (j & (k - 1)) : (j % k));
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
  // Butterflies: stage, then twiddle index, then group; one cosine and one
  // sine per twiddle factor, each stored in single precision.
  for (uint32_t half = 1; half < n; half *= 2) {
    const uint32_t step = 2 * half;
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
