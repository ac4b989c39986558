// Deferred vertical lines: solid vertical lines at a device-pixel ratio of 1
// gathered and written into the image in batches, a block of rows at a time
// (Surface::pendingLines).
#include <algorithm>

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

void FlushLines(Surface& s) {
  std::vector<Surface::PendingLine>& pend = s.pendingLines;
  if (pend.empty()) return;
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
