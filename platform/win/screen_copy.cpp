// The screen copy: which tiles of a surface's image the screen is asked to
// show, and the client widget's paint event that copies them.
#include <QBackingStore>
#include <QCoreApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstring>

#include "win/paint_internal.h"

namespace plat {

namespace {

// Shows the image on the screen. A drawing whose thread waits half-way (for
// data) is shown a short delay after the wait began, so that its first part
// shows, while one that goes straight through is copied to the screen only
// once, when its space is released: its thread wakes the user-interface
// thread once per drawing.
constexpr int kPartialUpdateDelayMs = 40;

// The windows this thread has drawn into since it last released a space or
// waited (a thread draws into one or two).
thread_local std::vector<HWND> t_drawnInto;

// Asks for the tiles whose pixels differ from what the screen shows; nothing
// when the drawing repeated the one shown.
void ShowOnScreen(HWND hwnd) {
  std::shared_ptr<Surface> surface = FindSurface(hwnd);
  if (!surface || !surface->dirty.exchange(false)) return;
  WindowObject* w = FindWindow(hwnd);
  QWidget* widget = w != nullptr ? w->Widget() : nullptr;
  if (widget == nullptr) return;
  QRegion region;
  {
    Surface& s = *surface;
    std::lock_guard<std::mutex> g(s.lock);
    const Surface::Tiles& t = s.tiles;
    constexpr int kw = Surface::kTileWidth, kh = Surface::kTileHeight;
    s.changed.clear();
    // Runs of changed tiles along each row of tiles, in the order a region
    // keeps its rectangles.
    for (int r = 0; r < t.rows; ++r) {
      const size_t base = static_cast<size_t>(r) * t.cols;
      const int top = r * kh, height = std::min(kh, static_cast<int>(s.height) - top);
      for (int c = 0; c < t.cols;) {
        if (t.drawn[base + c] == t.shown[base + c]) {
          ++c;
          continue;
        }
        const int first = c;
        while (c < t.cols && t.drawn[base + c] != t.shown[base + c]) ++c;
        const int right = std::min(c * kw, static_cast<int>(s.width));
        s.changed.emplace_back(first * kw, top, right - first * kw, height);
      }
    }
    if (s.changed.empty()) return;
    region.setRects(s.changed.data(), static_cast<int>(s.changed.size()));
  }
  widget->update(region);
}

constexpr unsigned kAskDelayed = 1;  // a drawing in progress
constexpr unsigned kAskNow = 2;      // a finished drawing

void AskForScreen(Surface& s, unsigned what) {
  s.screenAsk.fetch_or(what);
  WakeForScreenUpdates();
}

// The plain copy: rows of the image into the backing store's image, for every
// rectangle the window system lets this paint event reach. Only where the
// bytes need no conversion (the image's opaque 0xffRRGGBB pixels are the same
// bytes in any 32-bit RGB format), the ratio is an integer and the client
// starts on a whole device pixel; false otherwise, for the painter to do it.
bool CopyPlain(Surface& s, QPainter& p, QWidget& widget) {
  const QImage& src = s.image;
  if (src.isNull() || src.format() != QImage::Format_RGB32) return false;
  QPaintEngine* engine = p.paintEngine();
  QBackingStore* store = widget.backingStore();
  if (engine == nullptr || store == nullptr || engine->type() != QPaintEngine::Raster) return false;
  QPaintDevice* device = engine->paintDevice();
  // Not when the widget is rendered elsewhere (a grab of the widget).
  if (device == nullptr || device != store->paintDevice() || device->devType() != QInternal::Image) return false;
  QImage& dst = *static_cast<QImage*>(device);
  if (dst.format() != QImage::Format_RGB32 && dst.format() != QImage::Format_ARGB32 &&
      dst.format() != QImage::Format_ARGB32_Premultiplied) {
    return false;
  }
  const qreal dpr = src.devicePixelRatio();
  const int ratio = static_cast<int>(dpr);
  if (ratio < 1 || ratio != dpr || src.width() != s.width * ratio || src.height() != s.height * ratio) return false;
  const QTransform t = p.deviceTransform();
  if (t.type() > QTransform::TxScale || t.m11() != dpr || t.m22() != dpr) return false;
  const int ox = static_cast<int>(t.dx()), oy = static_cast<int>(t.dy());
  if (ox != t.dx() || oy != t.dy()) return false;
  const QRegion clip = engine->systemClip();
  if (clip.isEmpty()) return false;
  const QRect target = QRect(ox, oy, src.width(), src.height()) & dst.rect();
  uchar* to = dst.bits();
  const qsizetype toBpl = dst.bytesPerLine();
  const uchar* from = src.constBits();
  const qsizetype fromBpl = src.bytesPerLine();
  for (const QRect& part : clip) {
    const QRect r = part & target;
    if (r.isEmpty()) continue;
    const size_t bytes = static_cast<size_t>(r.width()) * sizeof(QRgb);
    for (int y = r.top(); y <= r.bottom(); ++y) {
      std::memcpy(to + y * toBpl + static_cast<qsizetype>(r.left()) * 4,
                  from + (y - oy) * fromBpl + static_cast<qsizetype>(r.left() - ox) * 4, bytes);
    }
    MarkShown(s, r.translated(-ox, -oy), ratio);
  }
  return true;
}


}  // namespace

void RequestScreenUpdate(Surface& s) {
  // Every operation of a drawing comes here: a plain read first, so that
  // only the first one of a drawing writes. The flag read true cannot be one
  // the screen update is clearing unseen: that update takes the lock after
  // clearing it, so it sees what this operation drew under the lock.
  if (!s.dirty.load(std::memory_order_relaxed)) s.dirty = true;
  if (s.updateQueued.load(std::memory_order_relaxed) || s.updateQueued.exchange(true)) return;
  if (std::find(t_drawnInto.begin(), t_drawnInto.end(), s.hwnd) == t_drawnInto.end()) t_drawnInto.push_back(s.hwnd);
}

void RequestScreenUpdateNow(Surface& s) {
  t_drawnInto.erase(std::remove(t_drawnInto.begin(), t_drawnInto.end(), s.hwnd), t_drawnInto.end());
  s.updateQueued = false;
  if (!s.dirty) return;
  AskForScreen(s, kAskNow);
}

void AskForScreenBeforeWaiting() {
  for (const HWND hwnd : t_drawnInto) {
    if (std::shared_ptr<Surface> s = FindSurface(hwnd)) AskForScreen(*s, kAskDelayed);
  }
  t_drawnInto.clear();
}

namespace {

// The windows whose drawings in progress are shown when the timer runs out
// (user-interface thread only).
std::vector<HWND> g_delayed;
QPointer<QTimer> g_delayTimer;

void ShowDelayed() {
  for (const HWND hwnd : g_delayed) {
    if (std::shared_ptr<Surface> surface = FindSurface(hwnd)) surface->updateQueued = false;
    ShowOnScreen(hwnd);
  }
  g_delayed.clear();
}

}  // namespace

void ServeScreenUpdates() {
  // User-interface thread only: the list keeps its storage from one update
  // to the next, so serving a frame allocates nothing.
  static std::vector<std::shared_ptr<Surface>> asking;
  SurfacesAsking(asking);
  for (const std::shared_ptr<Surface>& s : asking) {
    const unsigned ask = s->screenAsk.exchange(0);
    const HWND hwnd = s->hwnd;
    if (ask & kAskNow) {
      // Shown whole: a delayed showing of it has nothing left to do.
      g_delayed.erase(std::remove(g_delayed.begin(), g_delayed.end(), hwnd), g_delayed.end());
      ShowOnScreen(hwnd);
    }
    if ((ask & kAskDelayed) && std::find(g_delayed.begin(), g_delayed.end(), hwnd) == g_delayed.end())
      g_delayed.push_back(hwnd);
  }
  asking.clear();  // holds no surface between updates
  if (g_delayTimer.isNull() && !g_delayed.empty()) {
    g_delayTimer = new QTimer(QCoreApplication::instance());
    g_delayTimer->setSingleShot(true);
    QObject::connect(g_delayTimer.data(), &QTimer::timeout, &ShowDelayed);
  }
  if (g_delayTimer.isNull()) return;
  if (g_delayed.empty()) {
    g_delayTimer->stop();
  } else if (!g_delayTimer->isActive()) {
    g_delayTimer->start(kPartialUpdateDelayMs);
  }
}

void CopyToScreen(Surface& s, QWidget& widget, const QRect& eventRect) {
  QPainter p(&widget);
  std::lock_guard<std::mutex> g(s.lock);
  FlushLines(s);
  if (CopyPlain(s, p, widget)) return;
  p.setClipRect(eventRect);
  p.drawImage(QPoint(0, 0), s.image);
}

}  // namespace plat
