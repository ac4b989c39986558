// Deferred vertical lines: solid vertical lines at a device-pixel ratio of 1
// gathered and written into the image when the drawing ends or anything else
// touches the image (Surface::pendingLines): row by row when no two share a
// column, as a plot's lines, else in batches, a block of rows at a time.
#include <algorithm>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "win/paint_internal.h"

namespace plat {

namespace {

// The lines of one batch share their rows; 32 neighbouring lines span a few
// cache lines per row.
constexpr size_t kLineBatch = 32;
// Rows written per pass over a batch: they stay in the cache meanwhile.
constexpr int32_t kRowBlock = 64;
// Batches of lines at most this wide (pixels) have their next rows fetched
// ahead.
constexpr int32_t kPrefetchWidth = 256;
// Columns per strip of the row-by-row writing: a row of a strip is four
// cache lines, and a strip's rows above its tallest line are skipped.
constexpr size_t kStrip = 64;
// Pending lines are written at the latest when this many have gathered.
constexpr size_t kMaxPendingLines = 8192;

}  // namespace

bool DeferLine(Surface& s, const POINTL& from, const POINTL& to, bool alternate, QRgb rgb) {
  const LONG w = s.width, h = s.height;
  if (alternate || from.x != to.x || s.image.width() != w || s.image.height() != h) return false;
  if (from.x < 0 || from.x >= w) return true;  // wholly outside: nothing to draw
  int64_t lo = std::min(from.y, to.y), hi = std::max(from.y, to.y);
  lo = std::max<int64_t>(lo, 0);
  hi = std::min<int64_t>(hi, h - 1);
  if (lo > hi) return true;
  std::vector<Surface::PendingLine>& pend = s.pendingLines;
  if (!pend.empty()) {
    // Lines of neighbouring bins often fall on one column: one run for both.
    Surface::PendingLine& last = pend.back();
    if (last.x == from.x && last.rgb == rgb && lo <= last.yHi + 1 && hi + 1 >= last.yLo) {
      last.yLo = std::min<int32_t>(last.yLo, static_cast<int32_t>(lo));
      last.yHi = std::max<int32_t>(last.yHi, static_cast<int32_t>(hi));
      return true;
    }
  }
  if (pend.size() >= kMaxPendingLines) FlushLines(s);
  pend.push_back({from.x, static_cast<int32_t>(lo), static_cast<int32_t>(hi), rgb});
  return true;
}

namespace {

#if defined(__x86_64__) || defined(__i386__)

bool HasRowWriter() {
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2;
}

// Lines of which each column has one at most, as a plot's spectrum lines
// are: none can cover another, so the order of the writes is free, and they
// are written image row by image row, eight pixels at a time, the covered
// ones in their lines' colours and the rest as they were. Rows are walked in
// order within strips of columns, which the processor streams, about three
// times faster than line by line for lines standing close (measured at 1920 x
// 1080). False, writing nothing, when a column has more than one line.
__attribute__((target("avx2"))) bool WriteRowByRow(Surface& s, uchar* bits, qsizetype bpl) {
  const std::vector<Surface::PendingLine>& pend = s.pendingLines;
  for (size_t i = 1; i < pend.size(); ++i) {
    if (pend[i].x <= pend[i - 1].x) return false;
  }
  const int32_t x0 = pend.front().x;
  const size_t cols = static_cast<size_t>(pend.back().x - x0) + 1;
  const size_t strips = (cols + kStrip - 1) / kStrip;
  Surface::ColumnRuns& c = s.columnRuns;
  // An empty column's run starts above every row and ends below it.
  c.lo.assign(cols, std::numeric_limits<int32_t>::max());
  c.hi.assign(cols, std::numeric_limits<int32_t>::min());
  c.rgb.assign(cols, 0);
  c.stripLo.assign(strips, std::numeric_limits<int32_t>::max());
  c.stripHi.assign(strips, std::numeric_limits<int32_t>::min());
  int32_t top = pend.front().yHi, bottom = pend.front().yLo;
  for (const Surface::PendingLine& l : pend) {
    const size_t k = static_cast<size_t>(l.x - x0);
    c.lo[k] = l.yLo;
    c.hi[k] = l.yHi;
    c.rgb[k] = l.rgb;
    c.stripLo[k / kStrip] = std::min(c.stripLo[k / kStrip], l.yLo);
    c.stripHi[k / kStrip] = std::max(c.stripHi[k / kStrip], l.yHi);
    top = std::max(top, l.yHi);
    bottom = std::min(bottom, l.yLo);
  }
  const LONG h = s.height;
  for (int32_t y = top; y >= bottom; --y) {
    QRgb* row = reinterpret_cast<QRgb*>(bits + static_cast<qsizetype>(h - 1 - y) * bpl) + x0;
    const __m256i yy = _mm256_set1_epi32(y);
    for (size_t strip = 0; strip < strips; ++strip) {
      if (y > c.stripHi[strip] || y < c.stripLo[strip]) continue;
      size_t k = strip * kStrip;
      const size_t end = std::min(cols, k + kStrip);
      for (; k + 8 <= end; k += 8) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.lo.data() + k));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.hi.data() + k));
        // Not covered: the run starts above this row or ends below it.
        const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi32(lo, yy), _mm256_cmpgt_epi32(yy, hi));
        __m256i* px = reinterpret_cast<__m256i*>(row + k);
        const __m256i rgb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.rgb.data() + k));
        _mm256_storeu_si256(px, _mm256_blendv_epi8(rgb, _mm256_loadu_si256(px), outside));
      }
      for (; k < end; ++k) {
        if (c.lo[k] <= y && y <= c.hi[k]) row[k] = c.rgb[k];
      }
    }
  }
  return true;
}

#else

bool HasRowWriter() { return false; }
bool WriteRowByRow(Surface&, uchar*, qsizetype) { return false; }

#endif

}  // namespace

void FlushLines(Surface& s) {
  std::vector<Surface::PendingLine>& pend = s.pendingLines;
  if (pend.empty()) return;
  if (s.image.width() == s.width && s.image.height() == s.height && HasRowWriter() &&
      WriteRowByRow(s, s.image.bits(), s.image.bytesPerLine())) {
    pend.clear();
    return;
  }
  const LONG h = s.height;
  // Lines are only kept while the image has the logical size (see DeferLine).
  if (s.image.width() == s.width && s.image.height() == h) {
    uchar* bits = s.image.bits();
    const qsizetype bpl = s.image.bytesPerLine();
    const qsizetype stride = bpl / static_cast<qsizetype>(sizeof(QRgb));
    for (size_t first = 0; first < pend.size(); first += kLineBatch) {
      const size_t end = std::min(pend.size(), first + kLineBatch);
      int32_t lo = pend[first].yLo, hi = pend[first].yHi;
      int32_t xFirst = pend[first].x, xLast = pend[first].x;
      for (size_t i = first + 1; i < end; ++i) {
        lo = std::min(lo, pend[i].yLo);
        hi = std::max(hi, pend[i].yHi);
        xFirst = std::min(xFirst, pend[i].x);
        xLast = std::max(xLast, pend[i].x);
      }
      // A block of rows at a time, in which the batch's lines are written in
      // drawing order, so a later line wins a pixel as it would have anyway.
      // Each row of a block lies in a page of its own, which the processor
      // does not fetch ahead by itself: the next block's cache lines are
      // asked for while this one is written (a third faster with lines
      // standing close, measured at 1920 x 1080). Lines scattered wide
      // apart are not worth it.
      const bool ahead = xLast - xFirst < kPrefetchWidth;
      for (int32_t top = hi; top >= lo; top -= kRowBlock) {
        const int32_t bottom = std::max(lo, top - kRowBlock + 1);
        for (int32_t y = bottom - 1; ahead && y >= std::max(lo, bottom - kRowBlock); --y) {
          const uchar* row = bits + static_cast<qsizetype>(h - 1 - y) * bpl;
          for (int32_t x = xFirst & ~15; x <= xLast; x += 16) __builtin_prefetch(row + 4 * x, 1, 3);
        }
        for (size_t i = first; i < end; ++i) {
          const Surface::PendingLine& l = pend[i];
          const int32_t a = std::max(l.yLo, bottom), b = std::min(l.yHi, top);
          if (a > b) continue;
          QRgb* px = reinterpret_cast<QRgb*>(bits + static_cast<qsizetype>(h - 1 - b) * bpl) + l.x;
          for (int32_t y = b; y >= a; --y, px += stride) *px = l.rgb;
        }
      }
    }
  }
  pend.clear();
}

}  // namespace plat
