// speko-analyse's work per frame on one job, beside the core's own frame and
// the same frame through FFTW: 16-bit samples of a recording turned into a
// frame, Hamming window, transform, magnitudes, and the CSV text of the frame.
// Alternating frame by frame, so that all see the same machine load.
// Counters: microseconds per frame, the ratio of the command's frame
// (without its text) to the core's, and of the text to the same rows
// without the frame's peak columns (the file before they came).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/export.h"
#include "core/views.h"
#include "fftw_frame.h"

namespace {

// One second of noise at 44.1 kHz, frames taken from it in turn.
std::vector<int16_t> Recording() {
  std::vector<int16_t> s(44100);
  uint32_t x = 12345;
  for (int16_t& v : s) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<int16_t>(x >> 16);
  }
  return s;
}

void BM_AnalyseBesideCoreAndFftw(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  const std::vector<int16_t> rec = Recording();
  std::vector<float> re(n), im(n), cre(n), cim(n);
  FftwFrame fftw(n);
  std::string text, plain, tail;
  const SpectrumRows rows(n, 44100);
  size_t at = 0;
  std::chrono::duration<double, std::micro> analyse{}, csv{}, csvWithoutPeak{}, core{}, viaFftw{};
  for (auto _ : state) {
    if (at + n > rec.size()) at = 0;
    const int16_t* samples = rec.data() + at;
    at += n;
    auto t0 = Clock::now();
    const float peak = AnalyseSamples(samples, n, kHamming, re.data(), im.data());
    benchmark::DoNotOptimize(re.data());
    auto t1 = Clock::now();
    // A frame's rows as speko-analyse writes them, its peak's columns last,
    // beside the same rows without them.
    text.clear();
    PeakColumns(EstimatePeak(re.data(), n, 44100, kHamming, peak, kFullScaleRecorded), &tail);
    rows.Append(text, re.data(), "12345,-6.219996145445101,", tail);
    benchmark::DoNotOptimize(text.data());
    auto t2 = Clock::now();
    plain.clear();
    rows.Append(plain, re.data(), "12345,-6.219996145445101,");
    benchmark::DoNotOptimize(plain.data());
    auto t2b = Clock::now();
    GenerateTestSignal(kSquare, cre.data(), cim.data(), n);
    ApplyWindow(kHamming, cre.data(), cim.data(), n);
    Fft(cre.data(), cim.data(), n);
    ComputeMagnitudes(cre.data(), cim.data(), n);
    benchmark::DoNotOptimize(cre.data());
    auto t3 = Clock::now();
    float* in = fftw.Input();
    for (uint32_t k = 0; k < n; ++k) in[k] = static_cast<float>(samples[k]);
    fftw.Window();
    fftw.Transform();
    fftw.Magnitudes();
    benchmark::DoNotOptimize(fftw.Result());
    auto t4 = Clock::now();
    analyse += t1 - t0;
    csv += t2 - t1;
    csvWithoutPeak += t2b - t2;
    core += t3 - t2b;
    viaFftw += t4 - t3;
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["analyse_frame_us"] = analyse.count() / it;
  state.counters["text_us"] = csv.count() / it;
  state.counters["core_frame_us"] = core.count() / it;
  state.counters["fftw_frame_us"] = viaFftw.count() / it;
  state.counters["analyse_to_core"] = analyse / core;
  state.counters["text_bytes"] = static_cast<double>(text.size());
  state.counters["text_without_peak_us"] = csvWithoutPeak.count() / it;
  state.counters["text_to_without_peak"] = csv / csvWithoutPeak;
}

BENCHMARK(BM_AnalyseBesideCoreAndFftw)->Arg(512)->Arg(8192)->Unit(benchmark::kMicrosecond);

}  // namespace
