// Painting and drawing: the Win*PS and Gpi* functions over presentation
// spaces on the backing image of a client window, usable from any thread.
// Lines, boxes and fills go through the rasteriser (raster.h) into the
// image, in logical pixels with the origin at the lower left, most of them
// kept and written band by band of rows (deferred_lines.cpp); only text goes
// through QPainter. The other units: ps_table.cpp, tiles.cpp,
// deferred_lines.cpp, text_layouts.cpp, screen_copy.cpp.
#include <QGlyphRun>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "win/paint_internal.h"
#include "win/raster.h"

// ---------------------------------------------------------------- painting

BOOL WinInvalidateRect(HWND hwnd, const RECTL*, BOOL includeChildren) {
  if (plat::FindWindow(hwnd) == nullptr) return FALSE;
  if (plat::FindSurface(hwnd)) plat::MarkPaintPending(hwnd);
  if (includeChildren || plat::FindSurface(hwnd) == nullptr) {
    // A frame's invalidation reaches its client.
    for (HWND child : plat::ChildrenOf(hwnd)) {
      if (plat::FindSurface(child)) plat::MarkPaintPending(child);
    }
  }
  return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, RECTL* prcl) {
  if (prcl == nullptr) return FALSE;
  if (std::shared_ptr<plat::Surface> s = plat::FindSurface(hwnd)) {
    *prcl = RECTL{0, 0, s->width.load(), s->height.load()};
    return TRUE;
  }
  if (plat::IsUiThread()) {
    if (plat::WindowObject* w = plat::FindWindow(hwnd)) {
      if (QWidget* widget = w->Widget()) {
        *prcl = RECTL{0, 0, widget->width(), widget->height()};
        return TRUE;
      }
    }
  }
  return FALSE;
}

HPS WinGetPS(HWND hwnd) {
  std::shared_ptr<plat::Surface> s = plat::FindSurface(hwnd);
  if (!s) return NULLHANDLE;
  return plat::OpenPs(std::move(s));
}

BOOL WinReleasePS(HPS hps) {
  std::shared_ptr<plat::PresentationSpace> ps = plat::ClosePs(hps);
  if (!ps) return FALSE;
  {
    // The drawing is complete: what it kept goes into the image on this
    // thread.
    std::lock_guard<std::mutex> g(ps->surface->lock);
    plat::FlushLines(*ps->surface);
  }
  plat::RequestScreenUpdateNow(*ps->surface);
  plat::RecyclePs(std::move(ps));
  return TRUE;
}

HPS WinBeginPaint(HWND hwnd, HPS hps, RECTL* prclPaint) {
  plat::ClearPaintPending(hwnd);
  if (prclPaint != nullptr && !WinQueryWindowRect(hwnd, prclPaint)) *prclPaint = RECTL{0, 0, 0, 0};
  if (hps != NULLHANDLE) return hps;
  return WinGetPS(hwnd);
}

BOOL WinEndPaint(HPS hps) { return WinReleasePS(hps); }

BOOL WinFillRect(HPS hps, const RECTL* prcl, LONG colour) {
  QRgb rgb;
  if (prcl == nullptr || !plat::ColourOf(colour, &rgb)) return FALSE;
  plat::PresentationSpace* ps = plat::FindPs(hps);
  if (!ps) return FALSE;
  plat::Surface& s = *ps->surface;
  {
    std::lock_guard<std::mutex> g(s.lock);
    plat::DrawingRaster(s).Fill(prcl->xLeft, prcl->yBottom, prcl->xRight, prcl->yTop, rgb);
    const LONG h = s.height;
    plat::FillTiles(s, prcl->xLeft, int64_t{h} - prcl->yTop, prcl->xRight, int64_t{h} - prcl->yBottom, rgb);
  }
  plat::RequestScreenUpdate(s);
  return TRUE;
}

// ---------------------------------------------------------------- drawing

constexpr LONG GPI_ERROR = 0;
constexpr LONG GPI_OK = 1;

BOOL GpiSetColor(HPS hps, LONG colour) {
  QRgb rgb;
  if (!plat::ColourOf(colour, &rgb)) return FALSE;
  plat::PresentationSpace* ps = plat::FindPs(hps);
  if (!ps) return FALSE;
  ps->rgb = rgb;
  return TRUE;
}

BOOL GpiSetLineType(HPS hps, LONG lineType) {
  if (lineType != LINETYPE_SOLID && lineType != LINETYPE_ALTERNATE) return FALSE;
  plat::PresentationSpace* ps = plat::FindPs(hps);
  if (!ps) return FALSE;
  ps->lineType = lineType;
  return TRUE;
}

BOOL GpiMove(HPS hps, const POINTL* pptl) {
  if (pptl == nullptr) return FALSE;
  plat::PresentationSpace* ps = plat::FindPs(hps);
  if (!ps) return FALSE;
  ps->pos = *pptl;
  return TRUE;
}

LONG GpiLine(HPS hps, const POINTL* pptl) {
  if (pptl == nullptr) return GPI_ERROR;
  plat::PresentationSpace* ps = plat::FindPs(hps);
  if (!ps) return GPI_ERROR;
  plat::Surface& s = *ps->surface;
  {
    std::lock_guard<std::mutex> g(s.lock);
    const bool alternate = ps->lineType == LINETYPE_ALTERNATE;
    plat::MarkSpan(s, ps->pos.x, ps->pos.y, pptl->x, pptl->y,
                   plat::Op(plat::kOpLine, alternate, ps->rgb, plat::Pair(ps->pos.x, ps->pos.y),
                            plat::Pair(pptl->x, pptl->y)));
    if (ps->pos.x == pptl->x && !alternate && plat::KeepVerticalLine(s, ps->pos.x, ps->pos.y, pptl->y, ps->rgb)) {
      // A bin's line, the most common of all.
    } else if (ps->pos.x == pptl->x || ps->pos.y == pptl->y) {
      plat::DrawingRaster(s).Line(ps->pos.x, ps->pos.y, pptl->x, pptl->y, alternate, ps->rgb);
    } else {
      // Slanted: drawn at once, over what its rows hold by now.
      const int64_t h = s.height;
      plat::BringUpRows(s, h - 1 - std::max(ps->pos.y, pptl->y) - 1, h - std::min(ps->pos.y, pptl->y) + 1);
      plat::Raster(s.image, s.width, s.height).Line(ps->pos.x, ps->pos.y, pptl->x, pptl->y, alternate, ps->rgb);
    }
    ps->pos = *pptl;
  }
  plat::RequestScreenUpdate(s);
  return GPI_OK;
}

// Square corners whatever the rounding asked for. The outline's pattern runs
// once round the box, counter-clockwise from the current position's corner
// row. The current position is left unchanged.
LONG GpiBox(HPS hps, LONG control, const POINTL* pptl, LONG, LONG) {
  constexpr LONG kFill = 1;
  if (pptl == nullptr || (control & (DRO_OUTLINE | kFill)) == 0) return GPI_ERROR;
  plat::PresentationSpace* ps = plat::FindPs(hps);
  if (!ps) return GPI_ERROR;
  plat::Surface& s = *ps->surface;
  {
    std::lock_guard<std::mutex> g(s.lock);
    const int64_t x0 = std::min(ps->pos.x, pptl->x), x1 = std::max(ps->pos.x, pptl->x);
    const int64_t y0 = std::min(ps->pos.y, pptl->y), y1 = std::max(ps->pos.y, pptl->y);
    const bool alt = ps->lineType == LINETYPE_ALTERNATE;
    const QRgb rgb = ps->rgb;
    const bool fill = (control & kFill) != 0, outline = (control & DRO_OUTLINE) != 0;
    plat::DrawingRaster(s).Box(x0, y0, x1, y1, fill, outline, alt, rgb);
    if (fill) {
      const LONG h = s.height;
      plat::FillTiles(s, x0, h - 1 - y1, x1 + 1, h - y0, rgb);
    }
    if (outline) {
      plat::MarkSpan(s, x0, y0, x1, y1, plat::Op(plat::kOpBox, alt, rgb, plat::Pair(x0, y0), plat::Pair(x1, y1)));
    }
  }
  plat::RequestScreenUpdate(s);
  return GPI_OK;
}

BOOL GpiDrawPixels(HPS hps, LONG x, LONG y, LONG width, LONG height, const uint32_t* pixels, LONG stride) {
  if (pixels == nullptr || width < 0 || height < 0 || stride < width) return FALSE;
  plat::PresentationSpace* ps = plat::FindPs(hps);
  if (!ps) return FALSE;
  plat::Surface& s = *ps->surface;
  {
    std::lock_guard<std::mutex> g(s.lock);
    const LONG h = s.height;
    plat::BringUpRows(s, int64_t{h} - y - height, int64_t{h} - y);
    plat::Raster(s.image, s.width, s.height).Pixels(x, y, width, height, pixels, stride);
    // The pixels are not looked at: every block counts as new.
    static std::atomic<uint64_t> blocks{0};
    plat::MarkTiles(s, x, int64_t{h} - y - height, int64_t{x} + width, int64_t{h} - y,
                    plat::Op(plat::kOpUnknown, false, 0, blocks.fetch_add(1) + 1, 0));
  }
  plat::RequestScreenUpdate(s);
  return TRUE;
}

LONG GpiCharStringAt(HPS hps, const POINTL* pptl, LONG count, const char* text) {
  if (pptl == nullptr || count < 0 || (count > 0 && text == nullptr)) return GPI_ERROR;
  plat::PresentationSpace* ps = plat::FindPs(hps);
  if (!ps) return GPI_ERROR;
  // Never past a terminating zero. The count is the caller's, so it never
  // ends inside a character of ours; a broken sequence is drawn as Qt's
  // replacement character.
  const size_t n = count > 0 ? strnlen(text, static_cast<size_t>(count)) : 0;
  plat::Surface& s = *ps->surface;
  {
    std::lock_guard<std::mutex> g(s.lock);
    const LONG h = s.height;
    // Pixel for pixel as before at a ratio of 1; smoothed where the device
    // has pixels to spare.
    const bool smooth = s.image.devicePixelRatio() != 1.0;
    const plat::TextLayouts::Layout& layout = plat::LayoutOf(s, std::string_view(text, n), smooth);
    if (!s.image.isNull() && !layout.runs.isEmpty()) {
      const int64_t m = plat::Margin(s), bx = pptl->x, by = int64_t{h} - pptl->y;
      // Logical row y is image row h-1-y; a baseline at image coordinate h-y
      // puts the glyphs' lowest row on row y.
      if (smooth || !plat::KeepText(s, layout, bx, by, ps->rgb)) {
        // Drawn at once, over what the rows of its glyphs hold by now.
        plat::BringUpRows(s, by + layout.ink.top() - m - 1, by + layout.ink.bottom() + 2 + m);
        QPainter& p = plat::TextPainter(s, smooth);
        p.setPen(plat::PenOf(*s.text, ps->rgb));
        const QPointF baseline(pptl->x, static_cast<qreal>(h) - pptl->y);
        for (const QGlyphRun& run : layout.runs) p.drawGlyphRun(baseline, run);
      }
      const uint64_t op = plat::Op(plat::kOpText, smooth, ps->rgb, plat::Pair(bx, by),
                                   std::hash<std::string_view>{}(layout.text));
      plat::MarkTiles(s, bx + layout.ink.left() - m, by + layout.ink.top() - m, bx + layout.ink.right() + 1 + m,
                      by + layout.ink.bottom() + 1 + m, op);
    }
    ps->pos = POINTL{pptl->x + layout.advance, pptl->y};
  }
  plat::RequestScreenUpdate(s);
  return GPI_OK;
}

