/*
 * Fills the product dialog's title, labels and help button from the text table while it is being
 * created, and leaves every other message to DialogDefaultProc.
 */
#include "shell/productinfo.h"

#include "core/texts.h"
#include "resources/ids.h"
#include "shell/dialogs.h"

MRESULT ProductInfoDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      WinSetWindowText(hwndDlg, Text(TextRow::ProductInfoTitle));
      WinSetDlgItemText(hwndDlg, IDC_PRODUCT_NAME, Text(TextRow::ProductName));
      WinSetDlgItemText(hwndDlg, IDC_PRODUCT_MAKER, Text(TextRow::ProductMaker));
      WinSetDlgItemText(hwndDlg, IDC_PRODUCT_TERMS, Text(TextRow::ProductTerms));
      WinSetDlgItemText(hwndDlg, IDC_HELP, Text(TextRow::HelpButton));
      // Zero says the focus was not set here, so the dialog's default focus stands.
      return 0;

    default:
      return DialogDefaultProc(hwndDlg, msg, mp1, mp2);
  }
}
