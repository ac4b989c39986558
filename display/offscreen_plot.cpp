/*
 * Draws a plot into a new memory window, which the caller then owns: the background must come
 * first because it covers everything, and the spectrum lines go over the grid.
 */
#include "display/offscreen_plot.h"

#include "display/gpi_surface.h"
#include "display/plot.h"
#include "platform/win.h"
#include "platform/winuser.h"

HWND DrawPlotOffscreen(const PlotInput& input) {
  const HWND window = WinCreateMemoryWindow(input.w, input.h);
  if (window == NULLHANDLE) return NULLHANDLE;
  RECTL rect{0, 0, 0, 0};
  WinQueryWindowRect(window, &rect);
  const HPS hps = WinGetPS(window);
  {
    GpiSurface surface(hps);
    surface.FillRect(PlotRect{rect.xLeft, rect.yBottom, rect.xRight, rect.yTop}, CLR_PALEGRAY);
    DrawAxes(surface, input);
    DrawSpectrum(surface, input);
  }
  WinReleasePS(hps);
  return window;
}
