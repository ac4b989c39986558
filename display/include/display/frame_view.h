// The frame the plot shows: the paint thread keeps a copy of the magnitudes
// it draws, so that the user-interface thread can read values from it (the
// readout under the pointer, "Save spectrum") without taking FFTDATA, and so
// that a held frame can be drawn again while the analysis goes on.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/plot.h"

// Paint thread, FFTDATA held, once per drawing: the magnitudes to draw for a
// client of W by H pixels. While a frame is held that is the held copy;
// otherwise SignalRe, of which a copy is kept as the frame shown. A hold
// whose N or Fa no longer applies ends here. *held tells which it is.
const float* FrameToDraw(int16_t W, int16_t H, bool* held);

// Holding (user-interface thread). A hold keeps the frame shown at that
// moment; ending it lets the next drawing show the current frame again. The
// caller invalidates the client so that the title and the plot follow.
bool FrameHeld();
void HoldFrame(bool hold);

// Paint handler (user-interface thread): appends the held marker to the
// title while a frame is held, and first ends a hold whose N or Fa have
// changed.
void AppendHoldMarker(char* title, size_t size);

struct ShownFrame {
  uint32_t n = 0, fa = 0, window = 0, source = 0;  // settings of the drawing
  int16_t w = 0, h = 0;                            // client size of the drawing
  bool recorded = true;                            // false: no recording had come for it
  std::chrono::system_clock::time_point drawn{};
  std::vector<float> magnitudes;                   // n/2 entries
};
// A copy of the frame shown; false before the first drawing.
bool QueryShownFrame(ShownFrame* frame);

// What a frame without any line is: never recorded or silent; null for a
// frame that has a line above the plot's threshold.
const char* FrameWithoutLine(const ShownFrame& frame);

// Forgets the frame shown and any hold (tests, a new start of the program).
void ResetFrameView();
