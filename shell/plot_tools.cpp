#include "shell/plot_tools.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "core/export.h"
#include "core/texts.h"
#include "display/frame_view.h"
#include "display/offscreen_plot.h"
#include "display/readout.h"
#include "platform/file.h"
#include "platform/resource.h"
#include "platform/win.h"
#include "platform/winuser.h"
#include "resources/ids.h"

namespace {

constexpr ULONG kTipTimer = 0x7001;
constexpr ULONG kTipRefreshMs = 250;
constexpr ULONG kErrorStyle = MB_ERROR | MB_OK | MB_MOVEABLE;

POINTL g_pointer{0, 0};  // where the pointer was last seen over the client
bool g_tipTimer = false;

POINTL PointFrom(MPARAM mp) {
  return POINTL{static_cast<SHORT>(SHORT1FROMMP(mp)), static_cast<SHORT>(SHORT2FROMMP(mp))};
}

void StopTipTimer(HWND hwnd) {
  if (g_tipTimer) WinStopTimer(NULLHANDLE, hwnd, kTipTimer);
  g_tipTimer = false;
}

// Shows the readout for the pointer's place in the frame shown, or hides it
// outside the plot frame.
void UpdateTip(HWND hwnd) {
  ShownFrame frame;
  Readout r;
  if (!QueryShownFrame(&frame) || !ReadoutAt(g_pointer.x, g_pointer.y, frame, &r)) {
    WinShowTip(hwnd, nullptr, nullptr, nullptr);
    StopTipTimer(hwnd);
    return;
  }
  const RECTL area{50, 50, frame.w - 11, frame.h - 11};
  const std::string text = ReadoutText(r, frame);
  WinShowTip(hwnd, &g_pointer, &area, text.c_str());
  // The frames go on under a resting pointer: the tip follows them.
  if (!g_tipTimer) g_tipTimer = WinStartTimer(NULLHANDLE, hwnd, kTipTimer, kTipRefreshMs) != 0;
}

void ToggleHold(HWND hwnd) {
  HoldFrame(!FrameHeld());
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

void ShowSaveError(HWND hwnd, const std::string& path, const std::string& reason) {
  char text[2048];
  std::snprintf(text, sizeof text, Text(TextRow::SaveFailed), path.c_str(), reason.c_str());
  WinMessageBox(HWND_DESKTOP, hwnd, text, "", IDMB_SAVE_ERROR, kErrorStyle);
}

// The name the user chose, with the suffix when it has none.
std::string WithSuffix(std::string path, const char* suffix) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) path += suffix;
  return path;
}

// The path to save to, asked of the user with the file dialog: with the
// suffix when the name has none, and, when that file exists, only once the
// user has agreed to replace it (No goes back to the dialog). False when the
// user cancels.
bool AskTarget(HWND hwnd, TextRow title, TextRow filter, const char* suggestion, const char* suffix,
               std::string* path) {
  std::string offered = suggestion;
  for (;;) {
    if (!WinSaveFileDlg(hwnd, Text(title), Text(filter), offered.c_str(), path)) return false;
    *path = WithSuffix(*path, suffix);
    std::error_code ec;
    if (std::filesystem::symlink_status(*path, ec).type() == std::filesystem::file_type::not_found) return true;
    char text[2048];
    std::snprintf(text, sizeof text, Text(TextRow::ReplaceQuestion), path->c_str());
    switch (WinMessageBox(HWND_DESKTOP, hwnd, text, "", IDMB_REPLACE, MB_ICONQUESTION | MB_YESNO | MB_MOVEABLE)) {
      case MBID_YES: return true;
      case MBID_NO: offered = *path; break;
      default: return false;
    }
  }
}

// The frame shown, drawn anew at the client's size as the paint thread drew
// it: a picture that is never caught half-drawn. 0 before the first drawing.
HWND PictureOfShownFrame() {
  ShownFrame frame;
  if (!QueryShownFrame(&frame)) return NULLHANDLE;
  return DrawPlotOffscreen(frame.w, frame.h, frame.magnitudes.data());
}

void CopyImage() {
  if (const HWND picture = PictureOfShownFrame()) {
    WinCopyWindowImage(picture);
    WinDestroyMemoryWindow(picture);
  }
}

void SaveImage(HWND hwnd) {
  // Taken when asked, whatever is drawn while the dialog is open.
  const HWND picture = PictureOfShownFrame();
  if (picture == NULLHANDLE) return;
  std::string path;
  if (AskTarget(hwnd, TextRow::SaveImageTitle, TextRow::PngFilter, "speko.png", ".png", &path)) {
    std::string reason;
    if (!WinSaveWindowImage(picture, path.c_str(), &reason)) ShowSaveError(hwnd, path, reason);
  }
  WinDestroyMemoryWindow(picture);
}

const char* SourceName(uint32_t inputFn) {
  switch (inputFn & 0xFFFFu) {
    case 1: return "square wave";
    case 2: return "pulse";
    case 3: return "triangle";
    case 4: return "sawtooth";
    case 5: return "line input";
    case 6: return "microphone";
    default: return "none";
  }
}

std::string TimeText(std::chrono::system_clock::time_point t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  char text[64] = "";
  if (const std::tm* tm = std::gmtime(&secs)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", tm);
  char out[80];
  std::snprintf(out, sizeof out, "%s.%03dZ", text, static_cast<int>(ms));
  return out;
}

void SaveSpectrum(HWND hwnd) {
  // The frame is taken when asked, so that the file holds what was on the
  // screen then, whatever is drawn while the dialog is open.
  ShownFrame frame;
  if (!QueryShownFrame(&frame)) return;
  // A frame without a line holds no spectrum worth a file (and one never
  // recorded is not even silence).
  if (const char* none = FrameWithoutLine(frame)) {
    char text[256];
    std::snprintf(text, sizeof text, Text(TextRow::NothingToSave), none);
    WinMessageBox(HWND_DESKTOP, hwnd, text, "", IDMB_NOTHING_TO_SAVE, MB_INFORMATION | MB_OK | MB_MOVEABLE);
    return;
  }
  std::string path;
  if (!AskTarget(hwnd, TextRow::SaveSpectrumTitle, TextRow::CsvFilter, "speko.csv", ".csv", &path)) return;
  std::string text = SpectrumHeader(frame.n, frame.fa, frame.window, SourceName(frame.source), TimeText(frame.drawn));
  AppendSpectrumRows(text, frame.magnitudes.data(), frame.n, frame.fa);
  std::string reason;
  if (!WriteFileAtomically(path, text.data(), text.size(), &reason)) ShowSaveError(hwnd, path, reason);
}

void ContextMenu(HWND hwnd, MPARAM mp1) {
  const POINTL at = PointFrom(mp1);
  const POPUPITEM items[] = {
      {IDM_HOLD, FrameHeld() ? MIA_CHECKED : 0u, Text(TextRow::MenuHold)},
      {0, 0, nullptr},
      {IDM_COPY_IMAGE, 0, Text(TextRow::MenuCopyImage)},
      {IDM_SAVE_IMAGE, 0, Text(TextRow::MenuSaveImage)},
      {IDM_SAVE_SPECTRUM, 0, Text(TextRow::MenuSaveSpectrum)},
  };
  WinShowTip(hwnd, nullptr, nullptr, nullptr);
  StopTipTimer(hwnd);
  WinPopupItems(hwnd, &at, items, sizeof items / sizeof items[0]);
}

bool Command(HWND hwnd, USHORT id) {
  switch (id) {
    case IDM_HOLD: ToggleHold(hwnd); return true;
    case IDM_COPY_IMAGE: CopyImage(); return true;
    case IDM_SAVE_IMAGE: SaveImage(hwnd); return true;
    case IDM_SAVE_SPECTRUM: SaveSpectrum(hwnd); return true;
    default: return false;
  }
}

bool Key(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  const USHORT flags = SHORT1FROMMP(mp1);
  const USHORT ch = SHORT1FROMMP(mp2);
  if (!(flags & KC_CHAR) || (flags & KC_ALT)) return false;
  // A key held down acts once.
  if (flags & KC_PREVDOWN) return ch == ' ' || ((flags & KC_CTRL) && (ch == 'c' || ch == 's'));
  const bool ctrl = (flags & KC_CTRL) != 0, shift = (flags & KC_SHIFT) != 0;
  if (ch == ' ' && !ctrl) return Command(hwnd, IDM_HOLD);
  if (ch == 'c' && ctrl && !shift) return Command(hwnd, IDM_COPY_IMAGE);
  if (ch == 's' && ctrl) return Command(hwnd, shift ? IDM_SAVE_SPECTRUM : IDM_SAVE_IMAGE);
  return false;
}

}  // namespace

bool PlotToolsMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT* result) {
  *result = 0;
  switch (msg) {
    case WM_MOUSEMOVE:
      g_pointer = PointFrom(mp1);
      UpdateTip(hwnd);
      return true;
    case WM_TIMER:
      if (SHORT1FROMMP(mp1) != kTipTimer) return false;
      if (WinQueryTip().empty()) {
        StopTipTimer(hwnd);
      } else {
        UpdateTip(hwnd);
      }
      return true;
    case WM_CONTEXTMENU:
      ContextMenu(hwnd, mp1);
      return true;
    case WM_CHAR:
      *result = Key(hwnd, mp1, mp2) ? TRUE : FALSE;
      return true;
    case WM_COMMAND:
      return SHORT1FROMMP(mp2) == CMDSRC_MENU && Command(hwnd, SHORT1FROMMP(mp1));
    case WM_DESTROY:
      StopTipTimer(hwnd);
      return false;
    default:
      return false;
  }
}
