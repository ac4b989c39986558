// The device's commands, the capture rules and the sound worker on a fake
// server (fake_backend.h), whose clock moves only when the rules wait: a
// frame holds only samples recorded after its command began, contiguous and
// clean, at every point of a stream's life; a failed read closes the stream;
// playlists of several blocks are filled and played in order; a playback
// returns once its samples have been heard, never before their own time,
// however the stream tells what it still holds, and a stalled one at its
// deadline; and workers
// caught in a task that does not come back are left behind, a few at most,
// and reclaimed once it does.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "fake_backend.h"
#include "mm/capture_rules.h"
#include "mm/playback_rules.h"
#include "mm/worker.h"
#include "platform/mci.h"
#include "platform_mm/device_commands.h"

namespace {

using devicetest::ErrorText;

// The worker's streams, made on a fake server, go with it.
void ForgetStreams() {
  plat::mm::Worker& w = plat::mm::TheWorker();
  plat::mm::Streams* st = &w.streams;
  w.Run([st] { *st = {}; }, plat::mm::Clock::now() + std::chrono::seconds(5), false);
}
using fakesound::FakeServer;
using plat::mm::Clock;

// The device opened on the fake server, with a playlist of up to four blocks.
class FakeDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::mm::UseBackendForTests(&server_.backend);
    Open();
  }
  void Open() {
    for (auto& instruction : playlist_) instruction[0] = EXIT_OPERATION;
    playlist_[0][0] = DATA_OPERATION;
    MCI_OPEN_PARMS open{};
    open.ulDeviceType = MCI_DEVTYPE_WAVEFORM_AUDIO;
    open.ulElementName = MciRegisterAddress(playlist_, sizeof playlist_);
    ASSERT_EQ(mciSendCommand(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_PLAYLIST | MCI_OPEN_TYPE_ID, &open, 0), 0u)
        << ErrorText(MCIERR_OPEN_FAILED);
    id_ = open.usDeviceID;
  }
  void TearDown() override {
    MCI_GENERIC_PARMS generic{};
    mciSendCommand(id_, MCI_CLOSE, MCI_WAIT, &generic, 0);
    plat::mm::UseBackendForTests(nullptr);
    ForgetStreams();
  }
  ULONG SetRate(ULONG rate) {
    MCI_WAVE_SET_PARMS set{};
    set.ulSamplesPerSec = rate;
    return mciSendCommand(id_, MCI_SET, MCI_WAIT | MCI_WAVE_SET_SAMPLESPERSEC, &set, 0);
  }
  // The playlist made of `sizes` samples from the start of block_, one
  // block after the other.
  void Blocks(const std::vector<size_t>& sizes) {
    size_t at = 0;
    for (size_t i = 0; i < 4; ++i) {
      playlist_[i][0] = i < sizes.size() ? DATA_OPERATION : EXIT_OPERATION;
      if (i >= sizes.size()) continue;
      playlist_[i][1] = MciRegisterAddress(block_ + at, 2 * sizes[i]);
      playlist_[i][2] = static_cast<ULONG>(2 * sizes[i]);
      at += sizes[i];
    }
  }
  ULONG Record(size_t samples) {
    Blocks({samples});
    MCI_RECORD_PARMS record{};
    return mciSendCommand(id_, MCI_RECORD, MCI_WAIT | MCI_FROM | MCI_RECORD_OVERWRITE, &record, 0);
  }
  ULONG RecordBlocks() {
    MCI_RECORD_PARMS record{};
    return mciSendCommand(id_, MCI_RECORD, MCI_WAIT | MCI_FROM | MCI_RECORD_OVERWRITE, &record, 0);
  }
  ULONG Play() {
    MCI_PLAY_PARMS play{};
    return mciSendCommand(id_, MCI_PLAY, MCI_WAIT | MCI_FROM, &play, 0);
  }

  std::vector<std::unique_ptr<FakeServer>> servers;  // a test's own, beside server_
  FakeServer server_;
  ULONG playlist_[5][4] = {};
  int16_t block_[8192] = {};
  USHORT id_ = 0;
};

// Where a frame begins in the input, after checking that it is clean (no
// sample of a stream's lead) and contiguous; -1 when it is not.
long FrameStart(const int16_t* s, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (s[i] < 0) {
      ADD_FAILURE() << "sample " << i << " is of the lead after a start";
      return -1;
    }
    if (i > 0 && s[i] != static_cast<int16_t>((s[i - 1] + 1) % 32768)) {
      ADD_FAILURE() << "a gap after sample " << i - 1 << ": " << s[i - 1] << " then " << s[i];
      return -1;
    }
  }
  return s[0];
}

// How far the input sample worth `value` lies after sample `index` (the
// values repeat every 32768 samples).
long After(long value, long index) {
  const long d = ((value - index) % 32768 + 32768) % 32768;
  return d >= 16384 ? d - 32768 : d;
}

// Every frame of a stream's life: its first (started, the lead dropped),
// after which a stream that can pause rests, one that follows closely
// (running: what it held and what the delivery
// brought from before the command dropped), one after a pause short enough
// to keep it running (the backlog dropped), and those after a recording
// that came after a long pause (paused and resumed, or run on where it
// cannot pause).
TEST_F(FakeDevice, AFrameHoldsOnlyCleanContiguousSamplesRecordedAfterItsCommand) {
  struct Step {
    int pauseMs;     // before the recording
    bool started;    // the stream starts or resumes for it
    bool resumed;    // ... where it can pause (it rests after a long pause)
  };
  const std::vector<Step> steps = {{0, true, true},     {7, false, true},    {13, false, false},
                                   {310, false, false}, {650, false, false}, {3, false, true},
                                   {700, false, false}, {500, false, true},  {2, false, true}};
  for (const bool canPause : {true, false}) {
    for (const ULONG rate : {44100u, 8000u, 96000u}) {
      for (const size_t n : {64u, 512u, 8192u}) {
        SCOPED_TRACE(testing::Message() << "N " << n << " at " << rate << (canPause ? "" : ", cannot pause"));
        // A server of its own, whose streams the worker makes afresh.
        servers.push_back(std::make_unique<FakeServer>());
        FakeServer& server = *servers.back();
        server.canPause = canPause;
        plat::mm::UseBackendForTests(&server.backend);
        MCI_GENERIC_PARMS generic{};
        ASSERT_EQ(mciSendCommand(id_, MCI_CLOSE, MCI_WAIT, &generic, 0), 0u);
        Open();
        ASSERT_EQ(SetRate(rate), 0u);
        for (const Step& step : steps) {
          SCOPED_TRACE(testing::Message() << "after " << step.pauseMs << " ms");
          server.Pass(std::chrono::milliseconds(step.pauseMs) + std::chrono::microseconds(1234));
          const long began = server.IndexNow(rate);
          const int starts = server.starts;
          ASSERT_EQ(Record(n), 0u) << ErrorText(MCIERR_RECORD_FAILED);
          const bool started = server.starts > starts;
          EXPECT_EQ(started, canPause ? step.resumed : step.started);
          const long start = After(FrameStart(block_, n), began);
          // The rules keep at most the one sample a delivery's rounding
          // leaves, and drop nothing after the command but a start's lead.
          EXPECT_GE(start, -1) << "recorded before the command";
          const long lead = started ? static_cast<long>(plat::mm::LeadFrames(rate)) : 0;
          EXPECT_LE(start, lead) << "samples after the command were dropped";
        }
      }
    }
  }
}

TEST_F(FakeDevice, AFailedReadFailsTheRecordingLeavesTheBlockAndClosesTheStream) {
  ASSERT_EQ(Record(512), 0u) << ErrorText(MCIERR_RECORD_FAILED);
  std::fill(std::begin(block_), std::end(block_), int16_t{777});
  const int opens = server_.opens, closes = server_.closes;
  server_.failReadAt = server_.IndexNow(44100) + 3000;
  EXPECT_EQ(Record(8192), MCIERR_RECORD_FAILED);
  EXPECT_NE(ErrorText(MCIERR_RECORD_FAILED).find("reading from the sound device failed"), std::string::npos)
      << ErrorText(MCIERR_RECORD_FAILED);
  for (size_t i = 0; i < 8192; ++i) ASSERT_EQ(block_[i], 777) << "a failed recording changes nothing, sample " << i;
  EXPECT_EQ(server_.closes, closes + 1) << "the broken stream is closed";
  // Opened again at a later recording, not at once (the pace of the
  // reopening), and started afresh, its lead dropped.
  server_.failReadAt = -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  const long began = server_.IndexNow(44100);
  ASSERT_EQ(Record(512), 0u) << ErrorText(MCIERR_RECORD_FAILED);
  EXPECT_EQ(server_.opens, opens + 1);
  EXPECT_GE(After(FrameStart(block_, 512), began), static_cast<long>(plat::mm::LeadFrames(44100)) - 1);
}

TEST_F(FakeDevice, APlaylistOfSeveralBlocksIsFilledAndPlayedInOrder) {
  const std::vector<size_t> sizes = {100, 1, 2000, 333};
  Blocks(sizes);
  ASSERT_EQ(RecordBlocks(), 0u) << ErrorText(MCIERR_RECORD_FAILED);
  EXPECT_GE(FrameStart(block_, 2434), 0) << "one frame across the blocks";
  for (size_t i = 0; i < 2434; ++i) block_[i] = static_cast<int16_t>(i * 3 - 4000);
  const std::vector<int16_t> expected(block_, block_ + 2434);
  const Clock::time_point began = server_.now;
  ASSERT_EQ(Play(), 0u) << ErrorText(MCIERR_PLAY_FAILED);
  EXPECT_EQ(server_.played, expected);
  EXPECT_GE(server_.now - began, plat::mm::Span(2434, 44100)) << "the playback took the samples' time";
}

// A playback on each kind of stream (its buffer runs empty with the
// server's latency still to come; it plays on with a latency the server
// keeps for ever, a few samples or nearly a period; its delay counts down
// to nothing; a file takes everything at once) returns once its last
// sample has been heard and not before its own time, a few looks after at
// most, with every sample played once in order.
TEST(Playback, ReturnsOnceItsSamplesHaveBeenHeardAndNeverBeforeTheirTime) {
  using Sink = FakeServer::Sink;
  struct Case {
    const char* what;
    Sink sink;
    long latency;
  };
  const Case cases[] = {{"runs empty, 700 samples on their way", Sink::Underruns, 700},
                        {"runs empty, nothing on its way", Sink::Underruns, 0},
                        {"plays on, keeps 6 samples", Sink::KeepsLatency, 6},
                        {"plays on, keeps 900 samples", Sink::KeepsLatency, 900},
                        {"counts down through 2000 samples of latency", Sink::CountsDown, 2000},
                        {"a file", Sink::Instant, 0}};
  for (const Case& c : cases) {
    for (const size_t frames : {64u, 4096u, 8192u}) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << frames << " samples");
      FakeServer server;
      server.sink = c.sink;
      server.playLatency = c.latency;
      fakesound::FakePlayback sink(server, 44100);
      std::vector<int16_t> samples(frames);
      for (size_t i = 0; i < frames; ++i) samples[i] = static_cast<int16_t>(i * 7 + 1);
      const Clock::time_point began = server.now;
      const Clock::time_point own = began + plat::mm::Span(frames, 44100);
      const plat::mm::PlayEnd end =
          plat::mm::PlayWhole(sink, samples.data(), 44100, frames, own + std::chrono::milliseconds(1500));
      EXPECT_EQ(end.err, 0);
      EXPECT_GE(server.now, own) << "returned before the samples' own time";
      EXPECT_GE(server.now, sink.HeardEnd()) << "returned before the last sample was heard";
      EXPECT_LE(server.now, std::max(own, sink.HeardEnd()) + plat::mm::kStuckLatency + 2 * plat::mm::kPlayedLook)
          << "returned " << std::chrono::duration<double, std::milli>(server.now - std::max(own, sink.HeardEnd())).count()
          << " ms after the last sample was heard";
      EXPECT_EQ(server.played, samples);
    }
  }
}

// A server that plays nothing keeps the playback no longer than its
// deadline.
TEST(Playback, AStalledServerEndsThePlaybackAtItsDeadline) {
  FakeServer server;
  server.sink = FakeServer::Sink::Stalls;
  fakesound::FakePlayback sink(server, 44100);
  const std::vector<int16_t> samples(4096, 100);
  const Clock::time_point deadline = server.now + std::chrono::seconds(2);
  const plat::mm::PlayEnd end = plat::mm::PlayWhole(sink, samples.data(), 44100, samples.size(), deadline);
  EXPECT_EQ(end.err, -ETIMEDOUT);
  EXPECT_FALSE(end.writing);
  EXPECT_EQ(server.now, deadline);
}

size_t Threads() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A task that does not come back: the worker is left behind once it is
// overdue and a fresh one takes over, five workers alive at most; once the
// tasks come back the abandoned workers close their streams and end, and
// the next command reclaims them.
// A stereo source: left and right each give their own channel of the same
// instants, clean and contiguous; the mean of a left and its negative is 0.
// Each recording after a change of channel still holds only fresh samples.
TEST_F(FakeDevice, AFrameTakesTheChosenChannelOfAStereoSource) {
  server_.stereo = true;
  constexpr size_t kN = 1024;
  for (const USHORT channel : {MCI_SOURCE_CHANNEL_LEFT, MCI_SOURCE_CHANNEL_RIGHT, MCI_SOURCE_CHANNEL_MEAN,
                               MCI_SOURCE_CHANNEL_LEFT}) {
    SCOPED_TRACE(channel);
    MCI_WAVE_SET_PARMS set{};
    set.usSourceChannel = channel;
    ASSERT_EQ(mciSendCommand(id_, MCI_SET, MCI_WAIT | MCI_WAVE_SET_SOURCE_CHANNEL, &set, 0), 0u);
    const long before = server_.IndexNow(44100);
    ASSERT_EQ(Record(kN), 0u) << ErrorText(MCIERR_RECORD_FAILED);
    std::vector<int16_t> frame(block_, block_ + kN);
    if (channel == MCI_SOURCE_CHANNEL_MEAN) {
      EXPECT_EQ(std::count(frame.begin(), frame.end(), int16_t{0}), static_cast<long>(kN));
      continue;
    }
    if (channel == MCI_SOURCE_CHANNEL_RIGHT)
      for (int16_t& v : frame) v = static_cast<int16_t>(-v);
    const long start = FrameStart(frame.data(), kN);
    ASSERT_GE(start, 0);
    EXPECT_GE(After(start, before), 0);
  }
  MCI_WAVE_SET_PARMS bad{};
  bad.usSourceChannel = 3;
  EXPECT_EQ(mciSendCommand(id_, MCI_SET, MCI_WAIT | MCI_WAVE_SET_SOURCE_CHANNEL, &bad, 0), MCIERR_WAVE_FORMAT);
}

// The mixdown, the one place a frame of several channels becomes mono: the
// mean rounds a half to the even neighbour, so it is exact where the
// channels agree and has no bias.
// A device that is there but refuses the default rate opens: the rate the
// configuration asks for is the one it is tried at, and only a rate it
// refuses there fails, with the usual text.
TEST_F(FakeDevice, ADeviceThatRefusesTheDefaultRateOpensAndRecordsAtTheRateAsked) {
  MCI_GENERIC_PARMS generic{};
  ASSERT_EQ(mciSendCommand(id_, MCI_CLOSE, MCI_WAIT, &generic, 0), 0u);
  {
    std::lock_guard<std::mutex> hold(server_.m);
    server_.refused = {44100, 96000};
  }
  Open();
  EXPECT_EQ(SetRate(48000), 0u) << ErrorText(MCIERR_WAVE_FORMAT);
  server_.Pass(std::chrono::milliseconds(100));
  EXPECT_EQ(Record(512), 0u) << ErrorText(MCIERR_RECORD_FAILED);
  EXPECT_EQ(SetRate(96000), MCIERR_WAVE_FORMAT);
  EXPECT_NE(ErrorText(MCIERR_WAVE_FORMAT).find("does not take this sample rate"), std::string::npos);
}

// The input chosen records, and its playback goes to the same device (a
// monitor's is where what it hears plays); one that is not there is told,
// and the standard input records until another is chosen.
TEST_F(FakeDevice, TheChosenInputRecordsAndPlaysThereAndAMissingOneLeavesTheStandardInput) {
  {
    std::lock_guard<std::mutex> hold(server_.m);
    server_.devices = {{"out.monitor", "Monitor of Out", true, "out", "Out", false},
                       {"mic", "Microphone", false, {}, {}, false}};
  }
  const auto select = [&](const char* name) { return devicetest::SelectInput(id_, name); };
  struct Step {
    const char* chosen;
    ULONG result;
    const char* recordsOn;
  };
  for (const Step& step : {Step{"out.monitor", 0, "out.monitor"}, Step{"gone", MCIERR_NO_SUCH_INPUT, ""},
                           Step{"gone", MCIERR_NO_SUCH_INPUT, ""}, Step{"mic", 0, "mic"}, Step{"", 0, ""}}) {
    SCOPED_TRACE(step.chosen);
    EXPECT_EQ(select(step.chosen), step.result);
    server_.Pass(std::chrono::milliseconds(100));
    ASSERT_EQ(Record(256), 0u) << ErrorText(MCIERR_RECORD_FAILED);
    ASSERT_EQ(Play(), 0u) << ErrorText(MCIERR_PLAY_FAILED);
    std::lock_guard<std::mutex> hold(server_.m);
    EXPECT_EQ(server_.recordedOn.back(), step.recordsOn);
    EXPECT_EQ(server_.playedOn.back(), step.recordsOn);
  }
  EXPECT_NE(ErrorText(MCIERR_NO_SUCH_INPUT).find("\"gone\""), std::string::npos) << ErrorText(MCIERR_NO_SUCH_INPUT);
}

// The listing: by kind whatever order the back-end gives, with a monitor's
// output; entries read by index; device 0 only, no open device needed.
TEST_F(FakeDevice, TheInputsAreListedByKindAndReadByIndex) {
  {
    std::lock_guard<std::mutex> hold(server_.m);
    server_.devices = {{"card", "Card: Capture", false, {}, {}, true},
                       {"out.monitor", "Monitor of Out", true, "out", "Speakers", false},
                       {"mic", "Microphone", false, {}, {}, false},
                       {std::string(MCI_INPUT_TEXT, 'n'), "too long a name to be of use", false, {}, {}, false}};
  }
  MCI_INPUTS_PARMS p{};
  EXPECT_EQ(mciSendCommand(id_, MCI_INPUTS, MCI_WAIT | MCI_INPUTS_LIST, &p, 0), MCIERR_INVALID_DEVICE_ID);
  EXPECT_EQ(mciSendCommand(0, MCI_INPUTS, MCI_WAIT | MCI_INPUTS_LIST | MCI_INPUTS_ITEM, &p, 0), MCIERR_UNSUPPORTED_FLAG);
  ASSERT_EQ(mciSendCommand(0, MCI_INPUTS, MCI_WAIT | MCI_INPUTS_LIST, &p, 0), 0u);
  ASSERT_EQ(p.ulCount, 3u);
  struct Want {
    ULONG kind;
    const char *name, *description, *output;
  };
  const Want wanted[] = {{MCI_INPUT_SOURCE, "mic", "Microphone", ""},
                         {MCI_INPUT_MONITOR, "out.monitor", "Monitor of Out", "Speakers"},
                         {MCI_INPUT_HARDWARE, "card", "Card: Capture", ""}};
  for (ULONG i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    MCI_INPUTS_PARMS item{};
    item.ulIndex = i;
    ASSERT_EQ(mciSendCommand(0, MCI_INPUTS, MCI_WAIT | MCI_INPUTS_ITEM, &item, 0), 0u);
    EXPECT_EQ(item.ulKind, wanted[i].kind);
    EXPECT_STREQ(item.szName, wanted[i].name);
    EXPECT_STREQ(item.szDescription, wanted[i].description);
    EXPECT_STREQ(item.szOutput, wanted[i].output);
  }
  MCI_INPUTS_PARMS beyond{};
  beyond.ulIndex = 3;
  EXPECT_EQ(mciSendCommand(0, MCI_INPUTS, MCI_WAIT | MCI_INPUTS_ITEM, &beyond, 0), MCIERR_OUTOFRANGE);
}

TEST(MixDown, TakesLeftRightOrTheMeanRoundedHalfToEven) {
  const int16_t in[] = {3, 4, -3, -4, 32767, 32767, -32768, -32768, 5, 8, -1, 0, 1, 0, 32767, -32768};
  constexpr size_t kFrames = std::size(in) / 2;
  struct Case {
    plat::mm::SourceChannel which;
    std::vector<int16_t> out;
  };
  const Case cases[] = {
      {plat::mm::SourceChannel::Left, {3, -3, 32767, -32768, 5, -1, 1, 32767}},
      {plat::mm::SourceChannel::Right, {4, -4, 32767, -32768, 8, 0, 0, -32768}},
      {plat::mm::SourceChannel::Mean, {4, -4, 32767, -32768, 6, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> out(kFrames);
    plat::mm::MixDown(in, kFrames, 2, c.which, out.data());
    EXPECT_EQ(out, c.out) << static_cast<int>(c.which);
  }
  // One channel is itself, whatever is asked.
  std::vector<int16_t> mono(4);
  plat::mm::MixDown(in, 4, 1, plat::mm::SourceChannel::Right, mono.data());
  EXPECT_EQ(mono, std::vector<int16_t>(in, in + 4));
}

TEST(SoundWorker, OverdueWorkersAreLeftBehindAtMostFiveAndReclaimedOnceBack) {
  using plat::mm::Clock;
  plat::mm::SetOverdueForTests(std::chrono::milliseconds(5));
  FakeServer server;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  // The commands' worker running (and whatever threads the first thread
  // brings along, ThreadSanitizer's own).
  plat::mm::TheWorker().Run([] {}, Clock::now() + std::chrono::seconds(5), false);
  const size_t threadsBefore = Threads();
  std::vector<plat::mm::Worker*> seen;
  for (int i = 0; i < 8; ++i) {
    plat::mm::Worker& w = plat::mm::TheWorker();
    if (std::find(seen.begin(), seen.end(), &w) == seen.end()) seen.push_back(&w);
    plat::mm::Streams* st = &w.streams;
    const bool done = w.Run(
        [&, st] {
          st->Of(plat::mm::Direction::Capture, server.backend, "");
          server.Pass(std::chrono::milliseconds(1));
          st->capture->Capture(44100, 64, Clock::now() + std::chrono::seconds(1));
          std::unique_lock<std::mutex> lk(m);
          cv.wait(lk, [&] { return release; });
        },
        Clock::now() + std::chrono::milliseconds(2), false);
    EXPECT_FALSE(done);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // overdue now
  }
  EXPECT_EQ(seen.size(), 5u) << "a fresh worker for each overdue one, five at most";
  EXPECT_EQ(plat::mm::WorkersAlive(), 5);
  {
    std::lock_guard<std::mutex> hold(m);
    release = true;
  }
  cv.notify_all();
  // The commands' worker back from its task first: while it is still in it
  // (its thread not yet on a core), it is overdue, and the next command
  // would leave it behind too once the others have ended.
  EXPECT_TRUE(seen.back()->WaitIdle(Clock::now() + std::chrono::seconds(5), false));
  // Back from their tasks, the abandoned ones close their streams; a
  // command reclaims them.
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < end && (server.Closes() < 4 || plat::mm::WorkersAlive() > 1 || Threads() != threadsBefore)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    plat::mm::Worker& w = plat::mm::TheWorker();
    w.WaitIdle(Clock::now() + std::chrono::seconds(1), false);
  }
  EXPECT_EQ(server.Closes(), 4) << "each abandoned worker closed its capture stream";
  EXPECT_EQ(plat::mm::WorkersAlive(), 1);
  EXPECT_EQ(Threads(), threadsBefore) << "only the commands' worker's thread is left";
  ForgetStreams();
  plat::mm::SetOverdueForTests(Clock::duration::zero());
}

}  // namespace
