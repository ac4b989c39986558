// The tiles' fingerprints, by which the screen copy tells which parts of an
// image changed since they were last shown (Surface::Tiles).
#include <algorithm>
#include <atomic>

#include "win/paint_internal.h"

namespace plat {

namespace {

// Fingerprints of drawing operations: a 64-bit mix of their parameters.
uint64_t Mix(uint64_t a, uint64_t b) {
  // Not symmetric: b is multiplied first, so swapped arguments give another result. Each step is
  // reversible, so for a fixed a, different values of b never collide.
  uint64_t z = (a ^ (b * 0x9E3779B97F4A7C15ULL)) + 0x632BE59BD9B4E019ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A tile's fingerprint after one more operation; never 0, which means unknown.
uint64_t Then(uint64_t tile, uint64_t op) {
  // Chained on the previous value, so the order of operations counts as well as their set.
  uint64_t h = (tile + op) * 0xD6E8FEB86659FD93ULL;
  return (h ^ (h >> 32)) | 1;
}

// The tiles that logical columns x0..x1-1 and rows r0..r1-1 (from the top)
// touch, clipped; false when none.
bool TileRange(const Surface& s, int64_t& x0, int64_t& r0, int64_t& x1, int64_t& r1) {
  // The arguments go in as pixels and come out as tile indexes, with exclusive ends.
  x0 = std::max<int64_t>(x0, 0);
  r0 = std::max<int64_t>(r0, 0);
  x1 = std::min<int64_t>(x1, s.width);
  r1 = std::min<int64_t>(r1, s.height);
  if (x0 >= x1 || r0 >= r1) return false;
  x0 /= Surface::kTileWidth;
  r0 /= Surface::kTileHeight;
  // Were tiles 64 wide, x1 = 64 would give end 1 and x1 = 65 end 2.
  x1 = (x1 - 1) / Surface::kTileWidth + 1;
  r1 = (r1 - 1) / Surface::kTileHeight + 1;
  // Keeps callers from indexing past the table should it be smaller than the surface's size
  // implies.
  return x1 <= s.tiles.cols && r1 <= s.tiles.rows;
}

}  // namespace

// Each value is cut to 32 bits before widening, or a negative a would sign-extend over b's half:
// Pair(-1, 2) is 0x00000002FFFFFFFF.
uint64_t Pair(int64_t a, int64_t b) {
  return static_cast<uint64_t>(static_cast<uint32_t>(a)) | (static_cast<uint64_t>(static_cast<uint32_t>(b)) << 32);
}

// The variant takes the low bit beside the doubled kind, so kind 3 gives 6 or 7 and never meets a
// neighbouring kind.
uint64_t Op(uint64_t kind, bool variant, QRgb rgb, uint64_t p0, uint64_t p1) {
  return Mix(p0 ^ (static_cast<uint64_t>(rgb) * 0xA24BAED4963EE407ULL + kind * 2 + (variant ? 1 : 0)), p1);
}

void ResetTiles(Surface& s) {
  static std::atomic<uint64_t> epoch{0};
  Surface::Tiles& t = s.tiles;
  // Away from a ratio of 1 a line can spill into the next logical pixel: at 1.5, pixel 0 covers
  // device columns 0 and 1, and pixel 1 starts at column 1.
  t.margin = s.image.width() == s.width && s.image.height() == s.height ? 0 : 1;
  t.cols = (s.width + Surface::kTileWidth - 1) / Surface::kTileWidth;
  t.rows = (s.height + Surface::kTileHeight - 1) / Surface::kTileHeight;
  const size_t n = static_cast<size_t>(t.cols) * static_cast<size_t>(t.rows);
  t.drawn.assign(n, 0);
  t.shown.assign(n, 0);
  // The counter is shared by all surfaces, so a new image doesn't repeat an earlier one's starting
  // values. Nonzero against a shown value of 0, every tile counts as changed.
  const uint64_t e = Mix(kOpUnknown, epoch.fetch_add(1) + 1);
  for (size_t i = 0; i < n; ++i) t.drawn[i] = Then(e, i);
}

void MarkTiles(Surface& s, int64_t x0, int64_t r0, int64_t x1, int64_t r1, uint64_t op) {
  if (!TileRange(s, x0, r0, x1, r1)) return;
  Surface::Tiles& t = s.tiles;
  for (int64_t r = r0; r < r1; ++r) {
    uint64_t* row = t.drawn.data() + r * t.cols;
    for (int64_t c = x0; c < x1; ++c) row[c] = Then(row[c], op);
  }
}

void FillTiles(Surface& s, int64_t x0, int64_t r0, int64_t x1, int64_t r1, QRgb rgb) {
  // Kept in pixels, since TileRange overwrites the arguments with tile indexes.
  const int64_t px0 = std::max<int64_t>(x0, 0), pr0 = std::max<int64_t>(r0, 0);
  const int64_t px1 = std::min<int64_t>(x1, s.width), pr1 = std::min<int64_t>(r1, s.height);
  if (!TileRange(s, x0, r0, x1, r1)) return;
  Surface::Tiles& t = s.tiles;
  // Built from 0 rather than the tile's old value: a full fill hides all earlier drawing, so a
  // frame that clears and repeats the same operations ends on the same fingerprint and needs no
  // copy.
  const uint64_t whole = Then(Op(kOpFill, false, rgb, 0, 0), 0);
  const uint64_t part = Op(kOpPartialFill, false, rgb, Pair(px0, pr0), Pair(px1, pr1));
  constexpr int64_t kw = Surface::kTileWidth, kh = Surface::kTileHeight;
  for (int64_t r = r0; r < r1; ++r) {
    // The last row of tiles may be cut off by the image, so reaching the image's edge is enough.
    const bool rowsWhole = r * kh >= pr0 && std::min<int64_t>((r + 1) * kh, s.height) <= pr1;
    uint64_t* row = t.drawn.data() + r * t.cols;
    for (int64_t c = x0; c < x1; ++c) {
      const bool whole_ = rowsWhole && c * kw >= px0 && std::min<int64_t>((c + 1) * kw, s.width) <= px1;
      row[c] = whole_ ? whole : Then(row[c], part);
    }
  }
}

int64_t Margin(const Surface& s) { return s.tiles.margin; }

void MarkSpan(Surface& s, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint64_t op) {
  // Turns inclusive ends, in either order and with y upwards, into half-open rows from the top:
  // with h = 100 and no margin, y 0..9 becomes rows 90 to 100.
  const int64_t m = Margin(s), h = s.height;
  MarkTiles(s, std::min(x0, x1) - m, h - 1 - std::max(y0, y1) - m, std::max(x0, x1) + 1 + m,
            h - std::min(y0, y1) + m, op);
}

// Takes device pixels and marks only tiles wholly inside r; one copied in part stays different and
// is asked for again.
void MarkShown(Surface& s, const QRect& r, int ratio) {
  Surface::Tiles& t = s.tiles;
  const int kw = Surface::kTileWidth * ratio, kh = Surface::kTileHeight * ratio;
  // Rounds up to skip a tile that begins before r.
  const int c0 = (r.left() + kw - 1) / kw, r0 = (r.top() + kh - 1) / kh;
  for (int row = r0; row < t.rows; ++row) {
    const int bottom = std::min((row + 1) * Surface::kTileHeight, static_cast<int>(s.height)) * ratio;
    // Compared with the exclusive end; later rows reach further still, so the loop can stop.
    if (bottom > r.bottom() + 1) break;
    for (int col = c0; col < t.cols; ++col) {
      const int right = std::min((col + 1) * Surface::kTileWidth, static_cast<int>(s.width)) * ratio;
      if (right > r.right() + 1) break;
      const size_t i = static_cast<size_t>(row) * t.cols + col;
      t.shown[i] = t.drawn[i];
    }
  }
}


}  // namespace plat
