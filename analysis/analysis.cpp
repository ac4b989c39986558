#include "analysis/analysis.h"

#include "analysis/handoff.h"
#include "audio/audio.h"
#include "base/observer_hook.h"
#include "core/buffers.h"
#include "core/core.h"
#include "core/settings.h"
#include "platform/dos.h"
#include "platform/win.h"

namespace {

ObserverHook<CycleStep> g_hook;

inline void Notify(CycleStep step) { g_hook.Notify(step); }

// A wait or sleep that a stop request ended, or a request that came while the
// thread was busy: either way the thread leaves at this point.
inline bool Stopping(APIRET rc) { return rc == ERROR_INTERRUPT || PlatformStopRequested(); }

}  // namespace

void SetCycleObserver(CycleObserver observer, void* context) { g_hook.Set(observer, context); }

APIRET AllocateBuffers() {
  void* block = nullptr;
  if (APIRET rc = DosAllocMem(&block, kPcmBufferBytes, PAG_COMMIT | PAG_READ | PAG_WRITE)) return rc;
  PcmBuffer = static_cast<int16_t*>(block);
  if (APIRET rc = DosAllocMem(&block, kSignalBufferBytes, PAG_COMMIT | PAG_WRITE)) return rc;
  SignalRe = static_cast<float*>(block);
  if (APIRET rc = DosAllocMem(&block, kSignalBufferBytes, PAG_COMMIT | PAG_WRITE)) return rc;
  SignalIm = static_cast<float*>(block);
  return NO_ERROR;
}

void FreeSignalBuffers() {
  if (SignalRe) DosFreeMem(SignalRe);
  SignalRe = nullptr;
  if (SignalIm) DosFreeMem(SignalIm);
  SignalIm = nullptr;
}

void FreePcmBuffer() {
  if (PcmBuffer) DosFreeMem(PcmBuffer);
  PcmBuffer = nullptr;
}

void AcquireFrame(float* re, float* im, uint32_t n) {
  const uint16_t s = static_cast<uint16_t>(static_cast<uint32_t>(Settings.InputFn) & 0xFFFFu);
  if (static_cast<uint16_t>(s - kInputSquare) > kInputMicrophone - kInputSquare) return;
  if (s <= kInputSawtooth) {
    GenerateTestSignal(s, re, im, n);
    SignalRecorded = true;
    SignalClipped = false;
  } else {
    CaptureFrame(re, im, n);
  }
}

void AnalysisThread(void* client) {
  const HWND hwnd = static_cast<HWND>(reinterpret_cast<uintptr_t>(client));
  for (;;) {
    if (PlatformStopRequested()) return;
    DosRequestMutexSem(hmtxFftData, SEM_INDEFINITE_WAIT);
    Notify(CycleStep::FrameStarted);
    AcquireFrame(SignalRe, SignalIm, Settings.N);
    ApplyWindow(Settings.Fenster_Funktion, SignalRe, SignalIm, Settings.N);
    Fft(SignalRe, SignalIm, Settings.N);
    SignalPeak = ComputeMagnitudes(SignalRe, SignalIm, Settings.N);
    ++SignalSerial;
    Notify(CycleStep::FrameComputed);
    // Reset while FFTDATA is still held: a drawing that was already waiting
    // for the lock can only post PAINTSTARTED after this, so its post is the
    // one the wait below sees and is never undone.
    ULONG posts = 0;
    DosResetEventSem(hevPaintStarted, &posts);
    DosReleaseMutexSem(hmtxFftData);
    WinInvalidateRect(hwnd, nullptr, TRUE);
    if (Stopping(DosWaitEventSem(hevPaintStarted, SEM_INDEFINITE_WAIT))) return;
    Notify(CycleStep::HoldOffStarted);
    if (Stopping(DosSleep(Settings.DisplayDelay))) return;
  }
}
