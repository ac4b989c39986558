// The rules of a recording, whichever back-end records (mm/capture_rules.cpp):
// what a capture stream must drop so that a frame holds N contiguous samples
// recorded after its command began, and what becomes of the stream after a
// frame or a failure. A back-end's capture stream gives the rules its
// primitives (CaptureSource); the rules are the same for all of them, so a
// fake source in the tests pins them for every back-end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mm/backend.h"

namespace plat::mm {

// The end of a wait: one of the stream's descriptors woke it (the read may
// still find nothing), its time ran out, the deadline came, or a stop was
// requested.
enum class Wait { Ready, Quiet, TimedOut, Stopped };

// The first samples of a freshly started or resumed capture stream are
// dropped: at least this many, and at least kLeadTime of them.
constexpr std::size_t kLeadFrames = 512;
constexpr auto kLeadTime = std::chrono::milliseconds(25);
// The samples dropped after a start at `rate`.
std::size_t LeadFrames(unsigned rate);

// The servers and their plugins hand samples on a period (a fragment) at a
// time: a short period lets a short frame end soon after its last sample, a
// long one saves wake-ups in SPEKO and in the server (and on PipeWire a
// period shorter than the graph's cycle of about 21 ms makes the whole graph
// run faster). A capture stream's period is a sixth of its frame's duration,
// or of the pause before it where that is long, within these bounds.
constexpr auto kShortestPeriod = std::chrono::milliseconds(22);
constexpr auto kLongestPeriod = std::chrono::milliseconds(100);
constexpr int kPeriodsPerCycle = 6;
// The period wanted for recordings of `frames` at `rate` that come `gap`
// after the last one ended. Between recordings that keep the stream running
// (a short hold-off, or the monitor's playback between them) the frame sets
// it: what comes between them is dropped anyway, and a longer period would
// only keep the frame waiting for its last delivery.
Clock::duration CapturePeriod(std::size_t frames, unsigned rate, Clock::duration gap);

// What the rules need of a capture stream. Errors are negative error
// numbers; -ETIMEDOUT and -EINTR (stopped) from the waits.
class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  // The clock the stream's samples keep.
  virtual Clock::time_point Now() const { return Clock::now(); }
  // Ready for recordings of `frames` at `rate` that come `gap` after the
  // last one ended: opened if it is not (after a failure not too soon), or
  // anew when it no longer fits.
  virtual Outcome Prepare(unsigned rate, std::size_t frames, Clock::duration gap) = 0;
  // The interleaved channels of each sample the open stream reads: one,
  // or two where `channel` is left or right and the device has them.
  virtual unsigned Channels() const { return 1; }
  // Whether it keeps time: a file does not, its samples are read in order.
  virtual bool Paced() const = 0;
  // Whether it delivers now.
  virtual bool Running() const = 0;
  // Reads and drops what it holds now.
  virtual int DropHeld() = 0;
  // Starts the stream, or resumes it where it rests, with what it held
  // dropped.
  virtual int Begin() = 0;
  // The samples it holds now, or an error.
  virtual long Held() = 0;
  // Waits for the first samples to come, for a frame of `frames`; after a
  // wait that said Ready and found nothing (`distrust`) it sleeps instead.
  virtual Wait AwaitSome(std::size_t frames, bool distrust, Clock::time_point deadline) = 0;
  // Reads `frames` samples of Channels() channels each, interleaved, into
  // `to` (null: reads and drops them), counting
  // them in *done; `followedBy` samples that are read next may be slept for
  // with them.
  virtual int Read(int16_t* to, std::size_t frames, Clock::time_point deadline, std::size_t* done,
                   std::size_t followedBy) = 0;
  // After a frame: `runOn` when the recordings follow each other closely.
  // A stream that rests between frames (paused, corked) does so now.
  virtual void Rest(bool runOn) = 0;
  // Closes the stream; `broken` when it failed, which holds off the next
  // open for a while.
  virtual void Shut(bool broken) = 0;
  // The library's reason for an error, for the message.
  virtual std::string Reason(int err) = 0;

  Clock::time_point lastRecorded{};  // when the last recording ended
  // What the recordings take of a stereo source: Prepare opens the stream
  // with the channels it needs.
  SourceChannel channel = SourceChannel::Mean;
  std::vector<int16_t> interleaved;  // a frame of several channels, before its mixdown
};

// The mono frame of `frames` samples of `channels` interleaved channels:
// the left or the right one, or their mean, rounded half to even (exact
// where the channels agree).
void MixDown(const int16_t* in, std::size_t frames, unsigned channels, SourceChannel which, int16_t* out);

// Records `frames` samples at `rate` into `samples`: the stream is started or
// resumed if it does not run (its lead dropped), what it held is dropped, and
// of the first samples that come, those recorded before this call began; a
// failure closes the stream (a frame with a gap is no frame). Of a stereo
// source the frame takes `which`.
Outcome CaptureFresh(CaptureSource& s, std::vector<int16_t>& samples, unsigned rate, std::size_t frames,
                     Clock::time_point deadline, SourceChannel which = SourceChannel::Mean);

}  // namespace plat::mm
