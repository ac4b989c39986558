// The profile "SPEKO.INI" in the current directory: ten settings, the main
// window's position among them, under the application "SPEKO". Read once at
// start-up, written once at shutdown.
#pragma once
#include "core/swp.h"
#include "platform/win.h"

// Reads the ten keys into Settings. Every key is queried even after one has
// failed. A key that is absent, whose stored length is not the field's size,
// or that holds an N (not a power of two from 64 to 8192) or Fa (outside 4000
// to 44100) the program cannot work with, counts as a failed read; the field
// then keeps its value (a rejected N or Fa its built-in default). Returns 0
// when every read and the close succeeded, 1 otherwise.
ULONG LoadProfile(HAB hab);

// Writes the ten keys from Settings. Failures are silent; returns 0.
ULONG SaveProfile(HAB hab);

// Whether start-up moves the frame to the stored position: only after a
// complete read and for a stored height of at least 65 pixels.
bool ShouldRestoreWindow(ULONG loadResult, const SWP& swp);

// Start-up's part: LoadProfile, then either the notice IDMB_PROFILE_NOTICE
// (result 1) or the restore of the frame's stored position, and finally
// SettingsChanged raised whatever the result, so that the device takes the
// values read.
void ApplyProfileAtStartup(HAB hab, HWND hwndFrame);

// Shutdown's part: the frame's position into Settings.SWP, then SaveProfile.
void SaveProfileAtShutdown(HAB hab, HWND hwndFrame);
