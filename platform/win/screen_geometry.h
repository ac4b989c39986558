// Internal to the window system: screen coordinates and the rectangles
// that keep a top-level window on the screens.
#pragma once
#include <QRect>
#include <QSize>

#include <cstdint>

namespace plat {

// Screen coordinates of the platform: origin at the lower left of the whole
// desktop, y upwards. Qt's are from the top left, y downwards. The bottom of
// the whole desktop in Qt's.
int DesktopBottom();

// The least outer size of a frame.
inline constexpr QSize kMinimumFrame(120, 65);

// A rectangle in 64-bit arithmetic: a stored record may hold any 32-bit
// values, and sums of two of them must not overflow.
struct Span {
  int64_t left, top, width, height;
};

// The nominal height of a title bar that the window manager has not drawn
// yet.
inline constexpr int kNominalTitle = 24;

// Makes an outer rectangle safe for a top-level window: its size between
// `minimum` and the available area (the screen less its panels) of the
// largest screen, and its title bar, the top `title` pixels, on the screens'
// available areas. A title bar that is not moves the shortest way onto the
// screen that holds most of the window (the primary screen when none does).
QRect SafeOuter(Span r, QSize minimum, int title);

// v within half the range of int, so that sums of two stay in range.
int ClampToInt(int64_t v);

}  // namespace plat
