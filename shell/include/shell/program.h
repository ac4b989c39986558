// The program: start-up, the message loop and shutdown of SPEKO, as a
// function so that tests can run the real program in their own process.
#pragma once
#include "display/frame_view.h"
#include "display/waterfall_view.h"
#include "platform/types.h"

// Runs SPEKO until its main window is closed; returns the exit status, 0.
int SpekoMain();

// The main window's client procedure.
MRESULT MainWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The main window's view (its client window, frame shown and hold), for the
// tests that watch the running program.
FrameView& MainView();
// The spectrogram window's view, attached to its client while it is open.
SpectrogramView& MainSpectrogram();
