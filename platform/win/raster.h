// The rasteriser: lines, boxes and fills written straight into the pixels of
// one 32-bit image, or handed over as rectangles of device pixels
// (KeepInstead), in logical pixels with the origin at the lower left. It
// knows nothing of windows, handles or locks; the caller holds whatever guards
// the image.
#pragma once
#include <QImage>

#include <cstdint>

namespace plat {

// A rectangle of device pixels, columns dx0..dx1-1 and rows dr0..dr1-1 from
// the top, set in one colour: wholly (`along` 0) or in dots, `on` pixels of
// every `period` from its first column (`along` 1) or row (`along` 2).
struct DeviceOp {
  int32_t dx0, dr0, dx1, dr1;
  QRgb rgb;
  int32_t period, on;
  uint8_t along;
};

// Stores n copies of a pixel, and n pixels from `from`, with ordinary stores.
void FillPixels(QRgb* p, size_t n, QRgb rgb);
void CopyPixels(QRgb* p, const QRgb* from, size_t n);

// At a device-pixel ratio of 1 a logical pixel is one device pixel. At any
// other ratio r (the image's) it starts at device column floor(x * r) and row
// floor(row * r), rows counted from the top, and a line keeps one geometry
// along its whole length: it is round(r) device pixels thick, and each pixel
// of the alternate pattern is floor(r) device pixels long, so at an integer
// ratio every logical pixel becomes a whole r x r block and at 1.5 a dotted
// line is one regular pattern of 1 on, 2 off, 2 thick.
class Raster {
 public:
  // `width` x `height` logical pixels over the image; an image whose size in
  // device pixels is exactly that is drawn at a ratio of 1.
  Raster(QImage& image, int64_t width, int64_t height);

  bool ok() const { return bits_ != nullptr; }

  // True where the image is its logical size times a whole ratio: every
  // logical pixel a whole block of device pixels.
  bool Whole() const { return whole_; }

  // From now on fills, axis-parallel runs and boxes are handed to `keep`,
  // clipped to the image, instead of being written (a whole ratio only; see
  // Whole). Pixel and the slanted lines of Line still write.
  void KeepInstead(void (*keep)(void* context, const DeviceOp& op), void* context);

  // Fills logical x0..x1-1, y0..y1-1 (clipped).
  void Fill(int64_t x0, int64_t y0, int64_t x1, int64_t y1, QRgb rgb);

  // One pixel of a line; at a ratio above 1 a square of the line's thickness.
  void Pixel(int64_t x, int64_t y, QRgb rgb);

  // An axis-parallel run of pixels from `from` to `to` inclusive along x
  // (horizontal) or y, at `fixed` on the other axis. Pixel j of the run has
  // pattern index start + j; with `alternate` only even indexes are set.
  void AxisRun(bool horizontal, int64_t fixed, int64_t from, int64_t to, int64_t start, bool alternate, QRgb rgb);

  // A straight line, both ends included; pixel i of the line has pattern
  // index i. The minor coordinate of step i along the major axis is the
  // exact value rounded half away from the start.
  void Line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool alternate, QRgb rgb);

  // A box with corners (x0, y0) and (x1, y1), both included: filled, and
  // outlined with square corners, the outline's pattern running once round
  // counter-clockwise from the bottom left corner.
  void Box(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool fill, bool outline, bool alternate, QRgb rgb);

  // A block of w x h pixels with its lower-left corner at (x, y), given top
  // row first, `stride` pixels from one row to the next (clipped); at a
  // ratio above 1 each pixel a whole block of device pixels.
  void Pixels(int64_t x, int64_t y, int64_t w, int64_t h, const QRgb* pixels, int64_t stride);

 private:
  static bool Visible(int64_t from, int64_t step, int64_t limit, int64_t n, int64_t* jLo, int64_t* jHi);
  void DeviceFill(int64_t dx0, int64_t dr0, int64_t dx1, int64_t dr1, QRgb rgb);
  int64_t EdgeX(int64_t x) const { return Edge(x, w_, dw_); }
  int64_t EdgeY(int64_t r) const { return Edge(r, h_, dh_); }
  int64_t Edge(int64_t v, int64_t logical, int64_t device) const;

  int64_t w_, h_, dw_, dh_;
  uchar* bits_ = nullptr;
  qsizetype bpl_ = 0;
  bool exact_ = true;
  double ratio_ = 1.0;
  int64_t thick_ = 1;  // device pixels across a line
  int64_t dot_ = 1;    // device pixels along one pixel of the alternate pattern
  bool whole_ = true;
  void (*keep_)(void*, const DeviceOp&) = nullptr;
  void* keepContext_ = nullptr;
};

}  // namespace plat
