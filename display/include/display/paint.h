// The paint side of the frame hand-off: the paint thread and the main
// window's paint handler.
#pragma once
#include <cstdint>

#include "base/observer_hook.h"
#include "display/frame_view.h"
#include "display/waterfall_view.h"
#include "platform/types.h"

// The paint thread: waits for UPDATEWIN and resets it at once, then clears
// the client area, draws the axes, takes FFTDATA, posts PAINTSTARTED, draws
// the spectrum and releases FFTDATA and the surface. Returns, holding
// nothing, once PlatformRequestStop is called. The argument is the
// PaintTargets it draws.
void PaintThread(void* targets);

// What the paint thread draws at every drawing: the main plot's view, then
// the spectrogram's while its window is open (its client attached).
struct PaintTargets {
  FrameView* plot = nullptr;
  SpectrogramView* spectrogram = nullptr;
};

// The main client window's answer to WM_PAINT: sets the frame's title from
// the text table with the current N, validates the client and posts
// UPDATEWIN. Draws nothing itself; the title carries the view's held
// marker. Returns 0.
MRESULT PaintHandler(HWND hwnd, FrameView& view);

// The spectrogram window's answer to WM_PAINT: its title with the current
// N, and a drawing asked for as the main window's handler asks. Returns 0.
MRESULT SpectrogramPaintHandler(HWND hwnd);

// Test seam: an observer called by the paint thread at three points of every
// drawing. Set it only while the thread is not running; null removes it.
enum class PaintStep : uint32_t {
  DrawingStarted,   // UPDATEWIN seen and reset; nothing drawn yet
  SpectrumDrawn,    // the lines are drawn; FFTDATA still held
  DrawingFinished,  // FFTDATA and the surface released
};
using PaintObserver = ObserverHook<PaintStep>::Observer;
void SetPaintObserver(PaintObserver observer, void* context);
