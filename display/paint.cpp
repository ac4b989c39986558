#include "display/paint.h"

#include <atomic>
#include <cstdio>

#include "core/cycle/analysis.h"
#include "core/cycle/handoff.h"
#include "core/settings.h"
#include "core/texts.h"
#include "display/frame_view.h"
#include "display/gpi_surface.h"
#include "display/plot.h"
#include "platform/dos.h"
#include "platform/win.h"

namespace {

constexpr ULONG kAnalysisStack = 8192;
constexpr ULONG kPaintStack = 4096;

std::atomic<PaintObserver> g_observer{nullptr};
std::atomic<void*> g_observerContext{nullptr};

// Thread ids of the running workers, -1 when not started (user-interface
// thread only).
int g_analysisTid = -1;
int g_paintTid = -1;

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
  DrawSpectrum(surface, W, H, FrameToDraw(W, H));
  Notify(PaintStep::SpectrumDrawn);
  DosReleaseMutexSem(hmtxFftData);

  if (hps != NULLHANDLE) WinReleasePS(hps);
}

}  // namespace

void SetPaintObserver(PaintObserver observer, void* context) {
  g_observerContext.store(context, std::memory_order_relaxed);
  g_observer.store(observer, std::memory_order_release);
}

APIRET CreateHandoffObjects() {
  if (APIRET rc = DosCreateMutexSem(kFftDataName, &hmtxFftData, DC_SEM_SHARED, FALSE)) return rc;
  if (APIRET rc = DosCreateEventSem(kPaintStartedName, &hevPaintStarted, DC_SEM_SHARED, FALSE)) return rc;
  if (APIRET rc = DosCreateEventSem(kUpdateWinName, &hevUpdateWin, DC_SEM_SHARED, FALSE)) return rc;
  return NO_ERROR;
}

void CloseHandoffObjects() {
  if (hmtxFftData != NULLHANDLE) DosCloseMutexSem(hmtxFftData);
  hmtxFftData = NULLHANDLE;
  if (hevPaintStarted != NULLHANDLE) DosCloseEventSem(hevPaintStarted);
  hevPaintStarted = NULLHANDLE;
  if (hevUpdateWin != NULLHANDLE) DosCloseEventSem(hevUpdateWin);
  hevUpdateWin = NULLHANDLE;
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

void StartWorkers() {
  g_analysisTid = BeginThread(AnalysisThread, kAnalysisStack, nullptr);
  g_paintTid = BeginThread(PaintThread, kPaintStack, nullptr);
}

void StopWorkers() {
  // The stop request ends every wait on PAINTSTARTED or UPDATEWIN and the
  // hold-off sleep at once; a worker inside a computation or a drawing
  // finishes it (a recording and its playback at most) and then returns.
  PlatformRequestStop();
  if (g_analysisTid != -1) JoinThread(g_analysisTid);
  if (g_paintTid != -1) JoinThread(g_paintTid);
  g_analysisTid = -1;
  g_paintTid = -1;
  PlatformResetStop();
}
