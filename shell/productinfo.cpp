#include "shell/productinfo.h"

#include "core/texts.h"

MRESULT ProductInfoDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      WinSetWindowText(hwndDlg, Text(29));
      WinSetDlgItemText(hwndDlg, 102, Text(30));
      WinSetDlgItemText(hwndDlg, 104, Text(31));
      WinSetDlgItemText(hwndDlg, 106, Text(32));
      WinSetDlgItemText(hwndDlg, 2, Text(16));
      return 0;

    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == 1) WinDismissDlg(hwndDlg, 1);
      return 0;

    case WM_CLOSE:
      WinDismissDlg(hwndDlg, 1);
      return 0;

    default:
      return WinDefDlgProc(hwndDlg, msg, mp1, mp2);
  }
}
