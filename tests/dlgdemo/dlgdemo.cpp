// Opens the dialog given by its resource id (default 10000) with a procedure
// that presets a few values the way the program does, so that the controls
// show something, and ends it on OK or close.
//   speko_dlgdemo [id] [seconds]   ends by itself after `seconds` (default 0: never)
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "platform/win.h"
#include "resources/module.h"

namespace {

// Selects the slider arm, measured in increments rather than pixels, so the values sent with it
// are tick numbers.
constexpr MPARAM kArm = MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE);

// Sets ticks 0, every, 2 * every and so on up to last; (10, 10, 100) sets eleven. The step must be
// positive or the loop does not end.
void Ticks(HWND d, ULONG id, int every, int length, int last) {
  for (int t = 0; t <= last; t += every) WinSendDlgItemMsg(d, id, SLM_SETTICKSIZE, MPFROM2SHORT(t, length), 0);
}

MRESULT DemoProc(HWND d, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: {
      // Each label gets its own buffer, because the messages carry only pointers. One
      // initialisation uses 11 + 11 + 6 + 6 = 34 of the 50, so none is overwritten within it.
      static char texts[50][8];
      auto label = [](int n) {
        static int next = 0;
        char* t = texts[next++ % 50];
        std::snprintf(t, sizeof texts[0], "%d", n);
        return t;
      };
      // Posted rather than sent, so the clicks are handled after WM_INITDLG has returned.
      WinPostMsg(WinWindowFromID(d, 11024), BM_CLICK, 1, 0);
      WinPostMsg(WinWindowFromID(d, 10002), BM_CLICK, 1, 0);
      WinPostMsg(WinWindowFromID(d, 30006), BM_CLICK, 1, 0);
      WinSendDlgItemMsg(d, 20001, SLM_SETTICKSIZE, MPFROM2SHORT(SMA_SETALLTICKS, 5), 0);
      for (int i = 0; i <= 10; ++i) WinSendDlgItemMsg(d, 20001, SLM_SETSCALETEXT, i, MPFROMP(label(i)));
      WinSendDlgItemMsg(d, 20001, SLM_SETSLIDERINFO, kArm, 1);
      // The upper limit comes first, then the lower.
      WinSendDlgItemMsg(d, 40001, SPBM_SETLIMITS, 44100, 4000);
      WinSendDlgItemMsg(d, 40001, SPBM_SETCURRENTVALUE, 11000, 0);
      Ticks(d, 40002, 10, 10, 400);
      for (int i = 0; i <= 400; i += 40) {
        // Increments 0 to 400 are labelled 4 to 44, so the arm position 70 set below stands at 11
        // on this scale.
        WinSendDlgItemMsg(d, 40002, SLM_SETSCALETEXT, i, MPFROMP(label(i / 10 + 4)));
        // Must follow Ticks, which would otherwise set the longer labelled ticks back to 10.
        WinSendDlgItemMsg(d, 40002, SLM_SETTICKSIZE, MPFROM2SHORT(i, 15), 0);
      }
      WinSendDlgItemMsg(d, 40002, SLM_SETSLIDERINFO, kArm, 70);
      for (ULONG id : {50001u, 50002u}) {
        Ticks(d, id, 10, 10, 100);
        for (int i = 0; i <= 100; i += 20) WinSendDlgItemMsg(d, id, SLM_SETSCALETEXT, i, MPFROMP(label(i)));
      }
      WinSendDlgItemMsg(d, 50003, SLM_SETTICKSIZE, MPFROM2SHORT(SMA_SETALLTICKS, 10), 0);
      const char* gains[] = {"1", "2", "4", "8"};
      for (int i = 0; i < 4; ++i) WinSendDlgItemMsg(d, 50003, SLM_SETSCALETEXT, i, MPFROMP(gains[i]));
      WinSendDlgItemMsg(d, 50001, SLM_SETSLIDERINFO, kArm, 63);
      WinSendDlgItemMsg(d, 50002, SLM_SETSLIDERINFO, kArm, 80);
      // Increment 1 is the second text, "2".
      WinSendDlgItemMsg(d, 50003, SLM_SETSLIDERINFO, kArm, 1);
      return 0;
    }
    case WM_COMMAND:
      // Other commands are swallowed here and do not reach the default procedure, so they leave
      // the dialog open.
      if (SHORT1FROMMP(mp1) == 1) WinDismissDlg(d, 1);
      return 0;
    case WM_CLOSE:
      WinDismissDlg(d, 1);
      return 0;
    default:
      return WinDefDlgProc(d, msg, mp1, mp2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // An argument that is not a number gives id 0, not the default.
  const ULONG id = argc > 1 ? static_cast<ULONG>(std::strtoul(argv[1], nullptr, 10)) : 10000;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 0;
  SpekoRegisterResources();
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  // Started before WinDlgBox, which does not return until the dialog ends; the timer fires from
  // the dialog's own message loop.
  if (seconds > 0) QTimer::singleShot(seconds * 1000, [] { WinPostMsg(0, WM_QUIT, 0, 0); });
  const ULONG result = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, DemoProc, 0, id, nullptr);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  // Both OK and close dismiss with 1, which becomes exit status 0; other results give 1.
  return result == 1 ? 0 : 1;
}
