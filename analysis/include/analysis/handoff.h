// The objects that couple the analysis thread, the paint thread and the main
// window's paint handler. Created once at start-up (before the window system
// is up) and closed at shutdown; the handles never change in between.
#pragma once
#include "platform/types.h"

// Names under which the three objects are claimed system-wide; holding them
// keeps a second copy of the program from starting.
inline constexpr const char kFftDataName[] = "\\SEM32\\MUTEX.FFTDATA";
inline constexpr const char kPaintStartedName[] = "\\SEM32\\EVENT.PAINTSTARTED";
inline constexpr const char kUpdateWinName[] = "\\SEM32\\EVENT.UPDATEWIN";

// FFTDATA: its holder alone may write or read SignalRe and SignalIm.
extern HMTX hmtxFftData;
// PAINTSTARTED: posted by the paint thread, while it holds FFTDATA, when it
// has begun to draw the lines of the frame in the buffers.
extern HEV hevPaintStarted;
// UPDATEWIN: posted by the paint handler; the client area needs a drawing.
extern HEV hevUpdateWin;

// Creates FFTDATA, then PAINTSTARTED, then UPDATEWIN under their system-wide
// names, stopping at the first failure, whose non-zero code is returned
// (ERROR_DUPLICATE_NAME when another copy of the program holds them).
APIRET CreateHandoffObjects();
// Closes FFTDATA, then PAINTSTARTED, then UPDATEWIN; results are ignored and
// each handle is 0 afterwards. The workers must have been stopped.
void CloseHandoffObjects();
