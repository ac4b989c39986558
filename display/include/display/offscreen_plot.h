// The plot drawn into a memory window instead of the client: the same steps
// as the paint thread's drawing (clearing, DrawAxes, DrawSpectrum) through
// the same presentation spaces, so the picture is the window's, pixel for
// pixel, for the same client size, settings and magnitudes.
#pragma once
#include <cstdint>

#include "platform/types.h"

// A memory window of W by H pixels holding the plot of `magnitudes` (N/2
// entries, N from Settings), or 0 when none can be made. The caller saves
// or copies its picture and destroys it with WinDestroyMemoryWindow.
HWND DrawPlotOffscreen(int16_t W, int16_t H, const float* magnitudes);
