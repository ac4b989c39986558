// Internal to the window system: the standard frame's widgets and window
// objects (the frame, its client with the backing image, its menu bar's
// window), which the class registry makes, the window functions destroy and
// the position functions place.
#pragma once
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QMargins>
#include <QMenuBar>
#include <QShowEvent>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>

#include "platform/winuser.h"
#include <span>
#include <string>

#include "platform/resource.h"
#include "win/pointer_input.h"
#include "win/win_internal.h"

namespace plat {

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

class MenuWindow : public WindowObject {
 public:
  MRESULT Receive(ULONG msg, MPARAM mp1, MPARAM mp2) override {
    if (msg == MM_SETITEMTEXT) {
      auto it = actions.find(SHORT1FROMMP(mp1));
      if (it == actions.end()) return FALSE;
      it->second->setText(MenuText(static_cast<const char*>(PVOIDFROMMP(mp2))));
      return TRUE;
    }
    if (msg == MM_SETITEMATTR) {
      auto it = actions.find(SHORT1FROMMP(mp1));
      if (it == actions.end()) return FALSE;
      const ULONG mask = SHORT1FROMMP(mp2), values = SHORT2FROMMP(mp2);
      if ((mask & MIA_CHECKED) != 0) {
        it->second->setCheckable(true);
        it->second->setChecked((values & MIA_CHECKED) != 0);
      }
      if ((mask & MIA_DISABLED) != 0) it->second->setEnabled((values & MIA_DISABLED) == 0);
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

// Maximises a top-level widget or brings it back to its normal state (from
// maximised or minimised), without showing a hidden one.
void SetMaximised(QWidget* w, bool on);
// Platforms whose windows never get a decoration.
bool Undecorated();

// The frame's menu bar (menu_bar.cpp), with the keyboard behaviour of
// desktop programs on top of Qt's.
QMenuBar* NewFrameMenuBar(QWidget* parent);
// The items of a menu template under a menu bar or pop-up menu; each
// chosen item posts its command to the frame's client.
void BuildMenu(QWidget* menuParent, MenuWindow* menu, HWND frame, std::span<const MenuItemDef> items);

}  // namespace plat
