// The five settings dialogs, opened modally from the main window's menu.
// Every change is written to Settings the moment its control reports it;
// OK and the frame's close only end a dialog (result 1), nothing is undone.
#pragma once
#include "platform/win.h"

// Dialog resource ids; each procedure belongs to the template of its id.
constexpr ULONG IDD_FFT = 10000;
constexpr ULONG IDD_DISPLAY = 20000;
constexpr ULONG IDD_INPUT = 30000;
constexpr ULONG IDD_SAMPLERATE = 40000;
constexpr ULONG IDD_LEVEL = 50000;

// The anchor block on which the Input Level dialog starts its timer. The
// program sets it to the handle WinInitialize gave it; until then it is 0,
// which the window system accepts as the user-interface thread's own.
extern HAB DialogAnchorBlock;

// Transform length N (buttons 10064 ... 18192) and window function (10001 ... 10004).
MRESULT FftDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// Hold-off DisplayDelay (slider 20001) and logarithmic axis Log (check box 20004).
MRESULT DisplayDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// Source InputFn (buttons 30006 ... 30011) and Monitor (check box 30013).
MRESULT InputDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// Sample rate Fa (slider 40002, shown in spin button 40001).
MRESULT SampleRateDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// Volume (slider 50002), Gain (slider 50003) and the InputLevel meter (50001),
// refreshed by timer 2 every 200 ms.
MRESULT LevelDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
