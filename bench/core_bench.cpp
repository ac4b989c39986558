// One analysis frame (test signal, window, transform, magnitudes) for the
// default square wave and Hamming window, each stage alone, on the scalar
// code (second argument 0) and on the vector code (1), and the same frame
// with FFTW's single-precision real-to-complex transform for comparison.
// bench/core_summary.cpp prints the same figures for N 8192 as one table.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "core/core.h"
#include "frame.h"

namespace {

// The frame length, and the code chosen by the second argument. Where the
// processor has no vector code both arguments run the scalar code, and the
// label says so.
uint32_t Length(benchmark::State& state) {
  const CorePath wanted = state.range(1) != 0 ? CorePath::kVector : CorePath::kScalar;
  const CorePath got = SelectCorePath(wanted);
  if (got != wanted) state.SetLabel("no vector code on this processor: scalar");
  return static_cast<uint32_t>(state.range(0));
}

// Also gives the other benchmarks of the program the default code back.
void SetFrames(benchmark::State& state) {
  SelectCorePath(CorePath::kVector);
  state.SetItemsProcessed(state.iterations());  // items = frames
}

void BM_Frame(benchmark::State& state) {
  const uint32_t n = Length(state);
  Buffers b(n);
  for (auto _ : state) {
    OurFrame(b, n);
    benchmark::DoNotOptimize(b.re.data());
    benchmark::ClobberMemory();
  }
  SetFrames(state);
}

void BM_Signal(benchmark::State& state) {
  const uint32_t n = Length(state);
  Buffers b(n);
  for (auto _ : state) {
    GenerateTestSignal(kSquare, b.re.data(), b.im.data(), n);
    benchmark::DoNotOptimize(b.re.data());
    benchmark::ClobberMemory();
  }
  SetFrames(state);
}

// The window, the transform and the magnitudes work in place: each pass starts
// from a saved copy of its input (the copy is included; it is a few per cent
// of the smallest stage).
template <typename Stage>
void Staged(benchmark::State& state, int upTo, Stage stage) {
  const uint32_t n = Length(state);
  Buffers b(n), saved(n);
  GenerateTestSignal(kSquare, saved.re.data(), saved.im.data(), n);
  if (upTo >= 1) ApplyWindow(kHamming, saved.re.data(), saved.im.data(), n);
  if (upTo >= 2) Fft(saved.re.data(), saved.im.data(), n);
  for (auto _ : state) {
    std::memcpy(b.re.data(), saved.re.data(), sizeof(float) * n);
    std::memcpy(b.im.data(), saved.im.data(), sizeof(float) * n);
    stage(b, n);
    benchmark::DoNotOptimize(b.re.data());
    benchmark::ClobberMemory();
  }
  SetFrames(state);
}

void BM_Window(benchmark::State& state) {
  Staged(state, 0, [](Buffers& b, uint32_t n) { ApplyWindow(kHamming, b.re.data(), b.im.data(), n); });
}
void BM_Fft(benchmark::State& state) {
  Staged(state, 1, [](Buffers& b, uint32_t n) { Fft(b.re.data(), b.im.data(), n); });
}
void BM_Magnitudes(benchmark::State& state) {
  Staged(state, 2, [](Buffers& b, uint32_t n) { ComputeMagnitudes(b.re.data(), b.im.data(), n); });
}
void BM_Copy(benchmark::State& state) {
  Staged(state, 0, [](Buffers&, uint32_t) {});
}

void BM_FftwFrame(benchmark::State& state) {
  FftwFrame f(Length(state));
  for (auto _ : state) {
    f.Frame();
    benchmark::DoNotOptimize(f.Result());
    benchmark::ClobberMemory();
  }
  SetFrames(state);
}

// FFTW's transform alone; r2c leaves its input alone, so no copy is needed.
void BM_FftwTransform(benchmark::State& state) {
  FftwFrame f(Length(state));
  f.Signal();
  f.Window();
  for (auto _ : state) {
    f.Transform();
    benchmark::DoNotOptimize(f.Result());
    benchmark::ClobberMemory();
  }
  SetFrames(state);
}

// Ours against FFTW in the same run, alternating frame by frame so both see
// the same machine load. Counters: microseconds per frame and per transform,
// and the ratios ours / FFTW.
void BM_RatioOursToFftw(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const uint32_t n = Length(state);
  Buffers b(n), saved(n);
  FftwFrame f(n);
  GenerateTestSignal(kSquare, saved.re.data(), saved.im.data(), n);
  ApplyWindow(kHamming, saved.re.data(), saved.im.data(), n);
  std::memcpy(f.Input(), saved.re.data(), sizeof(float) * n);
  std::chrono::duration<double, std::micro> oursFrame{}, fftwFrame{}, oursFft{}, fftwFft{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    OurFrame(b, n);
    benchmark::DoNotOptimize(b.re.data());
    auto t1 = Clock::now();
    f.Frame();
    benchmark::DoNotOptimize(f.Result());
    auto t2 = Clock::now();
    std::memcpy(b.re.data(), saved.re.data(), sizeof(float) * n);
    std::memcpy(b.im.data(), saved.im.data(), sizeof(float) * n);
    auto t3 = Clock::now();
    Fft(b.re.data(), b.im.data(), n);
    benchmark::DoNotOptimize(b.re.data());
    auto t4 = Clock::now();
    f.Transform();
    benchmark::DoNotOptimize(f.Result());
    auto t5 = Clock::now();
    oursFrame += t1 - t0;
    fftwFrame += t2 - t1;
    oursFft += t4 - t3;
    fftwFft += t5 - t4;
  }
  const double it = static_cast<double>(state.iterations());
  state.counters["ours_frame_us"] = oursFrame.count() / it;
  state.counters["fftw_frame_us"] = fftwFrame.count() / it;
  state.counters["frame_ratio"] = oursFrame / fftwFrame;
  state.counters["ours_fft_us"] = oursFft.count() / it;
  state.counters["fftw_fft_us"] = fftwFft.count() / it;
  state.counters["fft_ratio"] = oursFft / fftwFft;
  SelectCorePath(CorePath::kVector);
}

#define SPEKO_LENGTHS ArgsProduct({{64, 512, 4096, 8192}, {0, 1}})->ArgNames({"n", "vector"})
BENCHMARK(BM_Frame)->SPEKO_LENGTHS;
BENCHMARK(BM_Signal)->SPEKO_LENGTHS;
BENCHMARK(BM_Window)->SPEKO_LENGTHS;
BENCHMARK(BM_Fft)->SPEKO_LENGTHS;
BENCHMARK(BM_Magnitudes)->SPEKO_LENGTHS;
BENCHMARK(BM_Copy)->SPEKO_LENGTHS;
BENCHMARK(BM_FftwFrame)->SPEKO_LENGTHS;
BENCHMARK(BM_FftwTransform)->SPEKO_LENGTHS;
BENCHMARK(BM_RatioOursToFftw)->SPEKO_LENGTHS->Unit(benchmark::kMicrosecond);
#undef SPEKO_LENGTHS

}  // namespace
