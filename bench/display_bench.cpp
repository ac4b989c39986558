// The display's costs: one full drawing of the largest frame through a real
// presentation space, the clearing of a 1920 x 1080 client against memset of
// the same bytes, the copy of the client to the screen, a drawing shown on the
// screen, and the frame hand-off between the analysis and paint threads per
// frame, from the invalidation to the last line drawn. The drawings report
// their heap allocations in steady state.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "alloc_counter.h"
#include "analysis/analysis.h"
#include "analysis/handoff.h"
#include "core/buffers.h"
#include "core/export.h"
#include "core/settings.h"
#include "core/views.h"
#include "display/gpi_surface.h"
#include "display/paint.h"
#include "display/plot.h"
#include "display/waterfall_view.h"
#include "platform/dos.h"
#include "platform/win.h"
#include "shell/workers.h"
#include "win/win_internal.h"

namespace {

// The view the workers draw for, attached to the test's client window.
FrameView g_view;

using Clock = std::chrono::steady_clock;

MRESULT BenchClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      g_view.Attach(hwnd);
      return 0;
    case WM_PAINT:
      return PaintHandler(hwnd, g_view);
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
    // The offscreen platform's own screen is 800 x 800, and windows are kept
    // on the screen: a larger one lets the client be 1920 x 1080.
    const std::string screen = "/tmp/speko-bench-screen-" + std::to_string(getpid()) + ".json";
    if (FILE* f = std::fopen(screen.c_str(), "w")) {
      std::fputs("{ \"screens\": [ { \"name\": \"bench\", \"x\": 0, \"y\": 0, \"width\": 2560, "
                 "\"height\": 1600, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1 } ] }\n",
                 f);
      std::fclose(f);
    }
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screen).c_str(), 0);
    hab = WinInitialize(0);
    std::remove(screen.c_str());
    WinCreateMsgQueue(hab, 0);
    if (CreateHandoffObjects() != NO_ERROR || AllocateBuffers() != NO_ERROR) return;
    WinRegisterClass(hab, "BenchClient", BenchClientProc, CS_SIZEREDRAW, 0);
    ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER;
    HWND client = 0;
    frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fcf, "BenchClient", "SPEKO", 0, 0, 1, &client);
    WinStartTimer(hab, g_view.Client(), 1, 10);
    ok = frame != 0;
  }

  // Sizes the frame so that its client is cx by cy pixels.
  void ResizeClient(LONG cx, LONG cy) {
    LONG fx = cx, fy = cy;
    for (int attempt = 0; attempt < 3; ++attempt) {
      WinSetWindowPos(frame, 0, 0, 0, fx, fy, SWP_SIZE | SWP_MOVE | SWP_SHOW);
      Pump(Clock::now() + std::chrono::milliseconds(50));
      RECTL r{};
      WinQueryWindowRect(g_view.Client(), &r);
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

// The window system with its client sized cx x cy (1920 x 1080 unless
// given); null (and the benchmark skipped) without one.
DisplayEnv* EnvAt1920x1080(benchmark::State& state, LONG cx = 1920, LONG cy = 1080) {
  DisplayEnv& env = Env();
  if (!env.ok) {
    state.SkipWithError("window system not available");
    return nullptr;
  }
  env.ResizeClient(cx, cy);
  return &env;
}

// One drawing of the plot into the whole client, as the paint thread does it.
void DrawOnce(const RECTL& rect) {
  const auto W = static_cast<int16_t>(rect.xRight), H = static_cast<int16_t>(rect.yTop);
  const HPS hps = WinGetPS(g_view.Client());
  GpiSurface surface(hps);
  surface.FillRect(PlotRect{0, 0, rect.xRight, rect.yTop}, CLR_PALEGRAY);
  PlotInput input = PlotInputNow(W, H);
  input.magnitudes = SignalRe;
  DrawAxes(surface, input);
  DrawSpectrum(surface, input);
  WinReleasePS(hps);
}

// One drawing as the paint thread does it: clear, axes, the 4096 lines of an
// N = 8192 frame whose every bin is above the threshold. Args: the
// logarithmic amplitude axis, the logarithmic frequency axis (a line per
// column, of the largest of its bins).
void BM_DrawFrame8192(benchmark::State& state) {
  if (EnvAt1920x1080(state) == nullptr) return;
  Settings.N = 8192;
  Settings.Fa = 44100;
  Settings.Log = static_cast<uint32_t>(state.range(0));
  Settings.LogFrequency = static_cast<uint32_t>(state.range(1));
  for (uint32_t i = 0; i < kMaxFrame / 2; ++i) SignalRe[i] = 0.001f + 0.999f * static_cast<float>(i % 97) / 96.0f;
  RECTL rect{};
  WinQueryWindowRect(g_view.Client(), &rect);
  const auto W = static_cast<int16_t>(rect.xRight), H = static_cast<int16_t>(rect.yTop);
  DrawOnce(rect);  // the steady state: what is set up once is set up now
  const bench::AllocCount before = bench::AllocationsOnThisThread();
  uint64_t drawings = 0;
  for (auto _ : state) {
    DrawOnce(rect);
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
  Settings.LogFrequency = 0;
}
BENCHMARK(BM_DrawFrame8192)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMicrosecond);

// The drawing at the defaults: N 512 on the linear amplitude axis in a
// 640 x 480 client. Arg: the logarithmic frequency axis, which fills every
// column (a low bin as wide as its band) where the linear one draws 256
// lines.
void BM_DrawFrameDefaults(benchmark::State& state) {
  if (EnvAt1920x1080(state, 640, 480) == nullptr) return;
  Settings.N = 512;
  Settings.Fa = 44100;
  Settings.Log = 0;
  Settings.LogFrequency = static_cast<uint32_t>(state.range(0));
  for (uint32_t i = 0; i < 256; ++i) SignalRe[i] = 0.001f + 0.999f * static_cast<float>(i % 97) / 96.0f;
  RECTL rect{};
  WinQueryWindowRect(g_view.Client(), &rect);
  DrawOnce(rect);
  for (auto _ : state) DrawOnce(rect);
  Settings.LogFrequency = 0;
}
BENCHMARK(BM_DrawFrameDefaults)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Cold runs first push the image out of the caches, as the 100 ms between two
// drawings of the program do.
void EvictCaches() {
  static std::vector<unsigned char> junk(96u << 20);
  for (size_t i = 0; i < junk.size(); i += 64) junk[i] = static_cast<unsigned char>(junk[i] + 1);
  benchmark::DoNotOptimize(junk.data());
}

void EvictCachesUntimed(benchmark::State& state) {
  state.PauseTiming();
  EvictCaches();
  state.ResumeTiming();
}

// The clearing that begins every drawing: the whole 1920 x 1080 client filled
// with pale gray through a presentation space, written into the image when
// the space is released. Arg 1: from cold caches.
void BM_ClearClient(benchmark::State& state) {
  if (EnvAt1920x1080(state) == nullptr) return;
  RECTL rect{};
  WinQueryWindowRect(g_view.Client(), &rect);
  for (auto _ : state) {
    if (state.range(0) != 0) EvictCachesUntimed(state);
    const HPS hps = WinGetPS(g_view.Client());
    WinFillRect(hps, &rect, CLR_PALEGRAY);
    WinReleasePS(hps);
  }
  const double bytes = 4.0 * rect.xRight * rect.yTop;
  state.SetBytesProcessed(static_cast<int64_t>(bytes * static_cast<double>(state.iterations())));
}
BENCHMARK(BM_ClearClient)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The yardstick of the clearing: memset of as many bytes.
void BM_MemsetClient(benchmark::State& state) {
  const size_t bytes = 4u * 1920u * 1080u;
  std::vector<unsigned char> buffer(bytes, 1);
  for (auto _ : state) {
    if (state.range(0) != 0) EvictCachesUntimed(state);
    std::memset(buffer.data(), 0xCC, bytes);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(static_cast<double>(bytes) * static_cast<double>(state.iterations())));
}
BENCHMARK(BM_MemsetClient)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Counts the paint events of the client widget.
struct PaintCounter : QObject {
  uint64_t paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The client widget, its client sized 1920 x 1080; null (and the benchmark
// skipped) without a window system.
QWidget* ClientWidgetAt1920x1080(benchmark::State& state) {
  if (EnvAt1920x1080(state) == nullptr) return nullptr;
  plat::WindowObject* w = plat::FindWindow(g_view.Client());
  QWidget* widget = w != nullptr ? w->Widget() : nullptr;
  if (widget == nullptr) state.SkipWithError("the client has no widget");
  return widget;
}

// The copy of the whole client to the screen: one paint event of the client
// widget, synchronously. Arg 1: from cold caches.
void BM_CopyClientToScreen(benchmark::State& state) {
  QWidget* widget = ClientWidgetAt1920x1080(state);
  if (widget == nullptr) return;
  widget->repaint();
  for (auto _ : state) {
    if (state.range(0) != 0) EvictCachesUntimed(state);
    widget->repaint();
  }
  state.SetBytesProcessed(
      static_cast<int64_t>(4.0 * widget->width() * widget->height() * static_cast<double>(state.iterations())));
}
BENCHMARK(BM_CopyClientToScreen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A drawing of the largest frame (dB axis, 1920 x 1080) shown on the screen:
// the drawing, then the user-interface thread's screen update and the paint
// event it leads to. Arg 0: every frame the same, as the test signals give;
// arg 1: every other frame different, as sound does.
void BM_DrawAndShowFrame8192(benchmark::State& state) {
  QWidget* widget = ClientWidgetAt1920x1080(state);
  if (widget == nullptr) return;
  Settings.N = 8192;
  Settings.Fa = 44100;
  Settings.Log = 1;
  RECTL rect{};
  WinQueryWindowRect(g_view.Client(), &rect);
  PaintCounter counter;
  widget->installEventFilter(&counter);
  uint64_t frame = 0;
  auto drawAndShow = [&] {
    const float scale = state.range(0) != 0 && (frame & 1) != 0 ? 0.5f : 1.0f;
    for (uint32_t i = 0; i < kMaxFrame / 2; ++i) {
      SignalRe[i] = scale * (0.001f + 0.999f * static_cast<float>(i % 97) / 96.0f);
    }
    SignalRe[0] = 1.0f;
    ++frame;
    DrawOnce(rect);
    plat::ServeScreenUpdates();
    QCoreApplication::sendPostedEvents();
  };
  drawAndShow();
  drawAndShow();
  const uint64_t paints0 = counter.paints;
  uint64_t frames = 0;
  for (auto _ : state) {
    drawAndShow();
    ++frames;
  }
  widget->removeEventFilter(&counter);
  state.counters["paints_per_frame"] = static_cast<double>(counter.paints - paints0) / static_cast<double>(frames);
  Settings.N = 512;
  Settings.Log = 0;
}
BENCHMARK(BM_DrawAndShowFrame8192)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
  StartWorkers(g_view);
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

// The spectrogram window's drawing beside the plot's in a client of the same
// size, alternated frame by frame so that both meet the same machine: a new
// frame taken and the whole window drawn (the picture moved on by one
// column, that column's cells, the axes, labels and colour bar anew), or
// with Arg 2 every column drawn anew, as after a new size or scale (the
// range alternates between two). The plot's drawing is the paint thread's of
// an N 512 frame: clear, axes, lines. The frames are a tone moving through
// noise, every one different, and the history is full, so every column shows
// a frame. Args: the client's width and height, the whole redraw.
void BM_SpectrogramBesidePlot(benchmark::State& state) {
  const LONG w = static_cast<LONG>(state.range(0)), h = static_cast<LONG>(state.range(1));
  if (EnvAt1920x1080(state, w, h) == nullptr) return;
  constexpr uint32_t kN = 512, kFrames = 64;
  Settings.N = kN;
  Settings.Fa = 44100;
  Settings.Log = 0;
  Settings.LogFrequency = 0;
  std::vector<std::vector<float>> frames(kFrames, std::vector<float>(kN / 2));
  std::vector<float> peaks(kFrames);
  {
    std::vector<int16_t> pcm(kN);
    std::vector<float> re(kN), im(kN);
    uint32_t x = 1;
    for (uint32_t f = 0; f < kFrames; ++f) {
      for (uint32_t t = 0; t < kN; ++t) {
        x = x * 1664525u + 1013904223u;
        const double tone = 8000.0 * std::sin(2.0 * 3.141592653589793 * (20.0 + 3.0 * f) * t / kN);
        pcm[t] = static_cast<int16_t>(std::lround(tone) + static_cast<int32_t>(x >> 20) - 2048);
      }
      peaks[f] = AnalyseSamples(pcm.data(), kN, kWindowHamming, re.data(), im.data());
      std::copy(re.begin(), re.begin() + kN / 2, frames[f].begin());
    }
  }
  const auto view = std::make_unique<SpectrogramView>();
  const FrameShape shape{kN, 44100, kWindowHamming};
  auto taken = std::chrono::system_clock::now();
  uint64_t serial = 0;
  auto take = [&](uint64_t k) {
    taken += std::chrono::milliseconds(10);
    view->Take(shape, frames[k % kFrames].data(), peaks[k % kFrames], kFullScaleRecorded, ++serial, taken);
  };
  for (uint32_t k = 0; k < SpectrogramView::kMaxColumns; ++k) take(k);
  for (uint32_t k = 0; k < kN / 2; ++k) SignalRe[k] = frames[0][k];
  RECTL rect{};
  WinQueryWindowRect(g_view.Client(), &rect);
  const DbRange ranges[2] = {DbRange{}, DbRange{0, -100}};
  auto drawSpectrogram = [&](const DbRange& range) {
    const HPS hps = WinGetPS(g_view.Client());
    view->Draw(hps, rect.xRight, rect.yTop, FrequencyView{}, range);
    WinReleasePS(hps);
  };
  drawSpectrogram(ranges[0]);  // the steady state
  DrawOnce(rect);
  const bool whole = state.range(2) == 1;
  std::chrono::duration<double, std::micro> spectrogram{}, plot{};
  uint64_t k = 0;
  const bench::AllocCount before = bench::AllocationsOnThisThread();
  for (auto _ : state) {
    const auto t0 = Clock::now();
    take(k);
    drawSpectrogram(ranges[whole ? (k + 1) % 2 : 0]);
    const auto t1 = Clock::now();
    DrawOnce(rect);
    const auto t2 = Clock::now();
    spectrogram += t1 - t0;
    plot += t2 - t1;
    ++k;
  }
  const bench::AllocCount after = bench::AllocationsOnThisThread();
  const double n = static_cast<double>(k);
  state.counters["spectrogram_us"] = spectrogram.count() / n;
  state.counters["plot_us"] = plot.count() / n;
  state.counters["spectrogram_to_plot"] = spectrogram.count() / plot.count();
  state.counters["allocs_per_frame"] = static_cast<double>(after.calls - before.calls) / n;
  state.counters["client_w"] = static_cast<double>(rect.xRight);
  state.counters["client_h"] = static_cast<double>(rect.yTop);
}
// The window's first size (640 x 400 with its frame) and the whole
// program's benchmark's 1920 x 1080.
BENCHMARK(BM_SpectrogramBesidePlot)
    ->Args({640, 376, 0})
    ->Args({640, 376, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
