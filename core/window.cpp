// Periodic window functions, weights computed afresh for every sample.
#include <cmath>

#include "core/core.h"
#include "core/kernels.h"

using core_kernels::kFourPi;
using core_kernels::kTwoPi;

void ApplyWindow(uint32_t kind, float* re, float* im, uint32_t n) {
  if (core_kernels::VectorActive()) {
    core_kernels::WindowVector(kind, re, im, n);
    return;
  }
  const double len = static_cast<double>(n);
  switch (kind) {
    case 1:  // Hamming
      for (uint32_t i = 0; i < n; ++i) {
        im[i] = 0.0f;
        const double w = 0.54 - 0.46 * std::cos((static_cast<double>(i) * kTwoPi) / len);
        re[i] = static_cast<float>(w * static_cast<double>(re[i]));
      }
      break;
    case 2:  // Bartlett
      for (uint32_t i = 0; i < n; ++i) {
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
    case 3:  // Blackman
      for (uint32_t i = 0; i < n; ++i) {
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
