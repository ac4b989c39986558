// Test seams of the window system: what a test reads or runs on the
// user-interface thread. Needs Qt's Gui headers.
#pragma once
#include <QImage>

#include <functional>

#include "platform/types.h"

namespace plat {

// A copy of a client window's backing image (for tests); null when the
// window has none.
QImage GrabClientImage(HWND client);

// Runs fn on the user-interface thread, later, from any thread. Dropped when
// the window system has ended.
void RunOnUiThread(std::function<void()> fn);

}  // namespace plat
