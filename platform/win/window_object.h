// Internal to the platform layer: the registry of windows behind the HWND
// handles, and the posted-message queue of the user-interface thread. Frames,
// clients, menus, dialogs, controls and help instances all derive from
// WindowObject and register here, so that WinSendMsg, WinPostMsg,
// WinDispatchMsg, WinWindowFromID, WinQueryWindow and WinSetWindowText work
// the same for all of them.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "platform/win.h"

class QWidget;

namespace plat {

class WindowObject {
 public:
  virtual ~WindowObject();

  // A message sent to or dispatched for this window. The default passes it
  // to WinDefWindowProc.
  virtual MRESULT Receive(ULONG msg, MPARAM mp1, MPARAM mp2);

  // The Qt widget that shows this window, if any.
  virtual QWidget* Widget() const { return nullptr; }

  // Window text: a frame's or dialog's title, a control's label. The
  // defaults use the widget's window title.
  virtual void SetText(const std::string& utf8);
  virtual std::string Text() const;

  HWND hwnd = 0;
  HWND parent = 0;
  HWND owner = 0;
  ULONG id = 0;
};

// Assigns a handle and registers the object (user-interface thread). The
// registry does not own the object.
HWND RegisterWindow(WindowObject* object, HWND parent, HWND owner, ULONG id);
// Removes the handle, its posted messages and its pending paint request.
void UnregisterWindow(HWND hwnd);
// nullptr for an unknown or destroyed handle. Safe from any thread; the
// object stays valid only as long as its owner keeps it.
WindowObject* FindWindow(HWND hwnd);
// Direct children of a window, in the order they were registered.
std::vector<HWND> ChildrenOf(HWND parent);
// The first child of `parent` with the id, or 0.
HWND ChildFromId(HWND parent, ULONG id);
// The window whose Widget() is `widget`, or 0 (user-interface thread).
HWND FindWindowByWidget(const QWidget* widget);

// The posted-message queue of the user-interface thread.
bool IsUiThread();
void MarkUiThread();                 // called by WinInitialize
void PostToQueue(const QMSG& msg);   // any thread; wakes the loop
// Removes the posted messages for which pred is true (user-interface thread).
void RemovePosted(const std::function<bool(const QMSG&)>& pred);
// Whether a posted message for which pred is true still waits in the queue.
bool IsPosted(const std::function<bool(const QMSG&)>& pred);
// Paint requests (any thread): pending requests of one window merge into one
// WM_PAINT, produced by WinGetMsg when no posted message is waiting.
void MarkPaintPending(HWND hwnd);
void ClearPaintPending(HWND hwnd);
bool PaintPending(HWND hwnd);
// Wakes a WinGetMsg that waits in Qt's event loop (any thread).
void WakeUiThread();

// The help manager's entry for a help request that has no explicit panel:
// F1, a help-style button, a message box's Help button. `window` is the
// active frame, dialog or message box; `windowId` its id in the help table
// (frame id, dialog resource id, message-box id); `controlId` the focused
// control or highlighted menu item, 0 for none. Shows the panel that the
// window's subtable gives for the control, else the window's extended help.
void HelpRequested(HWND window, ULONG windowId, ULONG controlId);

}  // namespace plat
