// The media control layer on ALSA's file plugin: recording, the
// amplifier-mixer, playback, the command errors and the error texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mm/mm_internal.h"
#include "platform/mci.h"
#include "platform_mm/device_commands.h"
#include "platform_mm/sound_home.h"

namespace {

// Drives the media control layer through mciSendCommand against a sound setup whose input and
// output are sample files, so results are compared value by value. A test writes the input and
// opens the device, sets format or mixer, describes the block in the playlist, records into it or
// plays from it, then closes. Format, connector, record and play commands go to the wave device,
// while level, gain and audio go to the mixer found through its connection. All tests share this
// one sound home, and each opening writes the input afresh. The last test needs no device and
// checks only how error texts are copied out.
SoundHome g_home(true);

// The block is 16384 bytes; that number stands in an expected error text below, and 8192 is the
// longest recording tested, so all of them change together.
constexpr size_t kBlockSamples = 8192;

// Steps by 37 modulo 65536 and shifts into the 16-bit range: from start 1 the samples are -32767,
// -32730, -32693 and so on. As 37 is odd, no value comes twice within 65536 samples, so a stretch
// of a ramp can be found at one place only.
std::vector<int16_t> Ramp(size_t n, int start = 1) {
  std::vector<int16_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<int16_t>(static_cast<int>((start + 37 * i) % 65536) - 32768);
  return v;
}

using devicetest::ErrorText;

// An open device with a one-block playlist, as the program drives it.
class Device : public ::testing::Test {
 protected:
  // The input must be in place before the device opens, because the tests expect the first
  // recording to begin at its first sample. A test calls this itself, and again for every case
  // after a Close.
  void Open(const std::vector<int16_t>& input) {
    g_home.WriteInput(input);
    // A marker value, so that a sample nobody wrote can be told from a recorded one.
    std::fill(std::begin(block_), std::end(block_), int16_t{0x5555});
    ASSERT_EQ(devicetest::OpenDevice(playlist_, &id_), 0u) << ErrorText(MCIERR_OPEN_FAILED);
    ASSERT_NE(id_, 0);
    // Asks which device the wave stream connector leads to. The answer is the mixer's id, which
    // has to differ from the wave device's own because the two take different commands.
    MCI_CONNECTION_PARMS query{};
    query.ulConnectorType = MCI_WAVE_STREAM_CONNECTOR;
    ASSERT_EQ(mciSendCommand(id_, MCI_CONNECTION, MCI_WAIT | MCI_CONNECTOR_TYPE | MCI_QUERY_CONNECTION, &query, 0), 0u);
    mixer_ = query.usToDeviceID;
    ASSERT_NE(mixer_, 0);
    ASSERT_NE(mixer_, id_);
  }
  void TearDown() override { Close(); }
  // Does nothing when no device is open, so TearDown may follow a test that has already closed its
  // device. Clearing the id is what makes the second call harmless.
  void Close() {
    if (id_ == 0) return;
    MCI_GENERIC_PARMS generic{};
    EXPECT_EQ(mciSendCommand(id_, MCI_CLOSE, MCI_WAIT, &generic, 0), 0u);
    id_ = 0;
  }
  // Fills in address and length of the data instruction and leaves its operation word as it is.
  // The length counts bytes, two a sample: 1000 samples give 2000. The next record or play command
  // works by these values, so call this before it.
  void Describe(size_t samples) {
    playlist_[0][1] = MciRegisterAddress(block_, sizeof block_);
    playlist_[0][2] = static_cast<ULONG>(2 * samples);
  }
  ULONG SetRate(ULONG rate) {
    MCI_WAVE_SET_PARMS set{};
    set.usChannels = 1;
    set.ulSamplesPerSec = rate;
    set.usBitsPerSample = 16;
    return mciSendCommand(id_, MCI_SET,
                          MCI_WAIT | MCI_WAVE_SET_SAMPLESPERSEC | MCI_WAVE_SET_CHANNELS | MCI_WAVE_SET_BITSPERSAMPLE,
                          &set, 0);
  }
  // MCI_FROM makes the start position count, and the zeroed structure gives position 0; another
  // position is refused, as the command error test shows.
  ULONG Record() {
    MCI_RECORD_PARMS record{};
    return mciSendCommand(id_, MCI_RECORD, MCI_WAIT | MCI_FROM | MCI_RECORD_OVERWRITE, &record, 0);
  }
  ULONG Play() {
    MCI_PLAY_PARMS play{};
    return mciSendCommand(id_, MCI_PLAY, MCI_WAIT | MCI_FROM, &play, 0);
  }
  ULONG Enable(ULONG connector) {
    MCI_CONNECTOR_PARMS p{};
    p.ulConnectorType = connector;
    return mciSendCommand(id_, MCI_CONNECTOR, MCI_WAIT | MCI_ENABLE_CONNECTOR | MCI_CONNECTOR_TYPE, &p, 0);
  }
  ULONG Level(ULONG connector, ULONG level) {
    MCI_AMP_SET_PARMS p{};
    p.ulChannels = MCI_AMP_CHANNELS_ALL;
    p.ulValue = level;
    p.ulItem = MCI_AMP_ITEM_LEVEL;
    p.ulConnector = connector;
    return mciSendCommand(mixer_, MCI_SET, MCI_WAIT | MCI_SET_ITEM, &p, 0);
  }
  // The gain flag is valid only together with MCI_AMP_SET_INPUT; alone it is refused as an
  // unsupported flag.
  ULONG Gain(ULONG gain) {
    MCI_AMP_SET_PARMS p{};
    p.ulValue = gain;
    return mciSendCommand(mixer_, MCI_SET, MCI_WAIT | MCI_AMP_SET_INPUT | MCI_AMP_SET_GAIN, &p, 0);
  }
  ULONG Audio(bool on) {
    MCI_AMP_SET_PARMS p{};
    p.ulItem = MCI_AMP_ITEM_AUDIO;
    return mciSendCommand(mixer_, MCI_SET, MCI_WAIT | MCI_SET_ITEM | (on ? MCI_SET_ON : MCI_SET_OFF), &p, 0);
  }
  // Returns a copy, so a result stays as it was when the next recording overwrites the block.
  std::vector<int16_t> Recorded(size_t n) const { return {block_, block_ + n}; }

  alignas(4) int16_t block_[kBlockSamples];
  ULONG playlist_[2][4]{};
  USHORT id_ = 0;
  USHORT mixer_ = 0;
};

TEST_F(Device, RecordingDeliversTheInputSamplesAtEveryLengthAndRate) {
  struct Case {
    size_t n;
    ULONG rate;
  };
  for (const Case c : {Case{64, 4000}, Case{64, 44100}, Case{8192, 4000}, Case{8192, 44100}, Case{1000, 8000},
                       Case{64, 96000}, Case{512, 48000}, Case{8192, 48000}, Case{4096, 88200}, Case{8192, 96000}}) {
    SCOPED_TRACE(testing::Message() << "N " << c.n << " at " << c.rate);
    // 32768 distinct samples: two of the longest recordings take 16384, which leaves as many again
    // for what the stream passes over between them.
    const auto input = Ramp(4 * kBlockSamples);
    Open(input);
    ASSERT_EQ(SetRate(c.rate), 0u) << ErrorText(MCIERR_WAVE_FORMAT);
    Describe(c.n);
    ASSERT_EQ(Record(), 0u) << ErrorText(MCIERR_RECORD_FAILED);
    EXPECT_EQ(Recorded(c.n), std::vector<int16_t>(input.begin(), input.begin() + static_cast<long>(c.n)));
    for (size_t i = c.n; i < kBlockSamples; ++i) ASSERT_EQ(block_[i], 0x5555) << "beyond the playlist, sample " << i;
    // The next recording takes later samples, without a gap of its own;
    // what came in between recordings is not kept.
    ASSERT_EQ(Record(), 0u);
    const std::vector<int16_t> next = Recorded(c.n);
    // The search succeeds only if the whole second recording is one unbroken stretch of the input.
    // Its place must then be at or after sample n: for 64 samples, a result of 0 would mean the
    // first recording came again.
    const auto at = std::search(input.begin(), input.end(), next.begin(), next.end());
    EXPECT_NE(at, input.end()) << "contiguous samples of the input";
    EXPECT_GE(at - input.begin(), static_cast<long>(c.n)) << "not the first recording's again";
    Close();
  }
}

// A stereo file, a tone of its own on each channel: left and right record
// two channels and keep theirs, sample for sample; the mean is the one
// channel the device mixes, which the file plugin does not: it reads the
// file's samples in turn (the stream is mono again).
TEST_F(Device, RecordingTakesTheChosenChannelOfAStereoInput) {
  constexpr size_t kN = 2048;
  // Both channels are twice as long as what is compared, and the interleaved input holds 8192
  // values, left before right in each pair.
  std::vector<int16_t> left(2 * kN), right(2 * kN), interleaved;
  for (size_t i = 0; i < left.size(); ++i) {
    left[i] = static_cast<int16_t>(std::lround(12000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 44100)));
    right[i] = static_cast<int16_t>(std::lround(9000 * std::sin(2 * M_PI * 3000 * static_cast<double>(i) / 44100)));
    interleaved.push_back(left[i]);
    interleaved.push_back(right[i]);
  }
  struct Case {
    USHORT channel;
    const std::vector<int16_t>* expected;
  };
  for (const Case c : {Case{MCI_SOURCE_CHANNEL_LEFT, &left}, Case{MCI_SOURCE_CHANNEL_RIGHT, &right},
                       Case{MCI_SOURCE_CHANNEL_MEAN, &interleaved}}) {
    SCOPED_TRACE(c.channel);
    Open(interleaved);
    // Only the source channel is flagged, so the zero rate, channel count and sample size in this
    // structure are not taken as settings.
    MCI_WAVE_SET_PARMS set{};
    set.usSourceChannel = c.channel;
    ASSERT_EQ(mciSendCommand(id_, MCI_SET, MCI_WAIT | MCI_WAVE_SET_SOURCE_CHANNEL, &set, 0), 0u);
    Describe(kN);
    ASSERT_EQ(Record(), 0u) << ErrorText(MCIERR_RECORD_FAILED);
    // For the mean, the 2048 values expected are the first 1024 left and right pairs in file
    // order.
    EXPECT_EQ(Recorded(kN), std::vector<int16_t>(c.expected->begin(), c.expected->begin() + kN));
    Close();
  }
}

TEST_F(Device, MixerScalesTheSelectedConnectorWithSaturation) {
  const std::vector<int16_t> input = {0, 1, -1, 101, -101, 1000, -1000, 20000, -20000, 32767, -32768, 5};
  struct Case {
    const char* name;
    ULONG line, mic, gain;
    ULONG enable;  // connector enabled last, 0: none (line input)
    bool audioOn;
    std::vector<int16_t> expected;
  };
  // The expected values are sample times level/100 times 2^(gain/30), cut toward zero and held to
  // the 16-bit range. At gain 45 the factor is 2.828, so 101 gives 285 and 20000 stops at 32767.
  // Level and gain act as one factor with a single rounding: at level 50 and gain 30 a sample of 1
  // stays 1, where halving first would have made it 0.
  const std::vector<Case> cases = {
      {"fresh device: unity", 100, 100, 0, 0, true, input},
      {"level 50 halves toward zero", 50, 100, 0, 0, true, {0, 0, 0, 50, -50, 500, -500, 10000, -10000, 16383, -16384, 2}},
      {"gain 30 doubles and saturates", 100, 0, 30, 0, true,
       {0, 2, -2, 202, -202, 2000, -2000, 32767, -32768, 32767, -32768, 10}},
      {"gain 90: eight times", 100, 0, 90, MCI_LINE_IN_CONNECTOR, true,
       {0, 8, -8, 808, -808, 8000, -8000, 32767, -32768, 32767, -32768, 40}},
      {"gain 45 interpolates: 2^1.5", 100, 0, 45, 0, true,
       {0, 2, -2, 285, -285, 2828, -2828, 32767, -32768, 32767, -32768, 14}},
      {"level 50 and gain 30 cancel", 50, 0, 30, 0, true, input},
      {"level above 100 counts as 100", 250, 0, 0, 0, true, input},
      {"the other connector's level does not count", 100, 0, 0, MCI_LINE_IN_CONNECTOR, true, input},
      {"microphone selected: its level", 100, 20, 0, MCI_MICROPHONE_CONNECTOR, true,
       {0, 0, 0, 20, -20, 200, -200, 4000, -4000, 6553, -6553, 1}},
      {"line level 0", 0, 100, 60, 0, true, std::vector<int16_t>(input.size(), 0)},
      {"audio off", 100, 100, 0, 0, false, std::vector<int16_t>(input.size(), 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(input);
    if (c.enable) {
      ASSERT_EQ(Enable(c.enable), 0u);
    }
    // Both levels are set in every case, so a level that acts on the wrong connector shows in the
    // result.
    ASSERT_EQ(Level(MCI_LINE_IN_CONNECTOR, c.line), 0u);
    ASSERT_EQ(Level(MCI_MICROPHONE_CONNECTOR, c.mic), 0u);
    ASSERT_EQ(Gain(c.gain), 0u);
    ASSERT_EQ(Audio(c.audioOn), 0u);
    Describe(input.size());
    ASSERT_EQ(Record(), 0u);
    EXPECT_EQ(Recorded(input.size()), c.expected);
    Close();
  }
}

// A recording clipped where a sample arrived at full scale, whatever the
// mixer makes of it afterwards; the samples the gain saturates are the
// capture's to find.
TEST_F(Device, ARecordingIsClippedWhereASampleArrivedAtFullScale) {
  struct Case {
    const char* name;
    int16_t sample;  // one sample among quiet ones
    ULONG level, gain;
    bool audioOn;
    bool clipped;
  };
  const Case cases[] = {
      {"32767 halved by the level", 32767, 50, 0, true, true},
      {"-32768 at unity", -32768, 100, 0, true, true},
      {"32766 is below full scale", 32766, 50, 0, true, false},
      {"-32767 is below full scale", -32767, 100, 0, true, false},
      {"saturated by the gain only", 20000, 100, 30, true, false},
      {"level 0 passes nothing", 32767, 0, 0, true, false},
      {"audio off passes nothing", 32767, 100, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A single loud sample among 511 of value 100 has to be enough to set the flag; the quiet ones
    // stay far from full scale even when gain 30 doubles them.
    std::vector<int16_t> input(512, 100);
    input[300] = c.sample;
    Open(input);
    EXPECT_EQ(MciRecordingClipped(id_), FALSE) << "before the first recording";
    ASSERT_EQ(Level(MCI_LINE_IN_CONNECTOR, c.level), 0u);
    ASSERT_EQ(Gain(c.gain), 0u);
    ASSERT_EQ(Audio(c.audioOn), 0u);
    Describe(input.size());
    ASSERT_EQ(Record(), 0u);
    EXPECT_EQ(MciRecordingClipped(id_), c.clipped ? TRUE : FALSE);
    EXPECT_EQ(MciRecordingClipped(static_cast<USHORT>(id_ + 7)), FALSE) << "another id";
    // A recording that fails leaves the blocks and the flag of the last one.
    playlist_[0][2] = static_cast<ULONG>(2 * kBlockSamples + 2);
    // The length is now 16386 bytes for a block registered with 16384, so the command is refused
    // and the flag must still tell of the recording before it.
    EXPECT_NE(Record(), 0u);
    EXPECT_EQ(MciRecordingClipped(id_), c.clipped ? TRUE : FALSE);
    Close();
  }
}

TEST_F(Device, PlaybackWritesTheRecordedBytesAndLeavesThemAlone) {
  const auto input = Ramp(3000, 9);
  Open(input);
  ASSERT_EQ(SetRate(22050), 0u);
  ASSERT_EQ(Gain(30), 0u);  // the recording is scaled, the playback plays what is in the block
  Describe(1024);
  ASSERT_EQ(Record(), 0u);
  // The whole block is kept, not just the 1024 samples played, so the later comparison also covers
  // the part beyond the playlist.
  const auto recorded = Recorded(kBlockSamples);
  ASSERT_EQ(Play(), 0u) << ErrorText(MCIERR_PLAY_FAILED);
  ASSERT_EQ(Play(), 0u);
  EXPECT_EQ(Recorded(kBlockSamples), recorded);
  Close();
  // Two playbacks are expected back to back, 2048 samples with nothing between them. The gain must
  // not act a second time: input sample 500 is -14259, is recorded as -28518 and has to be played
  // as -28518.
  auto expected = std::vector<int16_t>(recorded.begin(), recorded.begin() + 1024);
  expected.insert(expected.end(), recorded.begin(), recorded.begin() + 1024);
  EXPECT_EQ(g_home.ReadOutput(), expected);
}

TEST_F(Device, BadPlaylistFailsBeforeTouchingTheBlock) {
  Open(Ramp(100));
  const ULONG block = MciRegisterAddress(block_, sizeof block_);
  struct Case {
    const char* name;
    ULONG op, address, length;
    const char* text;
  };
  const Case cases[] = {
      {"empty data instruction", DATA_OPERATION, block, 0, "holds no data"},
      {"unknown address", DATA_OPERATION, 0x1234, 128, "is not known"},
      {"longer than the block", DATA_OPERATION, block, sizeof block_ + 2, "asks for 16386 bytes of a block of 16384"},
      {"odd length", DATA_OPERATION, block, 127, "odd length"},
      {"unknown operation", 3, block, 128, "unsupported operation 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The words are written directly because Describe can only produce even lengths and never
    // changes the operation. All cases use the same open device, so a refused playlist must not
    // hinder the next command.
    playlist_[0][0] = c.op;
    playlist_[0][1] = c.address;
    playlist_[0][2] = c.length;
    EXPECT_EQ(Record(), MCIERR_INVALID_PLAYLIST);
    // The text is read before Play is called, so it is the recording's own failure that is checked
    // here.
    EXPECT_NE(ErrorText(MCIERR_INVALID_PLAYLIST).find(c.text), std::string::npos) << ErrorText(MCIERR_INVALID_PLAYLIST);
    EXPECT_EQ(Play(), MCIERR_INVALID_PLAYLIST);
    for (size_t i = 0; i < kBlockSamples; ++i) ASSERT_EQ(block_[i], 0x5555);
  }
}

TEST_F(Device, CommandErrorsGiveTheirCodesAndSayWhatFailed) {
  Open(Ramp(100));
  MCI_OPEN_PARMS second{};
  second.ulDeviceType = MCI_DEVTYPE_WAVEFORM_AUDIO;
  second.ulElementName = MciRegisterAddress(playlist_, sizeof playlist_);
  // An open is sent to id 0, as there is no device id yet. The second one is refused while the
  // first device is open.
  EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_PLAYLIST | MCI_OPEN_TYPE_ID, &second, 0),
            MCIERR_DEVICE_LOCKED);
  EXPECT_NE(ErrorText(MCIERR_DEVICE_LOCKED).find("already open"), std::string::npos);

  MCI_WAVE_SET_PARMS stereo{};
  stereo.usChannels = 2;
  EXPECT_EQ(mciSendCommand(id_, MCI_SET, MCI_WAIT | MCI_WAVE_SET_CHANNELS, &stereo, 0), MCIERR_WAVE_FORMAT);
  EXPECT_NE(ErrorText(MCIERR_WAVE_FORMAT).find("only one channel"), std::string::npos);

  EXPECT_EQ(Enable(MCI_WAVE_STREAM_CONNECTOR), MCIERR_INVALID_CONNECTOR);
  EXPECT_EQ(Level(7, 50), MCIERR_INVALID_CONNECTOR);
  MCI_AMP_SET_PARMS amp{};
  amp.ulItem = 99;
  EXPECT_EQ(mciSendCommand(mixer_, MCI_SET, MCI_WAIT | MCI_SET_ITEM, &amp, 0), MCIERR_INVALID_ITEM);
  // The unknown item 99 is still in the structure but not flagged, so the error is about the lone
  // gain flag and not about the item.
  EXPECT_EQ(mciSendCommand(mixer_, MCI_SET, MCI_WAIT | MCI_AMP_SET_GAIN, &amp, 0), MCIERR_UNSUPPORTED_FLAG);
  MCI_RECORD_PARMS record{};
  EXPECT_EQ(mciSendCommand(id_, MCI_RECORD, MCI_NOTIFY | MCI_FROM, &record, 0), MCIERR_UNSUPPORTED_FLAG);
  EXPECT_NE(ErrorText(MCIERR_UNSUPPORTED_FLAG).find("notifications"), std::string::npos);
  record.ulFrom = 10;
  EXPECT_EQ(mciSendCommand(id_, MCI_RECORD, MCI_WAIT | MCI_FROM, &record, 0), MCIERR_OUTOFRANGE);
  EXPECT_EQ(mciSendCommand(id_, MCI_RECORD, MCI_WAIT, nullptr, 0), MCIERR_MISSING_PARAMETER);
  MCI_GENERIC_PARMS generic{};
  // The mixer has an id of its own but takes no close command; closing goes through the wave
  // device's id.
  EXPECT_EQ(mciSendCommand(mixer_, MCI_CLOSE, MCI_WAIT, &generic, 0), MCIERR_UNRECOGNIZED_COMMAND);
  EXPECT_EQ(mciSendCommand(id_, 99, MCI_WAIT, &generic, 0), MCIERR_UNRECOGNIZED_COMMAND);

  // A failed wave format keeps the previous one: recording still works.
  EXPECT_EQ(SetRate(0), MCIERR_WAVE_FORMAT);
  EXPECT_NE(ErrorText(MCIERR_WAVE_FORMAT).find("(ALSA: "), std::string::npos) << ErrorText(MCIERR_WAVE_FORMAT);
  Describe(50);
  EXPECT_EQ(Record(), 0u);
  // The recording begins at the input's first sample, so none of the refused commands before it
  // used up any input.
  EXPECT_EQ(Recorded(50), Ramp(50));

  // Kept because Close sets the member to 0, and the calls below need the old id.
  const USHORT closed = id_;
  Close();
  // The structure still asks for position 10, which an open device answers with an out of range
  // error, so the id is checked before the parameters.
  EXPECT_EQ(mciSendCommand(closed, MCI_RECORD, MCI_WAIT | MCI_FROM, &record, 0), MCIERR_INVALID_DEVICE_ID);
  EXPECT_EQ(mciSendCommand(closed, MCI_CLOSE, MCI_WAIT, &generic, 0), MCIERR_INVALID_DEVICE_ID);
  EXPECT_NE(ErrorText(MCIERR_INVALID_DEVICE_ID).find("not open"), std::string::npos);
  // After the close the device can be opened again, under a new id.
  Open(Ramp(10));
  // An id is not handed out again at once, so a caller holding the old one gets an error instead
  // of reaching the new device.
  EXPECT_NE(id_, closed);
}

TEST(ErrorString, FitsTheBufferCutAtACharacterAndTerminated) {
  plat::mm::Fail(MCIERR_CLOSE_FAILED, "Gerät für Übung");  // ä and ü, Ü are two bytes each
  const std::string full = "Gerät für Übung";
  struct Case {
    // Size of the buffer with the terminator included: the full text is 18 bytes long in UTF-8 and
    // needs 19.
    USHORT length;
    std::string expected;
  };
  const Case cases[] = {
      {1, ""},                // room for the terminator only
      {5, "Ger"},             // "Ger" + half of "ä" does not fit in 4 bytes
      {6, "Gerä"},
      {10, "Gerät f"},        // 9 bytes of room: the ü would end at the 10th
      {11, "Gerät fü"},
      {static_cast<USHORT>(full.size() + 1), full},
      {200, full},
  };
  for (const Case& c : cases) {
    char buffer[256];
    std::memset(buffer, 'x', sizeof buffer);
    mciGetErrorString(MCIERR_CLOSE_FAILED, buffer, c.length);
    EXPECT_EQ(std::string(buffer), c.expected) << "length " << c.length;
    // The terminator sits at index size(), and the byte after it must keep its filling even when
    // the stated length is 200: the rest of the buffer is not padded with zeros.
    EXPECT_EQ(buffer[c.expected.size() + 1], 'x') << "nothing written after the terminator";
  }
  char untouched = 'x';
  // With length 0 there is no room even for a terminator, so nothing may be written.
  mciGetErrorString(MCIERR_CLOSE_FAILED, &untouched, 0);
  EXPECT_EQ(untouched, 'x');
  EXPECT_EQ(mciGetErrorString(MCIERR_CLOSE_FAILED, nullptr, 10), MCIERR_INVALID_BUFFER);

  char text[128];
  // An unknown code is reported through the return value, yet the buffer still gets a readable
  // text with the number in it.
  EXPECT_EQ(mciGetErrorString(123456, text, sizeof text), MCIERR_UNKNOWN_CODE);
  EXPECT_STREQ(text, "Unknown multimedia error code 123456.");
  // Walks the codes as one range without gaps, its last included, so a code added inside it needs
  // a text of its own longer than 10 bytes.
  for (ULONG code = MCIERR_INVALID_DEVICE_ID; code <= MCIERR_UNKNOWN_CODE; ++code) {
    EXPECT_EQ(mciGetErrorString(code, text, sizeof text), 0u) << code;
    EXPECT_GT(std::strlen(text), 10u) << code;
  }
}

}  // namespace
