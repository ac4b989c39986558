#include "shell/waterfall_window.h"

#include "core/settings.h"
#include "display/paint.h"
#include "platform/win.h"
#include "resources/ids.h"

namespace {

constexpr const char* kClass = "Spektrogramm";
constexpr ULONG kFrameFlags =
    FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_SHELLPOSITION | FCF_TASKLIST;
constexpr LONG kMinRestoredHeight = 65;

// The open window (user-interface thread only): its frame and the main
// client that owns it.
HWND g_frame = NULLHANDLE;
HWND g_owner = NULLHANDLE;

MRESULT SpectrogramProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_PAINT: return SpectrogramPaintHandler(hwnd);
    case WM_CLOSE:
      // Closed by the main window, which owns the view: never from inside
      // this procedure.
      if (g_owner != NULLHANDLE) WinPostMsg(g_owner, WM_COMMAND, MPFROMSHORT(IDM_SPECTROGRAM), MPFROM2SHORT(CMDSRC_MENU, 0));
      return 0;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

void RegisterSpectrogramClass(HAB hab) { WinRegisterClass(hab, kClass, SpectrogramProc, CS_SIZEREDRAW, 0); }

bool SpectrogramOpen() { return g_frame != NULLHANDLE; }

void OpenSpectrogram(HWND owner, SpectrogramView& view) {
  if (g_frame != NULLHANDLE) return;
  ULONG flags = kFrameFlags;
  HWND client = NULLHANDLE;
  g_owner = owner;
  g_frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, kClass, "SPEKO", WS_VISIBLE, NULLHANDLE, 0, &client);
  if (g_frame == NULLHANDLE) return;
  const SWP& swp = Settings.SpectrogramSWP;
  if (swp.cy >= kMinRestoredHeight) {
    // Shown and not minimised, whatever the record says, as the main window.
    WinSetWindowPos(g_frame, HWND_TOP, swp.x, swp.y, swp.cx, swp.cy,
                    (swp.fl & ~(SWP_HIDE | SWP_MINIMIZE)) | SWP_SHOW | SWP_MOVE | SWP_SIZE);
  } else {
    WinSetWindowPos(g_frame, HWND_TOP, 0, 0, 640, 400, SWP_SIZE | SWP_SHOW);
  }
  view.Attach(client);
  Settings.Spectrogram = 1;
  WinInvalidateRect(client, nullptr, FALSE);
}

void CloseSpectrogram(SpectrogramView& view) {
  if (g_frame == NULLHANDLE) return;
  SWP swp{};
  WinQueryWindowPos(g_frame, &swp);
  Settings.SpectrogramSWP = swp;
  // The paint thread stops drawing it before it goes.
  view.Attach(NULLHANDLE);
  WinDestroyWindow(g_frame);
  g_frame = NULLHANDLE;
  g_owner = NULLHANDLE;
}
