// The analysis thread's cycle and the three sample buffers it works on.
#pragma once
#include <cstdint>

#include "base/observer_hook.h"
#include "platform/types.h"

// Allocates PcmBuffer (16384 bytes), then SignalRe and SignalIm (32768 bytes
// each) as committed memory at their largest size. Stops at the first
// failure and returns its non-zero code; the buffers allocated before it stay
// allocated and the rest stay null.
APIRET AllocateBuffers();

// The main window's destruction frees the buffers in two steps so that the
// wave-audio device can be closed in between: SignalRe and SignalIm first,
// PcmBuffer last. Each pointer is null afterwards; freeing a null buffer does
// nothing. The analysis thread must have ended before either call.
void FreeSignalBuffers();
void FreePcmBuffer();

// Fills re[0..n-1] with a frame of n samples and im[0..n-1] with 0.0 from the
// source that the low 16 bits of Settings.InputFn select: 1 to 4 the test
// signals, 5 and 6 a recording. Any other source writes nothing.
void AcquireFrame(float* re, float* im, uint32_t n);

// The analysis thread: takes FFTDATA, acquires, weights, transforms and
// reduces one frame, resets PAINTSTARTED, releases FFTDATA, invalidates the
// client window, waits for PAINTSTARTED and sleeps DisplayDelay ms, frame
// after frame. Returns, holding nothing, once PlatformRequestStop is called:
// the request is tested at the top of each pass and after each wait. The
// argument is the client window it invalidates, made by ClientArgument.
void AnalysisThread(void* client);
inline void* ClientArgument(HWND client) { return reinterpret_cast<void*>(static_cast<uintptr_t>(client)); }

// Test seam: an observer called by the analysis thread at three points of
// every pass. Set it only while the thread is not running; null removes it.
enum class CycleStep : uint32_t {
  FrameStarted,    // FFTDATA has just been taken, nothing acquired yet
  FrameComputed,   // the magnitudes are in SignalRe; FFTDATA still held
  HoldOffStarted,  // the wait for PAINTSTARTED has returned; the sleep follows
};
using CycleObserver = ObserverHook<CycleStep>::Observer;
void SetCycleObserver(CycleObserver observer, void* context);
