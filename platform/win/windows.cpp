// Window classes, the standard frame with its menu, icon and client, and the
// operations on windows: destroy, default procedure, relations, text, enabled
// state and position.
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QMargins>
#include <QGuiApplication>
#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QShortcutEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>

#include "platform/resource.h"
#include "win/pointer_input.h"
#include "win/win_internal.h"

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

// The frame's menu bar, with the keyboard behaviour of desktop programs on
// top of Qt's: F10 chooses the first title, and where several titles share a
// mnemonic each Alt+letter moves to the next of them instead of opening one.
// A chosen title opens with Enter, Space or Down; Left and Right move between
// titles; Escape, any other key or a click leaves the titles.
class FrameMenuBar : public QMenuBar {
 public:
  explicit FrameMenuBar(QWidget* parent) : QMenuBar(parent), keys_(this) {}

  void ChooseFirst() { Choose(NextTitle(nullptr, 1, QChar())); }

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::Shortcut) {
      auto* se = static_cast<QShortcutEvent*>(e);
      if (se->isAmbiguous() && se->key().count() == 1) {
        const QChar letter = QChar(se->key()[0].key()).toUpper();
        if (QAction* next = NextTitle(chosen_ ? activeAction() : nullptr, 1, letter)) {
          Choose(next);
          return true;
        }
      }
      Leave();  // a title of its own: Qt opens it
    }
    return QMenuBar::event(e);
  }

 private:
  // The key handling while a title is chosen.
  class Keys : public QObject {
   public:
    explicit Keys(FrameMenuBar* bar) : bar_(bar) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonPress) {
        bar_->Leave();
        return false;
      }
      if (e->type() != QEvent::KeyPress) return false;
      auto* k = static_cast<QKeyEvent*>(e);
      switch (k->key()) {
        case Qt::Key_Alt:
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
          return false;  // the start of the next Alt+letter
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_Down: {
          QAction* a = bar_->activeAction();
          bar_->Leave();
          if (a != nullptr) a->trigger();
          return true;
        }
        case Qt::Key_Left:
        case Qt::Key_Right:
          bar_->Choose(bar_->NextTitle(bar_->activeAction(), k->key() == Qt::Key_Left ? -1 : 1, QChar()));
          return true;
        case Qt::Key_Escape:
          bar_->Leave();
          return true;
        default:
          if (k->modifiers() & Qt::AltModifier) return false;  // an Alt+letter: the shortcut decides
          bar_->Leave();
          return false;
      }
    }

   private:
    FrameMenuBar* bar_;
  };

  static QChar MnemonicOf(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == u'&') {
        if (text[i + 1] != u'&') return text[i + 1].toUpper();
        ++i;
      }
    }
    return QChar();
  }

  // The title after (or before) `from`, round the bar; with a letter, only
  // the titles with that mnemonic.
  QAction* NextTitle(QAction* from, int step, QChar letter) const {
    const QList<QAction*> all = actions();
    const auto n = all.size();
    if (n == 0) return nullptr;
    qsizetype at = from != nullptr ? all.indexOf(from) : (step > 0 ? -1 : n);
    for (qsizetype i = 0; i < n; ++i) {
      at = ((at + step) % n + n) % n;
      QAction* a = all[at];
      if (a->isSeparator() || !a->isVisible() || !a->isEnabled()) continue;
      if (!letter.isNull() && MnemonicOf(a->text()) != letter) continue;
      return a;
    }
    return nullptr;
  }

  void Choose(QAction* a) {
    if (a == nullptr) return;
    if (a->menu() != nullptr) {
      // A title with a menu opens it; the menu has keys of its own.
      Leave();
      setActiveAction(a);
      return;
    }
    if (!chosen_) {
      chosen_ = true;
      qApp->installEventFilter(&keys_);
    }
    setActiveAction(a);
  }

  void Leave() {
    if (!chosen_) return;
    chosen_ = false;
    qApp->removeEventFilter(&keys_);
    setActiveAction(nullptr);
  }

  Keys keys_;
  bool chosen_ = false;
};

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
  bool event(QEvent* e) override;

 private:
  FrameWindow* owner_;
};

// Maximises a top-level widget or brings it back to its normal state (from
// maximised or minimised), without showing a hidden one.
void SetMaximised(QWidget* w, bool on) {
  Qt::WindowStates state = w->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
  if (on) state |= Qt::WindowMaximized;
  if (state != w->windowState()) w->setWindowState(state);
}

// Platforms whose windows never get a decoration.
bool Undecorated() {
  const QString p = QGuiApplication::platformName();
  return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}

class FrameWindow : public WindowObject {
 public:
  ~FrameWindow() override {
    // Children first: their handles go before the frame's.
    delete menu;
    delete client;
    delete widget;  // deletes the client widget and the menu bar
  }
  QWidget* Widget() const override { return widget; }

  // Places the frame so that its outer rectangle, decoration included, is
  // `outer`, then maximises it if asked. Qt sizes a window without its
  // decoration, which the window manager adds only once it has framed the
  // window: until then the placement is kept and applied again when the
  // decoration becomes known, and a maximisation waits for it, so that the
  // size the window returns to is the one asked for.
  void Place(const QRect& outer, bool maximise);
  // The decoration has come or changed (any event that may say so).
  void DecorationChanged();
  // The outer rectangle of the frame in its normal state: what it returns to
  // from a maximised or minimised state, and what a placement still waiting
  // for the decoration will give.
  QRect NormalOuter() const;
  bool MaximiseWaiting() const { return waiting_ && waiting_->maximise; }

  FrameWidget* widget = nullptr;
  ClientWindow* client = nullptr;
  MenuWindow* menu = nullptr;

 private:
  void Apply(const QRect& outer);
  void EndWaiting();

  struct Waiting {
    QRect outer;
    bool maximise = false;
    QMargins applied;  // the decoration the placement was applied with
  };
  // Generous: a window manager on a loaded machine frames a window within a
  // fraction of a second; without one no decoration ever comes.
  static constexpr qint64 kWaitMs = 3000;
  std::optional<Waiting> waiting_;
  QTimer* look_ = nullptr;
  QElapsedTimer waitStarted_;
  QMargins normalDecoration_;  // the decoration last seen in the normal state
  bool applying_ = false;
};

void FrameWidget::closeEvent(QCloseEvent* e) {
  e->ignore();
  HWND target = owner_->client != nullptr ? owner_->client->hwnd : owner_->hwnd;
  WinPostMsg(target, WM_CLOSE, 0, 0);
}

bool FrameWidget::event(QEvent* e) {
  const bool handled = QWidget::event(e);
  // A frame shown while no window of the program has the keyboard takes it,
  // also where no window manager hands it out.
  if (e->type() == QEvent::Show && QApplication::activeWindow() == nullptr && QApplication::activeModalWidget() == nullptr) {
    activateWindow();
  }
  switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Expose:
    case QEvent::WindowStateChange:
      owner_->DecorationChanged();
      break;
    default:
      break;
  }
  return handled;
}

void FrameWindow::Apply(const QRect& outer) {
  const QMargins m = DecorationOf(widget);
  applying_ = true;
  // The inside's place and size, from the decoration as the window system
  // knows it now.
  widget->setGeometry(outer.x() + m.left(), outer.y() + m.top(), std::max(1, outer.width() - m.left() - m.right()),
                      std::max(1, outer.height() - m.top() - m.bottom()));
  applying_ = false;
  if (waiting_) waiting_->applied = m;
}

void FrameWindow::Place(const QRect& outer, bool maximise) {
  EndWaiting();
  SetMaximised(widget, false);
  const QMargins m = DecorationOf(widget);
  if (Undecorated() || !m.isNull()) {
    Apply(outer);
    if (maximise) SetMaximised(widget, true);
    return;
  }
  // Not framed yet. The decoration is looked for at every event that may
  // bring it and, since not every window system sends one, every 50 ms.
  waiting_ = Waiting{outer, maximise, m};
  Apply(outer);
  if (look_ == nullptr) {
    look_ = new QTimer(widget);
    QObject::connect(look_, &QTimer::timeout, widget, [this] {
      if (waitStarted_.elapsed() < kWaitMs) {
        DecorationChanged();
        return;
      }
      // None came: there is no window manager.
      const bool maximise = waiting_ && waiting_->maximise;
      EndWaiting();
      if (maximise) SetMaximised(widget, true);
    });
  }
  waitStarted_.start();
  look_->start(50);
}

void FrameWindow::EndWaiting() {
  waiting_.reset();
  if (look_ != nullptr) look_->stop();
}

void FrameWindow::DecorationChanged() {
  if (applying_ || widget == nullptr) return;
  const QMargins m = DecorationOf(widget);
  if (!widget->isMaximized() && !widget->isMinimized() && !m.isNull() && widget->isVisible()) normalDecoration_ = m;
  if (!waiting_ || m.isNull() || !widget->isVisible()) return;
  const Waiting w = *waiting_;
  if (m != w.applied) Apply(w.outer);
  EndWaiting();
  if (w.maximise) SetMaximised(widget, true);
}

QRect FrameWindow::NormalOuter() const {
  if (waiting_) return waiting_->outer;
  if (!widget->isMaximized() && !widget->isMinimized()) return widget->geometry().marginsAdded(DecorationOf(widget));
  return widget->normalGeometry().marginsAdded(normalDecoration_);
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

constexpr QSize kMinimumFrame(120, 65);

// A rectangle in 64-bit arithmetic: a stored record may hold any 32-bit
// values, and sums of two of them must not overflow.
struct Span {
  int64_t left, top, width, height;
};

int64_t Overlap(const Span& r, const QRect& a) {
  const int64_t w = std::min<int64_t>(r.left + r.width, int64_t{a.left()} + a.width()) - std::max<int64_t>(r.left, a.left());
  const int64_t h = std::min<int64_t>(r.top + r.height, int64_t{a.top()} + a.height()) - std::max<int64_t>(r.top, a.top());
  return w > 0 && h > 0 ? w * h : 0;
}

// The nominal height of a title bar that the window manager has not drawn
// yet.
constexpr int kNominalTitle = 24;

// Makes an outer rectangle safe for a top-level window: its size between
// `minimum` and the available area (the screen less its panels) of the
// largest screen, and its title bar, the top `title` pixels, on the screens'
// available areas. A title bar that is not moves the shortest way onto the
// screen that holds most of the window (the primary screen when none does).
QRect SafeOuter(Span r, QSize minimum, int title) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  QRect largest;
  for (QScreen* s : screens) {
    const QRect a = s->availableGeometry();
    if (int64_t{a.width()} * a.height() > int64_t{largest.width()} * largest.height()) largest = a;
  }
  if (largest.isEmpty()) largest = QRect(0, 0, 640, 480);
  const int minW = std::max(1, minimum.width()), minH = std::max(1, minimum.height());
  r.width = std::clamp<int64_t>(r.width, minW, std::max(minW, largest.width()));
  r.height = std::clamp<int64_t>(r.height, minH, std::max(minH, largest.height()));

  const Span bar{r.left, r.top, r.width, std::min<int64_t>(std::max(title, 1), r.height)};
  int64_t covered = 0;
  for (QScreen* s : screens) covered += Overlap(bar, s->availableGeometry());
  if (covered < bar.width * bar.height) {
    QRect a = QGuiApplication::primaryScreen() != nullptr ? QGuiApplication::primaryScreen()->availableGeometry()
                                                           : largest;
    int64_t most = 0;
    for (QScreen* s : screens) {
      if (const int64_t o = Overlap(r, s->availableGeometry()); o > most) {
        most = o;
        a = s->availableGeometry();
      }
    }
    r.left = std::clamp<int64_t>(r.left, a.left(), std::max<int64_t>(a.left(), int64_t{a.left()} + a.width() - r.width));
    r.top = std::clamp<int64_t>(r.top, a.top(), std::max<int64_t>(a.top(), int64_t{a.top()} + a.height() - bar.height));
  }
  return QRect(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.width),
               static_cast<int>(r.height));
}

int ClampToInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2));
}

}  // namespace

QMargins DecorationOf(const QWidget* w) {
  // A shown window's own answer is fresh; the widget's may lag behind it.
  if (const QWindow* h = w->windowHandle(); h != nullptr && w->isWindow() && w->isVisible()) return h->frameMargins();
  const QRect outer = w->frameGeometry(), inner = w->geometry();
  return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                  outer.bottom() - inner.bottom());
}

bool ChooseFirstMenuTitle(QWidget* window) {
  auto* bar = window != nullptr ? window->findChild<FrameMenuBar*>() : nullptr;
  if (bar == nullptr || !bar->isVisible()) return false;
  bar->ChooseFirst();
  return true;
}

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
      frame->menu->bar = new FrameMenuBar(fw);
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
  // The smallest frame that still shows its title, its menu and some of its
  // client; also the least a damaged position record can give.
  fw->setMinimumSize(kMinimumFrame);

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

// A top-level window's record is made safe before it is applied (see
// SafeOuter); the values may be any, as a damaged profile gives them.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  plat::WindowObject* w = plat::FindWindow(hwnd);
  if (w == nullptr || w->Widget() == nullptr) return FALSE;
  QWidget* widget = w->Widget();
  auto* frame = dynamic_cast<plat::FrameWindow*>(w);
  const bool top = widget->isWindow();
  const bool maximise = (fl & SWP_MAXIMIZE) != 0 && (fl & SWP_MINIMIZE) == 0;
  // Shown first: a window being shown gets its decoration, which the outer
  // size and place count in.
  if ((fl & SWP_SHOW) && !(fl & SWP_HIDE)) widget->show();
  if (fl & (SWP_MOVE | SWP_SIZE)) {
    const QRect outer = frame != nullptr ? frame->NormalOuter() : top ? widget->frameGeometry() : widget->geometry();
    const int64_t w0 = (fl & SWP_SIZE) ? int64_t{cx} : outer.width();
    const int64_t h0 = (fl & SWP_SIZE) ? int64_t{cy} : outer.height();
    plat::Span want{outer.x(), outer.y(), w0, h0};
    if (fl & SWP_MOVE) {
      const int bottom = top ? plat::DesktopBottom()
                             : (widget->parentWidget() != nullptr ? widget->parentWidget()->height() : 0);
      want.left = x;
      want.top = int64_t{bottom} - y - h0;
    }
    if (top) {
      const QMargins m = plat::DecorationOf(widget);
      const QSize minimum = widget->minimumSize().expandedTo(widget->minimumSizeHint()).grownBy(m);
      const QRect safe = plat::SafeOuter(want, minimum, std::max(m.top(), plat::kNominalTitle));
      if (frame != nullptr) {
        frame->Place(safe, maximise);
      } else {
        plat::SetMaximised(widget, false);
        widget->move(safe.topLeft());
        widget->resize(std::max(1, safe.width() - m.left() - m.right()), std::max(1, safe.height() - m.top() - m.bottom()));
      }
    } else {
      widget->setGeometry(plat::ClampToInt(want.left), plat::ClampToInt(want.top),
                          static_cast<int>(std::clamp<int64_t>(want.width, 0, 1 << 16)),
                          static_cast<int>(std::clamp<int64_t>(want.height, 0, 1 << 16)));
    }
  } else if (top && maximise) {
    if (frame != nullptr) {
      frame->Place(frame->NormalOuter(), true);
    } else {
      plat::SetMaximised(widget, true);
    }
  }
  if (top && (fl & SWP_MINIMIZE)) {
    widget->setWindowState((widget->windowState() & ~Qt::WindowMaximized) | Qt::WindowMinimized);
  } else if (top && (fl & SWP_RESTORE) && !(fl & (SWP_MOVE | SWP_SIZE | SWP_MAXIMIZE))) {
    plat::SetMaximised(widget, false);
  }
  if ((fl & SWP_SHOW) && !(fl & SWP_HIDE)) widget->show();  // again, after a minimisation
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
