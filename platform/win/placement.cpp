// Where a window opens: wholly on the screen that holds its owner.
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include "win/win_internal.h"

namespace plat {

void PlaceOnOwnersScreen(QWidget* window, const QWidget* owner, bool centre) {
  const QWidget* o = owner != nullptr ? owner->window() : nullptr;
  QRect ownerOuter;
  QScreen* screen = nullptr;
  if (o != nullptr && o->isVisible()) {
    ownerOuter = o->frameGeometry();
    screen = QGuiApplication::screenAt(ownerOuter.center());
    if (screen == nullptr) screen = o->screen();
  }
  if (screen == nullptr) screen = window->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // A window not framed yet will be framed as its owner is.
  QMargins m = DecorationOf(window);
  if (m.isNull() && o != nullptr) m = DecorationOf(o);
  // Too large for the screen: as large as it can be.
  const QSize room = area.size().shrunkBy(m).expandedTo(QSize(1, 1));
  if (window->width() > room.width() || window->height() > room.height()) {
    window->resize(window->size().boundedTo(room).expandedTo(window->minimumSize()));
  }
  const QSize outer = window->size().grownBy(m);
  QPoint at = window->pos();  // a top-level's outer corner
  if (centre && !ownerOuter.isEmpty()) at = ownerOuter.center() - QPoint(outer.width() / 2, outer.height() / 2);
  at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width())));
  at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height())));
  if (at != window->pos()) window->move(at);
}

}  // namespace plat
