// Internal to the window system: the pointer and keys of a client widget
// become WM_MOUSEMOVE, WM_CONTEXTMENU and WM_CHAR for its procedure.
#pragma once

class QWidget;

namespace plat {

// Called once for every client widget when it is made.
void AttachPointerInput(QWidget* client);

}  // namespace plat
