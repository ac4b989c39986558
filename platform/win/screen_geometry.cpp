// Screen geometry (screen_geometry.h) and the decoration of a window.
#include "win/screen_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <limits>

#include "win/win_internal.h"

namespace plat {

// The value is one past the last row (y + height), not QRect's inclusive bottom(), and 0 when
// there is no screen.
int DesktopBottom() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 0;
  QRect v = screen->virtualGeometry();
  return v.y() + v.height();
}

namespace {

// Intersects the two as half-open ranges in 64 bits. Both extents must be positive: rectangles 10
// apart on both axes would otherwise give -10 * -10 = 100.
int64_t Overlap(const Span& r, const QRect& a) {
  const int64_t w = std::min<int64_t>(r.left + r.width, int64_t{a.left()} + a.width()) - std::max<int64_t>(r.left, a.left());
  const int64_t h = std::min<int64_t>(r.top + r.height, int64_t{a.top()} + a.height()) - std::max<int64_t>(r.top, a.top());
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

QRect SafeOuter(Span r, QSize minimum, int title) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  QRect largest;
  for (QScreen* s : screens) {
    const QRect a = s->availableGeometry();
    if (int64_t{a.width()} * a.height() > int64_t{largest.width()} * largest.height()) largest = a;
  }
  // With no screen, or only empty areas, the limits below still need a usable size.
  if (largest.isEmpty()) largest = QRect(0, 0, 640, 480);
  // std::clamp requires low <= high, so the upper bounds are raised to the minimum, which wins on
  // a smaller screen.
  const int minW = std::max(1, minimum.width()), minH = std::max(1, minimum.height());
  r.width = std::clamp<int64_t>(r.width, minW, std::max(minW, largest.width()));
  r.height = std::clamp<int64_t>(r.height, minH, std::max(minH, largest.height()));

  const Span bar{r.left, r.top, r.width, std::min<int64_t>(std::max(title, 1), r.height)};
  int64_t covered = 0;
  // Summed over the screens, so a title bar lying across two adjacent ones counts as covered and
  // stays put.
  for (QScreen* s : screens) covered += Overlap(bar, s->availableGeometry());
  if (covered < bar.width * bar.height) {
    QRect a = QGuiApplication::primaryScreen() != nullptr ? QGuiApplication::primaryScreen()->availableGeometry()
                                                           : largest;
    // Only a strictly larger overlap replaces the choice, so the primary screen stands when the
    // window touches none.
    int64_t most = 0;
    for (QScreen* s : screens) {
      if (const int64_t o = Overlap(r, s->availableGeometry()); o > most) {
        most = o;
        a = s->availableGeometry();
      }
    }
    // In an area 0..1919, a window 800 wide at left 1500 moves to 1120; one wider than the area is
    // pinned to its left edge.
    r.left = std::clamp<int64_t>(r.left, a.left(), std::max<int64_t>(a.left(), int64_t{a.left()} + a.width() - r.width));
    // Uses the bar's height, not the window's: the body may hang below the area.
    r.top = std::clamp<int64_t>(r.top, a.top(), std::max<int64_t>(a.top(), int64_t{a.top()} + a.height() - bar.height));
  }
  return QRect(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.width),
               static_cast<int>(r.height));
}

int ClampToInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2));
}

QMargins DecorationOf(const QWidget* w) {
  // A shown window's own answer is fresh; the widget's may lag behind it.
  if (const QWindow* h = w->windowHandle(); h != nullptr && w->isWindow() && w->isVisible()) return h->frameMargins();
  const QRect outer = w->frameGeometry(), inner = w->geometry();
  // QRect's right() and bottom() are inclusive, but the extra one cancels out in these
  // differences.
  return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                  outer.bottom() - inner.bottom());
}

}  // namespace plat
