// Pointer, keys, tooltips, pop-up menus and the file dialog for client
// windows.
#include "win/pointer_input.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <mutex>

#include "platform/resource.h"
#include "platform/winuser.h"
#include "win/win_internal.h"

namespace plat {
namespace {

// Client pixels, origin at the lower left.
MPARAM PointParam(const QWidget* w, QPoint p) {
  // The pointer can lie outside the widget while a button is held, so either value may be
  // negative. The two casts keep the low sixteen bits: in a widget 200 high, p.y = 200 gives -1
  // and travels as 0xFFFF, which reads back as -1 through a SHORT.
  const int x = p.x();
  const int y = w->height() - 1 - p.y();
  return MPFROM2SHORT(static_cast<USHORT>(static_cast<SHORT>(x)), static_cast<USHORT>(static_cast<SHORT>(y)));
}

// The same flip as in PointParam, which is its own inverse: in a widget 200 high, y = 0 at the
// bottom becomes row 199, and y = 199 becomes row 0.
QPoint WidgetPoint(const QWidget* w, const POINTL& p) { return QPoint(p.x, w->height() - 1 - p.y); }

// Looks the window up again at every event, so a widget without one falls through to Qt. A result
// of true ends the event here, false lets the widget have it as well.
class PointerFilter : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* object, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) return false;
    switch (event->type()) {
      case QEvent::MouseMove: {
        const HWND hwnd = FindWindowByWidget(widget);
        if (hwnd != 0) {
          auto* e = static_cast<QMouseEvent*>(event);
          WinSendMsg(hwnd, WM_MOUSEMOVE, PointParam(widget, e->position().toPoint()), 0);
        }
        return false;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        const HWND hwnd = FindWindowByWidget(widget);
        // Other buttons send no button message; the right one reaches the procedure through the
        // ContextMenu event.
        if (hwnd == 0 || e->button() != Qt::LeftButton) return false;
        WinSendMsg(hwnd, event->type() == QEvent::MouseButtonPress ? WM_BUTTON1DOWN : WM_BUTTON1UP,
                   PointParam(widget, e->position().toPoint()), 0);
        return false;
      }
      case QEvent::ContextMenu: {
        const HWND hwnd = FindWindowByWidget(widget);
        if (hwnd == 0) return false;
        auto* e = static_cast<QContextMenuEvent*>(event);
        // 1 when the mouse asked for the menu, 0 for the keyboard or any other cause.
        const USHORT fromPointer = e->reason() == QContextMenuEvent::Mouse ? 1 : 0;
        WinSendMsg(hwnd, WM_CONTEXTMENU, PointParam(widget, e->pos()), MPFROM2SHORT(0, fromPointer));
        return true;
      }
      case QEvent::KeyPress: {
        const HWND hwnd = FindWindowByWidget(widget);
        if (hwnd == 0) return false;
        auto* e = static_cast<QKeyEvent*>(event);
        USHORT flags = 0, ch = 0, vk = 0;
        const int key = e->key();
        // Space goes out both as a character and as a virtual key, so a procedure may test for
        // either.
        if (key == Qt::Key_Space) {
          flags = KC_CHAR | KC_VIRTUALKEY;
          ch = ' ';
          vk = VK_SPACE;
        } else if (key >= Qt::Key_A && key <= Qt::Key_Z) {
          flags = KC_CHAR;
          // Letters are lower case whatever Shift or Caps Lock say: Key_C gives 'a' + 2 = 'c', and
          // Shift shows only in the flags below.
          ch = static_cast<USHORT>('a' + (key - Qt::Key_A));
        } else if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown ||
                   key == Qt::Key_Home) {
          flags = KC_VIRTUALKEY;
          // The last arm needs no test of its own, since the condition above admits just these
          // five keys.
          vk = key == Qt::Key_Up         ? VK_UP
               : key == Qt::Key_Down     ? VK_DOWN
               : key == Qt::Key_PageUp   ? VK_PAGEUP
               : key == Qt::Key_PageDown ? VK_PAGEDOWN
                                         : VK_HOME;
        } else {
          return false;
        }
        const Qt::KeyboardModifiers mods = e->modifiers();
        if (mods & Qt::ControlModifier) flags |= KC_CTRL;
        if (mods & Qt::ShiftModifier) flags |= KC_SHIFT;
        if (mods & Qt::AltModifier) flags |= KC_ALT;
        if (e->isAutoRepeat()) flags |= KC_PREVDOWN;
        // A procedure that returns nonzero has used the key up; on zero Qt goes on with it.
        return WinSendMsg(hwnd, WM_CHAR, MPFROMSHORT(flags), MPFROM2SHORT(ch, vk)) != 0;
      }
      default:
        return false;
    }
  }
};


// Qt moves a tooltip only when its text changes or the pointer leaves its
// rectangle; ours stands below and right of the pointer wherever it goes,
// flipped above it at the screen's bottom and kept on the screen.
void FollowPointer(QPoint pointer) {
  QWidget* tip = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // The tooltip's label is a private class of Qt, so it can be recognised only by its class
    // name.
    if (w->inherits("QTipLabel") && w->isVisible()) tip = w;
  }
  if (tip == nullptr) return;
  constexpr QPoint kBelowRight(2, 16);
  QPoint at = pointer + kBelowRight;
  if (QScreen* screen = QGuiApplication::screenAt(pointer)) {
    const QRect area = screen->geometry();
    if (at.x() + tip->width() > area.right() + 1) at.setX(area.right() + 1 - tip->width());
    // On a screen 1080 high with the pointer at 1060, a tip 20 high would end at 1096, so it moves
    // to 1060 - 4 - 20 = 1036 and clears the pointer.
    if (at.y() + tip->height() > area.bottom() + 1) at.setY(pointer.y() - 4 - tip->height());
    // Left and top are applied last, so a tip larger than the screen shows its beginning.
    at.setX(std::max(at.x(), area.left()));
    at.setY(std::max(at.y(), area.top()));
  }
  if (tip->pos() != at) tip->move(at);
}

// Guards g_fileHook, which is copied out under the lock and called without it.
std::mutex g_hookLock;
bool g_tipShown = false;  // hiding takes Qt a moment; the tip counts as gone at once
std::function<std::string(const FileDialogRequest&)> g_fileHook;

}  // namespace

void AttachPointerInput(QWidget* client) {
  // Without tracking, Qt reports moves only while a button is down.
  client->setMouseTracking(true);
  // The client owns the filter and deletes it. A second call for the same client would install a
  // second filter and send each message twice.
  client->installEventFilter(new PointerFilter(client));
}

}  // namespace plat

// A null text or a null position hides the tip; FALSE means only that the handle has no widget.
BOOL WinShowTip(HWND hwnd, const POINTL* at, const RECTL* area, const char* text) {
  plat::WindowObject* w = plat::FindWindow(hwnd);
  QWidget* widget = w != nullptr ? w->Widget() : nullptr;
  if (widget == nullptr) return FALSE;
  if (text == nullptr || at == nullptr) {
    plat::g_tipShown = false;
    QToolTip::hideText();
    return TRUE;
  }
  plat::g_tipShown = true;
  QRect rect;
  if (area != nullptr) {
    // The y axis points up, so yTop gives the upper row: at height 100, yTop 80 becomes row 19 and
    // yBottom 20 becomes row 79. Without an area the rectangle stays empty and does not confine
    // the tip.
    const QPoint topLeft = plat::WidgetPoint(widget, POINTL{area->xLeft, area->yTop});
    const QPoint bottomRight = plat::WidgetPoint(widget, POINTL{area->xRight, area->yBottom});
    rect = QRect(topLeft, bottomRight);
  }
  // A little below and right of the pointer, as tooltips stand.
  const QPoint global = widget->mapToGlobal(plat::WidgetPoint(widget, *at));
  QToolTip::showText(global, QString::fromUtf8(text), widget, rect, 60000);
  // Has to follow showText, because it searches for a label that is already visible.
  plat::FollowPointer(global);
  return TRUE;
}

std::string WinQueryTip() {
  // Both tests count: the flag drops before Qt has finished hiding, and Qt may close the tip by
  // itself while the flag is still set.
  return plat::g_tipShown && QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
}

// Returns while the menu is still open. A choice arrives later as a posted WM_COMMAND, and the
// menu deletes itself on closing.
BOOL WinPopupItems(HWND hwnd, const POINTL* at, const POPUPITEM* items, ULONG count) {
  plat::WindowObject* w = plat::FindWindow(hwnd);
  QWidget* widget = w != nullptr ? w->Widget() : nullptr;
  if (widget == nullptr || at == nullptr || (count > 0 && items == nullptr)) return FALSE;
  auto* menu = new QMenu(widget);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (ULONG i = 0; i < count; ++i) {
    const POPUPITEM& item = items[i];
    // A null text makes a separator, whose other fields are not read.
    if (item.text == nullptr) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(plat::MenuText(item.text));
    if (item.attribute & MIA_CHECKED) {
      // An action that is not checkable ignores setChecked, so this comes first.
      action->setCheckable(true);
      action->setChecked(true);
    }
    if (item.attribute & MIA_DISABLED) action->setEnabled(false);
    action->setData(static_cast<uint>(item.id));
    // Copied because the caller's array may be gone by the time an item is chosen.
    const USHORT id = item.id;
    QObject::connect(action, &QAction::triggered,
                     [hwnd, id] { WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0)); });
  }
  // Closed with or without a choice, the keyboard goes back to the window.
  QObject::connect(menu, &QMenu::aboutToHide, widget, [hwnd] { plat::ActivateAfterModal(hwnd); });
  menu->popup(widget->mapToGlobal(plat::WidgetPoint(widget, *at)));
  return TRUE;
}

// An empty function brings the real dialog back.
void PlatformSetFileDialogHook(std::function<std::string(const FileDialogRequest&)> hook) {
  std::lock_guard<std::mutex> g(plat::g_hookLock);
  plat::g_fileHook = std::move(hook);
}

// Blocks until the dialog ends. A cancelled dialog leaves *path as it was, whereas a hook's answer
// is stored even when it is empty.
BOOL WinSaveFileDlg(HWND owner, const char* title, const char* filter, const char* suggestion, std::string* path) {
  if (path == nullptr) return FALSE;
  // A std::string must not be built from a null pointer, hence the empty texts.
  FileDialogRequest request{owner, title != nullptr ? title : "", filter != nullptr ? filter : "",
                            suggestion != nullptr ? suggestion : ""};
  std::function<std::string(const FileDialogRequest&)> hook;
  {
    std::lock_guard<std::mutex> g(plat::g_hookLock);
    // Called from a copy after the lock is released, so a hook may itself call
    // PlatformSetFileDialogHook without a deadlock.
    hook = plat::g_fileHook;
  }
  if (hook) {
    *path = hook(request);
    return path->empty() ? FALSE : TRUE;
  }
  plat::WindowObject* w = plat::FindWindow(owner);
  QWidget* parent = w != nullptr && w->Widget() != nullptr ? w->Widget()->window() : nullptr;
  // The toolkit's own dialog, whose texts are in the program's language (a
  // desktop's dialog speaks the desktop's). The caller asks before it
  // replaces a file: it may still add a suffix to the name.
  QFileDialog dialog(parent, QString::fromUtf8(request.title.c_str()), QString(),
                     QString::fromUtf8(request.filter.c_str()));
  dialog.setObjectName(QStringLiteral("saveFileDialog"));
  dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.selectFile(QString::fromUtf8(request.suggestion.c_str()));
  // Modal, in the program's own message loop (as a message box), so that
  // the main window goes on being served and the program's end cancels it.
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.show();
  // Without a parent there is nothing to centre on, and the dialog is only brought wholly onto its
  // screen.
  plat::PlaceOnOwnersScreen(&dialog, parent, parent != nullptr);
  dialog.activateWindow();  // also where no window manager hands out the keyboard
  const bool running = plat::RunModalDialog(dialog, owner);
  // A loop that ended early counts as a cancel, whatever the dialog's result says.
  if (!running || dialog.result() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return FALSE;
  *path = dialog.selectedFiles().constFirst().toStdString();
  return TRUE;
}
