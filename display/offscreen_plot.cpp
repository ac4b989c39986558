#include "display/offscreen_plot.h"

#include "display/gpi_surface.h"
#include "display/plot.h"
#include "platform/win.h"
#include "platform/winuser.h"

HWND DrawPlotOffscreen(int16_t W, int16_t H, const float* magnitudes) {
  const HWND window = WinCreateMemoryWindow(W, H);
  if (window == NULLHANDLE) return NULLHANDLE;
  RECTL rect{0, 0, 0, 0};
  WinQueryWindowRect(window, &rect);
  const HPS hps = WinGetPS(window);
  {
    GpiSurface surface(hps);
    surface.FillRect(PlotRect{rect.xLeft, rect.yBottom, rect.xRight, rect.yTop}, CLR_PALEGRAY);
    DrawAxes(surface, W, H);
    DrawSpectrum(surface, W, H, magnitudes);
  }
  WinReleasePS(hps);
  return window;
}
