#include "display/paint.h"

#include <atomic>
#include <cstdio>

#include "analysis/handoff.h"
#include "core/settings.h"
#include "core/texts.h"
#include "display/frame_view.h"
#include "display/gpi_surface.h"
#include "display/plot.h"
#include "platform/dos.h"
#include "platform/win.h"

namespace {

std::atomic<PaintObserver> g_observer{nullptr};
std::atomic<void*> g_observerContext{nullptr};

inline void Notify(PaintStep step) {
  if (PaintObserver observer = g_observer.load(std::memory_order_acquire)) {
    observer(step, g_observerContext.load(std::memory_order_relaxed));
  }
}

void DrawOnce() {
  RECTL rect{0, 0, 0, 0};
  WinQueryWindowRect(hwndClient, &rect);
  const int16_t W = static_cast<int16_t>(rect.xRight - rect.xLeft);
  const int16_t H = static_cast<int16_t>(rect.yTop - rect.yBottom);

  // Without a surface every operation below fails and draws nothing, but the
  // hand-off still runs, so the analysis thread is never left waiting.
  const HPS hps = WinGetPS(hwndClient);
  GpiSurface surface(hps);
  surface.FillRect(PlotRect{rect.xLeft, rect.yBottom, rect.xRight, rect.yTop}, CLR_PALEGRAY);
  DrawAxes(surface, W, H);

  DosRequestMutexSem(hmtxFftData, SEM_INDEFINITE_WAIT);
  DosPostEventSem(hevPaintStarted);
  bool held = false;
  DrawSpectrum(surface, W, H, FrameToDraw(W, H, &held));
  Notify(PaintStep::SpectrumDrawn);
  DosReleaseMutexSem(hmtxFftData);
  if (held) DrawHeldMarker(surface, W, H, Text(TextRow::HeldMarker));

  if (hps != NULLHANDLE) WinReleasePS(hps);
}

}  // namespace

void SetPaintObserver(PaintObserver observer, void* context) {
  g_observerContext.store(context, std::memory_order_relaxed);
  g_observer.store(observer, std::memory_order_release);
}

void PaintThread(void*) {
  for (;;) {
    if (PlatformStopRequested()) return;
    const APIRET rc = DosWaitEventSem(hevUpdateWin, SEM_INDEFINITE_WAIT);
    if (rc == ERROR_INTERRUPT || PlatformStopRequested()) return;
    // Reset at once: a paint request that comes while this drawing is under
    // way leaves the event posted and gets a drawing of its own.
    ULONG posts = 0;
    DosResetEventSem(hevUpdateWin, &posts);
    Notify(PaintStep::DrawingStarted);
    DrawOnce();
    Notify(PaintStep::DrawingFinished);
  }
}

MRESULT PaintHandler(HWND hwnd) {
  char title[80];
  std::snprintf(title, sizeof title, Text(TextRow::MainTitle), static_cast<int>(static_cast<uint32_t>(Settings.N)));
  AppendHoldMarker(title, sizeof title);
  WinSetWindowText(WinQueryWindow(hwnd, QW_PARENT), title);
  const HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
  DosPostEventSem(hevUpdateWin);
  WinEndPaint(hps);
  return 0;
}
