// The display's costs: one full drawing of the largest frame through a real
// presentation space, and the frame hand-off between the analysis and paint
// threads per frame, from the invalidation to the last line drawn. Both
// report the heap allocations of one drawing in steady state.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "alloc_counter.h"
#include "analysis/analysis.h"
#include "analysis/handoff.h"
#include "core/buffers.h"
#include "core/settings.h"
#include "display/gpi_surface.h"
#include "display/paint.h"
#include "display/plot.h"
#include "platform/dos.h"
#include "platform/win.h"
#include "shell/workers.h"

namespace {

using Clock = std::chrono::steady_clock;

MRESULT BenchClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      hwndClient = hwnd;
      return 0;
    case WM_PAINT:
      return PaintHandler(hwnd);
    case WM_TIMER:
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// The window system, the hand-off objects, the buffers and one main window,
// brought up once for all benchmarks of this file.
struct DisplayEnv {
  HAB hab = 0;
  HWND frame = 0;
  bool ok = false;

  DisplayEnv() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    if (CreateHandoffObjects() != NO_ERROR || AllocateBuffers() != NO_ERROR) return;
    WinRegisterClass(hab, "BenchClient", BenchClientProc, CS_SIZEREDRAW, 0);
    ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
    HWND client = 0;
    frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "BenchClient", "SPEKO", 0, 0, 1, &client);
    WinStartTimer(hab, hwndClient, 1, 10);
    ok = frame != 0;
  }

  // Sizes the frame so that its client is cx by cy pixels.
  void ResizeClient(LONG cx, LONG cy) {
    LONG fx = cx, fy = cy;
    for (int attempt = 0; attempt < 3; ++attempt) {
      WinSetWindowPos(frame, 0, 0, 0, fx, fy, SWP_SIZE | SWP_MOVE | SWP_SHOW);
      Pump(Clock::now() + std::chrono::milliseconds(50));
      RECTL r{};
      WinQueryWindowRect(hwndClient, &r);
      if (r.xRight == cx && r.yTop == cy) return;
      fx += cx - r.xRight;
      fy += cy - r.yTop;
    }
  }

  void Pump(Clock::time_point until) {
    QMSG q;
    while (Clock::now() < until && WinGetMsg(hab, &q, 0, 0, 0)) WinDispatchMsg(hab, &q);
  }
};

DisplayEnv& Env() {
  static DisplayEnv env;
  return env;
}

// One drawing as the paint thread does it: clear, axes, the 4096 lines of an
// N = 8192 frame whose every bin is above the threshold.
void BM_DrawFrame8192(benchmark::State& state) {
  DisplayEnv& env = Env();
  if (!env.ok) {
    state.SkipWithError("window system not available");
    return;
  }
  env.ResizeClient(1920, 1080);
  Settings.N = 8192;
  Settings.Fa = 44100;
  Settings.Log = static_cast<uint32_t>(state.range(0));
  for (uint32_t i = 0; i < kMaxFrame / 2; ++i) SignalRe[i] = 0.001f + 0.999f * static_cast<float>(i % 97) / 96.0f;
  RECTL rect{};
  WinQueryWindowRect(hwndClient, &rect);
  const auto W = static_cast<int16_t>(rect.xRight), H = static_cast<int16_t>(rect.yTop);
  auto draw = [&] {
    const HPS hps = WinGetPS(hwndClient);
    GpiSurface surface(hps);
    surface.FillRect(PlotRect{0, 0, rect.xRight, rect.yTop}, CLR_PALEGRAY);
    DrawAxes(surface, W, H);
    DrawSpectrum(surface, W, H);
    WinReleasePS(hps);
  };
  draw();  // the steady state: what is set up once is set up now
  const bench::AllocCount before = bench::AllocationsOnThisThread();
  uint64_t drawings = 0;
  for (auto _ : state) {
    draw();
    ++drawings;
  }
  const bench::AllocCount after = bench::AllocationsOnThisThread();
  state.counters["allocs_per_frame"] = static_cast<double>(after.calls - before.calls) / drawings;
  state.counters["alloc_bytes_per_frame"] = static_cast<double>(after.bytes - before.bytes) / drawings;
  state.counters["client_w"] = W;
  state.counters["client_h"] = H;
  state.counters["lines"] = kMaxFrame / 2;
  Settings.N = 512;
  Settings.Log = 0;
}
BENCHMARK(BM_DrawFrame8192)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The hand-off's own cost: from the analysis thread's invalidation (right
// after the magnitudes are done) to the last spectrum line drawn, with a
// trivial computation (N = 64), no hold-off and a 460 x 360 client. Includes
// the paint message, the title, the clearing and the axes.
struct HandoffClock {
  std::mutex m;
  Clock::time_point computed{};
  Clock::duration latency{};
  uint64_t drawn = 0;
  bool pending = false;
  // The paint thread's allocations from the start to the end of each
  // drawing, summed over the drawings after the first.
  bench::AllocCount drawingStart{};
  bench::AllocCount paintAllocs{};
  uint64_t drawings = 0;
};
HandoffClock g_clock;

void OnCycleBench(CycleStep step, void*) {
  if (step != CycleStep::FrameComputed) return;
  std::lock_guard<std::mutex> g(g_clock.m);
  g_clock.computed = Clock::now();
  g_clock.pending = true;
}

void OnPaintBench(PaintStep step, void*) {
  if (step == PaintStep::DrawingStarted) {
    g_clock.drawingStart = bench::AllocationsOnThisThread();
    return;
  }
  if (step == PaintStep::DrawingFinished) {
    const bench::AllocCount now = bench::AllocationsOnThisThread();
    std::lock_guard<std::mutex> g(g_clock.m);
    if (g_clock.drawings++ == 0) return;  // the first drawing sets up what the others reuse
    g_clock.paintAllocs.calls += now.calls - g_clock.drawingStart.calls;
    g_clock.paintAllocs.bytes += now.bytes - g_clock.drawingStart.bytes;
    return;
  }
  if (step != PaintStep::SpectrumDrawn) return;
  std::lock_guard<std::mutex> g(g_clock.m);
  if (!g_clock.pending) return;  // a drawing of a frame already drawn
  g_clock.pending = false;
  g_clock.latency = Clock::now() - g_clock.computed;
  ++g_clock.drawn;
}

void BM_HandoffPerFrame(benchmark::State& state) {
  DisplayEnv& env = Env();
  if (!env.ok) {
    state.SkipWithError("window system not available");
    return;
  }
  env.ResizeClient(460, 360);
  Settings.N = 64;
  Settings.InputFn = 1;
  Settings.DisplayDelay = 0;
  {
    std::lock_guard<std::mutex> g(g_clock.m);
    g_clock.paintAllocs = {};
    g_clock.drawings = 0;
  }
  SetCycleObserver(OnCycleBench, nullptr);
  SetPaintObserver(OnPaintBench, nullptr);
  StartWorkers();
  const Clock::time_point t0 = Clock::now();
  uint64_t frames = 0;
  for (auto _ : state) {
    uint64_t target;
    {
      std::lock_guard<std::mutex> g(g_clock.m);
      target = g_clock.drawn + 1;
    }
    QMSG q;
    for (;;) {
      {
        std::lock_guard<std::mutex> g(g_clock.m);
        if (g_clock.drawn >= target) {
          state.SetIterationTime(std::chrono::duration<double>(g_clock.latency).count());
          break;
        }
      }
      if (!WinGetMsg(env.hab, &q, 0, 0, 0)) break;
      WinDispatchMsg(env.hab, &q);
    }
    ++frames;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  StopWorkers();
  SetCycleObserver(nullptr, nullptr);
  SetPaintObserver(nullptr, nullptr);
  state.counters["frames_per_s"] = static_cast<double>(frames) / seconds;
  {
    std::lock_guard<std::mutex> g(g_clock.m);
    const double counted = g_clock.drawings > 1 ? static_cast<double>(g_clock.drawings - 1) : 1.0;
    state.counters["paint_allocs_per_frame"] = static_cast<double>(g_clock.paintAllocs.calls) / counted;
    state.counters["paint_alloc_bytes_per_frame"] = static_cast<double>(g_clock.paintAllocs.bytes) / counted;
  }
  Settings.N = 512;
  Settings.DisplayDelay = 1000;
}
BENCHMARK(BM_HandoffPerFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
