// The views' work per frame at N 8192: peak hold, the power average of K
// frames, one spectrogram column of a 1080-row window with its colours, and
// what each allocates per frame once made (nothing).
#include <benchmark/benchmark.h>

#include <vector>

#include "alloc_counter.h"
#include "core/waterfall.h"
#include "core/views.h"
#include "frame.h"

namespace {

constexpr uint32_t kN = 8192, kBins = kN / 2;

// A frame's normalised magnitudes and its peak, from the default square wave.
struct Analysed {
  std::vector<float> normalised;
  float peak = 0.0f;
};
Analysed Square() {
  Buffers b(kN);
  OurFrame(b, kN);
  return {std::vector<float>(b.re.begin(), b.re.begin() + kBins), 1000.0f};
}

// Allocations per frame over the timed loop.
void CountAllocations(benchmark::State& state, const bench::AllocCount& before) {
  const bench::AllocCount after = bench::AllocationsOnThisThread();
  state.counters["allocs_per_frame"] =
      static_cast<double>(after.calls - before.calls) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}

void BM_PeakHold8192(benchmark::State& state) {
  const Analysed a = Square();
  const FrameShape shape{kN, 44100, 1};
  PeakHold hold;
  std::vector<float> trace(kBins);
  const bench::AllocCount before = bench::AllocationsOnThisThread();
  for (auto _ : state) {
    hold.Add(shape, a.normalised.data(), a.peak);
    RelativeTo(hold.held(), kBins, hold.largest(), trace.data());
    benchmark::DoNotOptimize(trace.data());
  }
  CountAllocations(state, before);
}
BENCHMARK(BM_PeakHold8192)->Unit(benchmark::kMicrosecond);

void BM_PowerAverage8192(benchmark::State& state) {
  const Analysed a = Square();
  const FrameShape shape{kN, 44100, 1};
  PowerAverage average(static_cast<uint32_t>(state.range(0)));
  std::vector<float> out(kBins);
  for (uint32_t j = 0; j < average.depth(); ++j) average.Add(shape, a.normalised.data(), a.peak, out.data());
  const bench::AllocCount before = bench::AllocationsOnThisThread();
  for (auto _ : state) {
    benchmark::DoNotOptimize(average.Add(shape, a.normalised.data(), a.peak, out.data()));
  }
  CountAllocations(state, before);
}
BENCHMARK(BM_PowerAverage8192)->Arg(2)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_SpectrogramColumn1080(benchmark::State& state) {
  const Analysed a = Square();
  const ColourMap colours;
  std::vector<float> rows(1080);
  std::vector<uint32_t> column(1080);
  // Arg 1: the rows on the logarithmic frequency axis.
  const FrequencyAxis axis(FrequencyView{state.range(0) == 1 ? kScaleLog : kScaleLinear, 0, 0}, 1080, 2 * kBins, 44100);
  const bench::AllocCount before = bench::AllocationsOnThisThread();
  for (auto _ : state) {
    RowValues(a.normalised.data(), axis, rows.data());
    for (uint32_t r = 0; r < 1080; ++r) column[r] = colours.OfValue(rows[r], DbRange{});
    benchmark::DoNotOptimize(column.data());
  }
  CountAllocations(state, before);
}
BENCHMARK(BM_SpectrogramColumn1080)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
