// The standard frame's widgets: the client, which shows its backing image
// and follows its size, and the frame, which places itself once the window
// manager has told its decoration.
#include <QApplication>
#include <QGuiApplication>
#include <QPaintEvent>

#include <algorithm>

#include "win/frames.h"

namespace plat {

void ClientWidget::paintEvent(QPaintEvent* e) {
  owner_->SyncSurface();
  std::shared_ptr<Surface> s = owner_->surface;
  if (!s) return;
  CopyToScreen(*s, *this, e->rect());
}

void ClientWidget::resizeEvent(QResizeEvent*) { owner_->SyncSurface(); }

// A window being shown has never been drawn for what it shows now.
void ClientWidget::showEvent(QShowEvent* e) {
  owner_->SyncSurface();
  if (!e->spontaneous()) MarkPaintPending(owner_->hwnd);
}

void SetMaximised(QWidget* w, bool on) {
  Qt::WindowStates state = w->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized);
  if (on) state |= Qt::WindowMaximized;
  if (state != w->windowState()) w->setWindowState(state);
}

bool Undecorated() {
  const QString p = QGuiApplication::platformName();
  return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}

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

}  // namespace plat
