// The paint side of the frame hand-off: the three hand-off objects, the paint
// thread, the main window's paint handler, and starting and stopping the two
// worker threads.
#pragma once
#include <cstdint>

#include "platform/types.h"

// Creates FFTDATA, then PAINTSTARTED, then UPDATEWIN under their system-wide
// names, stopping at the first failure, whose non-zero code is returned
// (ERROR_DUPLICATE_NAME when another copy of the program holds them).
APIRET CreateHandoffObjects();
// Closes FFTDATA, then PAINTSTARTED, then UPDATEWIN; results are ignored and
// each handle is 0 afterwards. The workers must have been stopped.
void CloseHandoffObjects();

// The paint thread: waits for UPDATEWIN and resets it at once, then clears
// the client area, draws the axes, takes FFTDATA, posts PAINTSTARTED, draws
// the spectrum and releases FFTDATA and the surface. Returns, holding
// nothing, once PlatformRequestStop is called. The argument is not used.
void PaintThread(void* unused);

// The main client window's answer to WM_PAINT: sets the frame's title from
// the text table with the current N, validates the client and posts
// UPDATEWIN. Draws nothing itself. Returns 0.
MRESULT PaintHandler(HWND hwnd);

// Starts AnalysisThread (8192-byte stack), then PaintThread (4096). hwndClient
// must already hold the client window.
void StartWorkers();
// Asks both workers to stop, which ends their waits and the hold-off at once,
// and waits until both have returned: at most one recording and playback in
// progress. Then waits and sleeps block again, so the workers can be started
// anew. Call before the buffers are freed and the device is closed.
void StopWorkers();

// Test seam: an observer called by the paint thread at three points of every
// drawing. Set it only while the thread is not running; null removes it.
enum class PaintStep : uint32_t {
  DrawingStarted,   // UPDATEWIN seen and reset; nothing drawn yet
  SpectrumDrawn,    // the lines are drawn; FFTDATA still held
  DrawingFinished,  // FFTDATA and the surface released
};
using PaintObserver = void (*)(PaintStep step, void* context);
void SetPaintObserver(PaintObserver observer, void* context);
