// The rules of a playback over a back-end's playback stream
// (mm/playback_rules.cpp): when a frame's playback may return. It returns
// once the frame has been played, never before the frame's own time, and
// without a drain: some servers stretch a drain far beyond the samples'
// length (a PulseAudio null sink to about 2 s, whatever was played). The
// stream tells what it still holds (its delay, the server's share
// included); a stream whose buffer has run empty has handed on its last
// sample, and what its delay said then (within a period) is still on its
// way; a delay that no longer goes down while it is within a period is a
// latency the server keeps for ever (pipewire-pulse's few samples), not
// sound still to come.
// A back-end's stream gives the rules their primitives (PlaybackSink), so a
// fake stream in the tests pins them for every back-end.
#pragma once
#include <cstddef>
#include <cstdint>

#include "mm/backend.h"
#include "mm/capture_rules.h"

namespace plat::mm {

// What the rules need of a playback stream. Errors are negative error
// numbers.
class PlaybackSink {
 public:
  virtual ~PlaybackSink() = default;
  // The clock the stream plays by.
  virtual Clock::time_point Now() const { return Clock::now(); }
  // Writes what the stream takes now of `frames` samples: how many (0: no
  // room now), or an error. The first write starts the stream.
  virtual long Write(const int16_t* from, std::size_t frames) = 0;
  // Waits for room to write `missing` more samples; after a wait that said
  // Ready and found no room (`distrust`) it sleeps instead.
  virtual Wait AwaitRoom(std::size_t missing, bool distrust, Clock::time_point deadline) = 0;
  // Whether it still plays from its buffer (false: the buffer has run
  // empty, or the stream stopped), and in *delay the samples it and the
  // server still hold; 0 or an error.
  virtual int Look(bool* playing, long* delay) = 0;
  // Sleeps for `span`, at most until `deadline`; only a stop request ends
  // it sooner.
  virtual Wait Sleep(Clock::duration span, Clock::time_point deadline) = 0;
  // The latency, in samples, that a stream may keep for ever without
  // playing it: at most a period.
  virtual long Floor() const = 0;
};

// A stream whose delay is within its floor is looked at again after this,
// to see whether the delay still goes down; one that has not gone down for
// kStuckLatency is a latency kept for ever.
constexpr auto kPlayedLook = std::chrono::milliseconds(5);
constexpr auto kStuckLatency = std::chrono::milliseconds(15);
// The longest sleep between two looks at a playing stream.
constexpr auto kPlayingLook = std::chrono::milliseconds(200);

// Where a playback failed: 0, or a negative error number (-EINTR: stopped,
// -ETIMEDOUT: not played by the deadline) and whether writing failed.
struct PlayEnd {
  int err = 0;
  bool writing = false;
};

// Writes `frames` samples of `from` to the stream and returns once they
// have been played (see above), at most at `deadline`.
PlayEnd PlayWhole(PlaybackSink& s, const int16_t* from, unsigned rate, std::size_t frames,
                  Clock::time_point deadline);

}  // namespace plat::mm
