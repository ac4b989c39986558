/*
 * Forwards each drawing operation to one call on the presentation space given at construction.
 * Colour, line type and current position live in that space, so LineTo and BoxOutline continue
 * from wherever the last move or line ended.
 */
#include "display/gpi_surface.h"

#include "platform/win.h"

void GpiSurface::FillRect(const PlotRect& rect, int32_t colour) {
  const RECTL r{rect.xLeft, rect.yBottom, rect.xRight, rect.yTop};
  WinFillRect(hps_, &r, colour);
}

void GpiSurface::SetColor(int32_t colour) { GpiSetColor(hps_, colour); }

void GpiSurface::SetLineType(int32_t lineType) { GpiSetLineType(hps_, lineType); }

void GpiSurface::MoveTo(int32_t x, int32_t y) {
  const POINTL p{x, y};
  GpiMove(hps_, &p);
}

void GpiSurface::LineTo(int32_t x, int32_t y) {
  const POINTL p{x, y};
  GpiLine(hps_, &p);
}

void GpiSurface::BoxOutline(int32_t x, int32_t y) {
  const POINTL p{x, y};
  // The two zeros are the corner rounding: square corners.
  GpiBox(hps_, DRO_OUTLINE, &p, 0, 0);
}

void GpiSurface::TextAt(int32_t x, int32_t y, int32_t count, const char* text) {
  const POINTL p{x, y};
  GpiCharStringAt(hps_, &p, count, text);
}
