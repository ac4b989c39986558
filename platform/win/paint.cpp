// Painting and drawing: presentation spaces over the backing image of a client
// window, usable from any thread. Lines, boxes and fills are rasterised here
// straight into the image, in logical pixels with the origin at the lower
// left; only text goes through QPainter.
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>
#include <QThreadStorage>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

#include "win/win_internal.h"

namespace plat {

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
};

Surface::Surface() : text(std::make_unique<TextCache>()) {}
// The painter goes before the image it paints on.
Surface::~Surface() { text.reset(); }

void EndTextPainter(Surface& s) { s.text->painter.reset(); }

namespace {

constexpr QRgb kPaleGray = qRgb(204, 204, 204);
__extension__ typedef __int128 Wide;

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

// A drawing gets and releases a space every time; the tables keep their
// storage and a released space is reused, so that this allocates nothing
// once the program runs.
struct Tables {
  std::mutex lock;
  std::unordered_map<HWND, std::shared_ptr<Surface>> surfaces;
  struct Slot {
    HPS hps = NULLHANDLE;  // NULLHANDLE: free
    std::shared_ptr<PresentationSpace> ps;
  };
  std::vector<Slot> spaces;  // the open spaces, a handful at most
  // Released spaces that nothing refers to any more.
  std::vector<std::shared_ptr<PresentationSpace>> spare;
  static constexpr size_t kMaxSpare = 4;
  HPS next = 1;

  Slot* Find(HPS hps) {
    if (hps == NULLHANDLE) return nullptr;
    for (Slot& slot : spaces) {
      if (slot.hps == hps) return &slot;
    }
    return nullptr;
  }
};

Tables& T() {
  static Tables t;
  return t;
}

// The space of a handle, or null. A plot makes thousands of calls with one
// handle, so the last space a thread used is kept at hand; it stays alive
// while kept, and a released one is never returned.
thread_local HPS t_cachedHps = NULLHANDLE;
thread_local std::shared_ptr<PresentationSpace> t_cached;

PresentationSpace* FindPs(HPS hps) {
  if (hps != NULLHANDLE && hps == t_cachedHps && t_cached && !t_cached->released.load(std::memory_order_acquire)) {
    return t_cached.get();
  }
  Tables& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  Tables::Slot* slot = t.Find(hps);
  if (slot == nullptr) {
    t_cached.reset();
    t_cachedHps = NULLHANDLE;
    return nullptr;
  }
  t_cached = slot->ps;
  t_cachedHps = hps;
  return t_cached.get();
}

// Shows the image on the screen. A drawing in progress is shown after a short
// delay, so that a drawing that waits half-way (for data) shows its first
// part, while one that goes straight through is copied to the screen only
// once, when its space is released.
constexpr int kPartialUpdateDelayMs = 40;

void ShowOnScreen(HWND hwnd) {
  std::shared_ptr<Surface> surface = FindSurface(hwnd);
  if (!surface || !surface->dirty.exchange(false)) return;
  if (WindowObject* w = FindWindow(hwnd)) {
    if (QWidget* widget = w->Widget()) widget->update();
  }
}

constexpr unsigned kAskDelayed = 1;  // a drawing in progress
constexpr unsigned kAskNow = 2;      // a finished drawing

void AskForScreen(Surface& s, unsigned what) {
  s.screenAsk.fetch_or(what);
  WakeForScreenUpdates();
}

void RequestScreenUpdate(Surface& s) {
  s.dirty = true;
  if (s.updateQueued.exchange(true)) return;
  AskForScreen(s, kAskDelayed);
}

// A finished drawing goes to the screen at once; a space that drew nothing
// (a paint handler's begin and end) asks for nothing.
void RequestScreenUpdateNow(Surface& s) {
  if (!s.dirty) return;
  AskForScreen(s, kAskNow);
}

// Writes into one image with the lock held, in logical pixels with the origin
// at the lower left. At a device-pixel ratio of 1 a logical pixel is one
// device pixel. At any other ratio r it starts at device column floor(x * r)
// and row floor(row * r), rows counted from the top, and a line keeps one
// geometry along its whole length: it is round(r) device pixels thick, and
// each pixel of the alternate pattern is floor(r) device pixels long, so at
// an integer ratio every logical pixel becomes a whole r x r block and at
// 1.5 a dotted line is one regular pattern of 1 on, 2 off, 2 thick.
class Raster {
 public:
  Raster(QImage& image, LONG width, LONG height)
      : image_(image), w_(width), h_(height), dw_(image.width()), dh_(image.height()) {
    if (w_ > 0 && h_ > 0 && dw_ > 0 && dh_ > 0) {
      bits_ = image.bits();
      bpl_ = image.bytesPerLine();
    }
    exact_ = dw_ == w_ && dh_ == h_;
    ratio_ = exact_ ? 1.0 : image.devicePixelRatio();
    if (!(ratio_ > 0.0)) ratio_ = 1.0;
    thick_ = exact_ ? 1 : std::max<int64_t>(1, std::llround(ratio_));
    dot_ = exact_ ? 1 : std::max<int64_t>(1, static_cast<int64_t>(std::floor(ratio_)));
  }

  bool ok() const { return bits_ != nullptr; }

  // Fills logical x0..x1-1, y0..y1-1 (clipped).
  void Fill(int64_t x0, int64_t y0, int64_t x1, int64_t y1, QRgb rgb) {
    if (!ok()) return;
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, w_);
    y1 = std::min<int64_t>(y1, h_);
    if (x0 >= x1 || y0 >= y1) return;
    DeviceFill(EdgeX(x0), EdgeY(h_ - y1), EdgeX(x1), EdgeY(h_ - y0), rgb);
  }

  // One pixel of a line; at a ratio above 1 a square of the line's thickness.
  void Pixel(int64_t x, int64_t y, QRgb rgb) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    if (exact_) {
      reinterpret_cast<QRgb*>(bits_ + static_cast<qsizetype>(h_ - 1 - y) * bpl_)[x] = rgb;
      return;
    }
    const int64_t dx = EdgeX(x), dr = EdgeY(h_ - 1 - y);
    DeviceFill(dx, dr, dx + thick_, dr + thick_, rgb);
  }

  // An axis-parallel run of pixels from `from` to `to` inclusive along x
  // (horizontal) or y, at `fixed` on the other axis. Pixel j of the run has
  // pattern index start + j; with `alternate` only even indexes are set.
  void AxisRun(bool horizontal, int64_t fixed, int64_t from, int64_t to, int64_t start, bool alternate,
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

  // A straight line, both ends included; pixel i of the line has pattern
  // index i. The minor coordinate of step i along the major axis is the
  // exact value rounded half away from the start.
  void Line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool alternate, QRgb rgb) {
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

 private:
  // The steps j = 0 ... n of a run from `from` in direction `step` (+1 or -1)
  // whose coordinate from + j * step lies in 0 ... limit - 1; false for none.
  static bool Visible(int64_t from, int64_t step, int64_t limit, int64_t n, int64_t* jLo, int64_t* jHi) {
    *jLo = std::max<int64_t>(step > 0 ? -from : from - (limit - 1), 0);
    *jHi = std::min<int64_t>(step > 0 ? limit - 1 - from : from, n);
    return *jLo <= *jHi;
  }

  // Device columns dx0..dx1-1 and rows dr0..dr1-1 (from the top), clipped.
  void DeviceFill(int64_t dx0, int64_t dr0, int64_t dx1, int64_t dr1, QRgb rgb) {
    dx0 = std::max<int64_t>(dx0, 0);
    dr0 = std::max<int64_t>(dr0, 0);
    dx1 = std::min(dx1, dw_);
    dr1 = std::min(dr1, dh_);
    if (dx0 >= dx1 || dr0 >= dr1) return;
    if (dx0 == 0 && dr0 == 0 && dx1 == dw_ && dr1 == dh_) {
      image_.fill(rgb);  // the whole client, as every drawing begins
      return;
    }
    // One row is filled, the others are copies of it: copying is several
    // times faster than storing pixel by pixel.
    QRgb* first = reinterpret_cast<QRgb*>(bits_ + static_cast<qsizetype>(dr0) * bpl_) + dx0;
    std::fill(first, first + (dx1 - dx0), rgb);
    const size_t bytes = static_cast<size_t>(dx1 - dx0) * sizeof(QRgb);
    for (int64_t r = dr0 + 1; r < dr1; ++r) {
      std::memcpy(reinterpret_cast<QRgb*>(bits_ + static_cast<qsizetype>(r) * bpl_) + dx0, first, bytes);
    }
  }

  // The first device column of logical column x (0 ... w); the image's right
  // edge for x = w.
  int64_t EdgeX(int64_t x) const { return Edge(x, w_, dw_); }
  // The first device row of logical row r counted from the top (0 ... h).
  int64_t EdgeY(int64_t r) const { return Edge(r, h_, dh_); }
  int64_t Edge(int64_t v, int64_t logical, int64_t device) const {
    if (exact_) return v;
    if (v >= logical) return device;
    return std::min<int64_t>(device, static_cast<int64_t>(std::floor(static_cast<double>(v) * ratio_)));
  }

  QImage& image_;
  int64_t w_, h_, dw_, dh_;
  uchar* bits_ = nullptr;
  qsizetype bpl_ = 0;
  bool exact_ = true;
  double ratio_ = 1.0;
  int64_t thick_ = 1;  // device pixels across a line
  int64_t dot_ = 1;    // device pixels along one pixel of the alternate pattern
};

QImage NewImage(int width, int height, qreal dpr) {
  int dw = std::max(0, static_cast<int>(std::lround(width * dpr)));
  int dh = std::max(0, static_cast<int>(std::lround(height * dpr)));
  QImage image(dw, dh, QImage::Format_RGB32);
  image.fill(kPaleGray);
  image.setDevicePixelRatio(dpr);
  return image;
}

// The lines of one batch share their rows; 32 neighbouring lines span a few
// cache lines per row.
constexpr size_t kLineBatch = 32;
// Rows written per pass over a batch: they stay in the cache meanwhile.
constexpr int32_t kRowBlock = 64;
// Pending lines are written at the latest when this many have gathered.
constexpr size_t kMaxPendingLines = 8192;

// A solid vertical line at a device-pixel ratio of 1 is kept for FlushLines;
// returns false for every other line, which is drawn at once.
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

}  // namespace

void ServeScreenUpdates() {
  std::vector<std::shared_ptr<Surface>> asking;
  {
    Tables& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    for (const auto& [hwnd, surface] : t.surfaces) {
      if (surface->screenAsk.load() != 0) asking.push_back(surface);
    }
  }
  for (const std::shared_ptr<Surface>& s : asking) {
    const unsigned ask = s->screenAsk.exchange(0);
    const HWND hwnd = s->hwnd;
    if (ask & kAskDelayed) {
      QTimer::singleShot(kPartialUpdateDelayMs, QCoreApplication::instance(), [hwnd] {
        if (std::shared_ptr<Surface> surface = FindSurface(hwnd)) surface->updateQueued = false;
        ShowOnScreen(hwnd);
      });
    }
    if (ask & kAskNow) ShowOnScreen(hwnd);
  }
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
      for (size_t i = first + 1; i < end; ++i) {
        lo = std::min(lo, pend[i].yLo);
        hi = std::max(hi, pend[i].yHi);
      }
      // A block of rows at a time, in which the batch's lines are written in
      // drawing order, so a later line wins a pixel as it would have anyway.
      for (int32_t top = hi; top >= lo; top -= kRowBlock) {
        const int32_t bottom = std::max(lo, top - kRowBlock + 1);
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

std::shared_ptr<Surface> CreateSurface(HWND hwnd, int width, int height, qreal dpr) {
  auto s = std::make_shared<Surface>();
  s->hwnd = hwnd;
  width = std::max(0, width);
  height = std::max(0, height);
  s->image = NewImage(width, height, dpr);
  s->width = width;
  s->height = height;
  Tables& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  t.surfaces[hwnd] = s;
  return s;
}

void ResizeSurface(Surface& s, int width, int height, qreal dpr) {
  width = std::max(0, width);
  height = std::max(0, height);
  QImage fresh = NewImage(width, height, dpr);
  std::lock_guard<std::mutex> g(s.lock);
  FlushLines(s);
  EndTextPainter(s);
  const QImage& old = s.image;
  if (!old.isNull() && !fresh.isNull() && old.devicePixelRatio() == dpr) {
    // Keep the old picture anchored at the lower left.
    const int rows = std::min(old.height(), fresh.height());
    const int cols = std::min(old.width(), fresh.width());
    for (int k = 1; k <= rows; ++k) {
      std::memcpy(fresh.scanLine(fresh.height() - k), old.constScanLine(old.height() - k),
                  static_cast<size_t>(cols) * sizeof(QRgb));
    }
  }
  s.image = std::move(fresh);
  s.width = width;
  s.height = height;
}

void DropSurface(HWND hwnd) {
  Tables& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  t.surfaces.erase(hwnd);
}

std::shared_ptr<Surface> FindSurface(HWND hwnd) {
  Tables& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.surfaces.find(hwnd);
  return it == t.surfaces.end() ? nullptr : it->second;
}

QImage GrabClientImage(HWND client) {
  std::shared_ptr<Surface> s = FindSurface(client);
  if (!s) return {};
  std::lock_guard<std::mutex> g(s->lock);
  FlushLines(*s);
  return s->image.copy();
}

bool ColourOf(LONG index, QRgb* rgb) {
  static const QRgb kTable[16] = {
      qRgb(255, 255, 255),  // CLR_BACKGROUND
      qRgb(0, 0, 255),      // CLR_BLUE
      qRgb(255, 0, 0),      // CLR_RED
      qRgb(255, 0, 255),    // CLR_PINK
      qRgb(0, 255, 0),      // CLR_GREEN
      qRgb(0, 255, 255),    // CLR_CYAN
      qRgb(255, 255, 0),    // CLR_YELLOW
      qRgb(0, 0, 0),        // CLR_NEUTRAL
      qRgb(128, 128, 128),  // CLR_DARKGRAY
      qRgb(0, 0, 128),      // CLR_DARKBLUE
      qRgb(128, 0, 0),      // CLR_DARKRED
      qRgb(128, 0, 128),    // CLR_DARKPINK
      qRgb(0, 128, 0),      // CLR_DARKGREEN
      qRgb(0, 128, 128),    // CLR_DARKCYAN
      qRgb(128, 128, 0),    // CLR_BROWN
      qRgb(204, 204, 204),  // CLR_PALEGRAY
  };
  if (index == CLR_BLACK) {
    *rgb = qRgb(0, 0, 0);
  } else if (index == CLR_WHITE) {
    *rgb = qRgb(255, 255, 255);
  } else if (index >= 0 && index < 16) {
    *rgb = kTable[index];
  } else {
    return false;
  }
  return true;
}

QFont DefaultFont(bool smooth) {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(10);
  font.setStyleStrategy(smooth ? QFont::PreferAntialias : QFont::NoAntialias);
  return font;
}

// The calling thread's layout of a text in the default font, shaped on first
// use. Every image has the same resolution in dots per inch, so the layout
// fits every surface.
const TextLayouts::Layout& LayoutOf(Surface& s, std::string_view utf8, bool smooth) {
  static QThreadStorage<TextLayouts*> perThread;
  if (!perThread.hasLocalData()) perThread.setLocalData(new TextLayouts);
  TextLayouts& cache = *perThread.localData();
  for (const TextLayouts::Layout& l : cache.layouts) {
    if (l.smooth == smooth && l.text == utf8) return l;
  }
  if (cache.layouts.size() >= TextLayouts::kMaxLayouts) cache.layouts.clear();
  TextLayouts::Layout l;
  l.text.assign(utf8);
  l.smooth = smooth;
  const QString str = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  const QFont font = DefaultFont(smooth);
  if (!str.isEmpty()) {
    // Shaped for the image, as a painter on it would shape the text.
    QTextLayout shaper(str, font, s.image.isNull() ? nullptr : &s.image);
    shaper.beginLayout();
    QTextLine line = shaper.createLine();
    shaper.endLayout();
    if (line.isValid()) {
      const qreal ascent = line.ascent();
      for (QGlyphRun run : shaper.glyphRuns()) {
        QList<QPointF> positions = run.positions();
        for (QPointF& p : positions) p.ry() -= ascent;
        run.setPositions(positions);
        l.runs.push_back(run);
      }
    }
  }
  l.advance = QFontMetrics(font).horizontalAdvance(str);
  cache.layouts.push_back(std::move(l));
  return cache.layouts.back();
}

// The painter kept open on the image, opened on first use.
QPainter& TextPainter(Surface& s, bool smooth) {
  TextCache& t = *s.text;
  if (!t.painter) {
    t.painter = std::make_unique<QPainter>(&s.image);
    t.painterSmooth = !smooth;
  }
  if (t.painterSmooth != smooth) {
    t.painter->setRenderHint(QPainter::TextAntialiasing, smooth);
    t.painter->setRenderHint(QPainter::Antialiasing, false);
    t.painterSmooth = smooth;
  }
  return *t.painter;
}

const QPen& PenOf(TextCache& t, QRgb rgb) {
  for (const auto& [colour, pen] : t.pens) {
    if (colour == rgb) return pen;
  }
  t.pens.emplace_back(rgb, QPen(QColor(rgb)));
  return t.pens.back().second;
}

}  // namespace plat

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
  plat::Tables& t = plat::T();
  std::shared_ptr<plat::PresentationSpace> ps;
  {
    std::lock_guard<std::mutex> g(t.lock);
    if (!t.spare.empty()) {
      ps = std::move(t.spare.back());
      t.spare.pop_back();
    }
  }
  if (ps) {
    ps->Reset();
  } else {
    ps = std::make_shared<plat::PresentationSpace>();
  }
  ps->surface = std::move(s);
  std::lock_guard<std::mutex> g(t.lock);
  HPS h;
  do {
    h = t.next++;
    if (t.next == 0) t.next = 1;
  } while (t.Find(h) != nullptr);
  plat::Tables::Slot* free = nullptr;
  for (plat::Tables::Slot& slot : t.spaces) {
    if (slot.hps == NULLHANDLE) {
      free = &slot;
      break;
    }
  }
  if (free == nullptr) free = &t.spaces.emplace_back();
  free->hps = h;
  free->ps = std::move(ps);
  return h;
}

BOOL WinReleasePS(HPS hps) {
  std::shared_ptr<plat::PresentationSpace> ps;
  plat::Tables& t = plat::T();
  {
    std::lock_guard<std::mutex> g(t.lock);
    plat::Tables::Slot* slot = t.Find(hps);
    if (slot == nullptr) return FALSE;
    ps = std::move(slot->ps);
    slot->hps = NULLHANDLE;
  }
  ps->released.store(true, std::memory_order_release);
  if (plat::t_cachedHps == hps) {
    plat::t_cached.reset();
    plat::t_cachedHps = NULLHANDLE;
  }
  {
    // The drawing is complete: its lines go into the image on this thread.
    std::lock_guard<std::mutex> g(ps->surface->lock);
    plat::FlushLines(*ps->surface);
  }
  plat::RequestScreenUpdateNow(*ps->surface);
  // Kept for the next space only when no thread refers to it any more: the
  // slot is gone, so no new reference can appear.
  std::lock_guard<std::mutex> g(t.lock);
  if (ps.use_count() == 1 && t.spare.size() < plat::Tables::kMaxSpare) {
    ps->Reset();
    t.spare.push_back(std::move(ps));
  }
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
    plat::FlushLines(s);
    plat::Raster r(s.image, s.width, s.height);
    r.Fill(prcl->xLeft, prcl->yBottom, prcl->xRight, prcl->yTop, rgb);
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
    if (!plat::DeferLine(s, ps->pos, *pptl, alternate, ps->rgb)) {
      plat::FlushLines(s);
      plat::Raster r(s.image, s.width, s.height);
      r.Line(ps->pos.x, ps->pos.y, pptl->x, pptl->y, alternate, ps->rgb);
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
    plat::FlushLines(s);
    plat::Raster r(s.image, s.width, s.height);
    const int64_t x0 = std::min(ps->pos.x, pptl->x), x1 = std::max(ps->pos.x, pptl->x);
    const int64_t y0 = std::min(ps->pos.y, pptl->y), y1 = std::max(ps->pos.y, pptl->y);
    const bool alt = ps->lineType == LINETYPE_ALTERNATE;
    const QRgb rgb = ps->rgb;
    if (control & kFill) r.Fill(x0, y0, x1 + 1, y1 + 1, rgb);
    if (control & DRO_OUTLINE) {
      if (x0 == x1 || y0 == y1) {
        r.Line(x0, y0, x1, y1, alt, rgb);
      } else {
        const int64_t w = x1 - x0, h = y1 - y0;
        r.AxisRun(true, y0, x0, x1, 0, alt, rgb);                 // bottom, left to right
        r.AxisRun(false, x1, y0 + 1, y1, w + 1, alt, rgb);        // right, upwards
        r.AxisRun(true, y1, x1 - 1, x0, w + h + 1, alt, rgb);     // top, right to left
        r.AxisRun(false, x0, y1 - 1, y0 + 1, 2 * w + h + 1, alt, rgb);  // left, downwards
      }
    }
  }
  plat::RequestScreenUpdate(s);
  return GPI_OK;
}

LONG GpiCharStringAt(HPS hps, const POINTL* pptl, LONG count, const char* text) {
  if (pptl == nullptr || count < 0 || (count > 0 && text == nullptr)) return GPI_ERROR;
  plat::PresentationSpace* ps = plat::FindPs(hps);
  if (!ps) return GPI_ERROR;
  // Never past a terminating zero, never into the middle of a character.
  size_t n = count > 0 ? strnlen(text, static_cast<size_t>(count)) : 0;
  while (n > 0 && n < static_cast<size_t>(count) && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  plat::Surface& s = *ps->surface;
  {
    std::lock_guard<std::mutex> g(s.lock);
    const LONG h = s.height;
    plat::FlushLines(s);
    // Pixel for pixel as before at a ratio of 1; smoothed where the device
    // has pixels to spare.
    const bool smooth = s.image.devicePixelRatio() != 1.0;
    const plat::TextLayouts::Layout& layout = plat::LayoutOf(s, std::string_view(text, n), smooth);
    if (!s.image.isNull() && !layout.runs.isEmpty()) {
      QPainter& p = plat::TextPainter(s, smooth);
      p.setPen(plat::PenOf(*s.text, ps->rgb));
      // Logical row y is image row h-1-y; a baseline at image coordinate h-y
      // puts the glyphs' lowest row on row y.
      const QPointF baseline(pptl->x, static_cast<qreal>(h) - pptl->y);
      for (const QGlyphRun& run : layout.runs) p.drawGlyphRun(baseline, run);
    }
    ps->pos = POINTL{pptl->x + layout.advance, pptl->y};
  }
  plat::RequestScreenUpdate(s);
  return GPI_OK;
}
