// Working with the plot in the main window: the readout under the pointer,
// holding a frame, and copying and saving what the plot shows.
#pragma once
#include <string>

#include "core/texts.h"
#include "display/frame_view.h"
#include "platform/types.h"

// The main client's pointer, key, context-menu and tooltip-timer messages and
// the plot's commands (IDM_HOLD ... IDM_SAVE_SPECTRUM in resources/ids.h). True when the message was handled, with its
// result.
// `view` is the client's view: its frame shown, hold and pointer.
bool PlotToolsMessage(HWND hwnd, FrameView& view, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT* result);

// Saving a picture (the plot's, the spectrogram's): the path asked of the
// user with the file dialog, with `suffix` when the name has none, and, when
// that file exists, only once the user has agreed to replace it; false when
// the user cancels. A failed save is told in a message box naming the file
// and the reason.
bool AskTarget(HWND hwnd, TextRow title, TextRow filter, const char* suggestion, const char* suffix,
               std::string* path);
void ShowSaveError(HWND hwnd, const std::string& path, const std::string& reason);
