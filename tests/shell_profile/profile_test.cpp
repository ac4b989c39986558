// The profile "SPEKO.INI": what is read at start-up, what is written at
// shutdown, and what start-up makes of the result. Each test runs in a fresh
// temporary working directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "platform/mci.h"
#include "platform/mci_testing.h"
#include "platform/testing.h"
#include "platform/win.h"
#include "resources/ids.h"
#include "resources/module.h"
#include "shell/profile.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ResetSettings;

// Set once by WindowSystem before the first test runs. Every profile and window call below passes
// this handle, so none of them may run during static initialisation.
HAB g_hab = 0;

// GoogleTest runs this environment once around the whole program rather than per test. The message
// queue it creates must outlive every frame window that StartupTest makes.
class WindowSystem : public ::testing::Environment {
 public:
  // The platform variable has to be set before WinInitialize. The last argument of setenv is 0, so
  // a platform already chosen in the environment is kept.
  void SetUp() override {
    // Without a display the window system runs on the offscreen platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SpekoRegisterResources();
    g_hab = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(g_hab, 0);
  }
  // The reverse of the set-up order: the queue belongs to the handle and goes first.
  void TearDown() override {
    WinDestroyMsgQueue(hmq_);
    WinTerminate(g_hab);
  }

 private:
  HMQ hmq_ = 0;
};
::testing::Environment* const kWindowSystem = ::testing::AddGlobalTestEnvironment(new WindowSystem);


// Shifting gives the lowest byte first whatever the byte order of the host. For example 44100,
// which is 0xAC44, becomes 44 AC 00 00.
std::array<uint8_t, 4> Le(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Nine words of four bytes give 36 bytes, the one length that a stored SWP may have.
std::vector<uint8_t> SwpBytes(const std::array<uint32_t, 9>& words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (uint8_t b : Le(w)) out.push_back(b);
  return out;
}

// The order is shared: the arrays in WriteProfile, in both Field overloads and in the
// damaged-value test use the same indices 0 to 8 for the numbers. SWP must stay last at index 9,
// since the loops treat that index separately. Moving a key means changing all of them.
const char* const kKeys[] = {"DisplayDelay", "Fa", "N", "Gain", "Volume", "Fenster_Funktion",
                             "InputFn", "Monitor", "Log", "SWP"};

// A complete profile whose every value differs from the built-in default.
struct StoredValues {
  // Besides differing from the defaults, each value must lie within the accepted limits, such as a
  // power of two for N and at most 90 for Gain. Otherwise LoadProfile would replace it and the
  // tests of the other keys would fail.
  uint32_t DisplayDelay = 5100, Fa = 22000, N = 2048, Gain = 60, Volume = 33, Fenster_Funktion = 3,
           InputFn = 5, Monitor = 1, Log = 1;
  // The words stand in the order fl, cy, cx, y, x and then the remaining four, so this is a height
  // of 300, a width of 640, y 40 and x 120. Tests that need another height change swp[1].
  std::array<uint32_t, 9> swp{0x080Fu, 300, 640, 40, 120, 3, 0x1234, 7, 0xA5A5A5A5u};
};

// Writes the keys through the profile functions; `values` overrides a key's
// bytes, `skip` leaves a key out.
void WriteProfile(const StoredValues& v, const char* skip = nullptr, const char* overrideKey = nullptr,
                  const std::vector<uint8_t>& overrideBytes = {}) {
  HINI hini = PrfOpenProfile(g_hab, "SPEKO.INI");
  // A failed assertion leaves only this helper. The calling test records the failure but goes on.
  ASSERT_NE(hini, NULLHANDLE);
  const uint32_t ints[] = {v.DisplayDelay, v.Fa, v.N, v.Gain, v.Volume, v.Fenster_Funktion, v.InputFn, v.Monitor, v.Log};
  for (int i = 0; i < 10; ++i) {
    const char* key = kKeys[i];
    // Leaving out is checked before overriding, so a key named in both is not written.
    if (skip && std::strcmp(skip, key) == 0) continue;
    std::vector<uint8_t> bytes;
    // The override replaces number and SWP alike and may have any length, even none. An empty
    // vector writes a value of zero bytes, which is not the same as a key left out.
    if (overrideKey && std::strcmp(overrideKey, key) == 0) {
      bytes = overrideBytes;
    } else if (i < 9) {
      const auto le = Le(ints[i]);
      bytes.assign(le.begin(), le.end());
    } else {
      bytes = SwpBytes(v.swp);
    }
    PrfWriteProfileData(hini, "SPEKO", key, bytes.data(), static_cast<ULONG>(bytes.size()));
  }
  ASSERT_TRUE(PrfCloseProfile(hini));
}

// Plain copies of the settings, so that a test can keep them across ResetSettings and LoadProfile,
// which change the shared Settings object.
struct Snapshot {
  uint32_t DisplayDelay, Fa, N, Gain, Volume, Fenster_Funktion, InputFn, Monitor, Log;
  SWP swp;
};

// The values are matched to the members of Snapshot by position alone. All nine numbers have one
// type, so a swapped pair would compile without complaint.
Snapshot Take() {
  return {Settings.DisplayDelay, Settings.Fa, Settings.N, Settings.Gain, Settings.Volume,
          Settings.Fenster_Funktion, Settings.InputFn, Settings.Monitor, Settings.Log, Settings.SWP};
}

// Brings an SWP into the word order of StoredValues::swp so that the two compare directly.
// Negative coordinates wrap, for example -2 becomes 0xFFFFFFFE, the same bits that are stored.
std::array<uint32_t, 9> Words(const SWP& s) {
  return {s.fl, static_cast<uint32_t>(s.cy), static_cast<uint32_t>(s.cx), static_cast<uint32_t>(s.y),
          static_cast<uint32_t>(s.x), s.hwndInsertBehind, s.hwnd, s.ulReserved1, s.ulReserved2};
}

// The stored value of one key, in the field order of Snapshot.
uint32_t Field(const Snapshot& s, int i) {
  // The index must be 0 to 8. Index 9, the SWP key, would read past the array.
  const uint32_t f[] = {s.DisplayDelay, s.Fa, s.N, s.Gain, s.Volume, s.Fenster_Funktion, s.InputFn, s.Monitor, s.Log};
  return f[i];
}
// The same indices for the values written, so one loop can compare what was stored with what was
// loaded.
uint32_t Field(const StoredValues& s, int i) {
  const uint32_t f[] = {s.DisplayDelay, s.Fa, s.N, s.Gain, s.Volume, s.Fenster_Funktion, s.InputFn, s.Monitor, s.Log};
  return f[i];
}

// Binary mode keeps each byte as it is in the file. A file that cannot be opened gives an empty
// string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Makes the comparison independent of the case of keys and hexadecimal digits. The cast to
// unsigned char is needed because tolower is undefined for negative values other than EOF.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class ProfileTest : public ::testing::Test {
 protected:
  // Writes one key of SPEKO.INI as four little-endian bytes.
  static void StoreKey(const char* key, uint32_t value) {
    HINI hini = PrfOpenProfile(g_hab, "SPEKO.INI");
    const auto bytes = Le(value);
    PrfWriteProfileData(hini, "SPEKO", key, bytes.data(), static_cast<ULONG>(bytes.size()));
    PrfCloseProfile(hini);
  }
  void SetUp() override {
    old_ = fs::current_path();
    char tmpl[] = "/tmp/speko-profile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
    ResetSettings();
    boxes_.clear();
    PlatformSetMessageBoxHook([this](const MessageBoxRequest& r) -> ULONG {
      boxes_.push_back(r);
      return MBID_ENTER;
    });
  }
  void TearDown() override {
    PlatformSetMessageBoxHook({});
    fs::current_path(old_);
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
    ResetSettings();
  }

  fs::path old_, dir_;
  std::vector<MessageBoxRequest> boxes_;
};

// With no file, LoadProfile returns 1 and leaves the built-in defaults, and the save then writes
// exactly those. N is 512, or 0x200, and so appears as 00020000.
TEST_F(ProfileTest, FirstStartKeepsDefaultsAndSaveCreatesAllTenKeysInOrder) {
  EXPECT_EQ(LoadProfile(g_hab), 1u);
  const Snapshot s = Take();
  EXPECT_EQ(s.N, 512u);
  EXPECT_EQ(s.Fa, 44100u);
  EXPECT_EQ(s.Fenster_Funktion, 1u);
  EXPECT_EQ(s.InputFn, 1u);
  EXPECT_EQ(s.Log, 0u);
  EXPECT_EQ(s.Monitor, 0u);
  EXPECT_EQ(s.DisplayDelay, 1000u);
  EXPECT_EQ(s.Gain, 50u);
  EXPECT_EQ(s.Volume, 80u);

  // The values make the byte order and the sign visible: the height 0x01020304 must appear as
  // 04030201 and the width -2 as feffffff.
  Settings.SWP = SWP{0x000F, 0x01020304, -2, 3, -4, 5, 6, 7, 8};
  EXPECT_EQ(SaveProfile(g_hab), 0u);
  ASSERT_TRUE(fs::exists("SPEKO.INI"));
  const std::string text = Lower(ReadFile("SPEKO.INI"));

  // Raw little-endian bytes in hexadecimal, keys in the program's order.
  const std::pair<const char*, const char*> expected[] = {
      {"displaydelay=", "e8030000"},       {"fa=", "44ac0000"},     {"n=", "00020000"},
      {"gain=", "32000000"},               {"volume=", "50000000"}, {"fenster_funktion=", "01000000"},
      {"inputfn=", "01000000"},            {"monitor=", "00000000"}, {"log=", "00000000"},
      {"swp=", "0f00000004030201feffffff03000000fcffffff05000000060000000700000008000000"},
  };
  ASSERT_NE(text.find("[speko]"), std::string::npos) << text;
  // Each search begins just after the start of the line found before, so a key out of order is not
  // found. The newline in front of the key matters: without it "n=" would also match the end of
  // "gain=".
  size_t at = text.find("[speko]");
  for (const auto& [key, value] : expected) {
    const size_t line = text.find("\n" + std::string(key), at);
    ASSERT_NE(line, std::string::npos) << key << " missing or out of order in\n" << text;
    EXPECT_EQ(text.substr(line + 1 + std::strlen(key), std::strlen(value)), value) << key;
    at = line + 1;
  }
  EXPECT_EQ(text.find("language"), std::string::npos) << "Language is never stored";
  EXPECT_EQ(text.find("settingschanged"), std::string::npos);
  EXPECT_EQ(text.find("inputlevel"), std::string::npos);

  // The next start finds a complete profile.
  ResetSettings();
  // The result 0 means that all ten keys were read and accepted.
  EXPECT_EQ(LoadProfile(g_hab), 0u);
}

TEST_F(ProfileTest, RoundTripReproducesEverySettingAndTheWholeSwp) {
  Settings.DisplayDelay = 10100;
  Settings.Fa = 4000;
  Settings.N = 8192;
  Settings.Gain = 90;
  Settings.Volume = 0;
  Settings.Fenster_Funktion = 0;
  Settings.InputFn = 6;
  Settings.Monitor = 1;
  Settings.Log = 1;
  Settings.SWP = SWP{0x180F, 65, 800, -20, -30, 3, 0xBEEF, 0xFFFFFFFFu, 0x80000000u};
  const Snapshot saved = Take();
  Settings.InputLevel = 42;
  EXPECT_EQ(SaveProfile(g_hab), 0u);

  ResetSettings();
  EXPECT_EQ(LoadProfile(g_hab), 0u);
  const Snapshot loaded = Take();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Field(loaded, i), Field(saved, i)) << kKeys[i];
  EXPECT_EQ(std::memcmp(&loaded.swp, &saved.swp, sizeof(SWP)), 0);
  EXPECT_EQ(Settings.InputLevel, 0) << "InputLevel is not stored";

  // The rates above the slider's come back as saved, as complete profiles.
  for (uint32_t fa : kHighRates) {
    Settings.Fa = fa;
    EXPECT_EQ(SaveProfile(g_hab), 0u);
    ResetSettings();
    EXPECT_EQ(LoadProfile(g_hab), 0u) << fa;
    EXPECT_EQ(Settings.Fa, fa);
  }
}

TEST_F(ProfileTest, EveryKeyIsQueriedAndAMissingOneKeepsItsDefault) {
  const StoredValues stored;
  for (int missing = 0; missing < 10; ++missing) {
    SCOPED_TRACE(kKeys[missing]);
    // Without this the file of the round before would still supply the missing key: the round that
    // leaves out DisplayDelay has written Fa, which the next round needs to be absent.
    fs::remove("SPEKO.INI");
    WriteProfile(stored, kKeys[missing]);
    ResetSettings();
    // Taken between the reset and the load, the only moment at which Settings holds pure defaults.
    const Snapshot defaults = Take();
    EXPECT_EQ(LoadProfile(g_hab), 1u);
    const Snapshot s = Take();
    // The missing key must not stop the reading: the keys after it in the list are still expected
    // with their stored values.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Field(s, i), i == missing ? Field(defaults, i) : Field(stored, i)) << kKeys[i];
    EXPECT_EQ(Words(s.swp), missing == 9 ? Words(SWP{}) : stored.swp);
  }
}

// The value before the read tells two failures apart. With N at 1024, a value of the wrong length
// leaves 1024, while the unusable value 100 puts the default 512 in its place. Both give the
// result 1.
struct Damaged {
  const char* key;
  std::vector<uint8_t> bytes;
  uint32_t before;    // the field's value before the read
  uint32_t expected;  // after it
  ULONG result;
};

TEST_F(ProfileTest, ValuesTheProgramCannotUseCountAsFailedReads) {
  const auto le = [](uint32_t v) {
    const auto b = Le(v);
    return std::vector<uint8_t>(b.begin(), b.end());
  };
  const Damaged cases[] = {
      // Wrong lengths leave the field as it was.
      {"N", {0x00, 0x04}, 1024, 1024, 1},
      {"N", {0x00, 0x04, 0x00, 0x00, 0x00}, 1024, 1024, 1},
      {"Fa", {}, 8000, 8000, 1},
      {"Gain", {0x1E, 0x00, 0x00}, 90, 90, 1},
      // N must be a power of two from 64 to 8192, Fa within 4000 to 44100
      // or one of 48000, 88200 and 96000.
      {"N", le(100), 1024, 512, 1},
      {"N", le(16384), 1024, 512, 1},
      {"N", le(32), 1024, 512, 1},
      {"N", le(0), 1024, 512, 1},
      {"Fa", le(0), 8000, 44100, 1},
      {"Fa", le(50000), 8000, 44100, 1},
      {"Fa", le(3999), 8000, 44100, 1},
      {"Fa", le(44101), 8000, 44100, 1},
      {"Fa", le(47999), 8000, 44100, 1},
      {"Fa", le(48100), 8000, 44100, 1},
      {"Fa", le(88100), 8000, 44100, 1},
      {"Fa", le(96001), 8000, 44100, 1},
      {"Fa", le(192000), 8000, 44100, 1},
      // Values the program never produces itself: the hold-off 100 to 10100
      // ms, Gain at most 90, Volume at most 100, the window function 0 to 3,
      // the input 1 to 6, the two flags 0 or 1. The built-in default instead.
      {"DisplayDelay", le(0), 5000, 1000, 1},
      {"DisplayDelay", le(99), 5000, 1000, 1},
      {"DisplayDelay", le(10101), 5000, 1000, 1},
      {"DisplayDelay", le(0xFFFFFFFFu), 5000, 1000, 1},
      {"Gain", le(91), 30, 50, 1},
      {"Gain", le(0x80000000u), 30, 50, 1},
      {"Volume", le(101), 30, 80, 1},
      {"Fenster_Funktion", le(4), 2, 1, 1},
      {"Fenster_Funktion", le(9), 2, 1, 1},
      {"InputFn", le(0), 2, 1, 1},
      {"InputFn", le(7), 2, 1, 1},
      {"Monitor", le(2), 1, 0, 1},
      {"Log", le(0xFFFFFFFFu), 1, 0, 1},
      // The limits themselves, and other values within them, are taken as stored.
      {"N", le(64), 1024, 64, 0},
      {"N", le(8192), 1024, 8192, 0},
      {"Fa", le(4000), 8000, 4000, 0},
      {"Fa", le(44100), 8000, 44100, 0},
      {"Fa", le(22050), 8000, 22050, 0},
      {"Fa", le(48000), 8000, 48000, 0},
      {"Fa", le(88200), 8000, 88200, 0},
      {"Fa", le(96000), 8000, 96000, 0},
      {"DisplayDelay", le(100), 5000, 100, 0},
      {"DisplayDelay", le(10100), 5000, 10100, 0},
      {"DisplayDelay", le(555), 5000, 555, 0},
      {"Gain", le(90), 30, 90, 0},
      {"Gain", le(45), 30, 45, 0},
      {"Gain", le(0), 30, 0, 0},
      {"Volume", le(100), 30, 100, 0},
      {"Volume", le(0), 30, 0, 0},
      {"Fenster_Funktion", le(0), 2, 0, 0},
      {"Fenster_Funktion", le(3), 2, 3, 0},
      {"InputFn", le(1), 2, 1, 0},
      {"InputFn", le(6), 2, 6, 0},
      {"Monitor", le(0), 1, 0, 0},
      {"Monitor", le(1), 0, 1, 0},
      {"Log", le(0), 1, 0, 0},
      {"Log", le(1), 0, 1, 0},
  };
  const StoredValues stored;
  for (const Damaged& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " with " + std::to_string(c.bytes.size()) + " bytes, expecting " +
                 std::to_string(c.expected));
    fs::remove("SPEKO.INI");
    WriteProfile(stored, nullptr, c.key, c.bytes);
    ResetSettings();
    const int index = static_cast<int>(std::find_if(std::begin(kKeys), std::end(kKeys),
                                                    [&](const char* k) { return std::strcmp(k, c.key) == 0; }) -
                                       std::begin(kKeys));
    SharedField<uint32_t>* fields[] = {&Settings.DisplayDelay, &Settings.Fa, &Settings.N,
                                       &Settings.Gain, &Settings.Volume, &Settings.Fenster_Funktion,
                                       &Settings.InputFn, &Settings.Monitor, &Settings.Log};
    *fields[index] = c.before;
    EXPECT_EQ(LoadProfile(g_hab), c.result);
    const Snapshot s = Take();
    for (int i = 0; i < 9; ++i) EXPECT_EQ(Field(s, i), i == index ? c.expected : Field(stored, i)) << kKeys[i];
    EXPECT_EQ(Words(s.swp), stored.swp);
  }
}

// The views' keys come back as saved; a profile without them is complete,
// and a value the program cannot have written counts as damage.
TEST_F(ProfileTest, TheViewsKeysComeBackAndMayBeMissing) {
  WriteProfile(StoredValues{});
  EXPECT_EQ(LoadProfile(g_hab), 0u);
  EXPECT_EQ(Settings.PeakHold, 0u);
  EXPECT_EQ(Settings.Average, 0u);
  EXPECT_EQ(Settings.Spectrogram, 0u);

  Settings.PeakHold = 1;
  Settings.Average = 16;
  Settings.Spectrogram = 1;
  Settings.SpectrogramSWP = SWP{0x0B, 300, 700, 20, 40, 3, 0, 0, 0};
  EXPECT_EQ(SaveProfile(g_hab), 0u);
  ResetSettings();
  EXPECT_EQ(LoadProfile(g_hab), 0u);
  EXPECT_EQ(Settings.PeakHold, 1u);
  EXPECT_EQ(Settings.Average, 16u);
  EXPECT_EQ(Settings.Spectrogram, 1u);
  EXPECT_EQ(Settings.SpectrogramSWP.cx, 700);
  EXPECT_EQ(Settings.SpectrogramSWP.cy, 300);
  EXPECT_EQ(Settings.SpectrogramSWP.x, 40);

  struct Case {
    const char* key;
    uint32_t value;
  };
  for (const Case c : {Case{"PeakHold", 2}, Case{"Average", 3}, Case{"Average", 128}, Case{"Spectrogram", 5}}) {
    SCOPED_TRACE(testing::Message() << c.key << "=" << c.value);
    ResetSettings();
    StoreKey(c.key, c.value);
    EXPECT_EQ(LoadProfile(g_hab), 1u);
    EXPECT_EQ(Settings.PeakHold, std::string(c.key) == "PeakHold" ? 0u : 1u);
    EXPECT_EQ(Settings.Average, std::string(c.key) == "Average" ? 0u : 16u);
    EXPECT_EQ(Settings.Spectrogram, std::string(c.key) == "Spectrogram" ? 0u : 1u);
    // Put back for the next case.
    StoreKey(c.key, std::string(c.key) == "Average" ? 16u : 1u);
  }
}

// The frequency axis's scale and range come back as saved; a range beyond
// the rate in use is kept (it is clamped when shown), one beyond any rate's
// half counts as damage, as does a scale that is none.
TEST_F(ProfileTest, TheFrequencyAxisComesBackAndItsDamageCounts) {
  WriteProfile(StoredValues{});
  Settings.LogFrequency = 1;
  Settings.FrequencyLow = 300;
  Settings.FrequencyHigh = 30000;
  EXPECT_EQ(SaveProfile(g_hab), 0u);
  ResetSettings();
  EXPECT_EQ(LoadProfile(g_hab), 0u);
  EXPECT_EQ(Settings.LogFrequency, 1u);
  EXPECT_EQ(Settings.FrequencyLow, 300u);
  EXPECT_EQ(Settings.FrequencyHigh, 30000u);
  struct Case {
    const char* key;
    uint32_t value;
  };
  for (const Case c : {Case{"LogFrequency", 2}, Case{"FrequencyLow", 48001}, Case{"FrequencyHigh", 0xFFFFFFFFu}}) {
    SCOPED_TRACE(testing::Message() << c.key << "=" << c.value);
    ResetSettings();
    StoreKey(c.key, c.value);
    EXPECT_EQ(LoadProfile(g_hab), 1u);
    EXPECT_EQ(Settings.LogFrequency, std::string(c.key) == "LogFrequency" ? 0u : 1u);
    EXPECT_EQ(Settings.FrequencyLow, std::string(c.key) == "FrequencyLow" ? 0u : 300u);
    EXPECT_EQ(Settings.FrequencyHigh, std::string(c.key) == "FrequencyHigh" ? 0u : 30000u);
    StoreKey(c.key, std::string(c.key) == "LogFrequency" ? 1u : std::string(c.key) == "FrequencyLow" ? 300u : 30000u);
  }
}

TEST_F(ProfileTest, TheSpectrogramsScaleAndThePeakReadoutAreKeptAndABadScaleIsDamage) {
  WriteProfile(StoredValues{});
  EXPECT_EQ(LoadProfile(g_hab), 0u);
  EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(Settings.SpectrogramTop)), 0);
  EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(Settings.SpectrogramFloor)), -120);
  EXPECT_EQ(Settings.PeakReadout, 0u);
  Settings.SpectrogramTop = static_cast<uint32_t>(-20);
  Settings.SpectrogramFloor = static_cast<uint32_t>(-90);
  Settings.PeakReadout = 1;
  EXPECT_EQ(SaveProfile(g_hab), 0u);
  ResetSettings();
  EXPECT_EQ(LoadProfile(g_hab), 0u);
  EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(Settings.SpectrogramTop)), -20);
  EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(Settings.SpectrogramFloor)), -90);
  EXPECT_EQ(Settings.PeakReadout, 1u);
  // A top out of reach or a floor out of reach goes back to its default; a
  // pair too close together or upside down takes the default scale; the
  // profile counts as damaged.
  const struct {
    int32_t top, floor, wantTop, wantFloor;
  } bad[] = {{41, -90, 0, -90}, {-20, -201, -20, -120}, {-20, -25, 0, -120}, {-100, -90, 0, -120}};
  for (const auto& c : bad) {
    SCOPED_TRACE(testing::Message() << c.top << ":" << c.floor);
    HINI hini = PrfOpenProfile(g_hab, "SPEKO.INI");
    const auto top = Le(static_cast<uint32_t>(c.top)), floor = Le(static_cast<uint32_t>(c.floor));
    PrfWriteProfileData(hini, "SPEKO", "SpectrogramTop", top.data(), static_cast<ULONG>(top.size()));
    PrfWriteProfileData(hini, "SPEKO", "SpectrogramFloor", floor.data(), static_cast<ULONG>(floor.size()));
    PrfCloseProfile(hini);
    ResetSettings();
    EXPECT_EQ(LoadProfile(g_hab), 1u);
    EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(Settings.SpectrogramTop)), c.wantTop);
    EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(Settings.SpectrogramFloor)), c.wantFloor);
  }
}

// The channel of a stereo source: a profile of before has none and records
// the mean as ever; left and right come back as saved; a channel that is
// none counts as damage and gives the mean.
TEST_F(ProfileTest, TheChannelComesBackAndIsTheMeanWhereMissingOrDamaged) {
  WriteProfile(StoredValues{});
  ResetSettings();
  EXPECT_EQ(LoadProfile(g_hab), 0u);
  EXPECT_EQ(Settings.Channel, static_cast<uint32_t>(kChannelMean));
  for (const uint32_t channel : {kChannelLeft, kChannelRight, kChannelMean}) {
    Settings.Channel = channel;
    EXPECT_EQ(SaveProfile(g_hab), 0u);
    ResetSettings();
    Settings.Channel = channel == kChannelLeft ? kChannelRight : kChannelLeft;
    EXPECT_EQ(LoadProfile(g_hab), 0u);
    EXPECT_EQ(Settings.Channel, channel);
  }
  HINI hini = PrfOpenProfile(g_hab, "SPEKO.INI");
  const auto bytes = Le(3);
  PrfWriteProfileData(hini, "SPEKO", "Channel", bytes.data(), static_cast<ULONG>(bytes.size()));
  PrfCloseProfile(hini);
  Settings.Channel = kChannelLeft;
  EXPECT_EQ(LoadProfile(g_hab), 1u);
  EXPECT_EQ(Settings.Channel, static_cast<uint32_t>(kChannelMean));
}

// The input's stable name comes back as it was chosen, the standard input's
// empty one too; a profile of before the choice means the standard input
// and is complete; a name the program could not have written is damage and
// gives the standard input.
TEST_F(ProfileTest, TheInputComesBackByItsNameAndIsTheStandardOneWhereMissingOrDamaged) {
  WriteProfile(StoredValues{});
  Settings.InputDevice = std::string("left over");
  EXPECT_EQ(LoadProfile(g_hab), 0u) << "a profile without the key is complete";
  EXPECT_EQ(static_cast<std::string>(Settings.InputDevice), "");
  const std::string longest(kInputNameMax, 'x');
  for (const std::string name : {std::string("alsa_input.usb-Röde_NT-USB-00.analog-stereo"),
                                 std::string("plughw:CARD=USB,DEV=0"), longest, std::string()}) {
    SCOPED_TRACE(name);
    Settings.InputDevice = name;
    EXPECT_EQ(SaveProfile(g_hab), 0u);
    Settings.InputDevice = std::string("something else");
    EXPECT_EQ(LoadProfile(g_hab), 0u);
    EXPECT_EQ(static_cast<std::string>(Settings.InputDevice), name);
  }
  const std::vector<std::string> damaged = {std::string(kInputNameMax + 1, 'x'), std::string(600, 'y'),
                                            "tab\there", std::string("\xC3"), std::string("a\0b", 3),
                                            std::string("\xFF\xFE")};
  for (const std::string& bad : damaged) {
    SCOPED_TRACE(testing::Message() << bad.size() << " bytes");
    HINI hini = PrfOpenProfile(g_hab, "SPEKO.INI");
    PrfWriteProfileData(hini, "SPEKO", "InputDevice", bad.data(), static_cast<ULONG>(bad.size()));
    PrfCloseProfile(hini);
    Settings.InputDevice = std::string("speko_mic");
    EXPECT_EQ(LoadProfile(g_hab), 1u);
    EXPECT_EQ(static_cast<std::string>(Settings.InputDevice), "");
  }
}

TEST_F(ProfileTest, SwpOfTheWrongLengthLeavesThePositionAlone) {
  const StoredValues stored;
  // These lengths surround the right one, 36: empty, one word short, one byte short, one byte long
  // and one word long.
  for (size_t length : {0u, 32u, 35u, 37u, 40u}) {
    SCOPED_TRACE(length);
    fs::remove("SPEKO.INI");
    std::vector<uint8_t> bytes = SwpBytes(stored.swp);
    // Cuts the 36 bytes or extends them with 0x55.
    bytes.resize(length, 0x55);
    WriteProfile(stored, nullptr, "SWP", bytes);
    ResetSettings();
    // Nine different non-zero words, so that even a partial copy of the stored bytes would be
    // noticed.
    Settings.SWP = SWP{1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(LoadProfile(g_hab), 1u);
    EXPECT_EQ(Words(Settings.SWP), Words(SWP{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Settings.N, stored.N);
  }
}

// SaveProfile returns 0 here as it does after a successful save, so the text on standard error is
// the only sign of the failure that the test can check.
TEST_F(ProfileTest, AFailingSaveIsToldWithTheFileAndTheReason) {
  struct Case {
    const char* what;
    const char* where;  // the working directory, nullptr: the test's own
    const char* reason;
  } cases[] = {
      // A directory where the file should be: nothing can be read or written.
      {"a directory in its place", nullptr, "SPEKO.INI: not a regular file"},
      // A directory where no file can be made, even by root.
      {"no file can be made", "/proc/self", "no temporary file can be made in /proc/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.where == nullptr) {
      fs::create_directory("SPEKO.INI");
    } else {
      fs::current_path(c.where);
    }
    // Built after the directory change, from the path the system reports. For /proc/self that is a
    // directory named after the process, which is why the expected reason stops at "/proc/".
    const std::string file = fs::current_path().string() + "/SPEKO.INI";
    Settings.N = 4096;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(SaveProfile(g_hab), 0u);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The removal below uses a relative name, so the test's own directory must be current again
    // first.
    fs::current_path(dir_);
    // rfind with position 0 matches only at the very start, so nothing may be printed before this
    // text.
    EXPECT_EQ(err.rfind("SPEKO: the settings are not saved: " + file, 0), 0u) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    fs::remove_all("SPEKO.INI");
  }
  EXPECT_TRUE(boxes_.empty()) << "saving never shows a box";
}

// A profile larger than the part that is read: the start says so and names
// the program's keys beyond it; the save writes the values in force there
// and makes the copies beyond comments, so that the next start reads what
// was written and shows no copy still standing.
TEST_F(ProfileTest, AProfileLargerThanThePartReadIsToldAndItsCopiesBeyondBecomeComments) {
  // Gain is 60 here and its default is 50, so a test can tell whether these lines were read.
  const std::string beyond = "Gain=3c000000\nVolume=50000000\nLog=01000000\n"
                             "SWP=0b000000e001000080020000640000006400000000000000000000000000000000000000\n";
  struct Case {
    const char* what;
    std::string text;
    const char* told;  // at the start, after "SPEKO: SPEKO.INI is larger than the 1048576 bytes that are read; "
    const char* saved;  // at the save, the keys named, or "" when nothing is said
  } cases[] = {
      {"a hundred thousand copies of one line, the rest behind them", "[SPEKO]\n" + [] {
         // Each line has 11 bytes, so 100000 of them make 1100000 and cross the limit of 1048576.
         // Copies of N therefore stand on both sides of it, and N is among the keys named.
         std::string lines;
         for (int i = 0; i < 100000; ++i) lines += "N=00020000\n";
         return lines;
       }() + beyond,
       "beyond them, not read: N, Gain, Volume, Log, SWP", "N, Gain, Volume, Log, SWP"},
      {"another section beyond the part read", "[SPEKO]\nN=00020000\n[OTHER]\n" + std::string(1100000, '\n') + beyond,
       "none of SPEKO's settings stand beyond them", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetSettings();
    std::ofstream("SPEKO.INI", std::ios::binary | std::ios::trunc) << c.text;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LoadProfile(g_hab), 1u) << "keys are missing";
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string("SPEKO: SPEKO.INI is larger than the 1048576 bytes that are read; ") + c.told + "\n");
    // The default 50 is expected and not the 60 that stands beyond the limit.
    EXPECT_EQ(static_cast<uint32_t>(Settings.Gain), static_cast<uint32_t>(SettingsRecord{}.Gain));

    // Differs from the default and from the copy beyond, both 80, so reading 42 later proves that
    // the saved line is the one found.
    Settings.Volume = 42;
    ::testing::internal::CaptureStderr();
    SaveProfile(g_hab);
    err = ::testing::internal::GetCapturedStderr();
    if (*c.saved == '\0') {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(err, std::string("SPEKO: SPEKO.INI: the settings in force are saved within the 1048576 bytes that are "
                                 "read; the lines of ") + c.saved + " beyond them are now comments\n");
    }
    // What is read next is what ran, and nothing more is said of the rest.
    const uint32_t gain = Settings.Gain;
    ResetSettings();
    // The value in force is the default, which ResetSettings has just put back. Presetting 7 makes
    // sure that the expected value really comes from the file.
    Settings.Gain = 7;
    ::testing::internal::CaptureStderr();
    LoadProfile(g_hab);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(static_cast<uint32_t>(Settings.Gain), gain);
    EXPECT_EQ(static_cast<uint32_t>(Settings.Volume), 42u);
    // Only the first case is checked for silence and for the comment lines. In the second the keys
    // beyond belong to another section and the save says nothing of them.
    if (*c.saved != '\0') {
      EXPECT_EQ(err, "") << "the file is read whole now";
      std::ifstream in("SPEKO.INI", std::ios::binary);
      std::stringstream all;
      all << in.rdbuf();
      EXPECT_NE(all.str().find("\n#Gain=3c000000\n#Volume=50000000\n#Log=01000000\n#SWP="), std::string::npos);
    }
  }
}

// ------------------------------------------------------------------ start-up and shutdown

TEST(RestoreDecision, OnlyACompleteReadWithAHeightOfAtLeast65) {
  struct Case {
    ULONG result;
    LONG cy;
    bool restore;
  };
  // Both conditions have to hold: with result 0 the height decides between 64 and 65, and with
  // result 1 even a height of 600 is refused. Zero and negative heights count as too small.
  for (const Case& c : {Case{0, 65, true}, Case{0, 64, false}, Case{0, 1000, true}, Case{0, 0, false},
                        Case{0, -100, false}, Case{1, 65, false}, Case{1, 600, false}}) {
    SWP swp{};
    swp.cy = c.cy;
    EXPECT_EQ(ShouldRestoreWindow(c.result, swp), c.restore) << c.result << " " << c.cy;
  }
}

// The frame needs a registered client class. All messages get the default treatment.
MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) { return WinDefWindowProc(hwnd, msg, mp1, mp2); }

// Adds a real frame window to the profile fixture, so that tests can see whether start-up moves
// it.
class StartupTest : public ProfileTest {
 protected:
  void SetUp() override {
    ProfileTest::SetUp();
    WinRegisterClass(g_hab, "ProfileTestClient", ClientProc, CS_SIZEREDRAW, 0);
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER;
    frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "ProfileTestClient", "", 0, 0, 1, &client_);
    ASSERT_NE(frame_, NULLHANDLE);
    WinSetWindowPos(frame_, HWND_TOP, 10, 20, 300, 200, SWP_SIZE | SWP_MOVE);
    // The position is read back and not assumed, because the window system may adjust what was
    // requested.
    WinQueryWindowPos(frame_, &start_);
  }
  // The frame is destroyed while the fixture is still whole. If its creation failed, frame_ is 0
  // and there is nothing to destroy.
  void TearDown() override {
    if (frame_) WinDestroyWindow(frame_);
    ProfileTest::TearDown();
  }

  SWP Position() {
    SWP swp{};
    WinQueryWindowPos(frame_, &swp);
    return swp;
  }

  HWND frame_ = 0, client_ = 0;
  SWP start_{};
};

TEST_F(StartupTest, MissingOrIncompleteProfileShowsTheNoticeAndLeavesTheWindow) {
  struct Case {
    const char* name;
    const char* skip;  // nullptr: no file at all
  };
  // A single missing key is treated like a missing file: the same notice appears and the stored
  // position is not used, although its height alone would allow it.
  for (const Case& c : {Case{"no file", nullptr}, Case{"Log missing", "Log"}}) {
    SCOPED_TRACE(c.name);
    fs::remove("SPEKO.INI");
    StoredValues stored;
    stored.swp[1] = 400;  // a height that would be restored
    if (c.skip) WriteProfile(stored, c.skip);
    boxes_.clear();
    // Cleared so that the 1 expected below can only come from the start-up call.
    Settings.SettingsChanged = 0;

    ApplyProfileAtStartup(g_hab, frame_);

    // Has to be an assertion that ends the test, since the next line takes the first element.
    ASSERT_EQ(boxes_.size(), 1u);
    const MessageBoxRequest& box = boxes_[0];
    EXPECT_EQ(box.parent, HWND_DESKTOP);
    EXPECT_EQ(box.owner, HWND_DESKTOP);
    EXPECT_EQ(box.text,
              "SPEKO.INI\n\nDatei konnte nicht gefunden werden, benutze Voreinstellungen!\n"
              "File not found, will be created with default values!\n");
    EXPECT_EQ(box.title, "");
    EXPECT_EQ(box.idWindow, 9902u);
    EXPECT_EQ(box.style, 0x37u);
    const SWP now = Position();
    EXPECT_EQ(now.cy, start_.cy);
    EXPECT_EQ(now.cx, start_.cx);
    EXPECT_EQ(now.x, start_.x);
    EXPECT_EQ(now.y, start_.y);
    EXPECT_EQ(Settings.SettingsChanged, 1u);
  }
}

// A chosen input that is not there at start: a box names it in the build's
// language while a sound input is the source, and the choice stays for the
// profile. Nothing is shown for an input that is there, the standard input
// or a test signal.
TEST_F(StartupTest, AChosenInputMissingAtStartIsToldAndKept) {
  MciSetInputsForTests(std::vector<MciTestInput>{{MCI_INPUT_SOURCE, "speko_mic", "Microphone", ""}});
  struct Case {
    uint32_t source;
    const char* input;
    bool told;
  };
  for (const Case& c : {Case{kInputLine, "alsa_input.usb-Gone", true}, Case{kInputMicrophone, "gone", true},
                        Case{kInputLine, "speko_mic", false}, Case{kInputLine, "", false},
                        Case{kInputSquare, "gone", false}}) {
    SCOPED_TRACE(testing::Message() << c.source << " " << c.input);
    boxes_.clear();
    Settings.InputFn = c.source;
    Settings.InputDevice = std::string(c.input);
    ShowInputMissingAtStartup(client_);
    EXPECT_EQ(static_cast<std::string>(Settings.InputDevice), c.input);
    ASSERT_EQ(boxes_.size(), c.told ? 1u : 0u);
    if (!c.told) continue;
    EXPECT_EQ(boxes_[0].owner, client_);
    EXPECT_EQ(boxes_[0].title, "");
    EXPECT_EQ(boxes_[0].idWindow, IDMB_INPUT_MISSING);
    const std::string opening = SettingsRecord::Language == 0 ? "Der gewählte Eingang „" : "The chosen input \"";
    EXPECT_EQ(boxes_[0].text.rfind(opening + c.input, 0), 0u) << boxes_[0].text;
  }
  Settings.InputFn = kInputLine;
  Settings.InputDevice = std::string("gone");
  EXPECT_EQ(SaveProfile(g_hab), 0u);
  Settings.InputDevice = std::string();
  LoadProfile(g_hab);
  EXPECT_EQ(static_cast<std::string>(Settings.InputDevice), "gone") << "the profile keeps the choice";
  MciSetInputsForTests(std::nullopt);
}

TEST_F(StartupTest, StoredPositionIsRestoredFromAHeightOf65) {
  struct Case {
    LONG cy;
    bool restored;
  };
  for (const Case& c : {Case{65, true}, Case{64, false}, Case{250, true}}) {
    SCOPED_TRACE(c.cy);
    // Puts the frame back where it began, so that a position restored in the round before is not
    // mistaken for this round's result.
    WinSetWindowPos(frame_, HWND_TOP, start_.x, start_.y, start_.cx, start_.cy, SWP_SIZE | SWP_MOVE);
    fs::remove("SPEKO.INI");
    StoredValues stored;
    // In word order this asks for the height under test, a width of 420, y 60 and x 70.
    stored.swp = {SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW, static_cast<uint32_t>(c.cy), 420, 60, 70, 0, 0, 0, 0};
    WriteProfile(stored);
    boxes_.clear();
    Settings.SettingsChanged = 0;

    ApplyProfileAtStartup(g_hab, frame_);

    EXPECT_TRUE(boxes_.empty());
    // The flag is set after a complete read too, whether or not the position is restored.
    EXPECT_EQ(Settings.SettingsChanged, 1u);
    const SWP now = Position();
    if (c.restored) {
      // The window system may keep a frame a few pixels above its smallest
      // size (title, menu and borders); the request itself is the stored one.
      EXPECT_NEAR(now.cy, c.cy, 8);
      EXPECT_NEAR(now.cx, 420, 8);
      EXPECT_NEAR(now.y, 60, 8);
      EXPECT_EQ(now.x, 70);
    } else {
      EXPECT_EQ(now.cy, start_.cy);
      EXPECT_EQ(now.cx, start_.cx);
      EXPECT_EQ(now.x, start_.x);
      EXPECT_EQ(now.y, start_.y);
    }
  }
}

// The height of 256 is above the limit of 65, so the next start is expected to restore the
// position.
TEST_F(StartupTest, ShutdownStoresTheFramesPositionAndTheNextStartRestoresIt) {
  WinSetWindowPos(frame_, HWND_TOP, 33, 44, 512, 256, SWP_SIZE | SWP_MOVE);
  const SWP before = Position();
  Settings.N = 256;
  SaveProfileAtShutdown(g_hab, frame_);
  // SaveProfileAtShutdown takes the position from the frame itself and leaves it in Settings.SWP.
  // The test has not put it there.
  EXPECT_EQ(std::memcmp(&Settings.SWP, &before, sizeof(SWP)), 0);

  // Moves the frame away and resets the settings, so that the old position and N = 256 can only
  // return through the file.
  WinSetWindowPos(frame_, HWND_TOP, 5, 5, 200, 150, SWP_SIZE | SWP_MOVE);
  ResetSettings();
  ApplyProfileAtStartup(g_hab, frame_);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(Settings.N, 256u);
  const SWP after = Position();
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(after.cx, before.cx);
  EXPECT_EQ(after.cy, before.cy);
}

}  // namespace
