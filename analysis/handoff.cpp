/*
 * Creates and closes one mutex and two event semaphores through global handles, with NULLHANDLE
 * marking those not open.
 */
#include "analysis/handoff.h"

#include "platform/dos.h"

HMTX hmtxFftData = NULLHANDLE;
HEV hevPaintStarted = NULLHANDLE;
HEV hevUpdateWin = NULLHANDLE;

APIRET CreateHandoffObjects() {
  // FALSE leaves the mutex unowned; for the events below it means not yet posted, so a first wait
  // blocks.
  if (APIRET rc = DosCreateMutexSem(kFftDataName, &hmtxFftData, DC_SEM_SHARED, FALSE)) return rc;
  if (APIRET rc = DosCreateEventSem(kPaintStartedName, &hevPaintStarted, DC_SEM_SHARED, FALSE)) return rc;
  if (APIRET rc = DosCreateEventSem(kUpdateWinName, &hevUpdateWin, DC_SEM_SHARED, FALSE)) return rc;
  return NO_ERROR;
}

void CloseHandoffObjects() {
  // Testing and then clearing each handle makes a repeated call do nothing.
  if (hmtxFftData != NULLHANDLE) DosCloseMutexSem(hmtxFftData);
  hmtxFftData = NULLHANDLE;
  if (hevPaintStarted != NULLHANDLE) DosCloseEventSem(hevPaintStarted);
  hevPaintStarted = NULLHANDLE;
  if (hevUpdateWin != NULLHANDLE) DosCloseEventSem(hevUpdateWin);
  hevUpdateWin = NULLHANDLE;
}
