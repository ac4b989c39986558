#include "shell/plot_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "core/export.h"
#include "core/settings.h"
#include "core/views.h"
#include "core/texts.h"
#include "display/frame_view.h"
#include "display/offscreen_plot.h"
#include "display/plot_geometry.h"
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

POINTL PointFrom(MPARAM mp) {
  return POINTL{static_cast<SHORT>(SHORT1FROMMP(mp)), static_cast<SHORT>(SHORT2FROMMP(mp))};
}

void StopTipTimer(HWND hwnd, FrameView& view) {
  if (view.tipTimer) WinStopTimer(NULLHANDLE, hwnd, kTipTimer);
  view.tipTimer = false;
}

// Shows the readout for the pointer's place in the frame shown, or hides it
// outside the plot frame.
void UpdateTip(HWND hwnd, FrameView& view) {
  ShownFrame frame;
  Readout r;
  if (!view.QueryShown(&frame) || !ReadoutAt(view.pointer.x, view.pointer.y, frame, &r)) {
    WinShowTip(hwnd, nullptr, nullptr, nullptr);
    StopTipTimer(hwnd, view);
    return;
  }
  // Inside the frame's edges, where the readout answers.
  const RECTL area{kPlotOrigin, kPlotOrigin, FrameRight(frame.w) - 1, FrameTop(frame.h) - 1};
  const std::string text = ReadoutText(r, frame);
  WinShowTip(hwnd, &view.pointer, &area, text.c_str());
  // The frames go on under a resting pointer: the tip follows them.
  if (!view.tipTimer) view.tipTimer = WinStartTimer(NULLHANDLE, hwnd, kTipTimer, kTipRefreshMs) != 0;
}

// Switches peak hold on or off, or averaging to `depth` (0 off): the
// setting the profile keeps, shown from the next drawing on, at once.
void SetPeakHold(HWND hwnd, bool on) {
  Settings.PeakHold = on ? 1 : 0;
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

void SetAverage(HWND hwnd, uint32_t depth) {
  Settings.Average = PowerAverage::IsDepth(depth) ? depth : 0;
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

// A: off, 2, 4 .. 64, off.
uint32_t NextAverage(uint32_t depth) {
  if (!PowerAverage::IsDepth(depth)) return PowerAverage::kDepths[0];
  return depth >= PowerAverage::kMaxDepth ? 0 : depth * 2;
}

// The frequency axis: its scale, and its range (a view clamped to the rate
// in use; the whole range is 0 and 0), from the next drawing on, at once.
void SetLogFrequency(HWND hwnd, bool on) {
  Settings.LogFrequency = on ? 1 : 0;
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

void SetRange(HWND hwnd, uint32_t low, uint32_t high) {
  const FrequencyView v = ClampedView(FrequencyView{kScaleLinear, low, high}, Settings.Fa);
  Settings.FrequencyLow = v.low;
  Settings.FrequencyHigh = v.high;
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

bool WholeRange() { return Settings.FrequencyLow == 0 && Settings.FrequencyHigh == 0; }

// The least drag, in pixels, that chooses a range; a shorter one is a click.
constexpr int32_t kLeastDrag = 3;
// The least range a drag chooses, in bins.
constexpr double kLeastBins = 4.0;

// The frequencies between client columns x0 and x1 of the frame shown, on
// its axis: false before the first drawing.
bool DraggedRange(const FrameView& view, int32_t x0, int32_t x1, double* low, double* high) {
  ShownFrame frame;
  if (!view.QueryShown(&frame)) return false;
  const FrequencyAxis axis = PlotAxis(frame.freq, frame.w, frame.n, frame.fa);
  auto at = [&](int32_t x) {
    return axis.FrequencyAt(static_cast<double>(std::clamp(x - kPlotOrigin, 0, axis.Columns())));
  };
  *low = at(std::min(x0, x1));
  *high = at(std::max(x0, x1));
  return true;
}

// While dragging, the tip names the range the drag would choose.
void ShowDragTip(HWND hwnd, FrameView& view) {
  double low = 0.0, high = 0.0;
  if (!DraggedRange(view, view.dragFrom, view.pointer.x, &low, &high)) return;
  char text[128];
  std::snprintf(text, sizeof text, Text(TextRow::ZoomTip), FrequencyText(low).c_str(), FrequencyText(high).c_str());
  WinShowTip(hwnd, &view.pointer, nullptr, text);
}

void BeginDrag(FrameView& view, POINTL at) {
  ShownFrame frame;
  if (!view.QueryShown(&frame) || at.x <= kPlotFrame || at.x >= FrameRight(frame.w) || at.y <= kPlotFrame ||
      at.y >= FrameTop(frame.h))
    return;
  view.dragging = true;
  view.dragFrom = at.x;
}

void EndDrag(HWND hwnd, FrameView& view, POINTL at) {
  if (!view.dragging) return;
  view.dragging = false;
  WinShowTip(hwnd, nullptr, nullptr, nullptr);
  double low = 0.0, high = 0.0;
  if (std::abs(at.x - view.dragFrom) < kLeastDrag || !DraggedRange(view, view.dragFrom, at.x, &low, &high)) return;
  // A range narrower than a few bins would show no line between them: it
  // widens about its middle.
  const double least = kLeastBins * static_cast<double>(Settings.Fa) / static_cast<double>(Settings.N);
  if (high - low < least) {
    const double middle = (low + high) / 2.0;
    low = std::max(0.0, middle - least / 2.0);
    high = low + least;
  }
  SetRange(hwnd, static_cast<uint32_t>(std::floor(low)), static_cast<uint32_t>(std::ceil(high)));
}

void ToggleHold(HWND hwnd, FrameView& view) {
  view.Hold(!view.Held());
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

}  // namespace

void ShowSaveError(HWND hwnd, const std::string& path, const std::string& reason) {
  char text[2048];
  std::snprintf(text, sizeof text, Text(TextRow::SaveFailed), path.c_str(), reason.c_str());
  WinMessageBox(HWND_DESKTOP, hwnd, text, "", IDMB_SAVE_ERROR, kErrorStyle);
}

// The name the user chose, with the suffix when it has none.
static std::string WithSuffix(std::string path, const char* suffix) {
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
    // The profile and the help library are never written over, under any
    // of their names: the user chooses again.
    if (const std::string kept = KeptFile(*path); !kept.empty()) {
      char text[2048];
      std::snprintf(text, sizeof text, Text(TextRow::SaveOverKept), path->c_str(), kept.c_str());
      WinMessageBox(HWND_DESKTOP, hwnd, text, "", IDMB_SAVE_ERROR, kErrorStyle);
      offered = *path;
      continue;
    }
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

namespace {

// The frame shown, drawn anew at the client's size as the paint thread drew
// it: a picture that is never caught half-drawn. 0 before the first drawing.
HWND PictureOfShownFrame(const FrameView& view) {
  ShownFrame frame;
  if (!view.QueryShown(&frame)) return NULLHANDLE;
  PlotInput input =
      PlotInputFor(frame.w, frame.h, frame.n, frame.fa, static_cast<int32_t>(Settings.Log), frame.freq);
  input.magnitudes = frame.magnitudes.data();
  if (!frame.trace.empty()) input.trace = frame.trace.data();
  return DrawPlotOffscreen(input);
}

void CopyImage(const FrameView& view) {
  if (const HWND picture = PictureOfShownFrame(view)) {
    WinCopyWindowImage(picture);
    WinDestroyMemoryWindow(picture);
  }
}

void SaveImage(HWND hwnd, const FrameView& view) {
  // Taken when asked, whatever is drawn while the dialog is open.
  const HWND picture = PictureOfShownFrame(view);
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

void SaveSpectrum(HWND hwnd, const FrameView& view) {
  // The frame is taken when asked, so that the file holds what was on the
  // screen then, whatever is drawn while the dialog is open.
  ShownFrame frame;
  if (!view.QueryShown(&frame)) return;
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
  // With a view on the rows are what it shows, as speko-analyse writes
  // them: the peak-hold trace, else the average.
  const bool peak = !frame.trace.empty();
  std::string text = SpectrumHeader(frame.n, frame.fa, frame.window, SourceName(frame.source), TimeText(frame.drawn),
                                    frame.levelDbfs, ViewName(peak, frame.average), &frame.peakReading,
                                    frame.clipped);
  AppendSpectrumRows(text, peak ? frame.trace.data() : frame.magnitudes.data(), frame.n, frame.fa);
  std::string reason;
  if (!WriteFileAtomically(path, text.data(), text.size(), &reason)) ShowSaveError(hwnd, path, reason);
}

// The recording of the frame shown (or held) as a 16-bit mono WAV file at
// its sample rate: speko-analyse of that file with the same N and window
// gives the frame's spectrum again. A test signal has no recording.
void SaveRecording(HWND hwnd, const FrameView& view) {
  ShownFrame frame;
  if (!view.QueryShown(&frame) || frame.samples.empty()) return;
  std::string path;
  if (!AskTarget(hwnd, TextRow::SaveRecordingTitle, TextRow::WavFilter, "speko.wav", ".wav", &path)) return;
  const std::string bytes = WaveFileBytes(frame.samples.data(), frame.n, frame.fa);
  std::string reason;
  if (!WriteFileAtomically(path, bytes.data(), bytes.size(), &reason)) ShowSaveError(hwnd, path, reason);
}

void ContextMenu(HWND hwnd, FrameView& view, MPARAM mp1) {
  const POINTL at = PointFrom(mp1);
  const bool peak = Settings.PeakHold == 1;
  const uint32_t depth = Settings.Average;
  ShownFrame shown;
  const bool recorded = view.QueryShown(&shown) && !shown.samples.empty();
  char averageTexts[std::size(PowerAverage::kDepths)][64];
  std::vector<POPUPITEM> items = {
      {IDM_HOLD, view.Held() ? MIA_CHECKED : 0u, Text(TextRow::MenuHold)},
      {0, 0, nullptr},
      {IDM_COPY_IMAGE, 0, Text(TextRow::MenuCopyImage)},
      {IDM_SAVE_IMAGE, 0, Text(TextRow::MenuSaveImage)},
      {IDM_SAVE_SPECTRUM, 0, Text(TextRow::MenuSaveSpectrum)},
      // Only a frame recorded with its N and Fa has samples to save.
      {IDM_SAVE_RECORDING, recorded ? 0u : MIA_DISABLED, Text(TextRow::MenuSaveRecording)},
      {0, 0, nullptr},
      {IDM_PEAK_HOLD, peak ? MIA_CHECKED : 0u, Text(TextRow::MenuPeakHold)},
      {IDM_PEAK_RESET, peak ? 0u : MIA_DISABLED, Text(TextRow::MenuPeakReset)},
      {IDM_PEAK_READOUT, Settings.PeakReadout == 1 ? MIA_CHECKED : 0u, Text(TextRow::MenuPeakReadout)},
      {0, 0, nullptr},
      {IDM_SPECTROGRAM, Settings.Spectrogram == 1 ? MIA_CHECKED : 0u, Text(TextRow::MenuSpectrogram)},
      {0, 0, nullptr},
      {IDM_LOG_FREQUENCY, Settings.LogFrequency == 1 ? MIA_CHECKED : 0u, Text(TextRow::MenuLogFrequency)},
      {IDM_WHOLE_RANGE, WholeRange() ? MIA_DISABLED : 0u, Text(TextRow::MenuWholeRange)},
      {0, 0, nullptr},
      {IDM_AVERAGE_OFF, PowerAverage::IsDepth(depth) ? 0u : MIA_CHECKED, Text(TextRow::MenuAverageOff)},
  };
  for (size_t i = 0; i < std::size(PowerAverage::kDepths); ++i) {
    const uint32_t k = PowerAverage::kDepths[i];
    std::snprintf(averageTexts[i], sizeof averageTexts[i], Text(TextRow::MenuAverageOf), static_cast<unsigned>(k));
    items.push_back({static_cast<USHORT>(IDM_AVERAGE_OFF + 1 + i), depth == k ? MIA_CHECKED : 0u, averageTexts[i]});
  }
  WinShowTip(hwnd, nullptr, nullptr, nullptr);
  StopTipTimer(hwnd, view);
  WinPopupItems(hwnd, &at, items.data(), static_cast<ULONG>(items.size()));
}

bool Command(HWND hwnd, FrameView& view, USHORT id) {
  switch (id) {
    case IDM_HOLD: ToggleHold(hwnd, view); return true;
    case IDM_COPY_IMAGE: CopyImage(view); return true;
    case IDM_SAVE_IMAGE: SaveImage(hwnd, view); return true;
    case IDM_SAVE_SPECTRUM: SaveSpectrum(hwnd, view); return true;
    case IDM_SAVE_RECORDING: SaveRecording(hwnd, view); return true;
    case IDM_PEAK_HOLD: SetPeakHold(hwnd, Settings.PeakHold != 1); return true;
    case IDM_LOG_FREQUENCY: SetLogFrequency(hwnd, Settings.LogFrequency != 1); return true;
    case IDM_WHOLE_RANGE: SetRange(hwnd, 0, 0); return true;
    case IDM_PEAK_READOUT:
      Settings.PeakReadout = Settings.PeakReadout == 1 ? 0 : 1;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return true;
    case IDM_PEAK_RESET:
      view.ResetPeakHold();
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return true;

    default:
      if (id >= IDM_AVERAGE_OFF && id <= IDM_AVERAGE_LAST) {
        SetAverage(hwnd, id == IDM_AVERAGE_OFF ? 0 : PowerAverage::kDepths[id - IDM_AVERAGE_OFF - 1]);
        return true;
      }
      return false;
  }
}

bool Key(HWND hwnd, FrameView& view, MPARAM mp1, MPARAM mp2) {
  const USHORT flags = SHORT1FROMMP(mp1);
  const USHORT ch = SHORT1FROMMP(mp2);
  if (!(flags & KC_CHAR) || (flags & KC_ALT)) return false;
  // A key held down acts once.
  const bool ctrl = (flags & KC_CTRL) != 0, shift = (flags & KC_SHIFT) != 0;
  const bool letter = !ctrl && (ch == 'p' || ch == 'r' || ch == 'a' || ch == 'g' || ch == 'l' || ch == 'z' ||
                                ch == 'm' || ch == 'P' || ch == 'R' || ch == 'A' || ch == 'G' || ch == 'L' ||
                                ch == 'Z' || ch == 'M');
  if (flags & KC_PREVDOWN) return ch == ' ' || letter || (ctrl && (ch == 'c' || ch == 's' || ch == 'r' || ch == 'R'));
  if (ch == ' ' && !ctrl) return Command(hwnd, view, IDM_HOLD);
  if (ch == 'c' && ctrl && !shift) return Command(hwnd, view, IDM_COPY_IMAGE);
  if (ch == 's' && ctrl) return Command(hwnd, view, shift ? IDM_SAVE_SPECTRUM : IDM_SAVE_IMAGE);
  if ((ch == 'r' || ch == 'R') && ctrl && shift) return Command(hwnd, view, IDM_SAVE_RECORDING);
  if (letter) {
    switch (ch | 0x20) {
      case 'p': return Command(hwnd, view, IDM_PEAK_HOLD);
      case 'r': return Command(hwnd, view, IDM_PEAK_RESET);
      case 'l': return Command(hwnd, view, IDM_LOG_FREQUENCY);
      case 'z': return Command(hwnd, view, IDM_WHOLE_RANGE);
      case 'm': return Command(hwnd, view, IDM_PEAK_READOUT);
      case 'g':
        // The main window opens and closes the spectrogram.
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_SPECTROGRAM), MPFROM2SHORT(CMDSRC_MENU, 0));
        return true;
      default: SetAverage(hwnd, NextAverage(Settings.Average)); return true;
    }
  }
  return false;
}

}  // namespace

bool PlotToolsMessage(HWND hwnd, FrameView& view, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT* result) {
  *result = 0;
  switch (msg) {
    case WM_MOUSEMOVE:
      view.pointer = PointFrom(mp1);
      if (view.dragging) {
        ShowDragTip(hwnd, view);
      } else {
        UpdateTip(hwnd, view);
      }
      return true;
    case WM_BUTTON1DOWN:
      BeginDrag(view, PointFrom(mp1));
      return true;
    case WM_BUTTON1UP:
      EndDrag(hwnd, view, PointFrom(mp1));
      return true;
    case WM_TIMER:
      if (SHORT1FROMMP(mp1) != kTipTimer) return false;
      if (WinQueryTip().empty()) {
        StopTipTimer(hwnd, view);
      } else if (!view.dragging) {
        UpdateTip(hwnd, view);
      }
      return true;
    case WM_CONTEXTMENU:
      ContextMenu(hwnd, view, mp1);
      return true;
    case WM_CHAR:
      *result = Key(hwnd, view, mp1, mp2) ? TRUE : FALSE;
      return true;
    case WM_COMMAND:
      return SHORT1FROMMP(mp2) == CMDSRC_MENU && Command(hwnd, view, SHORT1FROMMP(mp1));
    case WM_DESTROY:
      StopTipTimer(hwnd, view);
      return false;
    default:
      return false;
  }
}
