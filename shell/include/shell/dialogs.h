// The five settings dialogs, opened modally from the main window's menu.
// Every change is written to Settings the moment its control reports it;
// OK and the frame's close only end a dialog (result 1), nothing is undone.
#pragma once
#include "platform/win.h"

// The anchor block on which the Input Level dialog starts its timer. It
// stays 0, which the window system accepts as the user-interface thread's
// own.
extern HAB DialogAnchorBlock;

// The end of every dialog procedure of the program: OK (command IDC_OK) and
// the frame's close end the dialog with 1, other commands are ignored, and
// every other message goes to the window system's default procedure.
MRESULT DialogDefaultProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// Dialog IDD_FFT: transform length N (buttons IDB_LENGTH_BASE + N) and window
// function (buttons IDB_WINDOW_BASE + Fenster_Funktion).
MRESULT FftDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// Dialog IDD_DISPLAY: hold-off DisplayDelay (slider IDC_HOLDOFF) and
// logarithmic axis Log (check box IDC_LOG).
MRESULT DisplayDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// Dialog IDD_INPUT: source InputFn (buttons IDB_SOURCE_BASE + InputFn) and
// Monitor (check box IDC_MONITOR).
MRESULT InputDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// Dialog IDD_SAMPLERATE: sample rate Fa, 4000 to 44100 Hz from slider
// IDC_RATE (radio button IDC_RATE_SLIDER) or one of kHighRates (buttons
// IDB_HIGH_RATE_BASE + index), shown in spin button IDC_RATE_SPIN.
MRESULT SampleRateDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// Dialog IDD_LEVEL: Volume (slider IDC_VOLUME), Gain (slider IDC_GAIN) and the
// InputLevel meter (IDC_LEVEL_METER), refreshed by timer 2 every 200 ms.
MRESULT LevelDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
