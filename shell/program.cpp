// Start-up, main window and shutdown.
#include "shell/program.h"

#include <cstdio>
#include <exception>
#include <iterator>
#include <new>

#include "analysis/analysis.h"
#include "analysis/handoff.h"
#include "audio/audio.h"
#include "core/buffers.h"
#include "core/settings.h"
#include "core/texts.h"
#include "core/views.h"
#include "display/frame_view.h"
#include "display/paint.h"
#include "platform/dos.h"
#include "platform/win.h"
#include "platform/winuser.h"
#include "resources/ids.h"
#include "resources/module.h"
#include "shell/dialogs.h"
#include "shell/plot_tools.h"
#include "shell/productinfo.h"
#include "shell/profile.h"
#include "shell/waterfall_window.h"
#include "shell/workers.h"

namespace {

// Handles of the running program.
HWND hwndHelpInstance = NULLHANDLE;
// The main window's view: its client, frame shown and hold; and the
// spectrogram window's, drawn while that window is open.
FrameView g_mainView;
SpectrogramView g_spectrogramView;
HAB habMain = NULLHANDLE;

constexpr const char* kClientClass = "Hauptfenster";
constexpr ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON |
                              FCF_MAXBUTTON | FCF_SHELLPOSITION | FCF_TASKLIST | FCF_ICON;
static_assert(kFrameFlags == 0x4C3F);

// The address space that start-up and a running program take beyond what
// the loaded libraries hold (about 15 MB when memory is tight), three times
// over: the window system's and the fonts' libraries do not survive running
// out of memory, so a start without this room ends before it uses them.
constexpr ULONG kRoomToRun = 48u << 20;

constexpr ULONG kExitBoxStyle = MB_ICONQUESTION | MB_YESNO | MB_HELP;  // 0x2014
constexpr ULONG kAllocErrorStyle = MB_ERROR | MB_ENTER;                // 0x47
static_assert(kExitBoxStyle == 0x2014 && kAllocErrorStyle == 0x47);

// Menu items that take their text from the text table, in the order they
// are set: item id and row.
constexpr struct {
  USHORT item;
  TextRow row;
} kMenuTexts[] = {
    {IDM_SAMPLERATE, TextRow::MenuSampleRate},
    {IDM_DISPLAY, TextRow::MenuDisplay},
    {IDM_INPUT, TextRow::MenuInput},
    {IDM_LEVEL, TextRow::MenuLevel},
    {IDM_EXIT, TextRow::MenuExit},
    {IDM_HELP, TextRow::MenuHelp},
    {IDM_HELP_INDEX, TextRow::MenuHelpIndex},
    {IDM_HELP_GENERAL, TextRow::MenuHelpGeneral},
    {IDM_HELP_USING, TextRow::MenuHelpUsing},
    {IDM_PRODUCTINFO, TextRow::MenuProductInfo},
    {IDM_VIEW, TextRow::MenuView},
    {IDM_HOLD, TextRow::MenuHold},
    {IDM_PEAK_HOLD, TextRow::MenuPeakHold},
    {IDM_PEAK_RESET, TextRow::MenuPeakReset},
    {IDM_PEAK_READOUT, TextRow::MenuPeakReadout},
    {IDM_SPECTROGRAM, TextRow::MenuSpectrogram},
    {IDM_LOG_FREQUENCY, TextRow::MenuLogFrequency},
    {IDM_WHOLE_RANGE, TextRow::MenuWholeRange},
    {IDM_AVERAGE_OFF, TextRow::MenuAverageOff},
    {IDM_COPY_IMAGE, TextRow::MenuCopyImage},
    {IDM_SAVE_IMAGE, TextRow::MenuSaveImage},
    {IDM_SAVE_SPECTRUM, TextRow::MenuSaveSpectrum},
    {IDM_SAVE_RECORDING, TextRow::MenuSaveRecording},
};

// The averaging items' texts ("Average of 8 spectra\tA"), made once.
char g_averageTexts[std::size(PowerAverage::kDepths)][64];

// "Save recording" is enabled only while the frame shown has samples to
// save, as in the context menu: greyed for a test signal. Set when it
// changes (`always`: whatever it was), so the drawings keep it true.
bool g_saveRecordingEnabled = true;  // as the menu's item was last set
void UpdateSaveRecordingItem(HWND menu, bool always) {
  const bool now = g_mainView.ShowsRecording();
  if (now == g_saveRecordingEnabled && !always) return;
  g_saveRecordingEnabled = now;
  WinSendMsg(menu, MM_SETITEMATTR, MPFROMSHORT(IDM_SAVE_RECORDING), MPFROM2SHORT(MIA_DISABLED, now ? 0 : MIA_DISABLED));
}

// The view menu's checks as the views are now.
void UpdateViewMenu(HWND client) {
  const HWND menu = WinWindowFromID(WinQueryWindow(client, QW_PARENT), FID_MENU);
  auto set = [&](USHORT id, bool checked) {
    WinSendMsg(menu, MM_SETITEMATTR, MPFROMSHORT(id), MPFROM2SHORT(MIA_CHECKED, checked ? MIA_CHECKED : 0));
  };
  set(IDM_HOLD, g_mainView.Held());
  set(IDM_PEAK_HOLD, Settings.PeakHold == 1);
  // Resetting is a command, not a switch: enabled while peak hold is on.
  WinSendMsg(menu, MM_SETITEMATTR, MPFROMSHORT(IDM_PEAK_RESET),
             MPFROM2SHORT(MIA_DISABLED, Settings.PeakHold == 1 ? 0 : MIA_DISABLED));
  set(IDM_PEAK_READOUT, Settings.PeakReadout == 1);
  set(IDM_SPECTROGRAM, Settings.Spectrogram == 1);
  set(IDM_LOG_FREQUENCY, Settings.LogFrequency == 1);
  // The whole range is a command too: enabled while a part is shown.
  WinSendMsg(menu, MM_SETITEMATTR, MPFROMSHORT(IDM_WHOLE_RANGE),
             MPFROM2SHORT(MIA_DISABLED, Settings.FrequencyLow == 0 && Settings.FrequencyHigh == 0 ? MIA_DISABLED : 0));
  const uint32_t depth = Settings.Average;
  set(IDM_AVERAGE_OFF, !PowerAverage::IsDepth(depth));
  for (size_t i = 0; i < std::size(PowerAverage::kDepths); ++i)
    set(static_cast<USHORT>(IDM_AVERAGE_OFF + 1 + i), depth == PowerAverage::kDepths[i]);
  UpdateSaveRecordingItem(menu, true);
}

MRESULT OnCreate(HWND hwnd) {
  if (AllocateBuffers() != NO_ERROR) {
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "SPEKO:\n\nERROR: Cannot allocate memory for arrays!", "", 0,
                  kAllocErrorStyle);
    DosExit(EXIT_PROCESS, 0);
  }
  DosSleep(200);

  // The workers and the device error box use the client's handle: it is
  // valid from the creation message on.
  g_mainView.Reset();
  g_mainView.Attach(hwnd);
  SetDeviceErrorOwner(hwnd);
  if (ULONG rc = OpenWaveDevice(); rc != 0) ShowDeviceError(rc);
  if (ULONG rc = ConfigureWaveDevice(); rc != 0) ShowDeviceError(rc);

  HWND menu = WinWindowFromID(WinQueryWindow(hwnd, QW_PARENT), FID_MENU);
  for (const auto& t : kMenuTexts) WinSendMsg(menu, MM_SETITEMTEXT, MPFROMSHORT(t.item), MPFROMP(Text(t.row)));
  for (size_t i = 0; i < std::size(PowerAverage::kDepths); ++i) {
    std::snprintf(g_averageTexts[i], sizeof g_averageTexts[i], "%s\tA", Text(TextRow::MenuAverageOf));
    char text[64];
    std::snprintf(text, sizeof text, g_averageTexts[i], static_cast<unsigned>(PowerAverage::kDepths[i]));
    std::snprintf(g_averageTexts[i], sizeof g_averageTexts[i], "%s", text);
    WinSendMsg(menu, MM_SETITEMTEXT, MPFROMSHORT(IDM_AVERAGE_OFF + 1 + i), MPFROMP(g_averageTexts[i]));
  }
  UpdateViewMenu(hwnd);

  if (!StartWorkers(g_mainView, &g_spectrogramView)) {
    std::fputs("SPEKO: cannot start: the analysis and paint threads cannot be started\n", stderr);
    DosExit(EXIT_PROCESS, 1);
  }
  return 0;
}

MRESULT OnDestroy() {
  // The workers are stopped and joined first: nothing uses the buffers or
  // the device once they are released.
  StopWorkers();
  FreeSignalBuffers();
  CloseWaveDevice();
  FreePcmBuffer();
  return 0;
}

void ConfirmExit(HWND hwnd) {
  if (WinMessageBox(HWND_DESKTOP, hwnd, Text(TextRow::ExitQuestion), "", IDMB_EXIT, kExitBoxStyle) == MBID_YES) {
    WinPostMsg(hwnd, WM_CLOSE, 0, 0);
  }
}

MRESULT OnCommand(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  if (SHORT1FROMMP(mp2) != CMDSRC_MENU) return 0;
  switch (SHORT1FROMMP(mp1)) {
    case IDM_FFT: WinDlgBox(HWND_DESKTOP, hwnd, FftDialogProc, NULLHANDLE, IDD_FFT, nullptr); break;
    case IDM_SAMPLERATE:
      WinDlgBox(HWND_DESKTOP, hwnd, SampleRateDialogProc, NULLHANDLE, IDD_SAMPLERATE, nullptr);
      break;
    case IDM_DISPLAY: WinDlgBox(HWND_DESKTOP, hwnd, DisplayDialogProc, NULLHANDLE, IDD_DISPLAY, nullptr); break;
    case IDM_INPUT: WinDlgBox(HWND_DESKTOP, hwnd, InputDialogProc, NULLHANDLE, IDD_INPUT, nullptr); break;
    case IDM_LEVEL: WinDlgBox(HWND_DESKTOP, hwnd, LevelDialogProc, NULLHANDLE, IDD_LEVEL, nullptr); break;
    case IDM_EXIT: ConfirmExit(hwnd); break;
    case IDM_SPECTROGRAM:
      if (SpectrogramOpen()) {
        CloseSpectrogram(g_spectrogramView);
        Settings.Spectrogram = 0;
      } else {
        OpenSpectrogram(hwnd, g_spectrogramView);
      }
      break;
    default: break;
  }
  return 0;
}

MRESULT OnHelp(HWND hwnd, MPARAM mp1) {
  switch (SHORT1FROMMP(mp1)) {
    case IDM_HELP_INDEX: WinSendMsg(hwndHelpInstance, HM_HELP_INDEX, 0, 0); break;
    case IDM_HELP_GENERAL: WinSendMsg(hwndHelpInstance, HM_EXT_HELP, 0, 0); break;
    case IDM_HELP_USING: WinSendMsg(hwndHelpInstance, HM_DISPLAY_HELP, 0, 0); break;
    case IDM_PRODUCTINFO:
      WinDlgBox(HWND_DESKTOP, hwnd, ProductInfoDialogProc, NULLHANDLE, IDD_PRODUCTINFO, nullptr);
      break;
    default: break;
  }
  return 0;
}

}  // namespace

FrameView& MainView() { return g_mainView; }
SpectrogramView& MainSpectrogram() { return g_spectrogramView; }

MRESULT MainWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // The readout, the hold and saving have their own messages and commands;
  // the view menu's checks follow each command and key.
  if (MRESULT result; PlotToolsMessage(hwnd, g_mainView, msg, mp1, mp2, &result)) {
    if (msg == WM_COMMAND || msg == WM_CHAR) UpdateViewMenu(hwnd);
    return result;
  }
  switch (msg) {
    case WM_CREATE: return OnCreate(hwnd);
    case WM_DESTROY: return OnDestroy();
    case WM_COMMAND: {
      const MRESULT r = OnCommand(hwnd, mp1, mp2);
      UpdateViewMenu(hwnd);
      return r;
    }
    case WM_HELP: return OnHelp(hwnd, mp1);
    case WM_PAINT: {
      const MRESULT r = PaintHandler(hwnd, g_mainView);
      UpdateSaveRecordingItem(WinWindowFromID(WinQueryWindow(hwnd, QW_PARENT), FID_MENU), false);
      return r;
    }
    case WM_CLOSE: WinPostMsg(hwnd, WM_QUIT, 0, 0); return 0;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

namespace {

int Run() {
  // The hand-off objects first: their names keep a second copy of the
  // user's SPEKO from starting, silently. Any other reason why they cannot
  // be had is told: a start that ends without a window must not look like
  // one that found its copy running.
  if (const APIRET rc = CreateHandoffObjects(); rc != NO_ERROR) {
    CloseHandoffObjects();
    if (rc == ERROR_DUPLICATE_NAME) {
      // The user's copy runs, perhaps minimised or behind other windows:
      // it is asked to show itself, and this start ends as silently.
      PlatformAskNameHolderToFront(kFftDataName);
      return 0;
    }
    std::fprintf(stderr, "SPEKO: cannot start: %s\n", PlatformNameFailure());
    return 1;
  }

  if (!PlatformHasRoom(kRoomToRun)) {
    CloseHandoffObjects();
    std::fputs("SPEKO: cannot start: not enough memory\n", stderr);
    return 1;
  }

  SpekoRegisterResources();
  habMain = WinInitialize(0);
  // The toolkit's own texts (file dialog, message-box buttons) in the
  // build's language too.
  if (!WinSetInterfaceLanguage(habMain, Text(TextRow::LanguageCode))) {
    std::fprintf(stderr, "SPEKO: the window system's texts for \"%s\" are not installed.\n",
                 Text(TextRow::LanguageCode));
  }
  HMQ hmq = WinCreateMsgQueue(habMain, 0);
  WinRegisterClass(habMain, kClientClass, MainWindowProc, CS_SIZEREDRAW, 0);
  RegisterSpectrogramClass(habMain);
  ULONG flags = kFrameFlags;
  HWND client = NULLHANDLE;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE | WS_ANIMATE, &flags, kClientClass, "SPEKO", WS_VISIBLE,
                                  NULLHANDLE, ID_MAINWINDOW, &client);

  if (frame == NULLHANDLE) {
    // Without its window the program could never be closed: it ends here.
    std::fputs("SPEKO: the main window cannot be created.\n", stderr);
    WinDestroyMsgQueue(hmq);
    WinTerminate(habMain);
    habMain = NULLHANDLE;
    CloseHandoffObjects();
    return 1;
  }

  // A later start of the program brings this window to the front.
  WinServeFrontRequests(frame, PlatformNameSocket(hmtxFftData));

  // Raises SettingsChanged, so that the device takes the values read.
  ApplyProfileAtStartup(habMain, frame);
  ShowInputMissingAtStartup(client);
  if (Settings.Spectrogram == 1) OpenSpectrogram(client, g_spectrogramView);

  HELPINIT hinit{};
  hinit.cb = sizeof(HELPINIT);
  hinit.ulReturnCode = 0;
  hinit.pszTutorialName = nullptr;
  hinit.phtHelpTable = PHELPTABLE_FROM_ID(IDH_TABLE);
  hinit.hmodHelpTableModule = NULLHANDLE;
  hinit.hmodAccelActionBarModule = NULLHANDLE;
  hinit.idAccelTable = 0;
  hinit.idActionBar = 0;
  hinit.pszHelpWindowTitle = Text(TextRow::HelpTitle);
  hinit.fShowPanelId = 0;
  hinit.pszHelpLibraryName = Text(TextRow::HelpLibrary);
  hwndHelpInstance = WinCreateHelpInstance(habMain, &hinit);
  WinAssociateHelpInstance(hwndHelpInstance, frame);

  QMSG qmsg;
  while (WinGetMsg(habMain, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(habMain, &qmsg);

  // The spectrogram's place is stored, and whether it was open.
  const bool spectrogram = SpectrogramOpen();
  CloseSpectrogram(g_spectrogramView);
  Settings.Spectrogram = spectrogram ? 1 : 0;
  SaveProfileAtShutdown(habMain, frame);
  WinAssociateHelpInstance(NULLHANDLE, frame);
  WinDestroyHelpInstance(hwndHelpInstance);
  hwndHelpInstance = NULLHANDLE;
  WinDestroyWindow(frame);
  g_mainView.Attach(NULLHANDLE);
  WinDestroyMsgQueue(hmq);
  WinTerminate(habMain);
  habMain = NULLHANDLE;
  CloseHandoffObjects();
  return 0;
}

}  // namespace

int SpekoMain() {
  // Short of memory or threads, start-up ends with a word and status 1,
  // never an abort. (Help that cannot be read leaves the program running
  // without it.)
  try {
    return Run();
  } catch (const std::bad_alloc&) {
    std::fputs("SPEKO: cannot start: not enough memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "SPEKO: cannot start: %s\n", e.what());
  }
  DosExit(EXIT_PROCESS, 1);
}
