// A drawing of the plot in the steady state allocates nothing: the texts'
// layouts are kept once shaped, the presentation space is reused, and the
// screen update is asked for without a queued call. Every allocation of the
// test's thread is counted (malloc is replaced, so Qt's own count too).
#include <gtest/gtest.h>

#include <QImage>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "alloc_counter.h"
#include "core/buffers.h"
#include "core/settings.h"
#include "display/gpi_surface.h"
#include "display/plot.h"
#include "display/waterfall_view.h"
#include "platform/win.h"
#include "platform/win_testing.h"

namespace {

float g_magnitudes[kMaxFrame];

// A drawing's input at the settings in force, with the test's magnitudes.
PlotInput At(int w, int h) {
  PlotInput in = PlotInputNow(static_cast<int16_t>(w), static_cast<int16_t>(h));
  in.magnitudes = g_magnitudes;
  return in;
}

// One drawing of a w x h client, as the paint thread draws it: clear, axes,
// lines.
void DrawOnce(HWND hwnd, int16_t w, int16_t h) {
  const HPS hps = WinGetPS(hwnd);
  ASSERT_NE(hps, 0u);
  GpiSurface surface(hps);
  surface.FillRect(PlotRect{0, 0, w, h}, CLR_PALEGRAY);
  DrawAxes(surface, At(w, h));
  DrawSpectrum(surface, At(w, h));
  WinReleasePS(hps);
}

TEST(SteadyDrawing, AllocatesNothingOnceEachTextHasBeenShaped) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const HAB hab = WinInitialize(0);
  for (uint32_t i = 0; i < kMaxFrame; ++i) g_magnitudes[i] = 0.001f + static_cast<float>(i % 97) / 96.5f;
  struct Case {
    int16_t w, h;
    uint32_t fa, n, log;
  };
  const Case cases[] = {{1920, 1080, 44100, 8192, 0}, {1920, 1080, 44100, 8192, 1}, {640, 480, 8000, 512, 1}};
  HWND hwnd = 0x7E000000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " Fa " << c.fa << " N " << c.n << " Log " << c.log);
    Settings.Fa = c.fa;
    Settings.N = c.n;
    Settings.Log = c.log;
    ++hwnd;
    plat::CreateClientImage(hwnd, c.w, c.h, 1.0);
    DrawOnce(hwnd, c.w, c.h);  // shapes this setting's texts
    const bench::AllocCount before = bench::AllocationsOnThisThread();
    for (int i = 0; i < 3; ++i) DrawOnce(hwnd, c.w, c.h);
    const bench::AllocCount after = bench::AllocationsOnThisThread();
    EXPECT_EQ(after.calls - before.calls, 0u) << (after.bytes - before.bytes) << " bytes in three drawings";
    plat::DropClientImage(hwnd);
  }
  Settings.Fa = 44100;
  Settings.N = 512;
  Settings.Log = 0;
  WinTerminate(hab);
}

// The spectrogram window's drawing too, with its axes and labels, while
// frames come: once its vectors have grown, a frame allocates nothing (a
// clock label that comes round anew has its text shaped once, as any text).
TEST(SteadyDrawing, TheSpectrogramAllocatesNothingPerFrame) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const HAB hab = WinInitialize(0);
  const FrameShape shape{1024, 44100, 1};
  std::vector<float> frame(512);
  for (uint32_t k = 0; k < 512; ++k) frame[k] = 1.0f / static_cast<float>(1 + k);
  SpectrogramView view;
  const HWND hwnd = 0x7E100000;
  plat::CreateClientImage(hwnd, 900, 500, 1.0);
  const auto start = std::chrono::system_clock::time_point(std::chrono::hours(480000));
  auto drawFrame = [&](uint64_t j) {
    view.Take(shape, frame.data(), 1000.0f, kFullScaleRecorded, j + 1, start + std::chrono::milliseconds(500) * j);
    const HPS hps = WinGetPS(hwnd);
    view.Draw(hps, 900, 500, FrequencyView{}, DbRange{});
    WinReleasePS(hps);
  };
  // 100 s of frames, 0.5 s apart: the labels of every 30 s so far shaped;
  // the next comes at 120 s.
  for (uint64_t j = 0; j < 200; ++j) drawFrame(j);
  const bench::AllocCount before = bench::AllocationsOnThisThread();
  for (uint64_t j = 200; j < 203; ++j) drawFrame(j);
  const bench::AllocCount after = bench::AllocationsOnThisThread();
  EXPECT_EQ(after.calls - before.calls, 0u) << (after.bytes - before.bytes) << " bytes in three frames";
  plat::DropClientImage(hwnd);
  WinTerminate(hab);
}

}  // namespace
