#include "shell/waterfall_window.h"

#include <string>
#include <vector>

#include "core/settings.h"
#include "core/texts.h"
#include "display/paint.h"
#include "display/spectrogram_axes.h"
#include "platform/win.h"
#include "platform/resource.h"
#include "platform/winuser.h"
#include "resources/ids.h"
#include "shell/plot_tools.h"
#include "shell/program.h"

namespace {

constexpr const char* kClass = "Spektrogramm";
constexpr ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                              FCF_SHELLPOSITION | FCF_TASKLIST | FCF_ICON;
constexpr LONG kMinRestoredHeight = 65;
constexpr ULONG kTipTimer = 0x7002;
constexpr ULONG kTipRefreshMs = 250;
constexpr int32_t kRangeStep = 10;  // dB per key

// The open window (user-interface thread only): its frame, the main client
// that owns it, the view it shows, and the pointer's last place.
HWND g_frame = NULLHANDLE;
HWND g_owner = NULLHANDLE;
SpectrogramView* g_view = nullptr;
POINTL g_pointer{0, 0};
bool g_tipTimer = false;

// Commands of the window's own (its scale, saving its picture); the others
// are the main window's.
constexpr USHORT kTopUp = 1, kTopDown = 2, kFloorUp = 3, kFloorDown = 4, kRangeReset = 5, kSavePicture = 6;

void Redraw(HWND hwnd) { WinInvalidateRect(hwnd, nullptr, FALSE); }

// Moves the scale's top or floor by `by` dB, within what a range may be.
void MoveRange(HWND hwnd, int32_t topBy, int32_t floorBy) {
  const DbRange r = SpectrogramRangeNow();
  const int32_t top = r.top + topBy, floor = r.floor + floorBy;
  if (!IsDbRange(top, floor)) return;
  Settings.SpectrogramTop = static_cast<uint32_t>(top);
  Settings.SpectrogramFloor = static_cast<uint32_t>(floor);
  Redraw(hwnd);
}

// The picture as the window shows it, drawn anew into a memory window of its
// size, then saved where the user says.
void SavePicture(HWND hwnd) {
  RECTL rect{0, 0, 0, 0};
  WinQueryWindowRect(hwnd, &rect);
  const HWND picture = WinCreateMemoryWindow(rect.xRight - rect.xLeft, rect.yTop - rect.yBottom);
  if (picture == NULLHANDLE || g_view == nullptr) return;
  if (const HPS hps = WinGetPS(picture); hps != NULLHANDLE) {
    g_view->Draw(hps, rect.xRight - rect.xLeft, rect.yTop - rect.yBottom, FrequencyViewNow(), SpectrogramRangeNow());
    WinReleasePS(hps);
  }
  std::string path;
  if (AskTarget(hwnd, TextRow::SaveSpectrogramTitle, TextRow::PngFilter, "speko-spectrogram.png", ".png", &path)) {
    std::string reason;
    if (!WinSaveWindowImage(picture, path.c_str(), &reason)) ShowSaveError(hwnd, path, reason);
  }
  WinDestroyMemoryWindow(picture);
  Redraw(hwnd);
}

// A command of the main window, as its menu sends it.
void ToMain(USHORT id) {
  if (g_owner != NULLHANDLE) WinPostMsg(g_owner, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, 0));
}

bool Command(HWND hwnd, USHORT id) {
  switch (id) {
    case kTopUp: MoveRange(hwnd, kRangeStep, 0); return true;
    case kTopDown: MoveRange(hwnd, -kRangeStep, 0); return true;
    case kFloorUp: MoveRange(hwnd, 0, kRangeStep); return true;
    case kFloorDown: MoveRange(hwnd, 0, -kRangeStep); return true;
    case kRangeReset:
      Settings.SpectrogramTop = 0;
      Settings.SpectrogramFloor = static_cast<uint32_t>(-120);
      Redraw(hwnd);
      return true;
    case kSavePicture: SavePicture(hwnd); return true;
    default: ToMain(id); return true;
  }
}

// The keys: the scale's own (arrows up and down move the top, page up and
// down the floor, Home resets both), Ctrl+S saves the picture; Space, P, R,
// A, G, M, L and Z mean what they mean in the main window, which takes them
// (the window's rows follow the main window's frequency axis).
bool Key(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  const USHORT flags = SHORT1FROMMP(mp1);
  const USHORT ch = SHORT1FROMMP(mp2), vk = SHORT2FROMMP(mp2);
  if (flags & KC_ALT) return false;
  const bool ctrl = (flags & KC_CTRL) != 0;
  if ((flags & KC_VIRTUALKEY) && !(flags & KC_CHAR)) {
    switch (vk) {
      case VK_UP: return Command(hwnd, kTopUp);
      case VK_DOWN: return Command(hwnd, kTopDown);
      case VK_PAGEUP: return Command(hwnd, kFloorUp);
      case VK_PAGEDOWN: return Command(hwnd, kFloorDown);
      case VK_HOME: return Command(hwnd, kRangeReset);
      default: return false;
    }
  }
  if (!(flags & KC_CHAR)) return false;
  if (ctrl && (ch | 0x20) == 's' && !(flags & KC_SHIFT)) {
    if (!(flags & KC_PREVDOWN)) Command(hwnd, kSavePicture);
    return true;
  }
  const USHORT lower = ch | 0x20;
  if (!ctrl && (ch == ' ' || lower == 'p' || lower == 'r' || lower == 'a' || lower == 'g' || lower == 'm' ||
                lower == 'l' || lower == 'z'))
    return g_owner != NULLHANDLE && WinSendMsg(g_owner, WM_CHAR, mp1, mp2) != 0;
  return false;
}

void ContextMenu(HWND hwnd, MPARAM mp1) {
  const POINTL at{static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))};
  const bool peak = Settings.PeakHold == 1;
  const std::vector<POPUPITEM> items = {
      {kTopUp, 0, Text(TextRow::MenuRangeTopUp)},
      {kTopDown, 0, Text(TextRow::MenuRangeTopDown)},
      {kFloorUp, 0, Text(TextRow::MenuRangeFloorUp)},
      {kFloorDown, 0, Text(TextRow::MenuRangeFloorDown)},
      {kRangeReset, 0, Text(TextRow::MenuRangeReset)},
      {0, 0, nullptr},
      {IDM_HOLD, MainView().Held() ? MIA_CHECKED : 0u, Text(TextRow::MenuHold)},
      {kSavePicture, 0, Text(TextRow::MenuSaveImage)},
      {0, 0, nullptr},
      {IDM_PEAK_HOLD, peak ? MIA_CHECKED : 0u, Text(TextRow::MenuPeakHold)},
      {IDM_PEAK_RESET, peak ? 0u : MIA_DISABLED, Text(TextRow::MenuPeakReset)},
      {IDM_PEAK_READOUT, Settings.PeakReadout == 1 ? MIA_CHECKED : 0u, Text(TextRow::MenuPeakReadout)},
      {IDM_SPECTROGRAM, MIA_CHECKED, Text(TextRow::MenuSpectrogram)},
      {0, 0, nullptr},
      {IDM_LOG_FREQUENCY, Settings.LogFrequency == 1 ? MIA_CHECKED : 0u, Text(TextRow::MenuLogFrequency)},
      {IDM_WHOLE_RANGE, 0, Text(TextRow::MenuWholeRange)},
  };
  WinShowTip(hwnd, nullptr, nullptr, nullptr);
  WinPopupItems(hwnd, &at, items.data(), static_cast<ULONG>(items.size()));
}

void StopTipTimer(HWND hwnd) {
  if (g_tipTimer) WinStopTimer(NULLHANDLE, hwnd, kTipTimer);
  g_tipTimer = false;
}

// The time, frequencies and level of the cell under the pointer.
void UpdateTip(HWND hwnd) {
  RECTL rect{0, 0, 0, 0};
  WinQueryWindowRect(hwnd, &rect);
  const int32_t w = rect.xRight - rect.xLeft, h = rect.yTop - rect.yBottom;
  SpectrogramCell cell;
  if (g_view == nullptr || !g_view->CellAt(g_pointer.x, g_pointer.y, w, h, &cell)) {
    WinShowTip(hwnd, nullptr, nullptr, nullptr);
    StopTipTimer(hwnd);
    return;
  }
  const SpectrogramLayout l = LayoutSpectrogram(w, h);
  const RECTL area{l.x, l.y, l.x + l.w - 1, l.y + l.h - 1};
  const std::string text = SpectrogramView::CellText(cell);
  WinShowTip(hwnd, &g_pointer, &area, text.c_str());
  // The picture moves on under a resting pointer: the tip follows it.
  if (!g_tipTimer) g_tipTimer = WinStartTimer(NULLHANDLE, hwnd, kTipTimer, kTipRefreshMs) != 0;
}

MRESULT SpectrogramProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_PAINT: return SpectrogramPaintHandler(hwnd);
    case WM_CHAR: return Key(hwnd, mp1, mp2) ? TRUE : FALSE;
    case WM_CONTEXTMENU: ContextMenu(hwnd, mp1); return 0;
    case WM_COMMAND:
      if (SHORT1FROMMP(mp2) == CMDSRC_MENU) Command(hwnd, SHORT1FROMMP(mp1));
      return 0;
    case WM_MOUSEMOVE:
      g_pointer = POINTL{static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1))};
      UpdateTip(hwnd);
      return 0;
    case WM_TIMER:
      if (SHORT1FROMMP(mp1) != kTipTimer) return WinDefWindowProc(hwnd, msg, mp1, mp2);
      if (WinQueryTip().empty()) {
        StopTipTimer(hwnd);
      } else {
        UpdateTip(hwnd);
      }
      return 0;
    case WM_DESTROY:
      StopTipTimer(hwnd);
      return 0;
    case WM_CLOSE:
      // Closed by the main window, which owns the view: never from inside
      // this procedure.
      ToMain(IDM_SPECTROGRAM);
      return 0;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

void RegisterSpectrogramClass(HAB hab) { WinRegisterClass(hab, kClass, SpectrogramProc, CS_SIZEREDRAW, 0); }

bool SpectrogramOpen() { return g_frame != NULLHANDLE; }

HWND SpectrogramFrame() { return g_frame; }

void OpenSpectrogram(HWND owner, SpectrogramView& view) {
  if (g_frame != NULLHANDLE) return;
  ULONG flags = kFrameFlags;
  HWND client = NULLHANDLE;
  g_owner = owner;
  g_view = &view;
  g_frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, kClass, "SPEKO", WS_VISIBLE, NULLHANDLE, ID_SPECTROGRAM,
                               &client);
  if (g_frame == NULLHANDLE) return;
  const SWP& swp = Settings.SpectrogramSWP;
  if (swp.cy >= kMinRestoredHeight) {
    // Shown and not minimised, whatever the record says, as the main window.
    WinSetWindowPos(g_frame, HWND_TOP, swp.x, swp.y, swp.cx, swp.cy,
                    (swp.fl & ~(SWP_HIDE | SWP_MINIMIZE)) | SWP_SHOW | SWP_MOVE | SWP_SIZE);
  } else {
    // Beside the main window, to its right, tops level; the placement keeps
    // it on the screen.
    SWP main{};
    WinQueryWindowPos(WinQueryWindow(owner, QW_PARENT), &main);
    WinSetWindowPos(g_frame, HWND_TOP, main.x + main.cx, main.y + main.cy - 400, 640, 400,
                    SWP_MOVE | SWP_SIZE | SWP_SHOW);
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
  g_view = nullptr;
}
