// Test-signal generator: sums of a few harmonics of a 3 kHz fundamental and a
// short pulse, each frame starting again at t = 0.
#include <cmath>

#include "core/core.h"

namespace {

// Stored angular frequencies of the harmonics k = 1 ... 7 of 3 kHz, taking
// 2 pi as 6.2831852. The square wave and the triangle use a third harmonic
// one unit in the last place above the sawtooth's.
constexpr double kW1 = 18849.5556;
constexpr double kW2 = 37699.1112;
constexpr double kW3 = 56548.6668;
constexpr double kW3Odd = 56548.66680000001;
constexpr double kW4 = 75398.2224;
constexpr double kW5 = 94247.778;
constexpr double kW6 = 113097.3336;
constexpr double kW7 = 131946.8892;

constexpr double kPulseLength = 0.0002;  // seconds

double Square(double t) {
  return std::cos(kW1 * t) - 0.333 * std::cos(kW3Odd * t) + 0.2 * std::cos(kW5 * t) -
         0.1428571428571428 * std::cos(kW7 * t);
}

double Triangle(double t) {
  return std::cos(kW1 * t) + 0.1111 * std::cos(kW3Odd * t) + 0.04 * std::cos(kW5 * t) +
         0.02041 * std::cos(kW7 * t);
}

double Sawtooth(double t) {
  return std::sin(kW1 * t) + 0.5 * std::sin(kW2 * t) + 0.333 * std::sin(kW3 * t) +
         0.25 * std::sin(kW4 * t) + 0.2 * std::sin(kW5 * t) + 0.16667 * std::sin(kW6 * t) +
         0.1428571428571428 * std::sin(kW7 * t);
}

template <double (*Signal)(double)>
void Periodic(float* re, float* im, uint32_t n) {
  double t = 0.0;
  for (uint32_t i = 0; i < n; ++i) {
    im[i] = 0.0f;
    re[i] = static_cast<float>(Signal(t));
    const double dt = 1.0 / static_cast<double>(static_cast<uint32_t>(Settings.Fa));
    t = t + dt;
  }
}

// The pulse keeps its time in single precision: how many leading samples are
// 1.0 depends on the rounding of that sum.
void Pulse(float* re, float* im, uint32_t n) {
  float t = 0.0f;
  for (uint32_t i = 0; i < n; ++i) {
    im[i] = 0.0f;
    re[i] = static_cast<double>(t) <= kPulseLength ? 1.0f : 0.0f;
    const double dt = 1.0 / static_cast<double>(static_cast<uint32_t>(Settings.Fa));
    t = static_cast<float>(static_cast<double>(t) + dt);
  }
}

}  // namespace

void GenerateTestSignal(uint32_t source, float* re, float* im, uint32_t n) {
  switch (source) {
    case kInputSquare: Periodic<Square>(re, im, n); break;
    case kInputPulse: Pulse(re, im, n); break;
    case kInputTriangle: Periodic<Triangle>(re, im, n); break;
    case kInputSawtooth: Periodic<Sawtooth>(re, im, n); break;
    default: break;
  }
}
