#include "shell/dialogs.h"

#include <cstdio>

#include "core/cycle/handoff.h"
#include "core/settings.h"
#include "core/texts.h"

HAB DialogAnchorBlock = NULLHANDLE;

namespace {

constexpr USHORT kLevelTimer = 2;

constexpr MPARAM kArmPosition = MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE);

// Presets a radio button with a click that comes back as its own click
// notification, so that opening a dialog runs the same handling as a user.
void PostClick(HWND hwndDlg, ULONG id) {
  WinPostMsg(WinWindowFromID(hwndDlg, id), BM_CLICK, MPFROMSHORT(1), MPVOID);
}

void PostCheck(HWND hwndDlg, ULONG id) {
  WinPostMsg(WinWindowFromID(hwndDlg, id), BM_SETCHECK, MPFROMSHORT(1), MPVOID);
}

bool IsChecked(HWND hwndDlg, ULONG id) { return WinSendDlgItemMsg(hwndDlg, id, BM_QUERYCHECK, MPVOID, MPVOID) != 0; }

void SetTickSize(HWND hwndDlg, ULONG slider, USHORT tick, USHORT length) {
  WinSendDlgItemMsg(hwndDlg, slider, SLM_SETTICKSIZE, MPFROM2SHORT(tick, length), MPVOID);
}

void SetScaleText(HWND hwndDlg, ULONG slider, USHORT tick, unsigned value) {
  char text[12];
  std::snprintf(text, sizeof text, "%u", value);
  WinSendDlgItemMsg(hwndDlg, slider, SLM_SETSCALETEXT, MPFROMSHORT(tick), MPFROMP(text));
}

void SetArm(HWND hwndDlg, ULONG slider, uint32_t increment) {
  WinSendDlgItemMsg(hwndDlg, slider, SLM_SETSLIDERINFO, kArmPosition, MPFROMLONG(increment));
}

uint32_t QueryArm(HWND hwndDlg, ULONG slider) {
  return SHORT1FROMMR(WinSendDlgItemMsg(hwndDlg, slider, SLM_QUERYSLIDERINFO, kArmPosition, MPVOID));
}

// The Input Level dialog's three arms: the measured level, Volume and Gain.
void ShowLevels(HWND hwndDlg) {
  SetArm(hwndDlg, 50001, static_cast<uint16_t>(Settings.InputLevel));
  SetArm(hwndDlg, 50002, Settings.Volume);
  SetArm(hwndDlg, 50003, Settings.Gain / 30);
}

bool IsLengthButton(ULONG id) {
  switch (id) {
    case 10064: case 10128: case 10256: case 10512:
    case 11024: case 12048: case 14096: case 18192:
      return true;
    default:
      return false;
  }
}

bool IsTransformLength(uint32_t n) { return n >= 64 && n <= 8192 && (n & (n - 1)) == 0; }

// OK (command 1) and the frame's close end a dialog with 1; other commands
// are ignored.
void DismissOnOk(HWND hwndDlg, MPARAM mp1) {
  if (SHORT1FROMMP(mp1) == 1) WinDismissDlg(hwndDlg, 1);
}

}  // namespace

MRESULT FftDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: {
      WinSetDlgItemText(hwndDlg, 60001, Text(13));
      WinSetDlgItemText(hwndDlg, 60002, Text(14));
      WinSetDlgItemText(hwndDlg, 10001, Text(15));
      WinSetDlgItemText(hwndDlg, 2, Text(16));
      const uint32_t n = Settings.N;
      if (IsTransformLength(n)) PostClick(hwndDlg, 10000 + n);
      const uint32_t window = Settings.Fenster_Funktion;
      if (window <= 3) PostClick(hwndDlg, 10001 + window);
      return 0;
    }

    case WM_CONTROL: {
      const USHORT id = SHORT1FROMMP(mp1);
      if (SHORT2FROMMP(mp1) != BN_CLICKED) return 0;
      if (IsLengthButton(id)) {
        Settings.N = id - 10000u;
      } else if (id >= 10001 && id <= 10004) {
        Settings.Fenster_Funktion = id - 10001u;
      }
      Settings.SettingsChanged = 1;
      return 0;
    }

    case WM_COMMAND:
      DismissOnOk(hwndDlg, mp1);
      return 0;

    case WM_CLOSE:
      WinDismissDlg(hwndDlg, 1);
      return 0;

    default:
      return WinDefDlgProc(hwndDlg, msg, mp1, mp2);
  }
}

MRESULT DisplayDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      WinSetWindowText(hwndDlg, Text(17));
      WinSetDlgItemText(hwndDlg, 60003, Text(18));
      WinSetDlgItemText(hwndDlg, 2, Text(16));
      SetTickSize(hwndDlg, 20001, SMA_SETALLTICKS, 5);
      for (USHORT tick = 0; tick <= 10; ++tick) SetScaleText(hwndDlg, 20001, tick, tick);
      SetArm(hwndDlg, 20001, Settings.DisplayDelay / 1000);
      if (Settings.Log == 1) PostCheck(hwndDlg, 20004);
      return 0;

    case WM_CONTROL: {
      const USHORT id = SHORT1FROMMP(mp1);
      if (id == 20001) {
        // Dragging is ignored: the hold-off follows the arm when it is released.
        if (SHORT2FROMMP(mp1) == SLN_CHANGE) Settings.DisplayDelay = 1000 * QueryArm(hwndDlg, 20001) + 100;
      } else if (id == 20004) {
        const uint32_t log = IsChecked(hwndDlg, 20004) ? 1 : 0;
        const bool changed = Settings.Log != log;
        Settings.Log = log;
        // Only the axis changed and the magnitudes in the buffers are still
        // valid: a paint request redraws the last frame with the new axis
        // now, instead of after the hold-off.
        if (changed) WinInvalidateRect(hwndClient, nullptr, TRUE);
      }
      return 0;
    }

    case WM_COMMAND:
      DismissOnOk(hwndDlg, mp1);
      return 0;

    case WM_CLOSE:
      WinDismissDlg(hwndDlg, 1);
      return 0;

    default:
      return WinDefDlgProc(hwndDlg, msg, mp1, mp2);
  }
}

MRESULT InputDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: {
      WinSetWindowText(hwndDlg, Text(20));
      WinSetDlgItemText(hwndDlg, 30006, Text(21));
      WinSetDlgItemText(hwndDlg, 30008, Text(22));
      WinSetDlgItemText(hwndDlg, 30009, Text(23));
      WinSetDlgItemText(hwndDlg, 30011, Text(24));
      WinSetDlgItemText(hwndDlg, 2, Text(16));
      if (Settings.Monitor == 1) PostCheck(hwndDlg, 30013);
      const uint32_t source = Settings.InputFn;
      if (source >= 1 && source <= 6) PostClick(hwndDlg, 30005 + source);
      return 0;
    }

    case WM_CONTROL: {
      const USHORT id = SHORT1FROMMP(mp1);
      if (SHORT2FROMMP(mp1) != BN_CLICKED) return 0;
      if (id >= 30006 && id <= 30011) {
        Settings.InputFn = id - 30005u;
      } else if (id == 30013) {
        Settings.Monitor = IsChecked(hwndDlg, 30013) ? 1 : 0;
      }
      // Monitor playback only makes sense for the sound adapter's sources; a
      // disabled box keeps its check and Monitor its value.
      const uint32_t source = Settings.InputFn;
      WinEnableWindow(WinWindowFromID(hwndDlg, 30013), (source == 5 || source == 6) ? TRUE : FALSE);
      Settings.SettingsChanged = 1;
      return 0;
    }

    case WM_COMMAND:
      DismissOnOk(hwndDlg, mp1);
      return 0;

    case WM_CLOSE:
      WinDismissDlg(hwndDlg, 1);
      return 0;

    default:
      return WinDefDlgProc(hwndDlg, msg, mp1, mp2);
  }
}

MRESULT SampleRateDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      WinSetWindowText(hwndDlg, Text(19));
      WinSetDlgItemText(hwndDlg, 2, Text(16));
      WinSendDlgItemMsg(hwndDlg, 40001, SPBM_SETLIMITS, MPFROMLONG(44100), MPFROMLONG(4000));
      WinSendDlgItemMsg(hwndDlg, 40001, SPBM_SETCURRENTVALUE, MPFROMLONG(Settings.Fa), MPVOID);
      for (USHORT tick = 0; tick <= 400; tick += 10) SetTickSize(hwndDlg, 40002, tick, 10);
      for (USHORT tick = 0; tick <= 400; tick += 40) {
        SetScaleText(hwndDlg, 40002, tick, tick / 10u + 4u);  // kHz
        SetTickSize(hwndDlg, 40002, tick, 15);
      }
      SetArm(hwndDlg, 40002, Settings.Fa / 100 - 40);
      return 0;

    case WM_CONTROL: {
      const USHORT code = SHORT2FROMMP(mp1);
      if (code != SLN_CHANGE && code != SLN_SLIDERTRACK) return 0;
      // The rate follows the arm while it is dragged.
      if (SHORT1FROMMP(mp1) == 40002) {
        Settings.Fa = 100 * QueryArm(hwndDlg, 40002) + 4000;
        WinSendDlgItemMsg(hwndDlg, 40001, SPBM_SETCURRENTVALUE, MPFROMLONG(Settings.Fa), MPVOID);
      }
      Settings.SettingsChanged = 1;
      return 0;
    }

    case WM_COMMAND:
      DismissOnOk(hwndDlg, mp1);
      return 0;

    case WM_CLOSE:
      WinDismissDlg(hwndDlg, 1);
      return 0;

    default:
      return WinDefDlgProc(hwndDlg, msg, mp1, mp2);
  }
}

MRESULT LevelDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      WinSetWindowText(hwndDlg, Text(25));
      WinSetDlgItemText(hwndDlg, 60006, Text(26));
      WinSetDlgItemText(hwndDlg, 60007, Text(27));
      WinSetDlgItemText(hwndDlg, 2, Text(16));
      for (ULONG slider : {50001u, 50002u}) {
        for (USHORT tick = 0; tick <= 100; tick += 10) SetTickSize(hwndDlg, slider, tick, 10);
        for (USHORT tick = 0; tick <= 100; tick += 20) SetScaleText(hwndDlg, slider, tick, tick);
      }
      SetTickSize(hwndDlg, 50003, SMA_SETALLTICKS, 10);
      for (USHORT tick = 0; tick <= 3; ++tick) SetScaleText(hwndDlg, 50003, tick, 1u << tick);
      // The arms show the settings before any input can reach them; the timer
      // keeps them up to date. An arm the user holds stays where it is.
      ShowLevels(hwndDlg);
      WinStartTimer(DialogAnchorBlock, hwndDlg, kLevelTimer, 200);
      return 0;

    case WM_TIMER:
      ShowLevels(hwndDlg);
      return 0;

    case WM_CONTROL:
      if (SHORT2FROMMP(mp1) != SLN_CHANGE) return 0;
      switch (SHORT1FROMMP(mp1)) {
        case 50002:
          Settings.Volume = QueryArm(hwndDlg, 50002);
          Settings.SettingsChanged = 1;
          break;
        case 50003:
          Settings.Gain = 30 * QueryArm(hwndDlg, 50003);
          Settings.SettingsChanged = 1;
          break;
        default:
          break;
      }
      return 0;

    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == 1) {
        WinStopTimer(DialogAnchorBlock, hwndDlg, kLevelTimer);
        WinDismissDlg(hwndDlg, 1);
      }
      return 0;

    case WM_CLOSE:
      WinStopTimer(DialogAnchorBlock, hwndDlg, kLevelTimer);
      WinDismissDlg(hwndDlg, 1);
      return 0;

    default:
      return WinDefDlgProc(hwndDlg, msg, mp1, mp2);
  }
}
