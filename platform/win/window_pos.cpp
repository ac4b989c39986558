// Window positions: a frame's outer rectangle as the record describes it,
// and the record applied, made safe first for a top-level window.
#include <QWidget>

#include <algorithm>

#include "win/frames.h"
#include "win/screen_geometry.h"

BOOL WinQueryWindowPos(HWND hwnd, SWP* pswp) {
  if (pswp == nullptr) return FALSE;
  plat::WindowObject* w = plat::FindWindow(hwnd);
  if (w == nullptr || w->Widget() == nullptr) return FALSE;
  QWidget* widget = w->Widget();
  auto* frame = dynamic_cast<plat::FrameWindow*>(w);
  *pswp = SWP{};
  QRect r;
  int bottom;
  if (frame != nullptr) {
    // A maximised or minimised frame reports the place it returns to, with
    // its state in the flags.
    r = frame->NormalOuter();
    bottom = plat::DesktopBottom();
  } else if (widget->isWindow()) {
    r = widget->frameGeometry();
    bottom = plat::DesktopBottom();
  } else {
    r = widget->geometry();
    bottom = widget->parentWidget() != nullptr ? widget->parentWidget()->height() : 0;
  }
  pswp->fl = SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW;
  if (widget->isWindow() && (widget->isMaximized() || (frame != nullptr && frame->MaximiseWaiting()))) {
    pswp->fl |= SWP_MAXIMIZE;
  }
  if (widget->isWindow() && widget->isMinimized()) pswp->fl |= SWP_MINIMIZE;
  if (!widget->isVisible()) pswp->fl = (pswp->fl & ~SWP_SHOW) | SWP_HIDE;
  pswp->cx = r.width();
  pswp->cy = r.height();
  pswp->x = r.x();
  pswp->y = bottom - (r.y() + r.height());
  pswp->hwndInsertBehind = HWND_TOP;
  pswp->hwnd = hwnd;
  return TRUE;
}

namespace {

// The rectangle a record asks for: its place (SWP_MOVE) and size (SWP_SIZE)
// over the window's own, as Qt counts, from the top left.
plat::Span Wanted(QWidget* widget, plat::FrameWindow* frame, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  const bool top = widget->isWindow();
  const QRect outer = frame != nullptr ? frame->NormalOuter() : top ? widget->frameGeometry() : widget->geometry();
  const int64_t w0 = (fl & SWP_SIZE) ? int64_t{cx} : outer.width();
  const int64_t h0 = (fl & SWP_SIZE) ? int64_t{cy} : outer.height();
  plat::Span want{outer.x(), outer.y(), w0, h0};
  if (fl & SWP_MOVE) {
    const int bottom =
        top ? plat::DesktopBottom() : (widget->parentWidget() != nullptr ? widget->parentWidget()->height() : 0);
    want.left = x;
    want.top = int64_t{bottom} - y - h0;
  }
  return want;
}

// A top-level window at the safe form of the rectangle; a frame waits for
// its decoration and maximises after it.
void PlaceTopLevel(QWidget* widget, plat::FrameWindow* frame, const plat::Span& want, bool maximise) {
  const QMargins m = plat::DecorationOf(widget);
  const QSize minimum = widget->minimumSize().expandedTo(widget->minimumSizeHint()).grownBy(m);
  const QRect safe = plat::SafeOuter(want, minimum, std::max(m.top(), plat::kNominalTitle));
  if (frame != nullptr) {
    frame->Place(safe, maximise);
    return;
  }
  plat::SetMaximised(widget, false);
  widget->move(safe.topLeft());
  widget->resize(std::max(1, safe.width() - m.left() - m.right()), std::max(1, safe.height() - m.top() - m.bottom()));
}

// A child window within its parent, its size kept to what Qt takes.
void PlaceChild(QWidget* widget, const plat::Span& want) {
  widget->setGeometry(plat::ClampToInt(want.left), plat::ClampToInt(want.top),
                      static_cast<int>(std::clamp<int64_t>(want.width, 0, 1 << 16)),
                      static_cast<int>(std::clamp<int64_t>(want.height, 0, 1 << 16)));
}

// Maximised in place (SWP_MAXIMIZE without a new rectangle).
void MaximiseInPlace(QWidget* widget, plat::FrameWindow* frame) {
  if (frame != nullptr) {
    frame->Place(frame->NormalOuter(), true);
  } else {
    plat::SetMaximised(widget, true);
  }
}

// SWP_MINIMIZE, or SWP_RESTORE alone: the window's state.
void ApplyState(QWidget* widget, ULONG fl) {
  if (fl & SWP_MINIMIZE) {
    widget->setWindowState((widget->windowState() & ~Qt::WindowMaximized) | Qt::WindowMinimized);
  } else if ((fl & SWP_RESTORE) && !(fl & (SWP_MOVE | SWP_SIZE | SWP_MAXIMIZE))) {
    plat::SetMaximised(widget, false);
  }
}

// SWP_ZORDER: to the bottom behind HWND_BOTTOM, else to the top.
void ApplyOrder(QWidget* widget, HWND hwndInsertBehind) {
  if (hwndInsertBehind == HWND_BOTTOM) {
    widget->lower();
  } else {
    widget->raise();
  }
}

}  // namespace

// A top-level window's record is made safe before it is applied (see
// SafeOuter); the values may be any, as a damaged profile gives them.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  plat::WindowObject* w = plat::FindWindow(hwnd);
  if (w == nullptr || w->Widget() == nullptr) return FALSE;
  QWidget* widget = w->Widget();
  auto* frame = dynamic_cast<plat::FrameWindow*>(w);
  const bool top = widget->isWindow();
  const bool maximise = (fl & SWP_MAXIMIZE) != 0 && (fl & SWP_MINIMIZE) == 0;
  const bool show = (fl & SWP_SHOW) && !(fl & SWP_HIDE);
  // Shown first: a window being shown gets its decoration, which the outer
  // size and place count in.
  if (show) widget->show();
  if (fl & (SWP_MOVE | SWP_SIZE)) {
    const plat::Span want = Wanted(widget, frame, x, y, cx, cy, fl);
    if (top) {
      PlaceTopLevel(widget, frame, want, maximise);
    } else {
      PlaceChild(widget, want);
    }
  } else if (top && maximise) {
    MaximiseInPlace(widget, frame);
  }
  if (top) ApplyState(widget, fl);
  if (show) widget->show();  // again, after a minimisation
  if (fl & SWP_HIDE) widget->hide();
  if (fl & SWP_ZORDER) ApplyOrder(widget, hwndInsertBehind);
  if (fl & SWP_ACTIVATE) widget->activateWindow();
  return TRUE;
}
