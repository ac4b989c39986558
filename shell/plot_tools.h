// Working with the plot in the main window: the readout under the pointer,
// holding a frame, and copying and saving what the plot shows.
#pragma once
#include "platform/types.h"

// Commands of the plot's context menu; Space, Ctrl+C, Ctrl+S and
// Ctrl+Shift+S give the same.
constexpr USHORT kCmdHold = 600;
constexpr USHORT kCmdCopyImage = 601;
constexpr USHORT kCmdSaveImage = 602;
constexpr USHORT kCmdSaveSpectrum = 603;

// Message box of a failed save.
constexpr ULONG kSaveErrorBoxId = 9903;

// The main client's pointer, key, context-menu and tooltip-timer messages and
// the commands above. True when the message was handled, with its result.
bool PlotToolsMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT* result);
