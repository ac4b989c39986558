#include "shell/profile.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "audio/audio.h"
#include "core/settings.h"
#include "core/texts.h"
#include "core/views.h"
#include "core/waterfall.h"
#include "resources/ids.h"

namespace {

constexpr const char* kFile = "SPEKO.INI";
constexpr const char* kApp = "SPEKO";
// The input's name: its bytes as stored, no terminator; empty for the
// standard input.
constexpr const char* kInputDeviceKey = "InputDevice";

constexpr const char* kNotice =
    "SPEKO.INI\n\nDatei konnte nicht gefunden werden, benutze Voreinstellungen!\n"
    "File not found, will be created with default values!\n";
constexpr ULONG kNoticeStyle = MB_INFORMATION | MB_ENTER;  // 0x37

constexpr LONG kMinRestoredHeight = 65;
constexpr uint32_t kHighestRangeHz = 48000;

// Values are stored least significant byte first, whatever the machine.
void PutWord(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

std::array<uint8_t, 36> EncodeSwp(const SWP& s) {
  const uint32_t words[9] = {s.fl,
                             static_cast<uint32_t>(s.cy),
                             static_cast<uint32_t>(s.cx),
                             static_cast<uint32_t>(s.y),
                             static_cast<uint32_t>(s.x),
                             s.hwndInsertBehind,
                             s.hwnd,
                             s.ulReserved1,
                             s.ulReserved2};
  std::array<uint8_t, 36> bytes{};
  for (int i = 0; i < 9; ++i) PutWord(&bytes[4 * i], words[i]);
  return bytes;
}

SWP DecodeSwp(const std::array<uint8_t, 36>& bytes) {
  uint32_t w[9];
  for (int i = 0; i < 9; ++i) w[i] = GetWord(&bytes[4 * i]);
  return SWP{w[0],
             static_cast<int32_t>(w[1]),
             static_cast<int32_t>(w[2]),
             static_cast<int32_t>(w[3]),
             static_cast<int32_t>(w[4]),
             w[5],
             w[6],
             w[7],
             w[8]};
}

// Whether a stored value is one the program could have written itself: N
// must fit the sample arrays and suit the transform, Fa is the step of the
// test signals and the device rate; the hold-off is 100 to 10100 ms (0 would
// spin a core), the selectors and flags must select something.
bool Acceptable(SharedField<uint32_t> SettingsRecord::*field, uint32_t value) {
  if (field == &SettingsRecord::N) return IsTransformLength(value);
  if (field == &SettingsRecord::Fa) return IsSampleRate(value);
  if (field == &SettingsRecord::DisplayDelay) return value >= 100 && value <= 10100;
  if (field == &SettingsRecord::Gain) return value <= 90;
  if (field == &SettingsRecord::Volume) return value <= 100;
  if (field == &SettingsRecord::Fenster_Funktion) return value <= kWindowBlackman;
  if (field == &SettingsRecord::InputFn) return value >= kInputSquare && value <= kInputMicrophone;
  if (field == &SettingsRecord::Monitor || field == &SettingsRecord::Log) return value <= 1;
  if (field == &SettingsRecord::PeakHold || field == &SettingsRecord::Spectrogram ||
      field == &SettingsRecord::PeakReadout)
    return value <= 1;
  // Each end of the scale where some range could have it; the pair is
  // checked once both are read.
  if (field == &SettingsRecord::SpectrogramTop)
    return IsDbRange(static_cast<int32_t>(value), kRangeLowest);
  if (field == &SettingsRecord::SpectrogramFloor)
    return IsDbRange(kRangeHighest, static_cast<int32_t>(value));
  if (field == &SettingsRecord::Average) return value == 0 || PowerAverage::IsDepth(value);
  if (field == &SettingsRecord::LogFrequency) return value <= 1;
  if (field == &SettingsRecord::Channel) return value <= kChannelRight;
  // The range's ends: frequencies up to the highest rate's half; a range
  // beyond the rate in use is clamped when it is shown.
  if (field == &SettingsRecord::FrequencyLow || field == &SettingsRecord::FrequencyHigh) return value <= kHighestRangeHz;
  return true;
}

// The program's keys that stand in lines beyond the part of the file that is
// read, as "Gain, Volume"; empty when there are none.
std::string KeysBeyondLimit(HINI hini) {
  std::string names;
  const auto add = [&](const char* key) {
    if (PrfIsKeyBeyondLimit(hini, kApp, key) == FALSE) return;
    if (!names.empty()) names += ", ";
    names += key;
  };
  for (const NamedField& key : kProfileFields) add(key.name);
  add("SWP");
  for (const NamedField& key : kViewFields) add(key.name);
  add("SpectrogramSWP");
  add(kInputDeviceKey);
  return names;
}

// A word stored under `key`, or false when there is none of four bytes.
bool QueryWord(HINI hini, const char* key, uint32_t* value) {
  uint8_t buffer[4] = {};
  ULONG cb = sizeof buffer;
  if (PrfQueryProfileData(hini, kApp, key, buffer, &cb) == FALSE || cb != sizeof buffer) return false;
  *value = GetWord(buffer);
  return true;
}

bool QuerySwp(HINI hini, const char* key, SWP* swp) {
  std::array<uint8_t, 36> bytes{};
  ULONG cb = bytes.size();
  if (PrfQueryProfileData(hini, kApp, key, bytes.data(), &cb) == FALSE || cb != bytes.size()) return false;
  *swp = DecodeSwp(bytes);
  return true;
}

// Whether a stored input name is one the program could have written: UTF-8
// without control characters, within the length the device takes.
bool AcceptableInputName(const std::string& name) {
  if (name.size() > kInputNameMax) return false;
  size_t i = 0;
  while (i < name.size()) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return false;
    const size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > name.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// The input's name stored under its key: true with *name when there is
// none (a profile from before the choice: the standard input) or a sound
// one, false for a value the program could not have written.
bool QueryInputName(HINI hini, std::string* name) {
  // Room for one byte more than a name may have: a longer value does not
  // fit, and an absent key leaves the length as offered.
  char buffer[kInputNameMax + 2] = {};
  ULONG cb = sizeof buffer;
  if (PrfQueryProfileData(hini, kApp, kInputDeviceKey, buffer, &cb) == FALSE) {
    if (cb != sizeof buffer) return false;  // longer than any name
    name->clear();
    return true;
  }
  *name = std::string(buffer, cb);
  return AcceptableInputName(*name);
}

bool WriteWord(HINI hini, const char* key, uint32_t value) {
  uint8_t buffer[4];
  PutWord(buffer, value);
  return PrfWriteProfileData(hini, kApp, key, buffer, sizeof buffer) != FALSE;
}

bool WriteSwp(HINI hini, const char* key, const SWP& swp) {
  const std::array<uint8_t, 36> bytes = EncodeSwp(swp);
  return PrfWriteProfileData(hini, kApp, key, bytes.data(), bytes.size()) != FALSE;
}

}  // namespace

ULONG LoadProfile(HAB hab) {
  static const SettingsRecord kDefaults{};
  const HINI hini = PrfOpenProfile(hab, kFile);
  bool ok = true;

  for (const NamedField& key : kProfileFields) {
    uint32_t value = 0;
    if (!QueryWord(hini, key.name, &value)) {
      ok = false;
      continue;
    }
    if (Acceptable(key.field, value)) {
      Settings.*key.field = value;
    } else {
      Settings.*key.field = static_cast<uint32_t>(kDefaults.*key.field);
      ok = false;
    }
  }
  if (!QuerySwp(hini, "SWP", &Settings.SWP)) ok = false;

  // The views' keys may be missing (a profile from before them); a value
  // the program could not have written counts as damage like any other.
  for (const NamedField& key : kViewFields) {
    uint32_t value = 0;
    if (!QueryWord(hini, key.name, &value)) continue;
    if (Acceptable(key.field, value)) {
      Settings.*key.field = value;
    } else {
      Settings.*key.field = static_cast<uint32_t>(kDefaults.*key.field);
      ok = false;
    }
  }
  QuerySwp(hini, "SpectrogramSWP", &Settings.SpectrogramSWP);
  std::string input;
  if (QueryInputName(hini, &input)) {
    Settings.InputDevice = input;
  } else {
    Settings.InputDevice = std::string();
    ok = false;
  }
  if (!IsDbRange(static_cast<int32_t>(static_cast<uint32_t>(Settings.SpectrogramTop)),
                 static_cast<int32_t>(static_cast<uint32_t>(Settings.SpectrogramFloor)))) {
    Settings.SpectrogramTop = static_cast<uint32_t>(kDefaults.SpectrogramTop);
    Settings.SpectrogramFloor = static_cast<uint32_t>(kDefaults.SpectrogramFloor);
    ok = false;
  }

  if (PrfIsPartlyRead(hini) != FALSE) {
    const std::string beyond = KeysBeyondLimit(hini);
    std::fprintf(stderr, "SPEKO: %s is larger than the %lu bytes that are read", kFile,
                 static_cast<unsigned long>(PRF_READ_LIMIT));
    if (beyond.empty()) {
      std::fputs("; none of SPEKO's settings stand beyond them\n", stderr);
    } else {
      std::fprintf(stderr, "; beyond them, not read: %s\n", beyond.c_str());
    }
  }

  if (PrfCloseProfile(hini) == FALSE) ok = false;
  return ok ? 0 : 1;
}

ULONG SaveProfile(HAB hab) {
  // A failure loses the session's settings: it is told on standard error,
  // with the file and the reason. The old file stays as it was.
  const HINI hini = PrfOpenProfile(hab, kFile);
  if (hini == NULLHANDLE) {
    std::fprintf(stderr, "SPEKO: the settings are not saved: %s\n", PrfLastFailure());
    return 0;
  }
  const std::string beyond = KeysBeyondLimit(hini);
  bool written = true;
  for (const NamedField& key : kProfileFields) written = WriteWord(hini, key.name, Settings.*key.field) && written;
  written = WriteSwp(hini, "SWP", Settings.SWP) && written;
  for (const NamedField& key : kViewFields) written = WriteWord(hini, key.name, Settings.*key.field) && written;
  written = WriteSwp(hini, "SpectrogramSWP", Settings.SpectrogramSWP) && written;
  const std::string input = Settings.InputDevice;
  written = PrfWriteProfileData(hini, kApp, kInputDeviceKey, input.data(), static_cast<ULONG>(input.size())) != FALSE &&
            written;
  if (PrfCloseProfile(hini) == FALSE) {
    std::fprintf(stderr, "SPEKO: the settings are not saved: %s\n", PrfLastFailure());
  } else if (!written) {
    std::fprintf(stderr, "SPEKO: the settings are not all saved: %s would grow beyond its size limit\n", kFile);
  } else if (!beyond.empty()) {
    std::fprintf(stderr,
                 "SPEKO: %s: the settings in force are saved within the %lu bytes that are read; "
                 "the lines of %s beyond them are now comments\n",
                 kFile, static_cast<unsigned long>(PRF_READ_LIMIT), beyond.c_str());
  }
  return 0;
}

bool ShouldRestoreWindow(ULONG loadResult, const SWP& swp) {
  return loadResult == 0 && swp.cy >= kMinRestoredHeight;
}

void ApplyProfileAtStartup(HAB hab, HWND hwndFrame) {
  const ULONG result = LoadProfile(hab);
  if (result != 0) {
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, kNotice, "", IDMB_PROFILE_NOTICE, kNoticeStyle);
  } else if (ShouldRestoreWindow(result, Settings.SWP)) {
    // Whatever the record says, the window comes back shown and not
    // minimised: a hidden or iconic window at start-up looks like a program
    // that did not start. The window system keeps the rest on the screens.
    const SWP& swp = Settings.SWP;
    WinSetWindowPos(hwndFrame, HWND_TOP, swp.x, swp.y, swp.cx, swp.cy, swp.fl & ~(SWP_HIDE | SWP_MINIMIZE));
  }
  Settings.SettingsChanged.Raise();
}

void ShowInputMissingAtStartup(HWND owner) {
  const uint32_t source = Settings.InputFn;
  if (source != kInputLine && source != kInputMicrophone) return;
  const std::string input = Settings.InputDevice;
  if (WaveInputPresent(input)) return;
  char text[512];
  std::snprintf(text, sizeof text, Text(TextRow::InputMissingAtStart), input.c_str());
  WinMessageBox(HWND_DESKTOP, owner, text, "", IDMB_INPUT_MISSING, MB_OK | MB_INFORMATION | MB_MOVEABLE);
}

void SaveProfileAtShutdown(HAB hab, HWND hwndFrame) {
  SWP swp{};
  WinQueryWindowPos(hwndFrame, &swp);
  Settings.SWP = swp;
  SaveProfile(hab);
}
