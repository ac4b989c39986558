// Basic types of the platform layer: integer words, handles and message
// parameters as the rest of the program uses them.
#pragma once
#include <cstddef>
#include <cstdint>

using ULONG = uint32_t;
using LONG = int32_t;
using USHORT = uint16_t;
using SHORT = int16_t;
using UCHAR = uint8_t;
using BOOL = uint32_t;  // 0 false, non-zero true
using APIRET = uint32_t;
using PVOID = void*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

// Handles are 32-bit numbers, so that the window-position record can store
// them in its words. 0 is never a valid handle.
using LHANDLE = uint32_t;
using HWND = LHANDLE;
using HAB = LHANDLE;
using HMQ = LHANDLE;
using HPS = LHANDLE;
using HMODULE = LHANDLE;
using HMTX = LHANDLE;
using HEV = LHANDLE;
using HINI = LHANDLE;
constexpr LHANDLE NULLHANDLE = 0;

// Message parameters and results are pointer-sized: some messages carry the
// address of a text.
using MPARAM = uintptr_t;
using MRESULT = uintptr_t;
constexpr MPARAM MPVOID = 0;

constexpr MPARAM MPFROMLONG(uint32_t l) { return static_cast<MPARAM>(l); }
constexpr MPARAM MPFROMSHORT(uint16_t s) { return static_cast<MPARAM>(s); }
constexpr MPARAM MPFROM2SHORT(uint16_t s1, uint16_t s2) {
  return static_cast<MPARAM>(static_cast<uint32_t>(s1) | (static_cast<uint32_t>(s2) << 16));
}
inline MPARAM MPFROMP(const void* p) { return reinterpret_cast<MPARAM>(p); }
constexpr uint16_t SHORT1FROMMP(MPARAM mp) { return static_cast<uint16_t>(mp & 0xFFFFu); }
constexpr uint16_t SHORT2FROMMP(MPARAM mp) { return static_cast<uint16_t>((mp >> 16) & 0xFFFFu); }
constexpr uint32_t LONGFROMMP(MPARAM mp) { return static_cast<uint32_t>(mp); }
inline void* PVOIDFROMMP(MPARAM mp) { return reinterpret_cast<void*>(mp); }
constexpr MRESULT MRFROMLONG(uint32_t l) { return static_cast<MRESULT>(l); }
constexpr uint32_t LONGFROMMR(MRESULT mr) { return static_cast<uint32_t>(mr); }
constexpr uint16_t SHORT1FROMMR(MRESULT mr) { return static_cast<uint16_t>(mr & 0xFFFFu); }

struct POINTL {
  LONG x;
  LONG y;
};

struct RECTL {
  LONG xLeft;
  LONG yBottom;
  LONG xRight;
  LONG yTop;
};
