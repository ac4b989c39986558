// Internal to painting and drawing: what its units (presentation spaces,
// tiles, deferred lines, text, screen copy and the Gpi*/Win*PS functions in
// paint.cpp) share. Every function that touches a surface's image, tiles or
// lines expects its `lock` to be held unless it says otherwise.
#pragma once
#include <QGlyphRun>
#include <QPainter>
#include <QPen>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win/raster.h"
#include "win/win_internal.h"

namespace plat {

// ---------------------------------------------------------------- ps_table.cpp

// A presentation space belongs to the thread that draws with it: its colour,
// line type and position are that thread's alone; the image it draws into
// is shared and locked.
struct PresentationSpace {
  std::shared_ptr<Surface> surface;
  std::atomic<bool> released{false};
  QRgb rgb = qRgb(0, 0, 0);  // CLR_NEUTRAL
  LONG lineType = LINETYPE_SOLID;
  POINTL pos{0, 0};

  // As new, for a space that is reused.
  void Reset() {
    surface.reset();
    released.store(false, std::memory_order_relaxed);
    rgb = qRgb(0, 0, 0);
    lineType = LINETYPE_SOLID;
    pos = POINTL{0, 0};
  }
};

// The space of a handle, or null; any thread.
PresentationSpace* FindPs(HPS hps);
// A new or reused space drawing into `surface`, under a new handle.
HPS OpenPs(std::shared_ptr<Surface> surface);
// Takes the space of a handle out of the table; null for an unknown handle.
std::shared_ptr<PresentationSpace> ClosePs(HPS hps);
// Keeps a closed space for reuse when nothing else refers to it.
void RecyclePs(std::shared_ptr<PresentationSpace> ps);
// The surfaces with screen updates asked for, into `out` (emptied first).
void SurfacesAsking(std::vector<std::shared_ptr<Surface>>& out);

// The bytes from one row of a client image to the next at a width in device
// pixels: whole cache lines, an odd number of them.
qsizetype ImageRowBytes(int deviceWidth);
// A new image of a logical size at a ratio, filled with pale gray, its rows
// ImageRowBytes apart.
QImage NewImage(int width, int height, qreal dpr);

// ---------------------------------------------------------------- tiles.cpp

// Fingerprints of drawing operations, which tell the screen copy which tiles
// changed (Surface::Tiles).
// Two coordinates in one word.
uint64_t Pair(int64_t a, int64_t b);
enum : uint64_t { kOpFill = 1, kOpPartialFill, kOpLine, kOpBox, kOpText, kOpUnknown };
// One operation of a kind, in a colour, between two points (or at a point
// with a text's hash); `variant` tells line types and smoothing apart.
uint64_t Op(uint64_t kind, bool variant, QRgb rgb, uint64_t p0, uint64_t p1);
// Every tile unknown, for a new or resized image.
void ResetTiles(Surface& s);
// An operation that may set pixels in logical columns x0..x1-1 and rows
// r0..r1-1 from the top. A larger box than the pixels set costs only copies.
void MarkTiles(Surface& s, int64_t x0, int64_t r0, int64_t x1, int64_t r1, uint64_t op);
// A fill of logical columns x0..x1-1 and rows r0..r1-1 from the top: a tile
// it covers whole holds nothing but its colour afterwards.
void FillTiles(Surface& s, int64_t x0, int64_t r0, int64_t x1, int64_t r1, QRgb rgb);
// Lines and boxes at a ratio other than 1 are wider than their logical
// pixels by part of a device pixel.
int64_t Margin(const Surface& s);
// A line or box from (x0, y0) to (x1, y1), logical and lower left.
void MarkSpan(Surface& s, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint64_t op);
// Marks the tiles of device rectangle `r` of the image that it covers whole
// as shown (integer ratios only).
void MarkShown(Surface& s, const QRect& r, int ratio);

// ---------------------------------------------------------------- deferred_lines.cpp

// The rasteriser for a fill, an axis-parallel line or a box: at a whole
// ratio it keeps what it draws in the surface (Surface::kept); otherwise the
// kept drawing is written first and it draws at once.
Raster DrawingRaster(Surface& s);
// A solid vertical line kept at once, as DrawingRaster's rasteriser would keep
// it, where the drawing keeps already; false where it does not.
bool KeepVerticalLine(Surface& s, int64_t x, int64_t y0, int64_t y1, QRgb rgb);
// Before anything is drawn at once in logical rows r0..r1-1 (from the top):
// the kept drawing reaches the bands of those rows.
void BringUpRows(Surface& s, int64_t r0, int64_t r1);

// ---------------------------------------------------------------- screen_copy.cpp

// Notes a drawing in progress (any thread, `lock` not needed): once its
// thread waits before the drawing is finished, it is shown after a short
// delay (AskForScreenBeforeWaiting).
void RequestScreenUpdate(Surface& s);
// A finished drawing goes to the screen at once; a space that drew nothing
// (a paint handler's begin and end) asks for nothing.
void RequestScreenUpdateNow(Surface& s);
// The layer's wait listener: the drawings in progress on the calling thread
// are asked to be shown after a short delay.
void AskForScreenBeforeWaiting();

// ---------------------------------------------------------------- text_layouts.cpp

// A text is shaped (characters to glyphs and positions) once per font and
// its layout reused; the glyphs are drawn anew every time. A layout holds
// the drawing thread's own font engine, which Qt ends with the thread, so
// layouts are kept per thread in Qt's per-thread storage: it deletes them
// when the thread ends, before the thread's fonts. A plot draws a few dozen
// distinct texts, so a short list searched in order is enough; a caller with
// ever new texts only empties it now and then.
struct TextLayouts {
  struct Layout {
    std::string text;  // UTF-8, as passed
    bool smooth = false;
    QList<QGlyphRun> runs;  // positions relative to the start of the baseline
    int advance = 0;        // where the current position goes
    QRect ink;              // holds every pixel the glyphs may set, relative to the same point
  };
  static constexpr size_t kMaxLayouts = 256;
  std::vector<Layout> layouts;
};

// The painter and pens that draw the texts of one surface.
struct TextCache {
  // Open on the surface's image from the first text until the image is
  // replaced: opening a painter for every text would cost more than the text.
  std::unique_ptr<QPainter> painter;
  bool painterSmooth = false;
  std::vector<std::pair<QRgb, QPen>> pens;  // one per colour used, so setting one allocates nothing
  // Where a text kept with the drawing is drawn first (KeepText), and the
  // painter kept open on it; grown as texts need, never shrunk.
  QImage glyphs;
  std::unique_ptr<QPainter> glyphPainter;
  std::vector<DeviceOp> glyphRuns;
};

// The calling thread's layout of a text in the default font, shaped on first
// use. Every image has the same resolution in dots per inch, so the layout
// fits every surface.
const TextLayouts::Layout& LayoutOf(Surface& s, std::string_view utf8, bool smooth);
// The painter kept open on the image, opened on first use.
QPainter& TextPainter(Surface& s, bool smooth);
// A text at a ratio of 1 kept with the drawing (deferred_lines.cpp), its
// baseline at image point (x, y), where the drawing keeps already: the
// glyphs are drawn aside, and the runs of pixels they set in the pen's colour
// are kept as fills, so the text's rows are written once with the rest.
// False, with nothing kept, where the drawing does not keep or a glyph's
// pixel is not wholly the pen's colour: the caller draws it at once.
bool KeepText(Surface& s, const TextLayouts::Layout& layout, int64_t x, int64_t y, QRgb rgb);
// The pen of a colour, made on first use.
const QPen& PenOf(TextCache& t, QRgb rgb);

}  // namespace plat
