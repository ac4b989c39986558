/*
 * Defines the window, event and mutex handles, each NULLHANDLE at start.
 */
#include "core/cycle/handoff.h"

HMTX hmtxFftData = NULLHANDLE;
HEV hevPaintStarted = NULLHANDLE;
HEV hevUpdateWin = NULLHANDLE;
HWND hwndClient = NULLHANDLE;
