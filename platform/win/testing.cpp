// The window system's test seams that reach into its registry and surfaces.
#include "platform/win_testing.h"

#include "win/win_internal.h"
#include "win/window_object.h"

namespace plat {

void CreateClientImage(HWND hwnd, int width, int height, qreal ratio) { CreateSurface(hwnd, width, height, ratio); }

void DropClientImage(HWND hwnd) { DropSurface(hwnd); }

QWidget* WidgetOf(HWND hwnd) {
  const WindowObject* w = FindWindow(hwnd);
  return w != nullptr ? w->Widget() : nullptr;
}

std::vector<HWND> TopLevelWindows() { return ChildrenOf(HWND_DESKTOP); }

ULONG IdOf(HWND hwnd) {
  const WindowObject* w = FindWindow(hwnd);
  return w != nullptr ? w->id : 0;
}

}  // namespace plat
