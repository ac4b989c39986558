// The product-information dialog (IDD_PRODUCTINFO), opened from the help menu.
#pragma once
#include "platform/win.h"

// Puts the texts of the build's language in place; OK and the frame's close
// end the dialog with 1. The Help button asks the help manager and never
// ends it.
MRESULT ProductInfoDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
