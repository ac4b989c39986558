// One table for one frame length (N 8192 unless given): the whole analysis
// frame and each of its stages on the scalar code and on the vector code,
// and the ratios to the same frame around FFTW.
//
//   speko_core_summary [N] [runs]
//
// The cases take turns run by run, so that every case sees the same machine
// load; each figure is the median of its runs. The in-place stages start each
// run from a saved copy of their input, which is not timed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/core.h"
#include "frame.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
  std::string name;
  CorePath path;
  std::function<void()> prepare;  // not timed
  std::function<void()> run;      // timed
  std::vector<double> us;
  double Median() {
    std::sort(us.begin(), us.end());
    return us[us.size() / 2];
  }
};

}  // namespace

int main(int argc, char** argv) {
  const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 8192;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 301;
  if (n < 64 || n > 8192 || (n & (n - 1)) != 0 || runs < 1) {
    std::fprintf(stderr, "usage: speko_core_summary [N: power of two 64 ... 8192] [runs]\n");
    return 2;
  }
  const bool vectorAvailable = VectorPathAvailable();

  // The stages' inputs, computed once on the scalar code (both codes give the
  // same bits).
  SelectCorePath(CorePath::kScalar);
  Buffers signal(n), windowed(n), transformed(n), work(n);
  GenerateTestSignal(kSquare, signal.re.data(), signal.im.data(), n);
  windowed = signal;
  ApplyWindow(kHamming, windowed.re.data(), windowed.im.data(), n);
  transformed = windowed;
  Fft(transformed.re.data(), transformed.im.data(), n);
  FftwFrame fftw(n);

  auto from = [&](const Buffers& b) { return [&work, &b] { work = b; }; };
  auto nothing = [] {};
  std::vector<Case> cases;
  for (CorePath path : {CorePath::kScalar, CorePath::kVector}) {
    const char* p = path == CorePath::kScalar ? "scalar" : "vector";
    cases.push_back({std::string("frame/") + p, path, nothing, [&] { OurFrame(work, n); }, {}});
    cases.push_back({std::string("signal/") + p, path, nothing,
                     [&] { GenerateTestSignal(kSquare, work.re.data(), work.im.data(), n); }, {}});
    cases.push_back({std::string("window/") + p, path, from(signal),
                     [&] { ApplyWindow(kHamming, work.re.data(), work.im.data(), n); }, {}});
    cases.push_back({std::string("fft/") + p, path, from(windowed), [&] { Fft(work.re.data(), work.im.data(), n); }, {}});
    cases.push_back({std::string("magnitudes/") + p, path, from(transformed),
                     [&] { ComputeMagnitudes(work.re.data(), work.im.data(), n); }, {}});
    // FFTW's frame shares our test signal, on the same code as ours.
    cases.push_back({std::string("fftw-frame/") + p, path, nothing, [&] { fftw.Frame(); }, {}});
  }
  cases.push_back({"fftw-fft", CorePath::kScalar, [&] { std::memcpy(fftw.Input(), windowed.re.data(), sizeof(float) * n); },
                   [&] { fftw.Transform(); }, {}});

  for (int r = -3; r < runs; ++r) {  // three warm-up rounds
    for (Case& c : cases) {
      SelectCorePath(c.path);
      c.prepare();
      const auto t0 = Clock::now();
      c.run();
      const auto t1 = Clock::now();
      if (r >= 0) c.us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
  }
  SelectCorePath(CorePath::kVector);

  auto median = [&](const std::string& name) {
    for (Case& c : cases)
      if (c.name == name) return c.Median();
    return 0.0;
  };
  std::printf("core at N %u: microseconds per call, median of %d runs taken in turn%s\n", n, runs,
              vectorAvailable ? "" : " (no AVX2 here: both columns are the scalar code)");
  std::printf("%-22s %10s %10s %15s\n", "", "scalar", "vector", "vector/scalar");
  const char* rows[][2] = {{"frame", "frame"},
                           {"  signal", "signal"},
                           {"  window", "window"},
                           {"  FFT", "fft"},
                           {"  magnitudes", "magnitudes"},
                           {"FFTW frame", "fftw-frame"}};
  for (const auto& row : rows) {
    const double s = median(std::string(row[1]) + "/scalar");
    const double v = median(std::string(row[1]) + "/vector");
    std::printf("%-22s %10.1f %10.1f %15.3f\n", row[0], s, v, v / s);
  }
  const double fftwFft = median("fftw-fft");
  std::printf("%-22s %10.1f\n", "FFTW transform", fftwFft);
  std::printf("%-22s %10.2f %10.2f\n", "ours/FFTW, frame", median("frame/scalar") / median("fftw-frame/scalar"),
              median("frame/vector") / median("fftw-frame/vector"));
  std::printf("%-22s %10.2f %10.2f\n", "ours/FFTW, transform", median("fft/scalar") / fftwFft,
              median("fft/vector") / fftwFft);
  return 0;
}
