#include "shell/dialogs.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/handoff.h"
#include "audio/audio.h"
#include "core/settings.h"
#include "core/texts.h"
#include "platform/mci.h"
#include "resources/ids.h"

HAB DialogAnchorBlock = NULLHANDLE;

namespace {

constexpr USHORT kLevelTimer = 2;

// Arm positions travel in increments, not pixels, so the formulas below do not depend on a
// slider's size.
constexpr MPARAM kArmPosition = MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE);

// Presets a radio button with a click that comes back as its own click
// notification, so that opening a dialog runs the same handling as a user.
void PostClick(HWND hwndDlg, ULONG id) {
  // Posted, not sent: the click is handled after WM_INITDLG has returned, when the texts and
  // slider presets are in place.
  WinPostMsg(WinWindowFromID(hwndDlg, id), BM_CLICK, MPFROMSHORT(1), MPVOID);
}

void PostCheck(HWND hwndDlg, ULONG id) {
  // Sets only the mark; unlike BM_CLICK this brings no click notification, so no setting is
  // written.
  WinPostMsg(WinWindowFromID(hwndDlg, id), BM_SETCHECK, MPFROMSHORT(1), MPVOID);
}

bool IsChecked(HWND hwndDlg, ULONG id) { return WinSendDlgItemMsg(hwndDlg, id, BM_QUERYCHECK, MPVOID, MPVOID) != 0; }

void SetTickSize(HWND hwndDlg, ULONG slider, USHORT tick, USHORT length) {
  WinSendDlgItemMsg(hwndDlg, slider, SLM_SETTICKSIZE, MPFROM2SHORT(tick, length), MPVOID);
}

void SetScaleText(HWND hwndDlg, ULONG slider, USHORT tick, unsigned value) {
  char text[12];
  std::snprintf(text, sizeof text, "%u", value);
  // Sent, because text lives on this stack frame and would be gone before a posted message was
  // read.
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
  SetArm(hwndDlg, IDC_LEVEL_METER, static_cast<uint16_t>(Settings.InputLevel));
  // A frame that reached full scale: the meter at its end is not the whole
  // story, the spectrum holds fold-back.
  WinSetDlgItemText(hwndDlg, IDC_CLIPPED_TEXT, Settings.InputClipped == 1 ? Text(TextRow::ClippedMarker) : "");
  SetArm(hwndDlg, IDC_VOLUME, Settings.Volume);
  SetArm(hwndDlg, IDC_GAIN, Settings.Gain / 30);
}

// The Display dialog's frequency range: the zoom's ends in Hz, the upper
// one half the rate when the range reaches up to it.
void ShowRange(HWND hwndDlg) {
  const uint32_t fa = Settings.Fa;
  const FrequencyView v = ClampedView(FrequencyViewNow(), fa);
  for (const ULONG id : {IDC_RANGE_LOW, IDC_RANGE_HIGH})
    WinSendDlgItemMsg(hwndDlg, id, SPBM_SETLIMITS, MPFROMLONG(fa / 2), MPFROMLONG(0));
  WinSendDlgItemMsg(hwndDlg, IDC_RANGE_LOW, SPBM_SETCURRENTVALUE, MPFROMLONG(v.low), MPVOID);
  WinSendDlgItemMsg(hwndDlg, IDC_RANGE_HIGH, SPBM_SETCURRENTVALUE, MPFROMLONG(v.high != 0 ? v.high : fa / 2),
                    MPVOID);
}

uint32_t QuerySpin(HWND hwndDlg, ULONG id) {
  LONG value = 0;
  WinSendDlgItemMsg(hwndDlg, id, SPBM_QUERYVALUE, MPFROMP(&value), MPVOID);
  return value > 0 ? static_cast<uint32_t>(value) : 0;
}

// The plot shows the magnitudes it has on another axis at once.
void RedrawOwner(HWND hwndDlg) { WinInvalidateRect(WinQueryWindow(hwndDlg, QW_OWNER), nullptr, TRUE); }

// A length button stands for N = its id - IDB_LENGTH_BASE.
bool IsLengthButton(ULONG id) { return id > IDB_LENGTH_BASE && IsTransformLength(id - IDB_LENGTH_BASE); }

// The Sample Rate dialog's slider: increment p is 100 * p + 4000 Hz. A rate
// above it puts the arm at its top, 44100.
constexpr uint32_t kRateStep = 100;
uint32_t SliderRate(uint32_t increment) { return kRateStep * increment + kSliderRateMin; }
uint32_t RateIncrement(uint32_t fa) {
  return (fa > kSliderRateMax ? kSliderRateMax : fa) / kRateStep - kSliderRateMin / kRateStep;
}

// The rate of a high-rate button, or 0 for another control.
uint32_t HighRateOf(ULONG id) {
  if (id < IDB_HIGH_RATE_BASE || id >= IDB_HIGH_RATE_BASE + kHighRates.size()) return 0;
  return kHighRates[id - IDB_HIGH_RATE_BASE];
}

// Fa in the spin button, and the radio button that says where it comes from
// checked: the slider's or one of the high rates. Reports nothing.
void ShowRate(HWND hwndDlg) {
  const uint32_t fa = Settings.Fa;
  WinSendDlgItemMsg(hwndDlg, IDC_RATE_SPIN, SPBM_SETCURRENTVALUE, MPFROMLONG(fa), MPVOID);
  WinSendDlgItemMsg(hwndDlg, IDC_RATE_SLIDER, BM_SETCHECK, MPFROMSHORT(IsHighRate(fa) ? 0 : 1), MPVOID);
  for (USHORT i = 0; i < kHighRates.size(); ++i)
    WinSendDlgItemMsg(hwndDlg, IDB_HIGH_RATE_BASE + i, BM_SETCHECK, MPFROMSHORT(fa == kHighRates[i] ? 1 : 0), MPVOID);
}

// The Input dialog's device list: the stable names of its items in their
// order, "" for the standard input. User-interface thread only.
std::vector<std::string> g_inputNames;

// What the list shows for an input: a monitor as the playback of the
// output it hears, any other by its description.
std::string InputText(const WaveInput& in) {
  const std::string& own = in.description.empty() ? in.name : in.description;
  if (in.kind != MCI_INPUT_MONITOR) return own;
  char text[2 * MCI_INPUT_TEXT];
  std::snprintf(text, sizeof text, Text(TextRow::InputMonitorOf), (in.output.empty() ? own : in.output).c_str());
  return text;
}

void AddInput(HWND hwndDlg, const std::string& text, const std::string& name) {
  WinSendDlgItemMsg(hwndDlg, IDC_INPUT_DEVICE, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)),
                    MPFROMP(text.c_str()));
  g_inputNames.push_back(name);
}

// Fills the list, the standard input first, and selects the input chosen;
// one that is not there now stays chosen, marked so, at the end.
void ShowInputs(HWND hwndDlg) {
  WinSendDlgItemMsg(hwndDlg, IDC_INPUT_DEVICE, LM_DELETEALL, MPVOID, MPVOID);
  g_inputNames.clear();
  AddInput(hwndDlg, Text(TextRow::InputStandard), "");
  for (const WaveInput& in : ListWaveInputs()) AddInput(hwndDlg, InputText(in), in.name);
  const std::string chosen = Settings.InputDevice;
  auto at = std::find(g_inputNames.begin(), g_inputNames.end(), chosen);
  if (at == g_inputNames.end()) {
    char text[2 * MCI_INPUT_TEXT];
    std::snprintf(text, sizeof text, Text(TextRow::InputAbsent), chosen.c_str());
    AddInput(hwndDlg, text, chosen);
    at = g_inputNames.end() - 1;
  }
  WinSendDlgItemMsg(hwndDlg, IDC_INPUT_DEVICE, LM_SELECTITEM, MPFROMSHORT(static_cast<USHORT>(at - g_inputNames.begin())),
                    MPVOID);
}

}  // namespace

MRESULT DialogDefaultProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == IDC_OK) WinDismissDlg(hwndDlg, 1);
      // Other commands stop here, since WinDefDlgProc would by default dismiss the dialog on
      // WM_COMMAND.
      return 0;

    case WM_CLOSE:
      WinDismissDlg(hwndDlg, 1);
      return 0;

    default:
      return WinDefDlgProc(hwndDlg, msg, mp1, mp2);
  }
}

MRESULT FftDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: {
      WinSetDlgItemText(hwndDlg, IDC_SAMPLES_GROUP, Text(TextRow::FftSamples));
      WinSetDlgItemText(hwndDlg, IDC_WINDOW_GROUP, Text(TextRow::FftWindow));
      WinSetDlgItemText(hwndDlg, IDC_WINDOW_RECTANGLE, Text(TextRow::FftRectangle));
      WinSetDlgItemText(hwndDlg, IDC_HELP, Text(TextRow::HelpButton));
      const uint32_t n = Settings.N;
      // A length or window function without a button posts nothing. Otherwise N = 1024 clicks
      // button IDB_LENGTH_BASE + 1024, whose notification writes 1024 back and raises
      // SettingsChanged.
      if (IsTransformLength(n)) PostClick(hwndDlg, IDB_LENGTH_BASE + n);
      const uint32_t window = Settings.Fenster_Funktion;
      if (window <= 3) PostClick(hwndDlg, IDB_WINDOW_BASE + window);
      return 0;
    }

    case WM_CONTROL: {
      const USHORT id = SHORT1FROMMP(mp1);
      if (SHORT2FROMMP(mp1) != BN_CLICKED) return 0;
      if (IsLengthButton(id)) {
        Settings.N = id - IDB_LENGTH_BASE;
      } else if (id >= IDC_WINDOW_RECTANGLE && id <= IDC_WINDOW_BLACKMAN) {
        Settings.Fenster_Funktion = id - IDB_WINDOW_BASE;
      }
      Settings.SettingsChanged.Raise();
      return 0;
    }

    default:
      return DialogDefaultProc(hwndDlg, msg, mp1, mp2);
  }
}

MRESULT DisplayDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      WinSetWindowText(hwndDlg, Text(TextRow::DisplayTitle));
      WinSetDlgItemText(hwndDlg, IDC_HOLDOFF_GROUP, Text(TextRow::DisplayHoldOff));
      WinSetDlgItemText(hwndDlg, IDC_HELP, Text(TextRow::HelpButton));
      SetTickSize(hwndDlg, IDC_HOLDOFF, SMA_SETALLTICKS, 5);
      for (USHORT tick = 0; tick <= 10; ++tick) SetScaleText(hwndDlg, IDC_HOLDOFF, tick, tick);
      SetArm(hwndDlg, IDC_HOLDOFF, Settings.DisplayDelay / 1000);
      if (Settings.Log == 1) PostCheck(hwndDlg, IDC_LOG);
      WinSetDlgItemText(hwndDlg, IDC_RANGE_GROUP, Text(TextRow::DisplayFrequencyGroup));
      WinSetDlgItemText(hwndDlg, IDC_LOG_FREQUENCY, Text(TextRow::DisplayLogFrequency));
      ShowRange(hwndDlg);
      if (Settings.LogFrequency == 1) PostCheck(hwndDlg, IDC_LOG_FREQUENCY);
      return 0;

    case WM_CONTROL: {
      const USHORT id = SHORT1FROMMP(mp1);
      if (id == IDC_HOLDOFF) {
        // Dragging is ignored: the hold-off follows the arm when it is released.
        if (SHORT2FROMMP(mp1) == SLN_CHANGE) Settings.DisplayDelay = 1000 * QueryArm(hwndDlg, IDC_HOLDOFF) + 100;
      } else if (id == IDC_LOG) {
        const uint32_t log = IsChecked(hwndDlg, IDC_LOG) ? 1 : 0;
        const bool changed = Settings.Log != log;
        Settings.Log = log;
        // Only the axis changed and the magnitudes in the buffers are still
        // valid: a paint request redraws the last frame with the new axis
        // now, instead of after the hold-off.
        if (changed) RedrawOwner(hwndDlg);
      } else if (id == IDC_LOG_FREQUENCY) {
        const uint32_t log = IsChecked(hwndDlg, IDC_LOG_FREQUENCY) ? 1 : 0;
        const bool changed = Settings.LogFrequency != log;
        Settings.LogFrequency = log;
        if (changed) RedrawOwner(hwndDlg);
      } else if ((id == IDC_RANGE_LOW || id == IDC_RANGE_HIGH) && SHORT2FROMMP(mp1) == SPBN_CHANGE) {
        // A range with nothing between its ends is the whole range; an
        // upper end at half the rate reaches up to it whatever the rate.
        const FrequencyView v = ClampedView(
            FrequencyView{kScaleLinear, QuerySpin(hwndDlg, IDC_RANGE_LOW), QuerySpin(hwndDlg, IDC_RANGE_HIGH)},
            Settings.Fa);
        Settings.FrequencyLow = v.low;
        Settings.FrequencyHigh = v.high;
        RedrawOwner(hwndDlg);
        if (v.low == 0 && v.high == 0) ShowRange(hwndDlg);
      }
      return 0;
    }

    default:
      return DialogDefaultProc(hwndDlg, msg, mp1, mp2);
  }
}

MRESULT InputDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG: {
      WinSetWindowText(hwndDlg, Text(TextRow::InputTitle));
      WinSetDlgItemText(hwndDlg, IDC_SOURCE_SQUARE, Text(TextRow::InputSquare));
      WinSetDlgItemText(hwndDlg, IDC_SOURCE_TRIANGLE, Text(TextRow::InputTriangle));
      WinSetDlgItemText(hwndDlg, IDC_SOURCE_SAWTOOTH, Text(TextRow::InputSawtooth));
      WinSetDlgItemText(hwndDlg, IDC_SOURCE_MICROPHONE, Text(TextRow::InputMicrophone));
      WinSetDlgItemText(hwndDlg, IDC_HELP, Text(TextRow::HelpButton));
      WinSetDlgItemText(hwndDlg, IDC_CHANNEL_GROUP, Text(TextRow::InputChannelGroup));
      WinSetDlgItemText(hwndDlg, IDC_CHANNEL_MEAN, Text(TextRow::InputChannelMean));
      WinSetDlgItemText(hwndDlg, IDC_CHANNEL_LEFT, Text(TextRow::InputChannelLeft));
      WinSetDlgItemText(hwndDlg, IDC_CHANNEL_RIGHT, Text(TextRow::InputChannelRight));
      WinSetDlgItemText(hwndDlg, IDC_INPUT_DEVICE_TEXT, Text(TextRow::InputDeviceLabel));
      ShowInputs(hwndDlg);
      if (Settings.Monitor == 1) PostCheck(hwndDlg, IDC_MONITOR);
      if (Settings.Channel <= kChannelRight) PostCheck(hwndDlg, IDB_CHANNEL_BASE + Settings.Channel);
      const uint32_t source = Settings.InputFn;
      if (source >= kInputSquare && source <= kInputMicrophone) PostClick(hwndDlg, IDB_SOURCE_BASE + source);
      return 0;
    }

    case WM_CONTROL: {
      const USHORT id = SHORT1FROMMP(mp1);
      if (id == IDC_INPUT_DEVICE) {
        if (SHORT2FROMMP(mp1) != LN_SELECT) return 0;
        const auto index = static_cast<SHORT>(
            SHORT1FROMMR(WinSendDlgItemMsg(hwndDlg, IDC_INPUT_DEVICE, LM_QUERYSELECTION, MPVOID, MPVOID)));
        if (index < 0 || static_cast<size_t>(index) >= g_inputNames.size()) return 0;
        Settings.InputDevice = g_inputNames[static_cast<size_t>(index)];
        Settings.SettingsChanged.Raise();
        return 0;
      }
      if (SHORT2FROMMP(mp1) != BN_CLICKED) return 0;
      if (id >= IDC_SOURCE_SQUARE && id <= IDC_SOURCE_MICROPHONE) {
        Settings.InputFn = id - IDB_SOURCE_BASE;
      } else if (id == IDC_MONITOR) {
        Settings.Monitor = IsChecked(hwndDlg, IDC_MONITOR) ? 1 : 0;
      } else if (id >= IDC_CHANNEL_MEAN && id <= IDC_CHANNEL_RIGHT) {
        Settings.Channel = id - IDB_CHANNEL_BASE;
      }
      // Monitor playback only makes sense for the sound adapter's sources; a
      // disabled box keeps its check and Monitor its value.
      const uint32_t source = Settings.InputFn;
      WinEnableWindow(WinWindowFromID(hwndDlg, IDC_MONITOR), (source == kInputLine || source == kInputMicrophone) ? TRUE : FALSE);
      Settings.SettingsChanged.Raise();
      return 0;
    }

    default:
      return DialogDefaultProc(hwndDlg, msg, mp1, mp2);
  }
}

MRESULT SampleRateDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      WinSetWindowText(hwndDlg, Text(TextRow::SampleRateTitle));
      WinSetDlgItemText(hwndDlg, IDC_HELP, Text(TextRow::HelpButton));
      WinSendDlgItemMsg(hwndDlg, IDC_RATE_SPIN, SPBM_SETLIMITS, MPFROMLONG(kHighestRate), MPFROMLONG(kSliderRateMin));
      for (USHORT tick = 0; tick <= 400; tick += 10) SetTickSize(hwndDlg, IDC_RATE, tick, 10);
      for (USHORT tick = 0; tick <= 400; tick += 40) {
        SetScaleText(hwndDlg, IDC_RATE, tick, tick / 10u + 4u);  // kHz
        SetTickSize(hwndDlg, IDC_RATE, tick, 15);
      }
      SetArm(hwndDlg, IDC_RATE, RateIncrement(Settings.Fa));
      // The buttons are checked, not clicked: opening the dialog changes
      // nothing, as the slider's preset does not.
      ShowRate(hwndDlg);
      return 0;

    case WM_CONTROL: {
      const USHORT id = SHORT1FROMMP(mp1);
      const USHORT code = SHORT2FROMMP(mp1);
      if (code != SLN_CHANGE && code != SLN_SLIDERTRACK) return 0;  // BN_CLICKED is SLN_CHANGE's value
      // The rate follows the arm while it is dragged; the slider's button
      // takes the arm's rate back after a high one, and keeps a rate of the
      // slider's range that a profile gave as it is.
      if (id == IDC_RATE || (id == IDC_RATE_SLIDER && IsHighRate(Settings.Fa))) {
        Settings.Fa = SliderRate(QueryArm(hwndDlg, IDC_RATE));
      } else if (const uint32_t high = HighRateOf(id)) {
        Settings.Fa = high;
      }
      ShowRate(hwndDlg);
      Settings.SettingsChanged.Raise();
      return 0;
    }

    default:
      return DialogDefaultProc(hwndDlg, msg, mp1, mp2);
  }
}

MRESULT LevelDialogProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_INITDLG:
      WinSetWindowText(hwndDlg, Text(TextRow::LevelTitle));
      WinSetDlgItemText(hwndDlg, IDC_GAIN_TEXT, Text(TextRow::LevelGain));
      WinSetDlgItemText(hwndDlg, IDC_VOLUME_TEXT, Text(TextRow::LevelVolume));
      WinSetDlgItemText(hwndDlg, IDC_HELP, Text(TextRow::HelpButton));
      {
        // A warning, in the red of the plot's clipped marker.
        const LONG red = CLR_RED;
        WinSetPresParam(WinWindowFromID(hwndDlg, IDC_CLIPPED_TEXT), PP_FOREGROUNDCOLORINDEX, sizeof red, &red);
      }
      for (ULONG slider : {IDC_LEVEL_METER, IDC_VOLUME}) {
        for (USHORT tick = 0; tick <= 100; tick += 10) SetTickSize(hwndDlg, slider, tick, 10);
        for (USHORT tick = 0; tick <= 100; tick += 20) SetScaleText(hwndDlg, slider, tick, tick);
      }
      SetTickSize(hwndDlg, IDC_GAIN, SMA_SETALLTICKS, 10);
      for (USHORT tick = 0; tick <= 3; ++tick) SetScaleText(hwndDlg, IDC_GAIN, tick, 1u << tick);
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
        case IDC_VOLUME:
          Settings.Volume = QueryArm(hwndDlg, IDC_VOLUME);
          Settings.SettingsChanged.Raise();
          break;
        case IDC_GAIN:
          Settings.Gain = 30 * QueryArm(hwndDlg, IDC_GAIN);
          Settings.SettingsChanged.Raise();
          break;
        default:
          break;
      }
      return 0;

    case WM_COMMAND:
    case WM_CLOSE:
      // The timer ends with the dialog.
      if (msg == WM_CLOSE || SHORT1FROMMP(mp1) == IDC_OK) WinStopTimer(DialogAnchorBlock, hwndDlg, kLevelTimer);
      [[fallthrough]];

    default:
      return DialogDefaultProc(hwndDlg, msg, mp1, mp2);
  }
}
