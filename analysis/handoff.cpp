#include "analysis/handoff.h"

HMTX hmtxFftData = NULLHANDLE;
HEV hevPaintStarted = NULLHANDLE;
HEV hevUpdateWin = NULLHANDLE;
HWND hwndClient = NULLHANDLE;
