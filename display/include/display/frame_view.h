// A view of the analysis: one client window, the frame it shows, its hold
// and the readout under the pointer. The paint thread keeps a copy of the
// magnitudes it draws, so that the user-interface thread can read values from
// it (the readout, "Save spectrum") without taking FFTDATA, and so that a
// held frame can be drawn again while the analysis goes on. The main window
// owns one; nothing in the process stands for "the" view.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/buffers.h"
#include "display/plot.h"
#include "platform/types.h"

struct ShownFrame {
  uint32_t n = 0, fa = 0, window = 0, source = 0;  // settings of the drawing
  int16_t w = 0, h = 0;                            // client size of the drawing
  std::chrono::system_clock::time_point drawn{};
  std::vector<float> magnitudes;                   // n/2 entries
};

class FrameView {
 public:
  FrameView() = default;
  FrameView(const FrameView&) = delete;
  FrameView& operator=(const FrameView&) = delete;

  // The client window the view draws into; set by the window's creation
  // handling before the workers start, cleared after they have stopped.
  void Attach(HWND client) { client_.store(client, std::memory_order_release); }
  HWND Client() const { return client_.load(std::memory_order_acquire); }

  // Paint thread, FFTDATA held, once per drawing: completes `input` (its size,
  // N and Fa taken at the start of the drawing) with the magnitudes to draw.
  // While a frame is held that is the held copy; otherwise `live`, of which a
  // copy is kept as the frame shown. A hold whose N or Fa no longer applies
  // ends here.
  void Prepare(PlotInput* input, const float* live);

  // Holding (user-interface thread). A hold keeps the frame shown at that
  // moment; ending it lets the next drawing show the current frame again.
  // The caller invalidates the client so that the title and the plot follow.
  bool Held() const { return held_.load(std::memory_order_acquire); }
  void Hold(bool hold) { held_.store(hold, std::memory_order_release); }

  // Paint handler (user-interface thread): appends the held marker to the
  // title while a frame is held, and first ends a hold whose N or Fa have
  // changed.
  void AppendHoldMarker(char* title, size_t size);

  // A copy of the frame shown; false before the first drawing.
  bool QueryShown(ShownFrame* frame) const;

  // Forgets the frame shown and any hold.
  void Reset();

  // The pointer's last place over the client and whether the readout's
  // refresh timer runs (user-interface thread only).
  POINTL pointer{0, 0};
  bool tipTimer = false;

 private:
  // Whether the frame shown still fits N and Fa; lock_ held.
  bool Fits() const;

  std::atomic<HWND> client_{NULLHANDLE};
  std::atomic<bool> held_{false};
  // The copy is written by the paint thread alone, under lock_; readers on
  // the user-interface thread take lock_ for their copy. No other lock is
  // ever taken while it is held.
  mutable std::mutex lock_;
  bool valid_ = false;
  ShownFrame frame_;
  float copy_[kMaxFrame / 2]{};
};
