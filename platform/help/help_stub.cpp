// Placeholder until the help manager arrives: help requests show nothing.
#include "platform/win/window_object.h"

namespace plat {
void HelpRequested(HWND, ULONG, ULONG) {}
}  // namespace plat
