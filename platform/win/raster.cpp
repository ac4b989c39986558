// The rasteriser (raster.h): pixels of lines, boxes and fills, computed
// from logical coordinates and the image's device-pixel ratio.
#include "win/raster.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plat {

namespace {

__extension__ typedef __int128 Wide;

}  // namespace

// Stores n copies of a pixel, four at a time, with ordinary stores that keep
// the image in the cache for the lines drawn next. The string store (rep
// stosl) and memset match these in a loop of fills alone, but in the program,
// where the image is still partly cached from the drawing before, they write
// around the cache and take longer.
void FillPixels(QRgb* p, size_t n, QRgb rgb) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i < n && (reinterpret_cast<uintptr_t>(p + i) & 15) != 0; ++i) p[i] = rgb;
  const __m128i four = _mm_set1_epi32(static_cast<int>(rgb));
  for (; i + 16 <= n; i += 16) {
    __m128i* q = reinterpret_cast<__m128i*>(p + i);
    _mm_store_si128(q, four);
    _mm_store_si128(q + 1, four);
    _mm_store_si128(q + 2, four);
    _mm_store_si128(q + 3, four);
  }
  for (; i + 4 <= n; i += 4) _mm_store_si128(reinterpret_cast<__m128i*>(p + i), four);
#endif
  for (; i < n; ++i) p[i] = rgb;
}

// The same stores for a row of given pixels: memcpy takes the string move
// (rep movsb) for rows this long, which was slower into an image the
// clearing has not touched yet.
void CopyPixels(QRgb* p, const QRgb* from, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i < n && (reinterpret_cast<uintptr_t>(p + i) & 15) != 0; ++i) p[i] = from[i];
  for (; i + 16 <= n; i += 16) {
    __m128i* q = reinterpret_cast<__m128i*>(p + i);
    const __m128i* f = reinterpret_cast<const __m128i*>(from + i);
    _mm_store_si128(q, _mm_loadu_si128(f));
    _mm_store_si128(q + 1, _mm_loadu_si128(f + 1));
    _mm_store_si128(q + 2, _mm_loadu_si128(f + 2));
    _mm_store_si128(q + 3, _mm_loadu_si128(f + 3));
  }
  for (; i + 4 <= n; i += 4) {
    _mm_store_si128(reinterpret_cast<__m128i*>(p + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  }
#endif
  for (; i < n; ++i) p[i] = from[i];
}

Raster::Raster(QImage& image, int64_t width, int64_t height)
    : w_(width), h_(height), dw_(image.width()), dh_(image.height()) {
  if (w_ > 0 && h_ > 0 && dw_ > 0 && dh_ > 0) {
    bits_ = image.bits();
    bpl_ = image.bytesPerLine();
  }
  exact_ = dw_ == w_ && dh_ == h_;
  ratio_ = exact_ ? 1.0 : image.devicePixelRatio();
  if (!(ratio_ > 0.0)) ratio_ = 1.0;
  thick_ = exact_ ? 1 : std::max<int64_t>(1, std::llround(ratio_));
  dot_ = exact_ ? 1 : std::max<int64_t>(1, static_cast<int64_t>(std::floor(ratio_)));
  whole_ = exact_ || (ratio_ == static_cast<double>(thick_) && dw_ == w_ * thick_ && dh_ == h_ * thick_);
}

void Raster::KeepInstead(void (*keep)(void*, const DeviceOp&), void* context) {
  if (!whole_) return;
  keep_ = keep;
  keepContext_ = context;
}

void Raster::Pixels(int64_t x, int64_t y, int64_t w, int64_t h, const QRgb* pixels, int64_t stride) {
  if (!ok() || w <= 0 || h <= 0) return;
  // Source row j (from the top) is logical row from the top h_ - y - h + j.
  const int64_t top = h_ - y - h;
  const int64_t j0 = std::max<int64_t>(0, -top), j1 = std::min<int64_t>(h, h_ - top);
  const int64_t i0 = std::max<int64_t>(0, -x), i1 = std::min<int64_t>(w, w_ - x);
  if (j0 >= j1 || i0 >= i1) return;
  for (int64_t j = j0; j < j1; ++j) {
    const QRgb* src = pixels + j * stride;
    const int64_t row = top + j;
    if (exact_) {
      auto* dst = reinterpret_cast<QRgb*>(bits_ + row * bpl_) + x;
      std::copy(src + i0, src + i1, dst + i0);
    } else {
      for (int64_t i = i0; i < i1; ++i) DeviceFill(EdgeX(x + i), EdgeY(row), EdgeX(x + i + 1), EdgeY(row + 1), src[i]);
    }
  }
}

void Raster::Fill(int64_t x0, int64_t y0, int64_t x1, int64_t y1, QRgb rgb) {
  if (!ok()) return;
  x0 = std::max<int64_t>(x0, 0);
  y0 = std::max<int64_t>(y0, 0);
  x1 = std::min<int64_t>(x1, w_);
  y1 = std::min<int64_t>(y1, h_);
  if (x0 >= x1 || y0 >= y1) return;
  DeviceFill(EdgeX(x0), EdgeY(h_ - y1), EdgeX(x1), EdgeY(h_ - y0), rgb);
}

void Raster::Pixel(int64_t x, int64_t y, QRgb rgb) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  if (exact_ && keep_ == nullptr) {
    reinterpret_cast<QRgb*>(bits_ + static_cast<qsizetype>(h_ - 1 - y) * bpl_)[x] = rgb;
    return;
  }
  const int64_t dx = EdgeX(x), dr = EdgeY(h_ - 1 - y);
  DeviceFill(dx, dr, dx + thick_, dr + thick_, rgb);
}

void Raster::AxisRun(bool horizontal, int64_t fixed, int64_t from, int64_t to, int64_t start, bool alternate,
                     QRgb rgb) {
  if (!ok()) return;
  const int64_t step = to >= from ? 1 : -1;
  const int64_t n = (to - from) * step;  // pixels after the first
  int64_t jLo, jHi;
  if (!Visible(from, step, horizontal ? w_ : h_, n, &jLo, &jHi)) return;
  if (!alternate) {
    int64_t a = from + jLo * step, b = from + jHi * step;
    if (a > b) std::swap(a, b);
    if (exact_) {
      if (horizontal) {
        Fill(a, fixed, b + 1, fixed + 1, rgb);
      } else {
        Fill(fixed, a, fixed + 1, b + 1, rgb);
      }
    } else if (horizontal) {
      // From the first pixel's start to the last one's far side.
      const int64_t dr = EdgeY(h_ - 1 - fixed);
      DeviceFill(EdgeX(a), dr, EdgeX(b) + thick_, dr + thick_, rgb);
    } else {
      const int64_t dx = EdgeX(fixed);
      DeviceFill(dx, EdgeY(h_ - 1 - b), dx + thick_, EdgeY(h_ - 1 - a) + thick_, rgb);
    }
    return;
  }
  if (((start + jLo) & 1) != 0) ++jLo;
  if (keep_ != nullptr) {
    // One run of dots, each a whole block of device pixels (Whole).
    if (jLo > jHi || fixed < 0 || fixed >= (horizontal ? h_ : w_)) return;
    int64_t a = from + jLo * step, b = from + (jLo + (jHi - jLo) / 2 * 2) * step;
    if (a > b) std::swap(a, b);
    const int64_t r = thick_;
    DeviceOp op{};
    op.rgb = rgb;
    op.period = static_cast<int32_t>(2 * r);
    op.on = static_cast<int32_t>(r);
    if (horizontal) {
      op.dx0 = static_cast<int32_t>(a * r);
      op.dx1 = static_cast<int32_t>((b + 1) * r);
      op.dr0 = static_cast<int32_t>((h_ - 1 - fixed) * r);
      op.dr1 = op.dr0 + static_cast<int32_t>(r);
      op.along = 1;
    } else {
      op.dx0 = static_cast<int32_t>(fixed * r);
      op.dx1 = op.dx0 + static_cast<int32_t>(r);
      op.dr0 = static_cast<int32_t>((h_ - 1 - b) * r);
      op.dr1 = static_cast<int32_t>((h_ - a) * r);
      op.along = 2;
    }
    keep_(keepContext_, op);
    return;
  }
  if (exact_) {
    // Every other pixel of the visible part, straight into the image: the
    // run's clipping above keeps each one inside it.
    if (jLo > jHi || fixed < 0 || fixed >= (horizontal ? h_ : w_)) return;
    const int64_t count = (jHi - jLo) / 2 + 1;
    const int64_t c = from + jLo * step;
    const qsizetype pixel = static_cast<qsizetype>(sizeof(QRgb));
    // Along x a pixel is 4 bytes on, along y a row up is one line back.
    const qsizetype along = horizontal ? 2 * step * pixel : -2 * step * bpl_;
    const qsizetype first = horizontal ? static_cast<qsizetype>(h_ - 1 - fixed) * bpl_ + c * pixel
                                       : static_cast<qsizetype>(h_ - 1 - c) * bpl_ + fixed * pixel;
    for (int64_t k = 0; k < count; ++k) *reinterpret_cast<QRgb*>(bits_ + first + k * along) = rgb;
    return;
  }
  for (int64_t j = jLo; j <= jHi; j += 2) {
    const int64_t c = from + j * step;
    if (exact_) {
      if (horizontal) {
        Pixel(c, fixed, rgb);
      } else {
        Pixel(fixed, c, rgb);
      }
    } else if (horizontal) {
      const int64_t dx = EdgeX(c), dr = EdgeY(h_ - 1 - fixed);
      DeviceFill(dx, dr, dx + dot_, dr + thick_, rgb);
    } else {
      const int64_t dx = EdgeX(fixed), dr = EdgeY(h_ - 1 - c);
      DeviceFill(dx, dr, dx + thick_, dr + dot_, rgb);
    }
  }
}

void Raster::Line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool alternate, QRgb rgb) {
  if (!ok()) return;
  if (y0 == y1) return AxisRun(true, y0, x0, x1, 0, alternate, rgb);
  if (x0 == x1) return AxisRun(false, x0, y0, y1, 0, alternate, rgb);
  const int64_t dx = x1 - x0, dy = y1 - y0;
  const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const bool xMajor = adx >= ady;
  const int64_t n = xMajor ? adx : ady;
  const int64_t m = xMajor ? ady : adx;
  const int64_t sMaj = (xMajor ? dx : dy) < 0 ? -1 : 1;
  const int64_t sMin = (xMajor ? dy : dx) < 0 ? -1 : 1;
  const int64_t maj0 = xMajor ? x0 : y0, min0 = xMajor ? y0 : x0;
  int64_t jLo, jHi;
  if (!Visible(maj0, sMaj, xMajor ? w_ : h_, n, &jLo, &jHi)) return;
  for (int64_t i = jLo; i <= jHi; ++i) {
    if (alternate && (i & 1) != 0) continue;
    // n and m reach 2^32, so the product needs more than 64 bits.
    const int64_t off = static_cast<int64_t>((Wide(2) * i * m + n) / (Wide(2) * n));
    int64_t a = maj0 + i * sMaj, b = min0 + off * sMin;
    if (xMajor) {
      Pixel(a, b, rgb);
    } else {
      Pixel(b, a, rgb);
    }
  }
}

void Raster::Box(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool fill, bool outline, bool alt, QRgb rgb) {
  if (fill) Fill(x0, y0, x1 + 1, y1 + 1, rgb);
  if (!outline) return;
  if (x0 == x1 || y0 == y1) {
    Line(x0, y0, x1, y1, alt, rgb);
  } else {
    const int64_t w = x1 - x0, h = y1 - y0;
    AxisRun(true, y0, x0, x1, 0, alt, rgb);                         // bottom, left to right
    AxisRun(false, x1, y0 + 1, y1, w + 1, alt, rgb);                // right, upwards
    AxisRun(true, y1, x1 - 1, x0, w + h + 1, alt, rgb);             // top, right to left
    AxisRun(false, x0, y1 - 1, y0 + 1, 2 * w + h + 1, alt, rgb);  // left, downwards
  }
}

// The steps j = 0 ... n of a run from `from` in direction `step` (+1 or -1)
// whose coordinate from + j * step lies in 0 ... limit - 1; false for none.
bool Raster::Visible(int64_t from, int64_t step, int64_t limit, int64_t n, int64_t* jLo, int64_t* jHi) {
  *jLo = std::max<int64_t>(step > 0 ? -from : from - (limit - 1), 0);
  *jHi = std::min<int64_t>(step > 0 ? limit - 1 - from : from, n);
  return *jLo <= *jHi;
}

// Device columns dx0..dx1-1 and rows dr0..dr1-1 (from the top), clipped.
void Raster::DeviceFill(int64_t dx0, int64_t dr0, int64_t dx1, int64_t dr1, QRgb rgb) {
  dx0 = std::max<int64_t>(dx0, 0);
  dr0 = std::max<int64_t>(dr0, 0);
  dx1 = std::min(dx1, dw_);
  dr1 = std::min(dr1, dh_);
  if (dx0 >= dx1 || dr0 >= dr1) return;
  if (keep_ != nullptr) {
    keep_(keepContext_, DeviceOp{static_cast<int32_t>(dx0), static_cast<int32_t>(dr0), static_cast<int32_t>(dx1),
                                 static_cast<int32_t>(dr1), rgb, 0, 0, 0});
    return;
  }
  const size_t cols = static_cast<size_t>(dx1 - dx0);
  if (dx0 == 0 && dx1 == dw_ && bpl_ == static_cast<qsizetype>(cols * sizeof(QRgb))) {
    // Whole rows lie end to end: one run, as the clearing of every drawing.
    FillPixels(reinterpret_cast<QRgb*>(bits_ + static_cast<qsizetype>(dr0) * bpl_),
               cols * static_cast<size_t>(dr1 - dr0), rgb);
    return;
  }
  for (int64_t r = dr0; r < dr1; ++r) {
    FillPixels(reinterpret_cast<QRgb*>(bits_ + static_cast<qsizetype>(r) * bpl_) + dx0, cols, rgb);
  }
}

// The first device column of logical column v (0 ... logical), or row counted
// from the top; the image's far edge for v = logical.
int64_t Raster::Edge(int64_t v, int64_t logical, int64_t device) const {
  if (exact_) return v;
  if (v >= logical) return device;
  return std::min<int64_t>(device, static_cast<int64_t>(std::floor(static_cast<double>(v) * ratio_)));
}

}  // namespace plat
