// Test seams of the window system: what a test reads or runs on the
// user-interface thread. Needs Qt's Gui headers.
#pragma once
#include <QImage>

#include <functional>
#include <vector>

#include "platform/types.h"

class QWidget;

namespace plat {

// A copy of a client window's backing image (for tests); null when the
// window has none.
QImage GrabClientImage(HWND client);

// A backing image for a handle that has no window, as a client window's at
// the device-pixel ratio: presentation spaces of the handle draw into it
// (user-interface thread). DropClientImage makes it unreachable again.
void CreateClientImage(HWND hwnd, int width, int height, qreal ratio);
void DropClientImage(HWND hwnd);

// The Qt widget that shows the window; null for an unknown handle and for a
// window without one.
QWidget* WidgetOf(HWND hwnd);

// The top-level windows (frames, dialogs, message boxes), in the order they
// were created, and the id a window was created with (0 for an unknown
// handle).
std::vector<HWND> TopLevelWindows();
ULONG IdOf(HWND hwnd);

// Runs fn on the user-interface thread, later, from any thread. Dropped when
// the window system has ended.
void RunOnUiThread(std::function<void()> fn);

}  // namespace plat
