// The media control layer against real sound servers of the test's own, on
// each of the three paths (PipeWire's ALSA plugin, pipewire-pulse and
// PulseAudio through the pulse plugin) and on the two pulse servers through
// libpulse: recordings hear the tone at every rate, however often the
// format changes, and frames after a start are a clean continuation of it;
// a server that dies in the middle of a recording leaves the block as it
// was and is used again once it is back; a stalled server cannot keep a
// stop request or the close waiting; the capture stream runs (through
// libpulse: is corked) while recordings follow each other and stops when
// none comes; the frame after a tone changes holds only the new one; and
// libpulse lists the server's sources.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos.h"
#include "platform/mci.h"
#include "mm/backend.h"
#include "platform_mm/device_commands.h"
#include "support/sound_server.h"

namespace {

using soundtest::Clock;
using soundtest::Path;
using soundtest::SoundServer;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

using devicetest::ErrorText;

// The frequency of a sine from the spacing of its rising zero crossings; 0
// for silence. Spacings far from the median (a gap where the tone's feeder
// fell behind on a loaded machine) do not count.
double Frequency(const int16_t* s, size_t n, double rate) {
  int peak = 0;
  for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(static_cast<int>(s[i])));
  if (peak < 1000) return 0.0;
  std::vector<size_t> crossings;
  for (size_t i = 1; i < n; ++i)
    if (s[i - 1] < 0 && s[i] >= 0) crossings.push_back(i);
  if (crossings.size() < 4) return 0.0;
  std::vector<double> spacing;
  for (size_t i = 1; i < crossings.size(); ++i) spacing.push_back(static_cast<double>(crossings[i] - crossings[i - 1]));
  std::vector<double> sorted = spacing;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double median = sorted[sorted.size() / 2];
  double sum = 0.0;
  int count = 0;
  for (double d : spacing)
    if (std::abs(d - median) <= 0.25 * median) {
      sum += d;
      ++count;
    }
  return count > 0 ? rate * count / sum : 0.0;
}

// The largest distance of a sample from the sine of `hz` fitted to the
// block (amplitude, phase and offset by least squares), as a share of the
// fitted amplitude: a frame cut from a clean continuation of the tone stays
// within the samples' rounding and the servers' resampling; a break in it
// (a lead that was not dropped, a gap) is a large share.
double SineResidual(const int16_t* s, size_t n, double hz, double rate) {
  // Normal equations of x ~ a sin + b cos + c.
  double m[3][4] = {};
  for (size_t i = 0; i < n; ++i) {
    const double w = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
    const double basis[3] = {std::sin(w), std::cos(w), 1.0};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) m[r][c] += basis[r] * basis[c];
      m[r][3] += basis[r] * s[i];
    }
  }
  for (int p = 0; p < 3; ++p)
    for (int r = p + 1; r < 3; ++r) {
      const double f = m[r][p] / m[p][p];
      for (int c = p; c < 4; ++c) m[r][c] -= f * m[p][c];
    }
  double x[3];
  for (int r = 2; r >= 0; --r) {
    x[r] = m[r][3];
    for (int c = r + 1; c < 3; ++c) x[r] -= m[r][c] * x[c];
    x[r] /= m[r][r];
  }
  const double amplitude = std::hypot(x[0], x[1]);
  if (amplitude < 1000.0) return 1.0;  // no tone at all
  double worst = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double w = 2.0 * M_PI * hz * static_cast<double>(i) / rate;
    worst = std::max(worst, std::abs(s[i] - (x[0] * std::sin(w) + x[1] * std::cos(w) + x[2])));
  }
  return worst / amplitude;
}

using soundtest::Route;
using soundtest::RouteName;

class ServerDevice : public ::testing::TestWithParam<Route> {
 protected:
  void SetUp() override {
    if (const std::string missing = server_.Missing(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(server_.Start(1000.0)) << server_.Log();
    if (libpulse()) server_.OfferToLibpulse();
    PlatformResetStop();
  }
  bool libpulse() const { return GetParam().libpulse; }
  std::string Name() const { return RouteName(GetParam()); }
  void TearDown() override {
    PlatformResetStop();
    server_.Resume();
    Close();
  }

  void Open() {
    ASSERT_EQ(devicetest::OpenDevice(playlist_, &id_), 0u) << ErrorText(MCIERR_OPEN_FAILED);
  }
  ULONG Close() {
    if (id_ == 0) return 0;
    MCI_GENERIC_PARMS generic{};
    const ULONG rc = mciSendCommand(id_, MCI_CLOSE, MCI_WAIT, &generic, 0);
    id_ = 0;
    return rc;
  }
  ULONG SetRate(ULONG rate) {
    MCI_WAVE_SET_PARMS set{};
    set.usChannels = 1;
    set.usBitsPerSample = 16;
    set.ulSamplesPerSec = rate;
    rate_ = rate;
    return mciSendCommand(id_, MCI_SET, MCI_WAIT | MCI_WAVE_SET_SAMPLESPERSEC | MCI_WAVE_SET_CHANNELS | MCI_WAVE_SET_BITSPERSAMPLE,
                          &set, 0);
  }
  ULONG Record(size_t samples) {
    playlist_[0][1] = MciRegisterAddress(block_, sizeof block_);
    playlist_[0][2] = static_cast<ULONG>(2 * samples);
    MCI_RECORD_PARMS record{};
    return mciSendCommand(id_, MCI_RECORD, MCI_WAIT | MCI_FROM | MCI_RECORD_OVERWRITE, &record, 0);
  }
  // Records until the tone is heard in the second half of the block (the
  // first recordings of a new stream may start with silence).
  double HeardFrequency(size_t samples, int attempts = 5) {
    for (int i = 0; i < attempts; ++i) {
      if (Record(samples) != 0) continue;
      const double f = Frequency(block_ + samples / 2, samples / 2, rate_);
      if (f > 0.0) return f;
    }
    return 0.0;
  }

  // The same, for as long as `bound` allows.
  double HeardWithin(Clock::duration bound) {
    const auto end = Clock::now() + bound;
    double f = 0.0;
    while (f == 0.0 && Clock::now() < end) f = HeardFrequency(2048, 1);
    return f;
  }

  // The stream is stopped within moments of a recording's end (the stop
  // follows the handing over of the samples).
  bool StopsSoon() {
    for (int i = 0; i < 20; ++i) {
      if (!server_.CaptureRunning(program_invocation_short_name)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  SoundServer server_{GetParam().path};
  ULONG playlist_[2][4] = {};
  int16_t block_[8192] = {};
  USHORT id_ = 0;
  double rate_ = 44100;
};

TEST_P(ServerDevice, RecordingsHearTheToneAtEveryRateHoweverOftenItChanges) {
  Open();
  // The same rate twice applies nothing; each new one opens the stream anew.
  // From 44100 on, once the tone is heard, the next blocks of 8192 samples
  // (the longest frame, 85 ms at 96000) are each one unbroken stretch of it.
  for (ULONG rate : {44100u, 44100u, 8000u, 48000u, 22050u, 96000u, 4000u, 88200u, 44100u}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    ASSERT_EQ(SetRate(rate), 0u) << ErrorText(MCIERR_WAVE_FORMAT);
    const auto start = Clock::now();
    const double f = HeardFrequency(2048);
    EXPECT_NEAR(f, 1000.0, 20.0) << ErrorText(MCIERR_RECORD_FAILED);
    EXPECT_LT(Seconds(Clock::now() - start), 15.0);
    if (rate < 44100) continue;
    double worst = 0.0;
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(Record(8192), 0u) << ErrorText(MCIERR_RECORD_FAILED);
      worst = std::max(worst, SineResidual(block_, 8192, 1000.0, rate));
    }
    std::printf("%s at %lu Hz: residual of the sine fit at most %.4f\n", RouteName(GetParam()).c_str(),
                static_cast<unsigned long>(rate), worst);
    EXPECT_LT(worst, 0.02);
  }
}

// A tone of its own on each channel of the monitor: left and right each
// hear theirs.
TEST_P(ServerDevice, LeftAndRightOfAStereoSourceHearTheirOwnTone) {
  ASSERT_TRUE(server_.PlayTones(1000.0, 3000.0) && server_.Delivering()) << server_.Log();
  Open();
  struct Case {
    USHORT channel;
    double hz;
  };
  for (const Case c : {Case{MCI_SOURCE_CHANNEL_LEFT, 1000.0}, Case{MCI_SOURCE_CHANNEL_RIGHT, 3000.0}}) {
    SCOPED_TRACE(c.channel);
    MCI_WAVE_SET_PARMS set{};
    set.usSourceChannel = c.channel;
    ASSERT_EQ(mciSendCommand(id_, MCI_SET, MCI_WAIT | MCI_WAVE_SET_SOURCE_CHANNEL, &set, 0), 0u);
    EXPECT_NEAR(HeardFrequency(2048), c.hz, 20.0) << ErrorText(MCIERR_RECORD_FAILED);
  }
}

TEST_P(ServerDevice, ServerDyingInARecordingLeavesTheBlockAndIsUsedAgainOnceBack) {
  Open();
  ASSERT_EQ(SetRate(4000), 0u);
  ASSERT_GT(HeardFrequency(512), 0.0) << ErrorText(MCIERR_RECORD_FAILED);
  for (size_t i = 0; i < 8192; ++i) block_[i] = static_cast<int16_t>(i * 7 - 20000);
  const std::vector<int16_t> before(block_, block_ + 8192);

  // 8192 samples at 4000 Hz take two seconds; the server dies in between.
  auto recording = std::async(std::launch::async, [this] { return Record(8192); });
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  server_.Kill();
  ASSERT_EQ(recording.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(recording.get(), 0u);
  EXPECT_EQ(std::vector<int16_t>(block_, block_ + 8192), before) << "a failed recording changes nothing";

  // While the server is away, recordings fail at once or within their bound.
  const auto failing = Clock::now();
  EXPECT_NE(Record(512), 0u);
  EXPECT_LT(Seconds(Clock::now() - failing), 5.0);

  ASSERT_TRUE(server_.Start(1000.0)) << server_.Log();
  const auto back = Clock::now();
  double heard = 0.0;
  while (heard == 0.0 && Seconds(Clock::now() - back) < 10.0) heard = HeardFrequency(512, 1);
  EXPECT_NEAR(heard, 1000.0, 20.0) << "the device is opened again by itself";
  const double recovery = Seconds(Clock::now() - back);
  RecordProperty("recovery_seconds", std::to_string(recovery));
  std::printf("%s: first recording with the tone %.3f s after the server was back\n", Name().c_str(),
              recovery);
  EXPECT_LT(recovery, 3.0);
}

TEST_P(ServerDevice, StalledServerKeepsNeitherTheStopRequestNorTheCloseWaiting) {
  Open();
  ASSERT_EQ(SetRate(4000), 0u);
  ASSERT_GT(HeardFrequency(512), 0.0) << ErrorText(MCIERR_RECORD_FAILED);
  for (size_t i = 0; i < 8192; ++i) block_[i] = 321;

  auto recording = std::async(std::launch::async, [this] { return Record(8192); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  server_.Pause();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto stop = Clock::now();
  PlatformRequestStop();
  ASSERT_EQ(recording.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const double stopped = Seconds(Clock::now() - stop);
  EXPECT_NE(recording.get(), 0u);
  for (size_t i = 0; i < 8192; ++i) ASSERT_EQ(block_[i], 321) << i;
  const auto closing = Clock::now();
  Close();
  const double closed = Seconds(Clock::now() - closing);
  std::printf("%s: recording ended %.3f s after the stop request, close took %.3f s\n",
              Name().c_str(), stopped, closed);
  EXPECT_LT(stopped, 0.5);
  EXPECT_LT(closed, 1.0);
}

TEST_P(ServerDevice, CaptureStreamRunsBetweenRecordingsAndStopsWhenNoneComes) {
  Open();
  ASSERT_EQ(SetRate(4000), 0u);
  ASSERT_GT(HeardFrequency(512), 0.0) << ErrorText(MCIERR_RECORD_FAILED);
  if (libpulse()) {
    // Through libpulse recordings that follow each other keep the stream
    // running; after a longer pause a recording leaves it corked, and it is
    // closed when none comes for a while.
    ASSERT_EQ(Record(512), 0u) << ErrorText(MCIERR_RECORD_FAILED);
    ASSERT_EQ(Record(512), 0u) << ErrorText(MCIERR_RECORD_FAILED);
    EXPECT_TRUE(server_.CaptureRunning(program_invocation_short_name)) << server_.Streams();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_EQ(Record(512), 0u) << ErrorText(MCIERR_RECORD_FAILED);
    EXPECT_FALSE(server_.CaptureRunning(program_invocation_short_name)) << server_.Streams();
    EXPECT_TRUE(server_.CaptureListed(program_invocation_short_name)) << server_.Streams();
    const auto idle = Clock::now();
    while (server_.CaptureListed(program_invocation_short_name) && Seconds(Clock::now() - idle) < 6.0)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double closed = Seconds(Clock::now() - idle);
    EXPECT_FALSE(server_.CaptureListed(program_invocation_short_name)) << server_.Streams();
    EXPECT_GT(closed, 0.5) << "not at once";
    EXPECT_NEAR(HeardFrequency(512), 1000.0, 20.0) << ErrorText(MCIERR_RECORD_FAILED);
    return;
  }
  // Recordings that follow each other keep it running (the first may come
  // long after the one before on a loaded machine; the second follows it
  // at once) ...
  ASSERT_EQ(Record(512), 0u) << ErrorText(MCIERR_RECORD_FAILED);
  ASSERT_EQ(Record(512), 0u) << ErrorText(MCIERR_RECORD_FAILED);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(server_.CaptureRunning(program_invocation_short_name)) << server_.Streams();
  ASSERT_EQ(Record(512), 0u) << ErrorText(MCIERR_RECORD_FAILED);
  EXPECT_TRUE(server_.CaptureRunning(program_invocation_short_name)) << server_.Streams();
  // ... and with none for a while it stops by itself.
  const double stopped = server_.WaitCaptureStopped(program_invocation_short_name, std::chrono::seconds(6));
  EXPECT_GE(stopped, 0.0) << server_.Streams();
  EXPECT_GT(stopped, 0.5) << "not at once";
  // After a long pause, a recording leaves PipeWire's plugin paused at once;
  // the pulse plugin's stream (which cannot pause, and a new stream at every
  // start) runs on until it is closed like the first.
  ASSERT_EQ(Record(512), 0u) << ErrorText(MCIERR_RECORD_FAILED);
  if (server_.path() == soundtest::Path::PipeWireAlsa) {
    EXPECT_GE(server_.WaitCaptureStopped(program_invocation_short_name, std::chrono::seconds(1)), 0.0)
        << server_.Streams();
  } else {
    EXPECT_TRUE(server_.CaptureRunning(program_invocation_short_name)) << server_.Streams();
    const double closed = server_.WaitCaptureStopped(program_invocation_short_name, std::chrono::seconds(6));
    EXPECT_GE(closed, 0.0) << server_.Streams();
    EXPECT_GT(closed, 0.5) << "not at once";
  }
  // A recording after the pause or the close goes on and still hears the tone.
  EXPECT_NEAR(HeardFrequency(512), 1000.0, 20.0) << ErrorText(MCIERR_RECORD_FAILED);
}

// A freshly opened stream waits for the server's first delivery, which on
// pipewire-pulse comes long after the start, without spinning: the pulse
// plugin's descriptor stays readable until then while the plugin has
// nothing to read. A wait is a poll or a sleep of the worker; one that
// waits looks every few milliseconds at most.
TEST_P(ServerDevice, AFreshStreamWaitsForItsFirstSamplesWithoutSpinning) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round + 1);
    Open();
    ASSERT_EQ(SetRate(44100), 0u);
    const uint64_t waits = plat::mm::WaitsSoFar();
    const auto start = Clock::now();
    ASSERT_EQ(Record(512), 0u) << ErrorText(MCIERR_RECORD_FAILED);
    const double ms = 1e3 * Seconds(Clock::now() - start);
    const uint64_t waited = plat::mm::WaitsSoFar() - waits;
    std::printf("%s: a first recording of a fresh stream waited %llu times in %.1f ms\n",
                Name().c_str(), static_cast<unsigned long long>(waited), ms);
    EXPECT_LT(static_cast<double>(waited), 10.0 + ms / 2.0);
    ASSERT_EQ(Close(), 0u);
  }
}

TEST_P(ServerDevice, PlaybackRunsOnlyWhileItPlaysAndEndsWithItsSamples) {
  Open();
  ASSERT_EQ(SetRate(8000), 0u);
  ASSERT_GT(HeardFrequency(4096), 0.0) << ErrorText(MCIERR_RECORD_FAILED);
  EXPECT_FALSE(server_.PlaybackRunning(program_invocation_short_name)) << "nothing plays before a playback\n" << server_.Streams();
  // Half a second of the recording, played back to its end.
  auto playing = std::async(std::launch::async, [this] {
    MCI_PLAY_PARMS play{};
    const auto start = Clock::now();
    const ULONG rc = mciSendCommand(id_, MCI_PLAY, MCI_WAIT | MCI_FROM, &play, 0);
    return std::make_pair(rc, Seconds(Clock::now() - start));
  });
  bool sawRunning = false;
  for (int i = 0; i < 8 && !sawRunning; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    sawRunning = server_.PlaybackRunning(program_invocation_short_name);
  }
  const auto [rc, took] = playing.get();
  EXPECT_EQ(rc, 0u) << ErrorText(MCIERR_PLAY_FAILED);
  EXPECT_TRUE(sawRunning) << server_.Streams();
  EXPECT_GE(took, 0.512) << "a playback returns once its samples have been played, not before their time";
  EXPECT_LT(took, 0.512 + 2.0);
  bool stopped = false;
  for (int i = 0; i < 20 && !stopped; ++i) {
    stopped = !server_.PlaybackRunning(program_invocation_short_name);
    if (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(stopped) << server_.Streams();
  // Played again right after, with the device open: the next playbacks take
  // their samples' time and little more, not a drain a server may stretch
  // (a PulseAudio null sink's to about 2 s).
  std::string times;
  const uint64_t waits = plat::mm::WaitsSoFar();
  for (int i = 0; i < 2; ++i) {
    MCI_PLAY_PARMS play{};
    const auto start = Clock::now();
    EXPECT_EQ(mciSendCommand(id_, MCI_PLAY, MCI_WAIT | MCI_FROM, &play, 0), 0u) << ErrorText(MCIERR_PLAY_FAILED);
    const double again = Seconds(Clock::now() - start);
    times += " " + std::to_string(again);
    EXPECT_GE(again, 0.512);
    EXPECT_LT(again, 0.512 + 0.6);
  }
  std::printf("%s: playbacks of 0.512 s took %.3f s, then%s s with %.1f waits each\n", Name().c_str(), took,
              times.c_str(), static_cast<double>(plat::mm::WaitsSoFar() - waits) / 2.0);
}

// Frames right after a start or resume (through libpulse every frame comes
// after an uncork; through ALSA a pause of half a second pauses PipeWire's
// plugin, and the pulse plugin's stream is closed after 1.5 s) are cut from
// a clean continuation of the tone, to the sample: the residual of a sine
// fit sees the break a lead left in a frame, which a spectrum's shape at a
// few per cent of its peak does not.
TEST_P(ServerDevice, FramesAfterAStartAreACleanContinuationOfTheTone) {
  Open();
  for (const ULONG rate : {44100u, 48000u, 96000u}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    ASSERT_EQ(SetRate(rate), 0u) << ErrorText(MCIERR_WAVE_FORMAT);
    ASSERT_GT(HeardFrequency(2048), 0.0) << ErrorText(MCIERR_RECORD_FAILED);
    std::vector<double> residuals;
    std::string all;
    for (const int pauseMs : {0, 600, 0, 1700, 600}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      ASSERT_EQ(Record(2048), 0u) << ErrorText(MCIERR_RECORD_FAILED);
      residuals.push_back(SineResidual(block_, 2048, 1000.0, rate));
      all += " " + std::to_string(residuals.back());
    }
    std::printf("%s at %lu Hz: the largest residuals of a sine fit:%s\n", Name().c_str(),
                static_cast<unsigned long>(rate), all.c_str());
    for (size_t i = 0; i < residuals.size(); ++i) EXPECT_LT(residuals[i], 0.02) << "frame " << i << ";" << all;
  }
}

// A tone that changes at an instant the test knows: a reference recording
// of the same monitor (parec) shows the new tone, and only a moment later
// the next recording is commanded. Every sample of that frame is recorded
// after the change, so from its first sample on it is the new tone alone,
// as are the frames that follow it, however much of the old tone the stream
// held from before the command (through ALSA the stream runs on between
// the frames, a fifth of a second apart here; through libpulse it was
// corked). Two changes, there and back.
TEST_P(ServerDevice, AfterAToneChangesTheNextFrameHoldsOnlyTheNewTone) {
  constexpr size_t kFrame = 2048;
  Open();
  ASSERT_EQ(SetRate(44100), 0u) << ErrorText(MCIERR_WAVE_FORMAT);
  const std::string referenceFile = server_.dir() + "/reference.raw";
  soundtest::Child reference = server_.RecordSource("speko_null.monitor", referenceFile);
  ASSERT_GT(HeardFrequency(kFrame), 0.0) << ErrorText(MCIERR_RECORD_FAILED);
  // Whether the reference's latest 10 ms are the tone of `hz` alone.
  auto referenceHears = [&](double hz) {
    const std::vector<int16_t> heard = soundtest::ReadRaw(referenceFile);
    return heard.size() >= 441 && SineResidual(heard.data() + heard.size() - 441, 441, hz, 44100) < 0.05;
  };
  double tone = 1000.0;
  for (const double next : {1600.0, 1000.0}) {
    SCOPED_TRACE(testing::Message() << tone << " Hz to " << next << " Hz");
    ASSERT_EQ(Record(kFrame), 0u) << ErrorText(MCIERR_RECORD_FAILED);
    EXPECT_LT(SineResidual(block_, kFrame, tone, 44100), 0.02) << "the frame before the change";
    server_.SetTone(next);
    const auto changed = Clock::now();
    while (!referenceHears(next) && Seconds(Clock::now() - changed) < 5.0)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(referenceHears(next)) << "the server never played the new tone";
    const double known = Seconds(Clock::now() - changed);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::string residuals;
    for (int frame = 0; frame < 3; ++frame) {
      ASSERT_EQ(Record(kFrame), 0u) << ErrorText(MCIERR_RECORD_FAILED);
      const double head = SineResidual(block_, 256, next, 44100), whole = SineResidual(block_, kFrame, next, 44100);
      residuals += " " + std::to_string(head) + "/" + std::to_string(whole);
      EXPECT_LT(head, 0.02) << "frame " << frame << " after the change begins with other samples";
      EXPECT_LT(whole, 0.02) << "frame " << frame << " after the change holds other samples";
    }
    std::printf("%s: the reference heard %.0f Hz %.0f ms after the change; the frames after it, residuals of "
                "their first 256 samples and of the whole:%s\n",
                Name().c_str(), next, 1e3 * known, residuals.c_str());
    tone = next;
  }
}

// The pulse server's sources as libpulse lists them: each by its stable
// name and description, the monitors of the outputs marked as such with the
// output they hear. Two sinks and a source of their own.
class PulseServer : public ServerDevice {};

TEST_P(PulseServer, LibpulseListsTheServersSourcesAndTheMonitorsOfItsOutputs) {
  ASSERT_TRUE(server_.AddPlaybackSink()) << server_.Log();
  if (server_.path() == Path::PulseAudio) {
    server_.Pactl({"load-module", "module-null-source", "source_name=speko_mic"});
  } else {
    server_.Pactl({"load-module", "module-null-sink", "media.class=Audio/Source/Virtual", "sink_name=speko_mic"});
  }
  std::vector<plat::mm::DeviceEntry> devices;
  for (int i = 0; i < 100; ++i) {
    devices = plat::mm::PulseBackend().ListDevices();
    if (std::any_of(devices.begin(), devices.end(), [](const auto& d) { return d.name == "speko_mic"; })) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::string listed;
  for (const auto& d : devices) listed += "\n  " + d.name + " (" + d.description + ")" + (d.monitor ? " of " + d.output : "");
  auto find = [&](const std::string& name) {
    const auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.name == name; });
    return it == devices.end() ? nullptr : &*it;
  };
  for (const char* sink : {"speko_null", "speko_out"}) {
    const plat::mm::DeviceEntry* monitor = find(std::string(sink) + ".monitor");
    ASSERT_NE(monitor, nullptr) << listed;
    EXPECT_TRUE(monitor->monitor) << listed;
    EXPECT_EQ(monitor->output, sink) << listed;
    EXPECT_FALSE(monitor->description.empty()) << listed;
  }
  const plat::mm::DeviceEntry* mic = find("speko_mic");
  ASSERT_NE(mic, nullptr) << listed;
  EXPECT_FALSE(mic->monitor) << listed;
  EXPECT_TRUE(mic->output.empty()) << listed;
}

// A chosen monitor records what plays in its output, not what plays in
// another: a tone of 3000 Hz plays into the second sink while the tone of
// 1000 Hz goes on in the first. Every frame is checked whole (the residual
// of a sine fit), not only where its peak is. Monitor playback goes to the
// output the monitor hears.
TEST_P(PulseServer, AChosenMonitorRecordsWhatPlaysThereAndPlaysBackThere) {
  ASSERT_TRUE(server_.AddPlaybackSink()) << server_.Log();
  constexpr double kOther = 3000.0;
  constexpr double kRate = 44100.0;
  soundtest::Child other = server_.PlayToneInto("speko_out", kOther, 20);
  Open();
  const auto select = [&](const char* name) { return devicetest::SelectInput(id_, name); };
  struct Case {
    const char* monitor;
    double hz;
  };
  for (const Case& c : {Case{"speko_out.monitor", kOther}, Case{"speko_null.monitor", 1000.0}}) {
    SCOPED_TRACE(c.monitor);
    ASSERT_EQ(select(c.monitor), 0u) << ErrorText(MCIERR_NO_SUCH_INPUT);
    // A fresh null sink's monitor holds its first samples for a while.
    ASSERT_NEAR(HeardWithin(std::chrono::seconds(10)), c.hz, 0.02 * c.hz) << ErrorText(MCIERR_RECORD_FAILED);
    std::string residuals;
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(Record(2048), 0u) << ErrorText(MCIERR_RECORD_FAILED);
      const double r = SineResidual(block_, 2048, c.hz, kRate);
      residuals += " " + std::to_string(r);
      EXPECT_LT(r, 0.02) << "frame " << i << ":" << residuals;
    }
    std::printf("%s, %s: residuals of the sine fit:%s\n", Name().c_str(), c.monitor, residuals.c_str());
  }
  // What the Input dialog waits for when it opens: a listing of the inputs.
  std::string listings;
  for (int i = 0; i < 3; ++i) {
    MCI_INPUTS_PARMS p{};
    const auto start = Clock::now();
    ASSERT_EQ(mciSendCommand(0, MCI_INPUTS, MCI_WAIT | MCI_INPUTS_LIST, &p, 0), 0u);
    listings += " " + std::to_string(Seconds(Clock::now() - start) * 1000.0);
    EXPECT_EQ(p.ulCount, 2u) << "the monitors of the two sinks";
  }
  std::printf("%s: a listing of the inputs took (ms):%s\n", Name().c_str(), listings.c_str());
  EXPECT_EQ(select("speko_nowhere.monitor"), MCIERR_NO_SUCH_INPUT);
  ASSERT_NEAR(HeardWithin(std::chrono::seconds(10)), 1000.0, 20.0) << "the standard input records instead";

  // Playback with the first sink's monitor chosen is heard in that sink,
  // not in the default one (the second): both tones stopped, each sink's
  // monitor recorded by the reference recorder.
  other.End();
  server_.StopTone();
  ASSERT_EQ(select("speko_null.monitor"), 0u);
  const std::string inNull = server_.dir() + "/null.raw", inOut = server_.dir() + "/out.raw";
  soundtest::Child hearNull = server_.RecordSource("speko_null.monitor", inNull);
  soundtest::Child hearOut = server_.RecordSource("speko_out.monitor", inOut);
  // A fresh PulseAudio null sink's monitor holds back its first two seconds.
  for (int i = 0; i < 100 && (soundtest::ReadRaw(inNull).size() < 4096 || soundtest::ReadRaw(inOut).size() < 4096); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (size_t i = 0; i < 8192; ++i)
    block_[i] = static_cast<int16_t>(std::lround(10000.0 * std::sin(2.0 * M_PI * std::fmod(500.0 * i, kRate) / kRate)));
  playlist_[0][1] = MciRegisterAddress(block_, sizeof block_);
  playlist_[0][2] = 2 * 8192;
  // Where the samples go is what counts here; how soon a playback returns
  // on each server is tested apart (a PulseAudio null sink stretches the
  // end of a playback).
  MCI_PLAY_PARMS play{};
  if (mciSendCommand(id_, MCI_PLAY, MCI_WAIT | MCI_FROM, &play, 0) != 0)
    std::printf("%s: playback: %s\n", Name().c_str(), ErrorText(MCIERR_PLAY_FAILED).c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  hearNull.End();
  hearOut.End();
  const auto loud = [](const std::vector<int16_t>& got) {
    std::vector<int16_t> out;
    for (int16_t v : got)
      if (v != 0) out.push_back(v);
    return out;
  };
  const std::vector<int16_t> there = loud(soundtest::ReadRaw(inNull)), elsewhere = loud(soundtest::ReadRaw(inOut));
  ASSERT_GT(there.size(), 4096u) << "the chosen monitor's sink heard none of the playback";
  EXPECT_NEAR(Frequency(there.data(), 4096, kRate), 500.0, 10.0);
  EXPECT_EQ(elsewhere.size(), 0u) << "the default sink heard the playback";
}

// Threads and open descriptors of this process.
size_t Entries(const char* dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kStalls = 2;  // each stall is ten seconds of waiting; one showed the leak
#else
constexpr int kStalls = 10;
#endif

// Ten stalls of ten seconds (SIGSTOP, then SIGCONT) with recordings going
// on: each is left to its bound, the workers caught in the stalled server
// are reclaimed once it answers again, and the threads and descriptors come
// back to what they were.
TEST_P(ServerDevice, TenStallsLeaveNoThreadsOrDescriptorsBehind) {
  Open();
  ASSERT_EQ(SetRate(44100), 0u);
  ASSERT_GT(HeardFrequency(2048), 0.0) << ErrorText(MCIERR_RECORD_FAILED);
  ASSERT_EQ(Record(2048), 0u);
  const size_t threads = Entries("/proc/self/task"), descriptors = Entries("/proc/self/fd");
  // libpulse's waits are the layer's own and bounded: no worker is left
  // behind there, so two stalls tell as much as ten.
  const int stalls = libpulse() ? 2 : kStalls;
  for (int stall = 0; stall < stalls; ++stall) {
    SCOPED_TRACE(testing::Message() << "stall " << stall + 1);
    server_.Pause();
    const auto stopped = Clock::now();
    while (Seconds(Clock::now() - stopped) < 10.0) {
      const auto start = Clock::now();
      Record(8192);
      EXPECT_LT(Seconds(Clock::now() - start), 4.0) << "a recording keeps to its bound";
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    server_.Resume();
    // Back to recording the tone.
    const auto resumed = Clock::now();
    double heard = 0.0;
    while (heard == 0.0 && Seconds(Clock::now() - resumed) < 20.0) heard = HeardFrequency(2048, 1);
    EXPECT_NEAR(heard, 1000.0, 20.0) << ErrorText(MCIERR_RECORD_FAILED);
  }
  // Recording on, the abandoned workers are reclaimed.
  size_t nowThreads = 0, nowDescriptors = 0;
  const auto end = Clock::now() + std::chrono::seconds(15);
  do {
    Record(2048);
    nowThreads = Entries("/proc/self/task");
    nowDescriptors = Entries("/proc/self/fd");
  } while ((nowThreads != threads || nowDescriptors != descriptors) && Clock::now() < end);
  std::printf("%s: after %d stalls %zu threads (before %zu), %zu descriptors (before %zu)\n",
              Name().c_str(), stalls, nowThreads, threads, nowDescriptors, descriptors);
  EXPECT_EQ(nowThreads, threads);
  EXPECT_EQ(nowDescriptors, descriptors);
}

// The server killed while no recording runs: while the capture stream runs
// on between recordings, while it waits paused (PipeWire's plugin) or runs
// on (the pulse plugin) after a recording that came after a long pause, and
// after it was closed for want of recordings. The
// next recordings end within their bound and fail, the close never waits long, and
// once the server is back a recording hears it again.
TEST_P(ServerDevice, ServerKilledBetweenRecordingsIsUsedAgainOnceBack) {
  struct Case {
    const char* what;
    int pauseMs;  // before a last recording, after which the stream
    int idleMs;   // is left alone this long
  };
  Open();
  ASSERT_EQ(SetRate(8000), 0u);
  for (const Case c : {Case{"stream running", 0, 200}, Case{"stream paused or running on after a long pause", 500, 200},
                       Case{"stream closed", 0, 2500}}) {
    SCOPED_TRACE(c.what);
    ASSERT_NEAR(HeardFrequency(1024), 1000.0, 20.0) << ErrorText(MCIERR_RECORD_FAILED);
    if (c.pauseMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
      ASSERT_EQ(Record(1024), 0u) << ErrorText(MCIERR_RECORD_FAILED);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(c.idleMs));
    server_.Kill();
    // The first may still get samples the plugin held; on PulseAudio a
    // worker caught in libpulse is given up after the recording's bound
    // (its length and twice 1.5 s) and replaced.
    for (int i = 0; i < 2; ++i) {
      const auto failing = Clock::now();
      Record(1024);
      EXPECT_LT(Seconds(Clock::now() - failing), 4.0);
    }
    const auto failing = Clock::now();
    EXPECT_NE(Record(1024), 0u) << "a recording of nothing";
    EXPECT_LT(Seconds(Clock::now() - failing), 4.0);
    ASSERT_TRUE(server_.Start(1000.0)) << server_.Log();
    const auto back = Clock::now();
    double heard = 0.0;
    while (heard == 0.0 && Seconds(Clock::now() - back) < 10.0) heard = HeardFrequency(1024, 1);
    EXPECT_NEAR(heard, 1000.0, 20.0) << ErrorText(MCIERR_RECORD_FAILED);
  }
  const auto closing = Clock::now();
  EXPECT_EQ(Close(), 0u);
  EXPECT_LT(Seconds(Clock::now() - closing), 1.0);
}

// A device that records only one rate: PipeWire's plugin held to 44100 by
// the client configuration of the test's HOME. Each rate above it is
// refused with the usual text naming the rate and the reason, the rate in
// force stays, and recording goes on at it.
class LimitedDevice : public ServerDevice {
 protected:
  void SetUp() override {
    const std::string dropIns = server_.home() + "/.config/pipewire/client-rt.conf.d";
    std::filesystem::create_directories(dropIns);
    std::ofstream(dropIns + "/rates.conf") << "alsa.properties = { alsa.rate = 44100 }\n";
    ServerDevice::SetUp();
  }
};

TEST_P(LimitedDevice, ARateTheDeviceCannotRecordIsRefusedAndTheRateInForceStays) {
  Open();
  EXPECT_NEAR(HeardFrequency(4096), 1000.0, 20.0) << ErrorText(MCIERR_RECORD_FAILED);
  for (ULONG refused : {48000u, 88200u, 96000u}) {
    SCOPED_TRACE(testing::Message() << refused << " Hz");
    EXPECT_EQ(SetRate(refused), MCIERR_WAVE_FORMAT);
    const std::string text = ErrorText(MCIERR_WAVE_FORMAT);
    EXPECT_EQ(text.find("The wave format could not be set to " + std::to_string(refused) + " samples per second: "), 0u)
        << text;
    EXPECT_NE(text.find("the sound device does not take this sample rate (ALSA: "), std::string::npos) << text;
    // Still 44100: 44.1 samples a period of the tone.
    rate_ = 44100;
    EXPECT_NEAR(HeardFrequency(4096), 1000.0, 20.0) << ErrorText(MCIERR_RECORD_FAILED);
  }
}

INSTANTIATE_TEST_SUITE_P(PipeWire, LimitedDevice, ::testing::Values(Route{Path::PipeWireAlsa, false}),
                         [](const auto& info) { return RouteName(info.param); });

INSTANTIATE_TEST_SUITE_P(Paths, ServerDevice,
                         ::testing::Values(Route{Path::PipeWireAlsa, false}, Route{Path::PipeWirePulse, false},
                                           Route{Path::PulseAudio, false}, Route{Path::PipeWirePulse, true},
                                           Route{Path::PulseAudio, true}),
                         [](const auto& info) { return RouteName(info.param); });
INSTANTIATE_TEST_SUITE_P(Paths, PulseServer,
                         ::testing::Values(Route{Path::PipeWirePulse, true}, Route{Path::PulseAudio, true}),
                         [](const auto& info) { return RouteName(info.param); });

}  // namespace
