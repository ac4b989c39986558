// Radix-2 decimation-in-time transform over separate real and imaginary
// arrays, and the normalised magnitude spectrum.
#include <cmath>
#include <utility>

#include "core/core.h"

namespace {
constexpr double kPi = 3.1415926;
}  // namespace

void Fft(float* re, float* im, uint32_t n) {
  if (n < 2) return;

  // Bit-reversed order: j runs through the reversals of 1 ... n-1.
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

  // Butterflies: stage, then twiddle index, then group; one cosine and one
  // sine per twiddle factor, each stored in single precision.
  for (uint32_t half = 1; half < n; half *= 2) {
    const uint32_t step = 2 * half;
    for (uint32_t m = 0; m < half; ++m) {
      const double theta = (static_cast<double>(m) * kPi) / static_cast<double>(half);
      const double wr = static_cast<float>(std::cos(theta));
      const double wi = static_cast<float>(std::sin(theta));
      for (uint32_t i = m; i < n; i += step) {
        const uint32_t q = i + half;
        const double tr = wr * static_cast<double>(re[q]) - wi * static_cast<double>(im[q]);
        const double ti = wr * static_cast<double>(im[q]) + wi * static_cast<double>(re[q]);
        re[q] = static_cast<float>(static_cast<double>(re[i]) - tr);
        im[q] = static_cast<float>(static_cast<double>(im[i]) - ti);
        re[i] = static_cast<float>(static_cast<double>(re[i]) + tr);
        im[i] = static_cast<float>(static_cast<double>(im[i]) + ti);
      }
    }
  }
}

void ComputeMagnitudes(float* re, float* im, uint32_t n) {
  const uint32_t bins = n / 2;
  float max = 0.0f;
  for (uint32_t k = 0; k < bins; ++k) {
    const double r = re[k];
    const double i = im[k];
    const double mag = std::sqrt(r * r + i * i);
    re[k] = static_cast<float>(mag);
    if (mag > static_cast<double>(max)) max = re[k];
  }
  // A frame without any energy has no largest line to scale to: it stays at
  // zero, and the plot draws nothing for it.
  if (max == 0.0f) return;
  for (uint32_t k = 0; k < bins; ++k) {
    re[k] = static_cast<float>(static_cast<double>(re[k]) / static_cast<double>(max));
  }
}
