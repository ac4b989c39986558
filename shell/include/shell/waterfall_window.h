// The spectrogram window: a top-level window of its own beside the main
// window, opened and closed from the plot's context menu (G), its place and
// size kept in the profile like the main window's.
#pragma once
#include "display/waterfall_view.h"
#include "platform/types.h"

// Registers its window class (user-interface thread, once at start-up).
void RegisterSpectrogramClass(HAB hab);
// Opens the window for the view, at its stored place when there is one; the
// owner is the main client, to which its close is handed. Nothing if open.
void OpenSpectrogram(HWND owner, SpectrogramView& view);
// Stores its place in Settings.SpectrogramSWP and closes it; nothing if closed.
void CloseSpectrogram(SpectrogramView& view);
bool SpectrogramOpen();
// Its frame, or 0 while it is closed.
HWND SpectrogramFrame();
