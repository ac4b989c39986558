// Kept drawing: fills, axis-parallel lines, boxes and unsmoothed texts
// gathered as rectangles of device pixels and written into the image one band
// of rows at a time (Surface::kept).
#include <algorithm>
#include <atomic>
#include <cstring>

#include "win/paint_internal.h"

namespace plat {

namespace {

// A band is as many rows as fill about 512 KiB, from 8 to 64: it stays in
// the processor's second-level cache from its first row to the plot's last
// line. A 1920-pixel band is 64 rows, a 3840-pixel one 33.
constexpr qsizetype kBandBytes = 512 * 1024;
constexpr qsizetype kMinBandRows = 8, kMaxBandRows = 64;
// Kept operations are written at the latest when this many have gathered.
constexpr size_t kMaxKept = 16384;

std::atomic<bool> g_keep{true};

int32_t BandRows(const QImage& image) {
  const qsizetype bpl = std::max<qsizetype>(1, image.bytesPerLine());
  return static_cast<int32_t>(std::clamp(kBandBytes / bpl, kMinBandRows, kMaxBandRows));
}

void Keep(void* context, const DeviceOp& op) {
  Surface& s = *static_cast<Surface*>(context);
  std::vector<DeviceOp>& kept = s.kept;
  if (kept.size() > s.sealed) {
    // Lines of neighbouring bins often fall on one column: one run for both.
    DeviceOp& last = kept.back();
    if (op.along == 0 && last.along == 0 && last.rgb == op.rgb && last.dx0 == op.dx0 && last.dx1 == op.dx1 &&
        op.dr0 <= last.dr1 && op.dr1 >= last.dr0) {
      last.dr0 = std::min(last.dr0, op.dr0);
      last.dr1 = std::max(last.dr1, op.dr1);
      return;
    }
  }
  if (kept.size() >= kMaxKept) FlushLines(s);
  kept.push_back(op);
}

// Whether a later operation, written with the band's rows, sets pixel x of
// row r: one covering the whole band (`last[x]`, the index of the last of
// them, or -1) or a fill written with them (`fused[x]`).
struct Later {
  const DeviceOp* ops;
  const int32_t* last;
  const int32_t* fused;
  bool Sets(int32_t x, int32_t r, int32_t index) const {
    if (last[x] > index) return true;
    const int32_t f = fused[x];
    return f > index && r >= ops[f].dr0 && r < ops[f].dr1;
  }
};

// An operation that covers only part of a band's rows, in rows r0..r1-1 of
// it, where nothing later (`later`) sets the pixel. `bits` is the band's
// row r0.
void PartialOp(const DeviceOp& op, int32_t index, const Later& later, uchar* bits, qsizetype bpl, int32_t r0,
               int32_t r1) {
  const int32_t top = r0;
  r0 = std::max(r0, op.dr0);
  r1 = std::min(r1, op.dr1);
  uchar* line = bits + static_cast<qsizetype>(r0 - top) * bpl;
  if (op.along == 0 && op.dx1 - op.dx0 == 1) {
    // A line that ends in the band: one pixel a row.
    if (later.last[op.dx0] > index) return;
    QRgb* px = reinterpret_cast<QRgb*>(line) + op.dx0;
    const qsizetype stride = bpl / static_cast<qsizetype>(sizeof(QRgb));
    for (int32_t r = r0; r < r1; ++r, px += stride) {
      if (!later.Sets(op.dx0, r, index)) *px = op.rgb;
    }
    return;
  }
  if (op.along == 2) {
    // A vertical dotted line: its dots' rows only, `on` of every `period`
    // from its first row on.
    for (int32_t from = r0 - (r0 - op.dr0) % op.period; from < r1; from += op.period) {
      const int32_t end = std::min(r1, from + op.on);
      for (int32_t r = std::max(r0, from); r < end; ++r) {
        QRgb* px = reinterpret_cast<QRgb*>(bits + static_cast<qsizetype>(r - top) * bpl);
        for (int32_t x = op.dx0; x < op.dx1; ++x) {
          if (!later.Sets(x, r, index)) px[x] = op.rgb;
        }
      }
    }
    return;
  }
  for (int32_t r = r0; r < r1; ++r, line += bpl) {
    QRgb* px = reinterpret_cast<QRgb*>(line);
    if (op.along == 1 && op.on == 1) {
      for (int32_t x = op.dx0; x < op.dx1; x += op.period) {
        if (!later.Sets(x, r, index)) px[x] = op.rgb;
      }
      continue;
    }
    if (op.along == 1) {
      for (int32_t x = op.dx0; x < op.dx1; x += op.period) {
        const int32_t end = std::min(op.dx1, x + op.on);
        for (int32_t k = x; k < end; ++k) {
          if (!later.Sets(k, r, index)) px[k] = op.rgb;
        }
      }
      continue;
    }
    for (int32_t x = op.dx0; x < op.dx1; ++x) {
      if (!later.Sets(x, r, index)) px[x] = op.rgb;
    }
  }
}

// Whether the band's rows (top..bottom-1) are written with a partial
// operation: a solid fill (a line is one of a device column or of a line's
// width) of more than one of them, over columns that the whole-band
// operations set, all of them before it. A fill of one row, as a text's run,
// costs less on its own.
bool Fusable(const DeviceOp& op, const int32_t* last, uint32_t i, int32_t top, int32_t bottom) {
  if (op.along != 0 || std::min(bottom, op.dr1) - std::max(top, op.dr0) < 2) return false;
  if (op.dx1 - op.dx0 == 1) return last[op.dx0] >= 0 && last[op.dx0] < static_cast<int32_t>(i);
  for (int32_t x = op.dx0; x < op.dx1; ++x) {
    if (last[x] < 0 || last[x] > static_cast<int32_t>(i)) return false;
  }
  return true;
}

// The changes of the band's row (rows top..bottom-1) that fill `op`
// (index i) makes, FuseLines's apart from the one-column lines that most
// are: the runs of its columns that no later fill takes, each back to the
// row's own pixels in runs of one colour at its end; `at` counts them per
// row. Whether it takes all of its columns.
[[gnu::noinline]] bool FuseFill(Surface::Band& band, const DeviceOp& op, int32_t i, int32_t top, int32_t bottom,
                                uint32_t* at) {
  const int32_t* const fused = band.fused.data();
  QRgb* const row = band.row.data();
  const int32_t a = std::max(top, op.dr0), b = std::min(bottom, op.dr1);
  // n pixels from column x in row r of the band (n below 2^16 in each).
  auto change = [&](int32_t r, int32_t x, int32_t n, QRgb rgb) {
    for (; n > 0; x += 0xFFFF, n -= 0xFFFF) {
      band.changes.push_back({x, static_cast<uint16_t>(r), static_cast<uint16_t>(std::min(n, 0xFFFF)), rgb});
      ++at[r + 1];
    }
  };
  bool all = true;
  for (int32_t x = op.dx0; x < op.dx1;) {
    if (fused[x] != i) {
      all = false;  // partly under a later one: written in order
      ++x;
      continue;
    }
    const int32_t from = x;
    while (x < op.dx1 && fused[x] == i) ++x;
    if (b < bottom) {
      for (int32_t u = from; u < x;) {
        const int32_t v = u;
        while (u < x && row[u] == row[v]) ++u;
        change(b - top, v, u - v, row[v]);
      }
    }
    if (a > top) {
      change(a - top, from, x - from, op.rgb);
    } else {
      FillPixels(row + from, static_cast<size_t>(x - from), op.rgb);
    }
  }
  return all;
}

// The solid fills among a band's partial operations that Fusable finds, the
// last of each column (`band.fused`): the changes they make to the band's
// row, from their first row in the band on and back at their end, into
// `band.sorted` by row (`band.firstChange`); `band.withRows` tells which of
// the partial operations are written whole that way. `row` is the band's row
// at its top afterwards.
void FuseLines(Surface::Band& band, const DeviceOp* ops, int32_t width, int32_t top, int32_t bottom) {
  int32_t* const fused = band.fused.data();
  const int32_t* const last = band.last.data();
  QRgb* const row = band.row.data();
  std::fill(fused, fused + width, -1);
  band.changes.clear();
  band.withRows.assign(band.partial.size(), 0);
  bool any = false;
  for (size_t k = 0; k < band.partial.size(); ++k) {
    const uint32_t i = band.partial[k];
    const DeviceOp& op = ops[i];
    if (!Fusable(op, last, i, top, bottom)) continue;
    std::fill(fused + op.dx0, fused + op.dx1, static_cast<int32_t>(i));
    band.withRows[k] = 1;
    any = true;
  }
  const int32_t rows = bottom - top;
  band.firstChange.assign(static_cast<size_t>(rows) + 1, 0);
  band.sorted.clear();
  if (!any) return;
  uint32_t* const at = band.firstChange.data();
  for (size_t k = 0; k < band.partial.size(); ++k) {
    if (band.withRows[k] == 0) continue;
    const uint32_t i = band.partial[k];
    const DeviceOp& op = ops[i];
    const int32_t a = std::max(top, op.dr0), b = std::min(bottom, op.dr1);
    if (op.dx1 - op.dx0 == 1) {
      // Most are a bin's line.
      const int32_t x = op.dx0;
      if (fused[x] != static_cast<int32_t>(i)) {
        band.withRows[k] = 0;
        continue;
      }
      if (b < bottom) {
        band.changes.push_back({x, static_cast<uint16_t>(b - top), 1, row[x]});
        ++at[b - top + 1];
      }
      if (a > top) {
        band.changes.push_back({x, static_cast<uint16_t>(a - top), 1, op.rgb});
        ++at[a - top + 1];
      } else {
        row[x] = op.rgb;
      }
      continue;
    }
    if (!FuseFill(band, op, static_cast<int32_t>(i), top, bottom, at)) band.withRows[k] = 0;
  }
  // Sorted by row: at[r] is where row r's changes start, and once they are
  // placed, where they end.
  for (int32_t r = 1; r <= rows; ++r) at[r] += at[r - 1];
  band.sorted.resize(band.changes.size());
  for (const Surface::Band::Change& c : band.changes) band.sorted[at[c.row]++] = c;
}

// Writes the kept operations that bands b0..b1-1 have not had yet into them,
// band by band: the band's solid operations that cover all its rows make one
// row (a plot's clearing, frame sides, grid and most of its lines), copied
// into every row of it, and the rest follow in order where nothing later
// covers them, while the band is in the cache.
void BringUp(Surface& s, int32_t b0, int32_t b1) {
  uchar* bits = s.image.bits();
  const qsizetype bpl = s.image.bytesPerLine();
  const int32_t rows = BandRows(s.image), height = s.image.height(), width = s.image.width();
  const uint32_t n = static_cast<uint32_t>(s.kept.size());
  const DeviceOp* ops = s.kept.data();
  Surface::Band& band = s.band;
  band.row.resize(static_cast<size_t>(width));
  band.last.resize(static_cast<size_t>(width));
  band.fused.resize(static_cast<size_t>(width));
  QRgb* const row = band.row.data();
  int32_t* const last = band.last.data();
  for (int32_t b = b0; b < b1; ++b) {
    const int32_t top = b * rows, bottom = std::min(height, top + rows);
    const uint32_t first = s.bandDone[static_cast<size_t>(b)];
    s.bandDone[static_cast<size_t>(b)] = n;
    if (first == n) continue;
    std::fill(last, last + width, -1);
    band.partial.clear();
    bool whole = false;  // some operation covers the whole band
    for (uint32_t i = first; i < n; ++i) {
      const DeviceOp& op = ops[i];
      if (op.dr0 >= bottom || op.dr1 <= top) continue;
      if (op.along != 0 || op.dr0 > top || op.dr1 < bottom) {
        band.partial.push_back(i);
        continue;
      }
      if (op.dx1 - op.dx0 == 1) {
        row[op.dx0] = op.rgb;
        last[op.dx0] = static_cast<int32_t>(i);
      } else {
        FillPixels(row + op.dx0, static_cast<size_t>(op.dx1 - op.dx0), op.rgb);
        std::fill(last + op.dx0, last + op.dx1, static_cast<int32_t>(i));
        whole = whole || (op.dx0 == 0 && op.dx1 == width);
      }
    }
    // The columns the whole-band operations set, as runs.
    band.runs.clear();
    if (whole) band.runs.emplace_back(0, width);
    for (int32_t x = whole ? width : 0; x < width;) {
      if (last[x] < 0) {
        ++x;
        continue;
      }
      const int32_t from = x;
      while (x < width && last[x] >= 0) ++x;
      band.runs.emplace_back(from, x);
    }
    // Each row of the band written once: the row the whole-band operations
    // make, with the lines that start or end in the band changing it from
    // row to row.
    FuseLines(band, ops, width, top, bottom);
    const Surface::Band::Change* change = band.sorted.data();
    const uint32_t* const ends = band.firstChange.data();
    uint32_t next = 0;
    for (int32_t r = top; r < bottom; ++r) {
      for (const uint32_t end = ends[r - top]; next < end; ++next) {
        const Surface::Band::Change& c = change[next];
        if (c.n == 1) {
          row[c.x] = c.rgb;
        } else {
          FillPixels(row + c.x, static_cast<size_t>(c.n), c.rgb);
        }
      }
      QRgb* px = reinterpret_cast<QRgb*>(bits + static_cast<qsizetype>(r) * bpl);
      for (const auto& [from, to] : band.runs) CopyPixels(px + from, row + from, static_cast<size_t>(to - from));
    }
    // The band is in the cache now.
    uchar* const bandBits = bits + static_cast<qsizetype>(top) * bpl;
    const Later later{ops, last, band.fused.data()};
    for (size_t k = 0; k < band.partial.size(); ++k) {
      if (band.withRows[k] != 0) continue;  // written with the rows
      const uint32_t i = band.partial[k];
      PartialOp(ops[i], static_cast<int32_t>(i), later, bandBits, bpl, top, bottom);
    }
  }
  s.sealed = n;
}

}  // namespace

void KeepDrawing(bool keep) { g_keep = keep; }

Raster DrawingRaster(Surface& s) {
  Raster r(s.image, s.width, s.height);
  if (!g_keep.load(std::memory_order_relaxed) || !r.ok() || !r.Whole()) {
    FlushLines(s);
    return r;
  }
  if (s.kept.empty()) {
    const int32_t rows = BandRows(s.image);
    s.bandDone.assign(static_cast<size_t>((s.image.height() + rows - 1) / rows), 0);
    s.sealed = 0;
  }
  r.KeepInstead(&Keep, &s);
  return r;
}

bool KeepVerticalLine(Surface& s, int64_t x, int64_t y0, int64_t y1, QRgb rgb) {
  // Only once the drawing keeps (DrawingRaster), so at a whole ratio.
  if (s.kept.empty() || !g_keep.load(std::memory_order_relaxed)) return false;
  const int64_t w = s.width, h = s.height;
  if (x < 0 || x >= w) return true;  // wholly outside: nothing to draw
  const int64_t lo = std::max<int64_t>(std::min(y0, y1), 0), hi = std::min<int64_t>(std::max(y0, y1), h - 1);
  if (lo > hi) return true;
  // As the rasteriser maps it: logical pixels are whole blocks of device ones.
  const int64_t ratio = s.image.height() / h;
  Keep(&s, DeviceOp{static_cast<int32_t>(x * ratio), static_cast<int32_t>((h - 1 - hi) * ratio),
                    static_cast<int32_t>((x + 1) * ratio), static_cast<int32_t>((h - lo) * ratio), rgb, 0, 0, 0});
  return true;
}

bool KeepText(Surface& s, const TextLayouts::Layout& layout, int64_t x, int64_t y, QRgb rgb) {
  if (s.kept.empty() || !g_keep.load(std::memory_order_relaxed)) return false;
  if (s.image.width() != s.width || s.image.height() != s.height) return false;
  // Every pixel the glyphs may set, in the image.
  const int64_t left = std::max<int64_t>(0, x + layout.ink.left()), top = std::max<int64_t>(0, y + layout.ink.top());
  const int64_t right = std::min<int64_t>(s.width, x + layout.ink.right() + 1);
  const int64_t bottom = std::min<int64_t>(s.height, y + layout.ink.bottom() + 1);
  if (left >= right || top >= bottom) return true;  // nothing of it shows
  const int w = static_cast<int>(right - left), h = static_cast<int>(bottom - top);
  TextCache& t = *s.text;
  if (t.glyphs.width() < w || t.glyphs.height() < h) {
    t.glyphPainter.reset();
    t.glyphs = QImage(std::max(w, t.glyphs.width()), std::max(h, t.glyphs.height()),
                      QImage::Format_ARGB32_Premultiplied);
    if (t.glyphs.isNull()) return false;
  }
  uchar* const bits = t.glyphs.bits();
  const qsizetype bpl = t.glyphs.bytesPerLine();
  for (int j = 0; j < h; ++j) std::memset(bits + j * bpl, 0, static_cast<size_t>(w) * sizeof(QRgb));
  if (!t.glyphPainter) {
    // As the image's own painter draws a text at a ratio of 1.
    t.glyphPainter = std::make_unique<QPainter>(&t.glyphs);
    t.glyphPainter->setRenderHint(QPainter::TextAntialiasing, false);
    t.glyphPainter->setRenderHint(QPainter::Antialiasing, false);
  }
  // No clip: what the glyphs set outside the w x h pixels read here is never
  // read, as every text clears what it reads first.
  QPainter& p = *t.glyphPainter;
  p.setPen(PenOf(t, rgb));
  // Whole pixels apart from the image's baseline, so the same pixels.
  const QPointF baseline(static_cast<qreal>(x - left), static_cast<qreal>(y - top));
  for (const QGlyphRun& run : layout.runs) p.drawGlyphRun(baseline, run);
  t.glyphRuns.clear();
  for (int j = 0; j < h; ++j) {
    const QRgb* px = reinterpret_cast<const QRgb*>(bits + j * bpl);
    for (int i = 0; i < w;) {
      if (px[i] == 0) {
        ++i;
        continue;
      }
      const int from = i;
      while (i < w && px[i] == rgb) ++i;
      if (i == from || (i < w && px[i] != 0)) return false;  // blended: not a plain fill
      t.glyphRuns.push_back(DeviceOp{static_cast<int32_t>(left + from), static_cast<int32_t>(top + j),
                                     static_cast<int32_t>(left + i), static_cast<int32_t>(top + j + 1), rgb, 0, 0,
                                     0});
    }
  }
  for (const DeviceOp& op : t.glyphRuns) Keep(&s, op);
  return true;
}

void BringUpRows(Surface& s, int64_t r0, int64_t r1) {
  if (s.kept.empty() || s.height <= 0) return;
  // Kept only at a whole ratio: logical row r is device rows r * ratio on.
  const int64_t ratio = s.image.height() / s.height, height = s.image.height();
  const int64_t d0 = std::clamp<int64_t>(r0 * ratio, 0, height), d1 = std::clamp<int64_t>(r1 * ratio, 0, height);
  if (d0 >= d1) return;
  const int64_t rows = BandRows(s.image);
  BringUp(s, static_cast<int32_t>(d0 / rows), static_cast<int32_t>((d1 - 1) / rows + 1));
}

void FlushLines(Surface& s) {
  if (s.kept.empty()) return;
  BringUp(s, 0, static_cast<int32_t>(s.bandDone.size()));
  s.kept.clear();
  std::fill(s.bandDone.begin(), s.bandDone.end(), 0);
  s.sealed = 0;
}

}  // namespace plat
