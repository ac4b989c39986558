// Window classes, the standard frame with its menu, icon and client, and the
// operations on windows: destroy, default procedure, relations, text, enabled
// state and position.
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>
#include <map>
#include <string>

#include "platform/resource.h"
#include "platform/win/pointer_input.h"
#include "platform/win/win_internal.h"

namespace plat {

// "~" marks the mnemonic; Qt marks it with "&", and a literal "&" is "&&".
QString MenuText(const char* text) {
  QString in = QString::fromUtf8(text != nullptr ? text : "");
  QString out;
  out.reserve(in.size() + 2);
  for (QChar c : in) {
    if (c == u'~') {
      out += u'&';
    } else if (c == u'&') {
      out += QStringLiteral("&&");
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

struct ClassInfo {
  PFNWP proc = nullptr;
  ULONG style = 0;
};

std::map<std::string, ClassInfo>& Classes() {
  static std::map<std::string, ClassInfo> classes;
  return classes;
}


class ClientWindow;

class ClientWidget : public QWidget {
 public:
  explicit ClientWidget(ClientWindow* owner) : owner_(owner) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    AttachPointerInput(this);
  }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent*) override;
  void showEvent(QShowEvent* e) override;

 private:
  ClientWindow* owner_;
};

class ClientWindow : public WindowObject {
 public:
  MRESULT Receive(ULONG msg, MPARAM mp1, MPARAM mp2) override {
    return proc != nullptr ? proc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
  QWidget* Widget() const override { return widget; }

  // The widget's size or device-pixel ratio changed: the image follows.
  void SyncSurface() {
    if (!surface || widget == nullptr) return;
    const int w = widget->width(), h = widget->height();
    const qreal dpr = widget->devicePixelRatioF();
    qreal oldDpr;
    {
      std::lock_guard<std::mutex> g(surface->lock);
      oldDpr = surface->image.devicePixelRatio();
    }
    const LONG oldW = surface->width, oldH = surface->height;
    if (w == oldW && h == oldH && dpr == oldDpr) return;
    ResizeSurface(*surface, w, h, dpr);
    if ((classStyle & CS_SIZEREDRAW) != 0 || w > oldW || h > oldH || dpr != oldDpr) MarkPaintPending(hwnd);
  }

  PFNWP proc = nullptr;
  ULONG classStyle = 0;
  ClientWidget* widget = nullptr;
  std::shared_ptr<Surface> surface;
};

void ClientWidget::paintEvent(QPaintEvent* e) {
  owner_->SyncSurface();
  QPainter p(this);
  std::shared_ptr<Surface> s = owner_->surface;
  if (!s) return;
  std::lock_guard<std::mutex> g(s->lock);
  FlushLines(*s);
  p.setClipRect(e->rect());
  p.drawImage(QPoint(0, 0), s->image);
}

void ClientWidget::resizeEvent(QResizeEvent*) { owner_->SyncSurface(); }

// A window being shown has never been drawn for what it shows now.
void ClientWidget::showEvent(QShowEvent* e) {
  owner_->SyncSurface();
  if (!e->spontaneous()) MarkPaintPending(owner_->hwnd);
}

class MenuWindow : public WindowObject {
 public:
  MRESULT Receive(ULONG msg, MPARAM mp1, MPARAM mp2) override {
    if (msg == MM_SETITEMTEXT) {
      auto it = actions.find(SHORT1FROMMP(mp1));
      if (it == actions.end()) return FALSE;
      it->second->setText(MenuText(static_cast<const char*>(PVOIDFROMMP(mp2))));
      return TRUE;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
  QWidget* Widget() const override { return bar; }
  void SetText(const std::string&) override {}
  std::string Text() const override { return {}; }

  QMenuBar* bar = nullptr;
  std::map<USHORT, QAction*> actions;
};

class FrameWindow;

class FrameWidget : public QWidget {
 public:
  explicit FrameWidget(FrameWindow* owner) : owner_(owner) {}

 protected:
  // The title bar's close button, Alt+F4 and the window manager ask; the
  // program decides, through the client's close message.
  void closeEvent(QCloseEvent* e) override;

 private:
  FrameWindow* owner_;
};

class FrameWindow : public WindowObject {
 public:
  ~FrameWindow() override {
    // Children first: their handles go before the frame's.
    delete menu;
    delete client;
    delete widget;  // deletes the client widget and the menu bar
  }
  QWidget* Widget() const override { return widget; }

  FrameWidget* widget = nullptr;
  ClientWindow* client = nullptr;
  MenuWindow* menu = nullptr;
};

void FrameWidget::closeEvent(QCloseEvent* e) {
  e->ignore();
  HWND target = owner_->client != nullptr ? owner_->client->hwnd : owner_->hwnd;
  WinPostMsg(target, WM_CLOSE, 0, 0);
}

void BuildMenu(QWidget* menuParent, MenuWindow* menu, HWND frame, std::span<const MenuItemDef> items) {
  auto* bar = qobject_cast<QMenuBar*>(menuParent);
  auto* popup = qobject_cast<QMenu*>(menuParent);
  for (const MenuItemDef& item : items) {
    QAction* action = nullptr;
    if ((item.style & MIS_SEPARATOR) != 0) {
      action = bar != nullptr ? bar->addSeparator() : popup->addSeparator();
    } else if ((item.style & MIS_SUBMENU) != 0) {
      QMenu* sub = bar != nullptr ? bar->addMenu(MenuText(item.text)) : popup->addMenu(MenuText(item.text));
      BuildMenu(sub, menu, frame, item.submenu);
      action = sub->menuAction();
    } else {
      action = bar != nullptr ? bar->addAction(MenuText(item.text)) : popup->addAction(MenuText(item.text));
      const ULONG msg = (item.style & MIS_HELP) != 0 ? WM_HELP : WM_COMMAND;
      const USHORT id = item.id;
      QObject::connect(action, &QAction::triggered, [frame, msg, id] {
        HWND target = ChildFromId(frame, FID_CLIENT);
        WinPostMsg(target != 0 ? target : frame, msg, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0));
      });
    }
    action->setData(static_cast<uint>(item.id));
    if ((item.attribute & MIA_DISABLED) != 0) action->setEnabled(false);
    if (item.id != 0 && (item.style & MIS_SEPARATOR) == 0) menu->actions[item.id] = action;
  }
}

// Screen coordinates of the platform: origin at the lower left of the whole
// desktop, y upwards. Qt's are from the top left, y downwards.
int DesktopBottom() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return 0;
  QRect v = screen->virtualGeometry();
  return v.y() + v.height();
}

bool OnSomeScreen(const QRect& r) {
  for (QScreen* s : QGuiApplication::screens()) {
    if (s->geometry().intersects(r)) return true;
  }
  return false;
}

}  // namespace
}  // namespace plat

BOOL WinRegisterClass(HAB, const char* className, PFNWP proc, ULONG classStyle, ULONG) {
  if (className == nullptr || proc == nullptr) return FALSE;
  plat::Classes()[className] = plat::ClassInfo{proc, classStyle};
  return TRUE;
}

HWND WinCreateStdWindow(HWND parent, ULONG frameStyle, ULONG* pflCreateFlags, const char* clientClass,
                        const char* title, ULONG clientStyle, HMODULE, ULONG idResources, HWND* phwndClient) {
  using namespace plat;
  if (phwndClient != nullptr) *phwndClient = 0;
  const ClassInfo* cls = nullptr;
  if (clientClass != nullptr && *clientClass != '\0') {
    auto it = Classes().find(clientClass);
    if (it == Classes().end()) return 0;
    cls = &it->second;
  }
  const ULONG fcf = pflCreateFlags != nullptr ? *pflCreateFlags : 0;

  auto* frame = new FrameWindow;
  frame->widget = new FrameWidget(frame);
  RegisterWindow(frame, parent == 0 ? HWND_DESKTOP : parent, 0, idResources);
  QWidget* fw = frame->widget;
  Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  if (fcf & FCF_SYSMENU) flags |= Qt::WindowSystemMenuHint;
  if (fcf & FCF_MINBUTTON) flags |= Qt::WindowMinimizeButtonHint;
  if (fcf & FCF_MAXBUTTON) flags |= Qt::WindowMaximizeButtonHint;
  fw->setWindowFlags(flags);
  fw->setWindowTitle(QString::fromUtf8(title != nullptr ? title : ""));
  auto* layout = new QVBoxLayout(fw);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  if (fcf & FCF_ICON) {
    if (const PictureDef* pic = ResFindPicture(idResources); pic != nullptr && pic->xpm != nullptr) {
      fw->setWindowIcon(QIcon(QPixmap(pic->xpm)));
    }
  }
  if (fcf & FCF_MENU) {
    if (const MenuTemplate* tmpl = ResFindMenu(idResources)) {
      frame->menu = new MenuWindow;
      frame->menu->bar = new QMenuBar(fw);
      RegisterWindow(frame->menu, frame->hwnd, frame->hwnd, FID_MENU);
      BuildMenu(frame->menu->bar, frame->menu, frame->hwnd, tmpl->items);
      layout->setMenuBar(frame->menu->bar);
    }
  }

  // Shell position: a sensible share of the screen, placed by the window
  // manager.
  QSize size(640, 480);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QSize avail = screen->availableGeometry().size();
    size = QSize(std::max(320, avail.width() * 5 / 8), std::max(240, avail.height() * 5 / 8));
  }
  fw->resize(size);

  if (cls != nullptr) {
    auto* client = new ClientWindow;
    client->proc = cls->proc;
    client->classStyle = cls->style;
    client->widget = new ClientWidget(client);
    layout->addWidget(client->widget);
    frame->client = client;
    RegisterWindow(client, frame->hwnd, frame->hwnd, FID_CLIENT);
    layout->activate();
    client->surface = CreateSurface(client->hwnd, client->widget->width(), client->widget->height(),
                                    client->widget->devicePixelRatioF());
    if ((clientStyle & WS_DISABLED) != 0) client->widget->setEnabled(false);
    // The client's handle is known to the program before its creation
    // message runs: the program starts threads there that use it.
    if (phwndClient != nullptr) *phwndClient = client->hwnd;
    const HWND clientHwnd = client->hwnd;
    const HWND frameHwnd = frame->hwnd;
    if (WinSendMsg(clientHwnd, WM_CREATE, 0, 0) != 0) {
      // The client refused its creation.
      if (FindWindow(frameHwnd) == frame) WinDestroyWindow(frameHwnd);
      if (phwndClient != nullptr) *phwndClient = 0;
      return 0;
    }
    if (FindWindow(frameHwnd) != frame) return 0;  // destroyed during its creation
  }
  if (frameStyle & WS_VISIBLE) fw->show();
  return frame->hwnd;
}

BOOL WinDestroyWindow(HWND hwnd) {
  using namespace plat;
  WindowObject* obj = FindWindow(hwnd);
  if (obj == nullptr) return FALSE;
  if (auto* frame = dynamic_cast<FrameWindow*>(obj)) {
    if (frame->client != nullptr) {
      const HWND c = frame->client->hwnd;
      StopTimersOf(c);
      WinSendMsg(c, WM_DESTROY, 0, 0);
      DropSurface(c);
    }
    StopTimersOf(hwnd);
    if (frame->menu != nullptr) StopTimersOf(frame->menu->hwnd);
    delete frame;
    return TRUE;
  }
  if (auto* client = dynamic_cast<ClientWindow*>(obj)) {
    StopTimersOf(hwnd);
    WinSendMsg(hwnd, WM_DESTROY, 0, 0);
    DropSurface(hwnd);
    if (auto* frame = dynamic_cast<FrameWindow*>(FindWindow(client->parent))) frame->client = nullptr;
    delete client->widget;
    delete client;
    return TRUE;
  }
  // Dialogs, controls and help windows are destroyed by their own code.
  return FALSE;
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM, MPARAM) {
  switch (msg) {
    case WM_CLOSE:
      WinPostMsg(hwnd, WM_QUIT, 0, 0);
      return 0;
    case WM_PAINT:
      plat::ClearPaintPending(hwnd);
      return 0;
    case WM_HELP: {
      HWND top = plat::TopLevelOf(hwnd);
      if (plat::WindowObject* w = plat::FindWindow(top)) plat::HelpRequested(top, w->id, 0);
      return 0;
    }
    default:
      return 0;
  }
}

HWND WinQueryWindow(HWND hwnd, LONG cmd) {
  plat::WindowObject* w = plat::FindWindow(hwnd);
  if (w == nullptr) return 0;
  switch (cmd) {
    case QW_PARENT:
      return w->parent;
    case QW_OWNER:
      return w->owner;
    default:
      return 0;
  }
}

HWND WinWindowFromID(HWND parent, ULONG id) { return plat::ChildFromId(parent, id); }

BOOL WinSetWindowText(HWND hwnd, const char* text) {
  plat::WindowObject* w = plat::FindWindow(hwnd);
  if (w == nullptr) return FALSE;
  w->SetText(text != nullptr ? text : "");
  return TRUE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBuffer, char* buffer) {
  if (buffer == nullptr || cchBuffer <= 0) return 0;
  buffer[0] = '\0';
  plat::WindowObject* w = plat::FindWindow(hwnd);
  if (w == nullptr) return 0;
  const std::string text = w->Text();
  size_t n = std::min(text.size(), static_cast<size_t>(cchBuffer - 1));
  // Cut before a character that does not fit whole.
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<LONG>(n);
}

BOOL WinEnableWindow(HWND hwnd, BOOL enable) {
  plat::WindowObject* w = plat::FindWindow(hwnd);
  if (w == nullptr || w->Widget() == nullptr) return FALSE;
  w->Widget()->setEnabled(enable != FALSE);
  return TRUE;
}

BOOL WinIsWindowEnabled(HWND hwnd) {
  plat::WindowObject* w = plat::FindWindow(hwnd);
  if (w == nullptr || w->Widget() == nullptr) return FALSE;
  return w->Widget()->isEnabled() ? TRUE : FALSE;
}

BOOL WinQueryWindowPos(HWND hwnd, SWP* pswp) {
  if (pswp == nullptr) return FALSE;
  plat::WindowObject* w = plat::FindWindow(hwnd);
  if (w == nullptr || w->Widget() == nullptr) return FALSE;
  QWidget* widget = w->Widget();
  *pswp = SWP{};
  QRect r;
  int bottom;
  if (widget->isWindow()) {
    r = widget->frameGeometry();
    bottom = plat::DesktopBottom();
  } else {
    r = widget->geometry();
    bottom = widget->parentWidget() != nullptr ? widget->parentWidget()->height() : 0;
  }
  pswp->fl = SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW;
  if (widget->isWindow() && widget->isMaximized()) pswp->fl |= SWP_MAXIMIZE;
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

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  plat::WindowObject* w = plat::FindWindow(hwnd);
  if (w == nullptr || w->Widget() == nullptr) return FALSE;
  QWidget* widget = w->Widget();
  const bool top = widget->isWindow();
  if (fl & (SWP_MOVE | SWP_SIZE)) {
    // The frame's outer size; Qt sizes the inside.
    const QRect outer = widget->frameGeometry(), inner = widget->geometry();
    const int extraW = top ? outer.width() - inner.width() : 0;
    const int extraH = top ? outer.height() - inner.height() : 0;
    const int w0 = (fl & SWP_SIZE) ? std::max<LONG>(cx, 1) : outer.width();
    const int h0 = (fl & SWP_SIZE) ? std::max<LONG>(cy, 1) : outer.height();
    int left = outer.x(), upper = outer.y();
    if (fl & SWP_MOVE) {
      const int bottom = top ? plat::DesktopBottom()
                             : (widget->parentWidget() != nullptr ? widget->parentWidget()->height() : 0);
      left = x;
      upper = bottom - y - h0;
    }
    QSize size(w0, h0);
    if (top && !plat::OnSomeScreen(QRect(QPoint(left, upper), size))) {
      // Wholly off every screen (a screen removed since the position was
      // saved): onto the primary screen, at most its size.
      if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        size = size.boundedTo(avail.size());
        left = avail.x();
        upper = avail.y();
      }
    }
    if (widget->isMaximized() && !(fl & SWP_MAXIMIZE)) widget->showNormal();
    widget->move(left, upper);
    widget->resize(std::max(1, size.width() - extraW), std::max(1, size.height() - extraH));
  }
  if (fl & SWP_MINIMIZE) {
    widget->showMinimized();
  } else if (fl & SWP_MAXIMIZE) {
    widget->showMaximized();
  } else if (fl & SWP_RESTORE) {
    widget->showNormal();
  } else if (fl & SWP_SHOW) {
    widget->show();
  }
  if (fl & SWP_HIDE) widget->hide();
  if ((fl & SWP_ZORDER) != 0) {
    if (hwndInsertBehind == HWND_BOTTOM) {
      widget->lower();
    } else {
      widget->raise();
    }
  }
  if (fl & SWP_ACTIVATE) widget->activateWindow();
  return TRUE;
}
