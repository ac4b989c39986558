// The window system's life: the QApplication, the user-interface thread, F1
// anywhere, SIGINT / SIGTERM turned into the main window's close, and the
// wake-up by which drawing threads ask for screen updates.
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QTranslator>

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <deque>
#include <utility>

#include "platform/dos.h"
#include "win/paint_internal.h"
#include "win/win_internal.h"

namespace {

int g_argc = 1;
char g_arg0[] = "speko";
char* g_argv[] = {g_arg0, nullptr};

QApplication* g_app = nullptr;  // the application this layer created
int g_initCount = 0;

// Work handed to the user-interface thread waits in g_work, under the lock;
// a call of RunOne posted through Qt's event queue then runs it in whatever
// event loop that thread is in (a dialog's included), one call per piece of
// work, in order. The work crosses under our lock rather than inside Qt's
// event: Qt orders its queue with atomics and futexes that ThreadSanitizer
// cannot see in the installed libraries, ours it sees. The lock also keeps
// other threads from posting to the anchor while it is being deleted.
class Anchor : public QObject {
  Q_OBJECT

 public:
  Q_INVOKABLE void RunOne();
};

std::mutex g_anchorLock;
Anchor* g_anchor = nullptr;
std::deque<std::function<void()>> g_work;

void Anchor::RunOne() {
  std::function<void()> fn;
  {
    std::lock_guard<std::mutex> g(g_anchorLock);
    if (g_work.empty()) return;
    fn = std::move(g_work.front());
    g_work.pop_front();
  }
  fn();
}

int g_sigPipe[2] = {-1, -1};
QSocketNotifier* g_sigNotifier = nullptr;
struct sigaction g_oldInt;
struct sigaction g_oldTerm;

void OnSignal(int) {
  const int saved = errno;
  if (g_sigPipe[1] >= 0) {
    const char c = 1;
    [[maybe_unused]] ssize_t r = write(g_sigPipe[1], &c, 1);
  }
  errno = saved;
}

// The client of the first frame still open, else the frame itself.
HWND MainCloseTarget() {
  for (HWND top : plat::ChildrenOf(HWND_DESKTOP)) {
    if (HWND client = plat::ChildFromId(top, FID_CLIENT)) return client;
  }
  return 0;
}

void OnSignalPipe() {
  char buf[64];
  while (read(g_sigPipe[0], buf, sizeof buf) > 0) {
  }
  if (HWND target = MainCloseTarget()) WinPostMsg(target, WM_CLOSE, 0, 0);
}

void InstallSignals() {
  if (pipe(g_sigPipe) != 0) {
    g_sigPipe[0] = g_sigPipe[1] = -1;
    return;
  }
  for (int fd : g_sigPipe) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  g_sigNotifier = new QSocketNotifier(g_sigPipe[0], QSocketNotifier::Read);
  QObject::connect(g_sigNotifier, &QSocketNotifier::activated, [] { OnSignalPipe(); });
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, &g_oldInt);
  sigaction(SIGTERM, &sa, &g_oldTerm);
}

void RemoveSignals() {
  if (g_sigPipe[0] < 0) return;
  sigaction(SIGINT, &g_oldInt, nullptr);
  sigaction(SIGTERM, &g_oldTerm, nullptr);
  delete g_sigNotifier;
  g_sigNotifier = nullptr;
  close(g_sigPipe[0]);
  close(g_sigPipe[1]);
  g_sigPipe[0] = g_sigPipe[1] = -1;
}

// Drawing threads ask for screen updates many times a second; a write to an
// event counter wakes the user-interface thread without allocating anything,
// where a queued call would allocate for every request.
std::atomic<int> g_screenWakeFd{-1};
QSocketNotifier* g_screenNotifier = nullptr;

void InstallScreenWake() {
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return;
  g_screenNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
  QObject::connect(g_screenNotifier, &QSocketNotifier::activated, [fd] {
    eventfd_t count = 0;
    [[maybe_unused]] int r = eventfd_read(fd, &count);
    plat::ServeScreenUpdates();
  });
  g_screenWakeFd.store(fd, std::memory_order_release);
  PlatformSetWaitListener(&plat::AskForScreenBeforeWaiting);
}

void RemoveScreenWake() {
  PlatformSetWaitListener(nullptr);
  const int fd = g_screenWakeFd.exchange(-1);
  delete g_screenNotifier;
  g_screenNotifier = nullptr;
  if (fd >= 0) close(fd);
}

// Shift+F10 asks the focused widget for its context menu, as the menu key
// does: from the pointer's place when it is over the widget, else from
// near its top left.
bool OpenContextMenuByKey() {
  QWidget* w = QApplication::focusWidget();
  if (w == nullptr || QApplication::activePopupWidget() != nullptr) return false;
  QPoint at = w->mapFromGlobal(QCursor::pos());
  if (!w->rect().contains(at)) at = QPoint(5, 5);
  QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, w->mapToGlobal(at));
  QApplication::sendEvent(w, &menu);
  return true;
}

// F1 anywhere asks for help; F10 in a frame chooses its first menu title;
// Shift+F10 opens a context menu.
class F1Filter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
      return !key->isAutoRepeat() && OpenContextMenuByKey();
    }
    if (key->modifiers() != Qt::NoModifier) return false;
    if (key->key() == Qt::Key_F10) {
      if (QApplication::activePopupWidget() != nullptr || QApplication::activeModalWidget() != nullptr) return false;
      return plat::ChooseFirstMenuTitle(QApplication::activeWindow());
    }
    if (key->key() != Qt::Key_F1) return false;
    if (!key->isAutoRepeat()) plat::HelpForActiveWindow();
    return true;
  }
};
F1Filter* g_f1 = nullptr;

QTranslator* g_toolkitTexts = nullptr;  // the toolkit's own texts, when not English

void DropToolkitTexts() {
  if (g_toolkitTexts == nullptr) return;
  if (qApp != nullptr) qApp->removeTranslator(g_toolkitTexts);
  delete g_toolkitTexts;
  g_toolkitTexts = nullptr;
}

// The registered window that shows `w` or one of its ancestors.
HWND RegisteredAncestor(QWidget* w) {
  for (; w != nullptr; w = w->parentWidget()) {
    if (HWND h = plat::FindWindowByWidget(w)) return h;
  }
  return 0;
}

}  // namespace

namespace plat {

void WakeForScreenUpdates() {
  const int fd = g_screenWakeFd.load(std::memory_order_acquire);
  if (fd >= 0) [[maybe_unused]] int r = eventfd_write(fd, 1);
}

void RunOnUiThread(std::function<void()> fn) {
  std::lock_guard<std::mutex> g(g_anchorLock);
  if (g_anchor == nullptr) return;
  g_work.push_back(std::move(fn));
  QMetaObject::invokeMethod(g_anchor, "RunOne", Qt::QueuedConnection);
}

HWND TopLevelOf(HWND hwnd) {
  for (int depth = 0; depth < 64; ++depth) {
    WindowObject* w = FindWindow(hwnd);
    if (w == nullptr) return 0;
    if (w->parent == HWND_DESKTOP || w->parent == 0) return hwnd;
    hwnd = w->parent;
  }
  return 0;
}

void ActivateAfterModal(HWND owner) {
  QWidget* target = QApplication::activeModalWidget();  // a dialog still open under the box
  if (target == nullptr) {
    if (WindowObject* o = FindWindow(TopLevelOf(owner)); o != nullptr && o->Widget() != nullptr) target = o->Widget();
  }
  if (target == nullptr || !target->isVisible()) {
    target = nullptr;
    for (HWND top : ChildrenOf(HWND_DESKTOP)) {
      WindowObject* o = FindWindow(top);
      if (ChildFromId(top, FID_CLIENT) != 0 && o != nullptr && o->Widget() != nullptr && o->Widget()->isVisible()) {
        target = o->Widget();
        break;
      }
    }
  }
  if (target != nullptr) target->window()->activateWindow();
}

void UndoMinimise(QWidget* dialog) {
  QTimer::singleShot(0, dialog, [dialog] {
    for (QWidget* w = dialog; w != nullptr; w = w->parentWidget() != nullptr ? w->parentWidget()->window() : nullptr) {
      if (w->isMinimized()) w->showNormal();
    }
    dialog->activateWindow();
  });
}

void HelpForActiveWindow() {
  ULONG control = 0;
  QWidget* window = nullptr;
  if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
    // An open menu: the highlighted item of the window that owns the menu.
    if (QAction* a = menu->activeAction()) control = a->data().toUInt();
    QWidget* w = menu;
    while (qobject_cast<QMenu*>(w) != nullptr) w = w->parentWidget();
    if (w != nullptr) window = w->window();
  }
  if (window == nullptr) window = QApplication::activeModalWidget();
  if (window == nullptr) window = QApplication::activeWindow();
  HWND hwnd = RegisteredAncestor(window);
  if (hwnd == 0) {
    // No active window known (as on a display without a window manager):
    // the main frame.
    for (HWND top : ChildrenOf(HWND_DESKTOP)) {
      if (ChildFromId(top, FID_CLIENT) != 0) {
        hwnd = top;
        break;
      }
    }
  }
  hwnd = TopLevelOf(hwnd);
  WindowObject* obj = FindWindow(hwnd);
  if (obj == nullptr) return;
  if (auto* box = dynamic_cast<MessageBoxWindow*>(obj)) {
    if (box->hasHelp) HelpRequested(hwnd, box->id, box->id);
    return;
  }
  if (control == 0) {
    if (auto* bar = obj->Widget() ? obj->Widget()->findChild<QMenuBar*>() : nullptr) {
      if (QAction* a = bar->activeAction()) control = a->data().toUInt();
    }
  }
  if (control == 0) {
    // The focused control: a registered child window of the active window.
    // The frame's own parts (client, menu) are not controls.
    for (QWidget* w = QApplication::focusWidget(); w != nullptr && control == 0; w = w->parentWidget()) {
      HWND h = FindWindowByWidget(w);
      if (h == hwnd) break;
      WindowObject* c = FindWindow(h);
      if (c != nullptr && c->parent == hwnd && c->id < FID_MENU) control = c->id;
    }
  }
  HelpRequested(hwnd, obj->id, control);
}

}  // namespace plat

HAB WinInitialize(ULONG) {
  // The C library's texts (the reasons of failures) in the user's language:
  // from the environment at every start of the window system, where Qt does
  // so only for the first application of the process.
  std::setlocale(LC_ALL, "");
  if (QCoreApplication::instance() == nullptr) g_app = new QApplication(g_argc, g_argv);
  ++g_initCount;
  if (g_initCount > 1) return 1;
  QCoreApplication::setApplicationName(QStringLiteral("SPEKO"));
  QApplication::setQuitOnLastWindowClosed(false);
  plat::MarkUiThread();
  {
    std::lock_guard<std::mutex> g(g_anchorLock);
    g_anchor = new Anchor;
  }
  g_f1 = new F1Filter;
  qApp->installEventFilter(g_f1);
  InstallSignals();
  InstallScreenWake();
  if (QFontInfo(plat::DefaultFont()).family().isEmpty()) {
    std::fprintf(stderr, "SPEKO: no font is installed; texts cannot be shown.\n");
  }
  return 1;
}

BOOL WinSetInterfaceLanguage(HAB hab, const char* language) {
  if (hab == 0 || g_initCount == 0 || language == nullptr || *language == '\0') return FALSE;
  const QString code = QString::fromUtf8(language);
  QLocale::setDefault(QLocale(code));
  DropToolkitTexts();
  if (code == QLatin1String("en")) return TRUE;  // the toolkit's own language
  auto* texts = new QTranslator;
  if (!texts->load(QStringLiteral("qtbase_") + code, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete texts;
    return FALSE;
  }
  qApp->installTranslator(texts);
  g_toolkitTexts = texts;
  return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, LONG) { return hab != 0 && g_initCount > 0 ? 1 : 0; }

BOOL WinDestroyMsgQueue(HMQ hmq) { return hmq != 0 ? TRUE : FALSE; }

// Ends this thread's use of the window system and deletes the application,
// so that a later WinInitialize starts afresh. Windows still open should
// have been destroyed before; a second call does nothing.
BOOL WinTerminate(HAB) {
  if (g_initCount == 0) return FALSE;
  if (--g_initCount > 0) return TRUE;
  RemoveSignals();
  RemoveScreenWake();
  DropToolkitTexts();
  if (g_f1 != nullptr) {
    if (qApp != nullptr) qApp->removeEventFilter(g_f1);
    delete g_f1;
    g_f1 = nullptr;
  }
  std::deque<std::function<void()>> dropped;  // work never run, released outside the lock
  {
    std::lock_guard<std::mutex> g(g_anchorLock);
    delete g_anchor;
    g_anchor = nullptr;
    dropped.swap(g_work);
  }
  plat::RemovePosted([](const QMSG&) { return true; });
  // Objects given up with deleteLater after the last event loop (a stopped
  // timer, a closed connection) go now, not never.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  delete g_app;
  g_app = nullptr;
  return TRUE;
}

#include "app.moc"
