// Requests of later starts to bring the running copy's main window to the
// front: they arrive on the listening socket of a name's claim (see
// dos/names.h), one byte from a process of the same user.
#include <QApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <sys/socket.h>
#include <xcb/xcb.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dos/names.h"
#include "platform/win.h"
#include "win/win_internal.h"

namespace plat {
namespace {

// A connection gets this long to send its request.
constexpr int kRequestWaitMs = 2000;
// Connections taken at one wake-up; the rest wait for the next.
constexpr int kAcceptsAtOnce = 16;

// How long the window system gets to hand the keyboard over by itself.
constexpr int kActivationWaitMs = 300;

// The keyboard straight to the window on an X display. Qt asks with the
// time of the last event it saw, which the X server refuses when the focus
// has moved since; a request from another start comes without an event of
// ours, so it is asked at the current time.
void TakeKeyboardOnX11(QWidget* window) {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr || !window->isVisible()) return;
  xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window->winId()),
                      XCB_CURRENT_TIME);
  xcb_flush(x11->connection());
}

void BringToFront(HWND frame) {
  WindowObject* w = FindWindow(frame);
  QWidget* widget = w != nullptr ? w->Widget() : nullptr;
  if (widget == nullptr) return;
  if (widget->isMinimized()) widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
  widget->show();
  widget->raise();
  // A dialog open over it stays the one that takes the keyboard.
  QWidget* target = widget;
  if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != widget) {
    modal->raise();
    target = modal;
  }
  target->activateWindow();
  // Where the window manager (or none) has not given it the keyboard soon,
  // it is taken.
  QTimer::singleShot(kActivationWaitMs, target, [target] {
    if (QGuiApplication::focusWindow() == nullptr) TakeKeyboardOnX11(target);
  });
}

class FrontRequests : public QObject {
 public:
  FrontRequests(QObject* parent, HWND frame, int socket)
      : QObject(parent), frame_(frame), listening_(socket, QSocketNotifier::Read, this) {
    connect(&listening_, &QSocketNotifier::activated, this, [this] { Accept(); });
  }

 private:
  void Accept() {
    for (int i = 0; i < kAcceptsAtOnce; ++i) {
      const int c = accept4(static_cast<int>(listening_.socket()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (c < 0) return;
      ucred cred{};
      socklen_t len = sizeof cred;
      if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred || cred.uid != geteuid()) {
        close(c);  // only the user's own starts are heard
        continue;
      }
      auto* reader = new QSocketNotifier(c, QSocketNotifier::Read, this);
      connect(reader, &QSocketNotifier::activated, this, [this, reader] { Read(reader); });
      QTimer::singleShot(kRequestWaitMs, reader, [reader] { Drop(reader); });
    }
  }

  void Read(QSocketNotifier* reader) {
    char bytes[16];
    const ssize_t n = recv(static_cast<int>(reader->socket()), bytes, sizeof bytes, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    Drop(reader);
    if (n > 0 && std::memchr(bytes, dos::kFrontRequest, static_cast<size_t>(n)) != nullptr) BringToFront(frame_);
  }

  static void Drop(QSocketNotifier* reader) {
    if (!reader->isEnabled()) return;
    reader->setEnabled(false);
    close(static_cast<int>(reader->socket()));
    reader->deleteLater();
  }

  HWND frame_;
  QSocketNotifier listening_;
};

}  // namespace
}  // namespace plat

BOOL WinServeFrontRequests(HWND frame, int socket) {
  plat::WindowObject* w = plat::FindWindow(frame);
  if (w == nullptr || w->Widget() == nullptr || socket < 0) return FALSE;
  // Goes with the frame's widget, before the socket's claim is given back.
  new plat::FrontRequests(w->Widget(), frame, socket);
  return TRUE;
}
