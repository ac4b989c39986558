// Working with the plot in the main window: the readout under the pointer,
// holding a frame, and copying and saving what the plot shows.
#pragma once
#include "display/frame_view.h"
#include "platform/types.h"

// The main client's pointer, key, context-menu and tooltip-timer messages and
// the plot's commands (IDM_HOLD ... IDM_SAVE_SPECTRUM in resources/ids.h). True when the message was handled, with its
// result.
// `view` is the client's view: its frame shown, hold and pointer.
bool PlotToolsMessage(HWND hwnd, FrameView& view, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT* result);
