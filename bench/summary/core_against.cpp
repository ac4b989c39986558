// The core's frame and transform at N 8192 beside an earlier build's, in one
// process: bench/against.sh links the earlier libspeko_core.a with its own
// symbols renamed (prefix speko_before_), and the two take turns call by
// call, so both see the same machine load.
//
//   speko_core_against [runs]
//
// Prints the median microseconds of each and the median of the runs' ratios
// (this build to the earlier one), on the vector code (where the processor
// has it) and on the scalar code.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/core.h"

extern "C" {
// The earlier build's functions, by their renamed C++ symbols (a symbol
// names the parameters, not the result). ComputeMagnitudes returns the
// frame's largest magnitude in later builds and nothing in earlier ones:
// declared without a result, which the caller then ignores either way.
void speko_before__Z3FftPfS_j(float* re, float* im, uint32_t n);
void speko_before__Z11ApplyWindowjPfS_j(uint32_t kind, float* re, float* im, uint32_t n);
void speko_before__Z18GenerateTestSignaljPfS_j(uint32_t source, float* re, float* im, uint32_t n);
void speko_before__Z17ComputeMagnitudesPfS_j(float* re, float* im, uint32_t n);
uint32_t speko_before__Z14SelectCorePath8CorePath(uint32_t path);
}

namespace {

// This build's magnitudes, their largest value left unused as the earlier
// build's is.
void ThisMagnitudes(float* re, float* im, uint32_t n) { static_cast<void>(ComputeMagnitudes(re, im, n)); }

using Clock = std::chrono::steady_clock;
constexpr uint32_t kN = 8192;

struct Code {
  void (*fft)(float*, float*, uint32_t);
  void (*window)(uint32_t, float*, float*, uint32_t);
  void (*signal)(uint32_t, float*, float*, uint32_t);
  void (*magnitudes)(float*, float*, uint32_t);
};
const Code kThis{Fft, ApplyWindow, GenerateTestSignal, ThisMagnitudes};
const Code kBefore{speko_before__Z3FftPfS_j, speko_before__Z11ApplyWindowjPfS_j,
                   speko_before__Z18GenerateTestSignaljPfS_j, speko_before__Z17ComputeMagnitudesPfS_j};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename F>
double Time(F f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 501;
  std::vector<float> re(kN), im(kN), windowedRe(kN), windowedIm(kN);
  for (uint32_t path : {1u, 0u}) {
    const CorePath chosen = SelectCorePath(static_cast<CorePath>(path));
    speko_before__Z14SelectCorePath8CorePath(path);
    GenerateTestSignal(kInputSquare, windowedRe.data(), windowedIm.data(), kN);
    ApplyWindow(kWindowHamming, windowedRe.data(), windowedIm.data(), kN);
    std::vector<double> frame[2], fft[2], frameRatio, fftRatio;
    for (int r = -3; r < runs; ++r) {
      double f[2], t[2];
      for (int which = 0; which < 2; ++which) {
        const Code& c = which == 0 ? kThis : kBefore;
        f[which] = Time([&] {
          c.signal(kInputSquare, re.data(), im.data(), kN);
          c.window(kWindowHamming, re.data(), im.data(), kN);
          c.fft(re.data(), im.data(), kN);
          c.magnitudes(re.data(), im.data(), kN);
        });
        std::memcpy(re.data(), windowedRe.data(), sizeof(float) * kN);
        std::memcpy(im.data(), windowedIm.data(), sizeof(float) * kN);
        t[which] = Time([&] { c.fft(re.data(), im.data(), kN); });
      }
      if (r < 0) continue;  // warm-up
      for (int which = 0; which < 2; ++which) {
        frame[which].push_back(f[which]);
        fft[which].push_back(t[which]);
      }
      frameRatio.push_back(f[0] / f[1]);
      fftRatio.push_back(t[0] / t[1]);
    }
    std::printf("%s code at N %u, %d runs in turn (microseconds; ratio: median of the runs' this/before)\n",
                chosen == CorePath::kVector ? "vector" : "scalar", kN, runs);
    std::printf("  frame  this %7.1f  before %7.1f  ratio %.3f\n", Median(frame[0]), Median(frame[1]), Median(frameRatio));
    std::printf("  FFT    this %7.1f  before %7.1f  ratio %.3f\n", Median(fft[0]), Median(fft[1]), Median(fftRatio));
  }
  return 0;
}
