// The profile "SPEKO.INI" in the current directory: ten settings, the main
// window's position among them, under the application "SPEKO". Read once at
// start-up, written once at shutdown.
#pragma once
#include "base/swp.h"
#include "platform/win.h"

// Reads the ten keys into Settings, then the views' keys, the channel and
// the input's name ("InputDevice": its UTF-8 bytes, empty or absent for the
// standard input; a profile without it is complete). Every key is queried even after one has
// failed. A key that is absent, or whose stored length is not the field's
// size, counts as a failed read and the field keeps its value. So does a
// value the program cannot produce itself, and the field then gets its
// built-in default: N not a power of two from 64 to 8192, Fa neither within
// 4000 to 44100 nor one of 48000, 88200 and 96000, DisplayDelay outside 100
// to 10100, Gain above 90, Volume above 100, Fenster_Funktion above 3,
// InputFn outside 1 to 6, Monitor or Log above 1, an input name that is
// not UTF-8, holds control characters or is longer than kInputNameMax.
// Returns 0 when every read and the close succeeded, 1 otherwise.
ULONG LoadProfile(HAB hab);

// Writes the ten keys from Settings; returns 0. A failure is told on
// standard error with the file and the reason; the old file stays intact.
ULONG SaveProfile(HAB hab);

// Whether start-up moves the frame to the stored position: only after a
// complete read and for a stored height of at least 65 pixels.
bool ShouldRestoreWindow(ULONG loadResult, const SWP& swp);

// Start-up's part: LoadProfile, then either the notice IDMB_PROFILE_NOTICE
// (result 1) or the restore of the frame's stored position, and finally
// SettingsChanged raised whatever the result, so that the device takes the
// values read.
void ApplyProfileAtStartup(HAB hab, HWND hwndFrame);

// After start-up's part: when a sound input is the source and the input
// chosen is not there, a box says so (the standard input records instead;
// Settings keep the choice, so the profile does too).
void ShowInputMissingAtStartup(HWND owner);

// Shutdown's part: the frame's position into Settings.SWP, then SaveProfile.
void SaveProfileAtShutdown(HAB hab, HWND hwndFrame);
