// The window-position record kept in the settings and in the profile: nine
// 32-bit words, 36 bytes, copied whole. Plain data shared with the platform
// layer, which fills and applies it.
#pragma once
#include <cstdint>

struct SWP {
  uint32_t fl;                // window-position flags
  int32_t cy;                 // height of the frame in pixels
  int32_t cx;                 // width in pixels
  int32_t y;                  // lower-left corner, screen origin at the lower left
  int32_t x;
  uint32_t hwndInsertBehind;  // stored, never used when restoring
  uint32_t hwnd;              // the frame's handle when saved, never used
  uint32_t ulReserved1;
  uint32_t ulReserved2;
};
static_assert(sizeof(SWP) == 36, "SWP is nine 32-bit words");
