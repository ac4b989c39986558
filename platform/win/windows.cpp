// The operations on windows: destroy, default procedure, relations, text,
// enabled state and text colour. The classes and the standard frame are in
// class_registry.cpp, its widgets in frame_widgets.cpp, its menu bar in
// menu_bar.cpp, positions in window_pos.cpp and screen_geometry.cpp.
#include <QPalette>
#include <QWidget>

#include <cstring>
#include <string>

#include "text/utf8.h"
#include "win/frames.h"

// Each branch stops timers first, which also drops their queued messages, then sends WM_DESTROY
// while the handle still resolves, and deletes last. An unknown handle gives FALSE.
BOOL WinDestroyWindow(HWND hwnd) {
  using namespace plat;
  WindowObject* obj = FindWindow(hwnd);
  if (obj == nullptr) return FALSE;
  if (auto* frame = dynamic_cast<FrameWindow*>(obj)) {
    if (frame->client != nullptr) {
      // The handle is copied because WM_DESTROY may run code that changes the frame; the later
      // step then needs no second look at frame->client.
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
    // A frame that outlives its client must forget it, or destroying the frame later would read a
    // deleted object.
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
      // Posted, not sent, so the caller returns before the message loop meets WM_QUIT.
      WinPostMsg(hwnd, WM_QUIT, 0, 0);
      return 0;
    case WM_PAINT:
      // A WM_PAINT that ends up here counts as served, though nothing is drawn.
      plat::ClearPaintPending(hwnd);
      return 0;
    case WM_HELP: {
      HWND top = plat::TopLevelOf(hwnd);
      // Control id 0 asks for the help of the whole top-level window, whichever window inside it
      // received WM_HELP.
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
  // Done before the lookup, so an unknown handle still leaves a valid empty string.
  buffer[0] = '\0';
  plat::WindowObject* w = plat::FindWindow(hwnd);
  if (w == nullptr) return 0;
  const std::string text = w->Text();
  // Cut before a character that does not fit whole.
  const size_t n = plat::text::Utf8Prefix(text, static_cast<size_t>(cchBuffer - 1));
  // With cchBuffer 5 and the text "abcé", 4 bytes are free beside the terminator; "é" needs two
  // and only one is left, so n is 3.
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
  // Qt also reports a widget as disabled while its parent is, so FALSE can come without a
  // WinEnableWindow on this window.
  return w->Widget()->isEnabled() ? TRUE : FALSE;
}

BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, const void* pbParam) {
  plat::WindowObject* w = plat::FindWindow(hwnd);
  LONG index = 0;
  QRgb rgb = 0;
  if (w == nullptr || w->Widget() == nullptr || id != PP_FOREGROUNDCOLORINDEX || pbParam == nullptr ||
      cbParam != sizeof index)
    return FALSE;
  std::memcpy(&index, pbParam, sizeof index);
  if (!plat::ColourOf(index, &rgb)) return FALSE;
  // A text's colour, whichever role the control's style takes it from; a
  // disabled control keeps the style's grey.
  QPalette palette = w->Widget()->palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
      palette.setColor(group, role, QColor(rgb));
  }
  w->Widget()->setPalette(palette);
  return TRUE;
}
