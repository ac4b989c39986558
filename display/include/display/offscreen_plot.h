// The plot drawn into a memory window instead of the client: the same steps
// as the paint thread's drawing (clearing, DrawAxes, DrawSpectrum) through
// the same presentation spaces, so the picture is the window's, pixel for
// pixel, for the same input.
#pragma once
#include "display/plot.h"
#include "platform/types.h"

// A memory window of the input's size holding its plot, or 0 when none can
// be made. The caller saves
// or copies its picture and destroys it with WinDestroyMemoryWindow.
HWND DrawPlotOffscreen(const PlotInput& input);
