// Sound input through the real media control layer on ALSA's file plugin:
// the commands of the device configuration, capture, monitor playback, the
// input level, the device error box, and a recorded sine through the
// analysis core.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/texts.h"
#include "audio/audio.h"
#include "core/buffers.h"
#include "core/core.h"
#include "core/settings.h"
#include "platform/mci.h"
#include "platform/mci_testing.h"
#include "platform/testing.h"
#include "platform/win.h"
#include "platform_mm/sound_home.h"

namespace {

// Constructed before any test runs and shared by all of them. Open hands it the samples the device
// will record, and the monitor test reads back through it what was played.
SoundHome g_home(true);

// The three buffers outlive each test. SetUp clears only g_pcm, so g_re and g_im still hold the
// previous test's results, and a test that checks untouched elements must first fill them with a
// marker value.
alignas(16) int16_t g_pcm[kMaxFrame];
alignas(16) float g_re[kMaxFrame];
alignas(16) float g_im[kMaxFrame];

// A command as the observer saw it. The parameter bytes are copied, since a sender may reuse its
// record for the next command, as the amplifier-mixer steps do, and a kept pointer would then show
// only the last state.
struct Command {
  USHORT device;
  USHORT message;
  ULONG flags;
  std::vector<uint8_t> record;

  // Copies the bytes instead of casting the pointer, because a field in a byte vector promises
  // neither type nor alignment for a ULONG. There is no bounds check: offset + 4 must lie within
  // the record, which ExpectRecord secures for its callers by checking the size first.
  ULONG Word(size_t offset) const {
    ULONG w = 0;
    std::memcpy(&w, record.data() + offset, 4);
    return w;
  }
  USHORT Half(size_t offset) const {
    USHORT h = 0;
    std::memcpy(&h, record.data() + offset, 2);
    return h;
  }
};

// Expects the record to be zero everywhere except the given fields.
struct Field {
  size_t offset;
  size_t width;  // 2 or 4
  ULONG value;
};
// Compares the listed fields and marks their bytes in named; each byte left unmarked must be zero,
// so a stray value between fields is caught as well. The ASSERT on the size leaves only this
// function, not the calling test.
void ExpectRecord(const Command& c, size_t size, std::initializer_list<Field> fields) {
  ASSERT_EQ(c.record.size(), size);
  std::vector<bool> named(size, false);
  for (const Field& f : fields) {
    // Any width other than 2 is read as a 4-byte word.
    const ULONG got = f.width == 2 ? c.Half(f.offset) : c.Word(f.offset);
    EXPECT_EQ(got, f.value) << "field at offset " << f.offset;
    // Fields must lie inside size, as named is indexed unchecked. {44, 2, ...} and {46, 2, ...}
    // together mark bytes 44 to 47.
    for (size_t i = 0; i < f.width; ++i) named[f.offset + i] = true;
  }
  for (size_t i = 0; i < size; ++i)
    if (!named[i]) {
      EXPECT_EQ(c.record[i], 0) << "byte " << i << " should be zero";
    }
}

// Gives each test known settings and buffers and records each command that passes the observer.
// Whatever SetUp does not reset, such as Settings.Channel and Settings.InputDevice, carries over,
// so a test that changes it must restore it.
class Audio : public ::testing::Test {
 protected:
  void SetUp() override {
    PcmBuffer = g_pcm;
    SignalRe = g_re;
    SignalIm = g_im;
    std::fill(std::begin(g_pcm), std::end(g_pcm), int16_t{0});
    // With the flag down, CaptureFrame sends no configuration until a test raises it.
    Settings.SettingsChanged = 0;
    Settings.Fa = 44100;
    Settings.N = 512;
    Settings.Gain = 50;
    Settings.Volume = 80;
    Settings.InputFn = 5;
    Settings.Monitor = 0;
    Settings.InputLevel = 0;
    // Cleared so that an address or length found here later was written by the running test and
    // not by an earlier one.
    WavePlaylist[0][1] = 0;
    WavePlaylist[0][2] = 0;
    MciSetObserver([this](USHORT dev, USHORT msg, ULONG flags, const void* params, size_t size) -> ULONG {
      const auto* bytes = static_cast<const uint8_t*>(params);
      // Logged before the hook runs, so inside onCommand_ the log already includes the current
      // command: for the first one log_.size() is 1. A nonzero result from the hook makes the
      // command fail with that code.
      log_.push_back({dev, msg, flags, std::vector<uint8_t>(bytes, bytes + size)});
      if (onCommand_) return onCommand_(log_.back());
      return 0;
    });
  }
  void TearDown() override {
    // Covers tests that end with the device open, whether by design or because an ASSERT returned
    // early. Without it the next test's open would fail, since an open device refuses a second
    // one.
    if (open_) CloseWaveDevice();
    // The observer captures this fixture, which is destroyed after the test, so it must not stay
    // installed.
    MciSetObserver({});
  }
  void Open(const std::vector<int16_t>& input) {
    // The input is written before the device opens. If the open fails, the ASSERT returns from
    // this helper with open_ still false, so TearDown does not try to close a device that never
    // opened.
    g_home.WriteInput(input);
    ASSERT_EQ(OpenWaveDevice(), 0u);
    open_ = true;
  }
  void Close() {
    EXPECT_EQ(CloseWaveDevice(), 0u);
    // Cleared even when the close reported an error, so that TearDown does not close a second
    // time.
    open_ = false;
  }
  // One real recording at 44100 Hz with n samples, so that PcmBuffer counts
  // as recorded under those settings; the device is closed afterwards, and
  // later recordings fail for real.
  void RecordOnce(uint32_t n) {
    // No samples are needed, because the callers overwrite PcmBuffer afterwards; what counts is
    // that a recording took place. Fa and N keep the values set here, and later calls must go on
    // using them for the buffer to be converted.
    Open({});
    Settings.Fa = 44100;
    Settings.N = n;
    Settings.SettingsChanged = 1;
    CaptureFrame(SignalRe, SignalIm, n);
    Close();
  }
  // Counts over all devices since the log was last cleared, so MCI_SET includes both the one for
  // the wave device and the four for the amplifier-mixer.
  size_t Count(USHORT message) const {
    size_t n = 0;
    for (const Command& c : log_) n += c.message == message;
    return n;
  }

  std::vector<Command> log_;
  // Empty unless a test sets it. Hooks often capture locals by reference, so a test clears the
  // hook before those locals go out of scope if further commands can reach it.
  std::function<ULONG(const Command&)> onCommand_;
  bool open_ = false;
};

// The phase starts at zero and samples are rounded to the nearest integer. At 1000 Hz and a rate
// of 8000 a period has 8 samples, with the amplitude reached at index 2. The amplitude must not
// exceed 32767, or the cast would not hold the value.
std::vector<int16_t> Sine(size_t n, double frequency, double rate, double amplitude) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * frequency * i / rate)));
  return v;
}

TEST_F(Audio, OpenSendsThePlaylistAndKeepsTheDeviceId) {
  Open({});
  ASSERT_EQ(log_.size(), 1u);
  const Command& open = log_[0];
  EXPECT_EQ(open.device, 0);
  EXPECT_EQ(open.message, MCI_OPEN);
  EXPECT_EQ(open.flags, 0x1802u);
  // The record carries the address of the whole playlist. The second entry already ends the list
  // after opening, while the first gets its buffer and length from the configuration.
  ExpectRecord(open, 20, {{8, 4, 7}, {12, 4, MciRegisterAddress(WavePlaylist, sizeof WavePlaylist)}});
  EXPECT_NE(WaveDeviceId, 0);
  EXPECT_EQ(WavePlaylist[1][0], EXIT_OPERATION);
}

TEST_F(Audio, ConfigurationSendsExactlyTheCommandsOfItsSteps) {
  struct Case {
    const char* name;
    ULONG inputFn, fa, n, volume, gain;
    // The connector expected for the chosen input and the one left unused. Input function 6
    // selects 8, and both 5 and the default 1 select 9.
    ULONG selected, other;
    ULONG channel;
    const char* input;
  };
  const Case cases[] = {
      {"defaults", 1, 44100, 512, 80, 50, 9, 8, kChannelMean, ""},
      {"line input", 5, 4000, 64, 100, 0, 9, 8, kChannelLeft, "default"},
      {"microphone", 6, 8000, 8192, 35, 90, 8, 9, kChannelRight, "plug:default"},
  };
  // Inputs ALSA can open here: the test's "default" and the plug layer over it.
  MciSetInputsForTests(std::vector<MciTestInput>{{MCI_INPUT_HARDWARE, "default", "File", ""},
                                                 {MCI_INPUT_HARDWARE, "plug:default", "Plugged file", ""}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open({});
    Settings.InputFn = c.inputFn;
    Settings.Fa = c.fa;
    Settings.N = c.n;
    Settings.Volume = c.volume;
    Settings.Gain = c.gain;
    Settings.Channel = c.channel;
    Settings.InputDevice = c.input;
    // Drops the open command, so that index 0 is the first command of the configuration.
    log_.clear();
    // The playlist is filled before the first command is sent.
    onCommand_ = [&](const Command&) -> ULONG {
      EXPECT_EQ(WavePlaylist[0][0], DATA_OPERATION);
      EXPECT_EQ(WavePlaylist[0][1], MciRegisterAddress(PcmBuffer, kPcmBufferBytes));
      // The length is in bytes, two for each 16-bit sample: N = 512 gives 1024.
      EXPECT_EQ(WavePlaylist[0][2], 2 * c.n);
      return 0;
    };
    ASSERT_EQ(ConfigureWaveDevice(), 0u);
    onCommand_ = nullptr;
    ASSERT_EQ(log_.size(), 8u);

    // The input first: its name in the record, every other byte zero.
    EXPECT_EQ(log_[0].device, WaveDeviceId);
    EXPECT_EQ(log_[0].message, MCI_INPUTS);
    EXPECT_EQ(log_[0].flags, MCI_WAIT | MCI_INPUTS_SELECT);
    ASSERT_EQ(log_[0].record.size(), sizeof(MCI_INPUTS_PARMS));
    const std::string name(c.input);
    // Comparing the whole record also proves that nothing follows the name. With an empty input
    // name the record is all zeros.
    std::vector<uint8_t> wanted(sizeof(MCI_INPUTS_PARMS), 0);
    std::copy(name.begin(), name.end(), wanted.begin() + offsetof(MCI_INPUTS_PARMS, szName));
    EXPECT_EQ(std::vector<uint8_t>(log_[0].record.begin(), log_[0].record.end()), wanted);

    EXPECT_EQ(log_[1].device, WaveDeviceId);
    EXPECT_EQ(log_[1].message, MCI_SET);
    EXPECT_EQ(log_[1].flags, 0x91100002u);
    ExpectRecord(log_[1], 64, {{44, 2, 1}, {46, 2, c.channel}, {48, 4, c.fa}, {60, 2, 16}});

    EXPECT_EQ(log_[2].device, WaveDeviceId);
    EXPECT_EQ(log_[2].message, MCI_CONNECTOR);
    EXPECT_EQ(log_[2].flags, 0x902u);
    ExpectRecord(log_[2], 16, {{8, 4, c.selected}});

    EXPECT_EQ(log_[3].device, WaveDeviceId);
    EXPECT_EQ(log_[3].message, MCI_CONNECTION);
    EXPECT_EQ(log_[3].flags, 0x8802u);
    ExpectRecord(log_[3], 28, {{4, 4, 3}});

    // The amplifier-mixer: one record, each command changing only its words.
    struct Amp {
      ULONG flags, w3, w4, w6, w7;
    };
    // As the record is reused, each row lists what its words hold at that moment. For the
    // microphone case the selected connector 8 gets volume 35, the other one, 9, gets 0, and the
    // last command carries gain 90 with w3 back at zero.
    const Amp amps[] = {
        {0x502, 0, 0, 2, 0},
        {0x102, 0x00080000, c.volume, 8, c.selected},
        {0x102, 0x00080000, 0, 8, c.other},
        {0x01001002, 0, c.gain, 8, c.other},
    };
    for (size_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "amplifier-mixer command " << i);
      const Command& cmd = log_[4 + i];
      // The mixer is a device of its own, and its four commands must go to the same one.
      EXPECT_NE(cmd.device, WaveDeviceId);
      EXPECT_EQ(cmd.device, log_[4].device);
      EXPECT_EQ(cmd.message, MCI_SET);
      EXPECT_EQ(cmd.flags, amps[i].flags);
      ExpectRecord(cmd, 32, {{12, 4, amps[i].w3}, {16, 4, amps[i].w4}, {24, 4, amps[i].w6}, {28, 4, amps[i].w7}});
    }
    Close();
  }
  // SetUp does not reset these, so they are put back here for the tests that follow.
  Settings.Channel = kChannelMean;
  Settings.InputDevice = std::string();
  MciSetInputsForTests(std::nullopt);
}

TEST_F(Audio, AFailingStepEndsTheConfigurationWithItsCode) {
  constexpr ULONG kCode = 4321;
  for (size_t failing = 0; failing < 8; ++failing) {
    SCOPED_TRACE(testing::Message() << "command " << failing << " fails");
    Open({});
    Settings.N = 4096;
    log_.clear();
    // The log already holds the current command, so size failing + 1 singles out the one at index
    // failing. Index 0 is the input selection: an ordinary error there ends the configuration,
    // unlike MCIERR_NO_SUCH_INPUT in the next test.
    onCommand_ = [&](const Command&) -> ULONG { return log_.size() == failing + 1 ? kCode : 0; };
    EXPECT_EQ(ConfigureWaveDevice(), kCode);
    onCommand_ = nullptr;
    EXPECT_EQ(log_.size(), failing + 1);
    EXPECT_EQ(WavePlaylist[0][2], 8192u) << "the playlist follows N all the same";
    Close();
  }
}

// An input that is not there is no reason to leave the standard one
// unconfigured: every step runs, and the missing input is the result.
TEST_F(Audio, AMissingInputStillConfiguresTheRestAndIsTheResult) {
  Open({});
  Settings.InputDevice = std::string("gone");
  log_.clear();
  onCommand_ = [&](const Command& c) -> ULONG { return c.message == MCI_INPUTS ? MCIERR_NO_SUCH_INPUT : 0; };
  EXPECT_EQ(ConfigureWaveDevice(), MCIERR_NO_SUCH_INPUT);
  onCommand_ = [&](const Command& c) -> ULONG {
    if (c.message == MCI_INPUTS) return MCIERR_NO_SUCH_INPUT;
    return c.message == MCI_CONNECTOR ? 77 : 0;
  };
  EXPECT_EQ(ConfigureWaveDevice(), 77u) << "a later step's failure is the result";
  onCommand_ = nullptr;
  // The log is not cleared between the two calls: all 8 commands of the first run, then input,
  // format and connector of the second.
  EXPECT_EQ(log_.size(), 8u + 3u) << "the second ends at its connector, the third command";
  Settings.InputDevice = std::string();
  Close();
}

TEST_F(Audio, AFailedConfigurationDuringCaptureIsNotRetriedUntilTheNextChange) {
  Open({});
  Settings.SettingsChanged = 1;
  onCommand_ = [&](const Command& c) -> ULONG { return c.message == MCI_CONNECTOR ? 99 : 0; };
  CaptureFrame(SignalRe, SignalIm, 64);
  CaptureFrame(SignalRe, SignalIm, 64);
  // The flag is lowered before the configuration starts and a failure does not raise it again, so
  // the second capture goes straight to recording.
  EXPECT_EQ(Count(MCI_CONNECTOR), 1u);
  EXPECT_EQ(Count(MCI_CONNECTION), 0u);
  EXPECT_EQ(Count(MCI_RECORD), 2u) << "recording goes on with the previous configuration";
  Settings.SettingsChanged = 1;
  onCommand_ = nullptr;
  CaptureFrame(SignalRe, SignalIm, 64);
  EXPECT_EQ(Count(MCI_CONNECTOR), 2u);
  // The failed run got as far as its one wave-device MCI_SET; the successful run adds another and
  // the mixer's four, six in all.
  EXPECT_EQ(Count(MCI_SET), 2u + 4u);
}

TEST_F(Audio, AfterNChangesThePlaylistLengthIsSetBeforeTheNextRecording) {
  const auto input = Sine(8192, 440, 44100, 3000);
  Open(input);
  // Level 100 with gain 0 leaves samples unchanged, which lets the recorded buffer be compared
  // directly with the input.
  Settings.Volume = 100;
  Settings.Gain = 0;
  ASSERT_EQ(ConfigureWaveDevice(), 0u);
  EXPECT_EQ(WavePlaylist[0][2], 1024u);
  Settings.N = 4096;
  Settings.SettingsChanged = 1;
  ULONG lengthAtRecord = 0;
  onCommand_ = [&](const Command& c) -> ULONG {
    // Reads the length at the moment the recording starts. Checking it after the capture would not
    // show that it was set in time.
    if (c.message == MCI_RECORD) lengthAtRecord = WavePlaylist[0][2];
    return 0;
  };
  CaptureFrame(SignalRe, SignalIm, 4096);
  EXPECT_EQ(lengthAtRecord, 8192u);
  EXPECT_EQ(std::vector<int16_t>(g_pcm, g_pcm + 4096), std::vector<int16_t>(input.begin(), input.begin() + 4096));
  EXPECT_EQ(Settings.SettingsChanged, 0u);
}

TEST_F(Audio, CaptureConfiguresOnlyWhenSettingsChangedAndARaiseDuringItCountsAgain) {
  Open({});
  Settings.SettingsChanged = 1;
  onCommand_ = [&](const Command& c) -> ULONG {
    if (c.message == MCI_SET && c.device == WaveDeviceId) {
      EXPECT_EQ(Settings.SettingsChanged, 0u) << "cleared before the configuration";
    }
    // This change arrives while the configuration is running. Were the flag cleared at the end and
    // not before the start, the change would be lost.
    if (c.message == MCI_CONNECTOR) Settings.SettingsChanged = 1;  // a dialog changes a setting meanwhile
    return 0;
  };
  CaptureFrame(SignalRe, SignalIm, 64);
  EXPECT_EQ(Count(MCI_CONNECTOR), 1u);
  EXPECT_EQ(Settings.SettingsChanged, 1u);

  onCommand_ = nullptr;
  CaptureFrame(SignalRe, SignalIm, 64);
  EXPECT_EQ(Count(MCI_CONNECTOR), 2u) << "one more configuration";
  EXPECT_EQ(Settings.SettingsChanged, 0u);

  Settings.SettingsChanged = 2;  // only 1 means raised
  CaptureFrame(SignalRe, SignalIm, 64);
  EXPECT_EQ(Count(MCI_CONNECTOR), 2u);
  EXPECT_EQ(Count(MCI_RECORD), 3u);
  EXPECT_EQ(Count(MCI_PLAY), 0u);
}

TEST_F(Audio, InputLevelIsTheLargestPositiveSampleInPercentRoundedDown) {
  struct Case {
    std::vector<int16_t> samples;  // the rest of the frame is silence
    uint16_t level;
  };
  // The level is a percentage of 32767 with the fraction dropped: 32766 gives 99.997 and so 99,
  // 328 gives 1.001 and so 1, 327 gives 0.998 and so 0.
  const Case cases[] = {
      {{32767}, 100}, {{32766}, 99}, {{16384}, 50}, {{328}, 1}, {{327}, 0},
      {{}, 0},                               // silence
      {{-32768, -1, -20000}, 0},             // only negative samples
      {{-32768, 100, 16384, -5, 328}, 50},   // the largest positive counts
  };
  RecordOnce(64);
  for (const Case& c : cases) {
    // A failed recording converts what PcmBuffer holds: fill it by hand.
    std::fill(std::begin(g_pcm), std::end(g_pcm), int16_t{0});
    // Starting at index 7 keeps the largest sample away from the start of the frame; the longest
    // list still ends well inside the 64 samples.
    std::copy(c.samples.begin(), c.samples.end(), g_pcm + 7);
    // A marker no case expects, so a level of 0 must have been written by the capture.
    Settings.InputLevel = 77;
    CaptureFrame(SignalRe, SignalIm, 64);
    EXPECT_EQ(Settings.InputLevel, c.level) << "first sample " << (c.samples.empty() ? 0 : c.samples[0]);
    for (size_t i = 0; i < 64; ++i) {
      ASSERT_EQ(SignalRe[i], static_cast<float>(g_pcm[i])) << i;
      ASSERT_EQ(SignalIm[i], 0.0f) << i;
    }
  }
}

TEST_F(Audio, CaptureConvertsExactlyCountSamplesAndFailedRecordingKeepsTheBuffer) {
  // The device closed: the recording fails for real and PcmBuffer stays as
  // it was.
  RecordOnce(64);
  const auto old = Sine(kMaxFrame, 1000, 44100, 32767);
  std::copy(old.begin(), old.end(), g_pcm);
  // Markers that no converted sample can equal, as conversion yields whole numbers and a zero
  // imaginary part. Elements from 64 on must still hold them.
  std::fill(g_re, g_re + kMaxFrame, -7.5f);
  std::fill(g_im, g_im + kMaxFrame, 3.25f);
  CaptureFrame(SignalRe, SignalIm, 64);
  EXPECT_EQ(std::vector<int16_t>(g_pcm, g_pcm + kMaxFrame), old);
  for (size_t i = 0; i < 64; ++i) {
    ASSERT_EQ(g_re[i], static_cast<float>(old[i])) << i;
    ASSERT_EQ(g_im[i], 0.0f) << i;
  }
  for (size_t i = 64; i < kMaxFrame; ++i) {
    ASSERT_EQ(g_re[i], -7.5f) << i;
    ASSERT_EQ(g_im[i], 3.25f) << i;
  }
  // Whole frame, extreme values.
  RecordOnce(kMaxFrame);
  // Filled again because the recording just made wrote to PcmBuffer.
  std::copy(old.begin(), old.end(), g_pcm);
  g_pcm[0] = -32768;
  g_pcm[kMaxFrame - 1] = 32767;
  CaptureFrame(SignalRe, SignalIm, kMaxFrame);
  EXPECT_EQ(g_re[0], -32768.0f);
  EXPECT_EQ(g_re[kMaxFrame - 1], 32767.0f);
  EXPECT_EQ(Settings.InputLevel, 100);
}

// A frame is clipped exactly when one of its samples stands at either end of
// the 16-bit range; one sample short of it is not.
TEST_F(Audio, AFrameIsClippedExactlyWhenASampleReachesFullScale) {
  // The amplitude of 32000 keeps the base signal off both limits, so only the sample placed by a
  // case can clip.
  const auto base = Sine(kMaxFrame, 1000, 44100, 32000);
  const struct {
    const char* what;
    size_t at;
    int16_t value;
    bool clipped;
  } cases[] = {
      {"below full scale", 0, 0, false},     {"32766", 17, 32766, false},   {"-32767", 17, -32767, false},
      {"32767", 17, 32767, true},            {"-32768", 17, -32768, true},  {"the last sample", 511, 32767, true},
      {"past the frame", 512, 32767, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordOnce(512);
    std::copy(base.begin(), base.end(), g_pcm);
    // A value of 0 means that the sine stays as it is. Index 511 is the last sample of the
    // 512-sample frame, and 512 is the first one outside it.
    if (c.value != 0) g_pcm[c.at] = c.value;
    // Both flags start opposite to the expected result, so a capture that failed to write them
    // would not pass.
    SignalClipped = !c.clipped;
    Settings.InputClipped = c.clipped ? 0 : 1;
    CaptureFrame(SignalRe, SignalIm, 512);
    EXPECT_EQ(SignalClipped, c.clipped);
    EXPECT_EQ(Settings.InputClipped, c.clipped ? 1 : 0);
  }
}

// Clipped before the gain counts as after it: a sample that arrived at full
// scale marks the frame though the level scales it down, and so does one the
// gain saturates.
TEST_F(Audio, AFrameIsClippedWhereASampleSaturatesBeforeOrAfterTheGain) {
  // Samples 32767 and 32766 both come out as 16383 at half level, yet only the first is clipped,
  // so the result after the gain cannot decide it alone. In the third case gain 30 doubles 20000
  // to 40000, which saturates at 32767.
  const struct {
    const char* what;
    int16_t sample;
    uint16_t volume, gain;
    float shown;  // the sample after the gain
    bool clipped;
  } cases[] = {
      {"at full scale, the level down", 32767, 50, 0, 16383.0f, true},
      {"at full scale below, the level down", -32768, 50, 0, -16384.0f, true},
      {"below full scale, the gain up to saturation", 20000, 100, 30, 32767.0f, true},
      {"neither", 20000, 100, 0, 20000.0f, false},
      {"one short of full scale, the level down", 32766, 50, 0, 16383.0f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int16_t> input(512, 1000);
    input[200] = c.sample;
    Open(input);
    Settings.Volume = c.volume;
    Settings.Gain = c.gain;
    Settings.SettingsChanged = 1;
    SignalClipped = !c.clipped;
    Settings.InputClipped = c.clipped ? 0 : 1;
    CaptureFrame(SignalRe, SignalIm, 512);
    EXPECT_EQ(g_re[200], c.shown);
    EXPECT_EQ(SignalClipped, c.clipped);
    EXPECT_EQ(Settings.InputClipped, c.clipped ? 1 : 0);
    Close();
  }
}

TEST_F(Audio, AFrameNotRecordedUnderTheCurrentRateAndLengthIsSilent) {
  // Before any recording: nothing in PcmBuffer belongs to a frame.
  const auto pattern = Sine(kMaxFrame, 1000, 8000, 20000);
  std::copy(pattern.begin(), pattern.end(), g_pcm);
  // A leftover level must be replaced by 0 along with the silent frame.
  Settings.InputLevel = 55;
  CaptureFrame(SignalRe, SignalIm, 512);
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(g_re[i], 0.0f) << i;
  EXPECT_EQ(Settings.InputLevel, 0);

  const auto input = Sine(1024, 1000, 8000, 10000);
  Open(input);
  Settings.Fa = 8000;
  Settings.N = 1024;
  Settings.SettingsChanged = 1;
  CaptureFrame(SignalRe, SignalIm, 1024);
  EXPECT_GT(Settings.InputLevel, 0);
  Close();  // from here every recording fails

  struct Case {
    const char* what;
    uint32_t fa, n;
    bool silent;
  };
  // The last row shows that silence goes only into the converted output: PcmBuffer keeps its
  // recording and is used again once rate and length match.
  const Case cases[] = {
      {"unchanged settings: the last frame again", 8000, 1024, false},
      {"a new rate", 44100, 1024, true},
      {"a new length", 8000, 512, true},
      {"back to the recording's settings", 8000, 1024, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings.Fa = c.fa;
    Settings.N = c.n;
    Settings.SettingsChanged = 1;
    std::fill(g_re, g_re + kMaxFrame, -1.0f);
    CaptureFrame(SignalRe, SignalIm, c.n);
    bool allZero = true;
    for (size_t i = 0; i < c.n; ++i) allZero = allZero && g_re[i] == 0.0f && g_im[i] == 0.0f;
    EXPECT_EQ(allZero, c.silent);
    if (!c.silent) {
      for (size_t i = 0; i < c.n; ++i) ASSERT_EQ(g_re[i], static_cast<float>(g_pcm[i])) << i;
    } else {
      EXPECT_EQ(Settings.InputLevel, 0);
    }
    // The marker right after the frame must survive, for a silent frame as for a converted one.
    EXPECT_EQ(g_re[c.n], -1.0f) << "nothing beyond the frame";
  }
}

TEST_F(Audio, MonitorPlaysTheRecordingBackBeforeConversionUnchanged) {
  const auto input = Sine(2048, 700, 22050, 12000);
  Open(input);
  Settings.Fa = 22050;
  Settings.N = 1024;
  Settings.Volume = 100;
  Settings.Gain = 0;
  Settings.Monitor = 1;
  Settings.SettingsChanged = 1;
  std::vector<float> atPlay;
  onCommand_ = [&](const Command& c) -> ULONG {
    // Takes a copy of the output buffer when playback is requested. If it still holds only the -1
    // markers, the conversion had not begun.
    if (c.message == MCI_PLAY) atPlay.assign(g_re, g_re + 1024);
    return 0;
  };
  std::fill(g_re, g_re + kMaxFrame, -1.0f);
  CaptureFrame(SignalRe, SignalIm, 1024);
  ASSERT_EQ(Count(MCI_PLAY), 1u);
  size_t record = 0, play = 0;
  for (size_t i = 0; i < log_.size(); ++i) {
    if (log_[i].message == MCI_RECORD) record = i;
    if (log_[i].message == MCI_PLAY) play = i;
  }
  EXPECT_LT(record, play);
  EXPECT_EQ(atPlay, std::vector<float>(1024, -1.0f)) << "played before the conversion";
  for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(g_re[i], static_cast<float>(input[i])) << i;
  Close();
  // The input has 2048 samples but one frame is 1024, so just the first half is played.
  EXPECT_EQ(g_home.ReadOutput(), std::vector<int16_t>(input.begin(), input.begin() + 1024));
}

TEST_F(Audio, RecordedSineShowsItsPeakAtItsBin) {
  constexpr double kRate = 8000;
  for (uint32_t n : {64u, 1024u, 8192u}) {
    SCOPED_TRACE(testing::Message() << "N " << n);
    // Each N holds whole periods of the tone, 8 samples each, so the peak falls exactly on a bin:
    // 8 for N = 64, 128 for 1024 and 1024 for 8192.
    Open(Sine(n, 1000, kRate, 10000));
    Settings.Fa = 8000;
    Settings.N = n;
    Settings.InputFn = 5;  // the defaults' level 80 and gain 50 stay
    Settings.SettingsChanged = 1;
    CaptureFrame(SignalRe, SignalIm, n);
    // That is about 25398, or 77 percent of full scale: well above the bound and still short of
    // saturation.
    EXPECT_GT(Settings.InputLevel, 70);  // 10000 * 0.8 * 2^(50/30)
    ApplyWindow(1, SignalRe, SignalIm, n);
    Fft(SignalRe, SignalIm, n);
    // The steps work in place and in this order; from here SignalRe holds magnitudes, scaled so
    // that the largest is 1, and no longer samples.
    ComputeMagnitudes(SignalRe, SignalIm, n);
    uint32_t peak = 0;
    // Bin 0 is the starting candidate, and only the lower half is searched, since the spectrum of
    // a real signal mirrors itself above n / 2.
    for (uint32_t k = 1; k < n / 2; ++k)
      if (SignalRe[k] > SignalRe[peak]) peak = k;
    EXPECT_EQ(peak, 1000 * n / 8000);
    EXPECT_EQ(SignalRe[peak], 1.0f);
    Close();
  }
}

// The layer's texts in the build's language: the German build puts every
// piece it knows into German and keeps numbers, names and the sound
// library's own words; the English build shows them as they are.
TEST(DeviceErrorText, IsInTheBuildsLanguage) {
  const struct {
    const char* english;
    const char* german;
  } cases[] = {
      {"The wave-audio device could not be opened: no sound device is configured (ALSA: No such file or directory)",
       "Das Audiogerät konnte nicht geöffnet werden: es ist kein Audiogerät eingerichtet (ALSA: No such file or "
       "directory)"},
      {"The wave format could not be set to 44100 samples per second: the sound device does not take this sample rate",
       "Das Wave-Format konnte nicht eingestellt werden auf 44100 Abtastwerte je Sekunde: das Audiogerät nimmt diese "
       "Abtastfrequenz nicht an"},
      {"Recording failed: the sound device could not be read.",
       "Die Aufnahme schlug fehl: das Audiogerät konnte nicht gelesen werden."},
      {"The wave-audio device is not available: opening it failed.",
       "Das Audiogerät ist nicht verfügbar: es konnte nicht geöffnet werden."},
      {"Something new the table does not know.", "Something new the table does not know."},
      {"", ""},
  };
  // One table serves both builds: language 0 expects the German column, any other the English text
  // unchanged. An unknown sentence and an empty one pass through in either.
  for (const auto& c : cases)
    EXPECT_EQ(DeviceErrorInBuildLanguage(c.english), SettingsRecord::Language == 0 ? c.german : c.english);
}

TEST_F(Audio, DeviceErrorShowsTheSystemTextUnderItsTitle) {
  std::vector<MessageBoxRequest> boxes;
  // Answers each box with OK at once and keeps its request for the checks below, so the test does
  // not wait for a user.
  PlatformSetMessageBoxHook([&](const MessageBoxRequest& r) -> ULONG {
    boxes.push_back(r);
    return MBID_OK;
  });
  SetDeviceErrorOwner(0x1234);
  // A real failure: a second open of the open device.
  Open({});
  const ULONG code = OpenWaveDevice();
  ASSERT_NE(code, 0u);
  ShowDeviceError(code);
  ShowDeviceError(987654);  // not a code of the system: a text all the same
  // The hook refers to the local vector boxes, so it is removed before that goes out of scope.
  PlatformSetMessageBoxHook({});
  ASSERT_EQ(boxes.size(), 2u);
  char expected[128];
  mciGetErrorString(code, expected, sizeof expected);
  const bool german = SettingsRecord::Language == 0;
  EXPECT_EQ(boxes[0].text, DeviceErrorInBuildLanguage(expected));
  // The comparison above uses the same translation function as the code under test, so a fixed
  // fragment of the wording is checked as well.
  EXPECT_NE(boxes[0].text.find(german ? "schon geöffnet" : "already open"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(boxes[1].text, german ? "Unbekannter Fehlercode des Multimediasystems: 987654."
                                  : "Unknown multimedia error code 987654.");
  for (const MessageBoxRequest& b : boxes) {
    EXPECT_EQ(b.parent, HWND_DESKTOP);
    EXPECT_EQ(b.owner, 0x1234u);
    EXPECT_EQ(b.title, std::string(Text(TextRow::DeviceErrorTitle)));
    EXPECT_EQ(b.idWindow, 0u);
    EXPECT_EQ(b.style, 0x4000u);
    // 127 characters and the terminator fill a buffer of 128, the size used for expected above.
    EXPECT_LE(b.text.size(), 127u);
  }
}

}  // namespace
