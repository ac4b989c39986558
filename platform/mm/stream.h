// The wave-audio device's streams on ALSA and the worker thread that makes
// every ALSA call for them (mm/stream.cpp).
//
// One thread of the layer's own makes every ALSA call. A command hands it a
// task and waits for the task's end within a bound, and returns at once when
// a stop is requested; a task that outlives its command (a sound server that
// stalls inside a call) goes on alone, and the next command first waits for
// it within its own bound. Tasks touch only the worker's own memory, never a
// caller's block, so a task that ends late cannot write into a buffer that
// has moved on. The worker and its state are never destroyed: a task may
// still be inside ALSA when the process ends.
//
// A task can also never come back: libpulse deadlocks inside the pulse
// plugin when the server dies while the plugin holds a delivery. A worker
// whose task is overdue is then left behind with its streams, and a fresh
// one with streams of its own takes over, a few times per process at most.
#pragma once
#include <alsa/asoundlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace plat::mm {

using Clock = std::chrono::steady_clock;

// Bounds of the waits, beyond the time the samples themselves take.
constexpr auto kOpenBound = std::chrono::milliseconds(3000);
constexpr auto kCloseBound = std::chrono::milliseconds(500);
constexpr auto kTransferSlack = std::chrono::milliseconds(1500);

// The streams a worker owns.
struct Stream {
  explicit Stream(snd_pcm_stream_t dir) : direction(dir) {}
  const snd_pcm_stream_t direction;
  snd_pcm_t* pcm = nullptr;          // null: not open (never, or lost)
  unsigned rate = 0;                 // of the open PCM
  Clock::time_point lastFailure{};   // when it last failed to open, or broke
  bool works = false;                // its last open succeeded and it did not break since
  std::vector<int16_t> samples;      // the worker's own copy of a frame
  std::vector<int16_t> spare;        // for samples beyond the frame
};

struct Streams {
  Stream capture{SND_PCM_STREAM_CAPTURE};
  Stream playback{SND_PCM_STREAM_PLAYBACK};
};

class Worker {
 public:
  Streams streams;  // the tasks' own; only tasks and idle-time callers touch them

  // Whether a task has run well past the deadline it was given.
  bool Overdue();

  // Waits until no task runs: false when the deadline came first or, with
  // `interruptible`, a stop was requested.
  bool WaitIdle(Clock::time_point deadline, bool interruptible);

  // Runs `task` on the worker once it is idle, and `after` once the task has
  // ended; true when the task (not `after`) has ended within the deadline.
  // The next command waits for `after` too. False at once when the worker's
  // thread cannot be started, or when the task ran out of memory; the next
  // command tries again.
  bool Run(std::function<void()> task, Clock::time_point deadline, bool interruptible,
           std::function<void()> after = {});
  // Whether the last Run failed for want of a thread or of memory.
  bool NoThread();

 private:
  template <typename Ready>
  bool WaitLocked(std::unique_lock<std::mutex>& lk, Clock::time_point deadline, bool interruptible, Ready ready);
  void Loop();

  std::mutex m_;
  std::condition_variable cv_;
  std::function<void()> task_, after_;
  bool busy_ = false;
  bool thread_ = false;
  bool noThread_ = false;
  uint64_t threw_ = 0;  // the last task that failed for want of memory
  uint64_t started_ = 0, finished_ = 0;
  Clock::time_point dueBy_{};  // when the running task should have ended
};

// The worker of the commands (they run under the layer's command lock):
// replaced once its task is overdue, a few times per process at most.
Worker& TheWorker();

// What a task reports back: 0 or a negative ALSA error with its text.
struct Outcome {
  int err = 0;
  std::string text;
  bool unavailable = false;  // the stream is not open and was not tried again yet
  bool refused = false;      // the PCM opened, but refused the format
};

// Worker side only, from here on.

// Closes the PCM; `broken` when it failed, which holds off the next open for
// a while.
void CloseStream(Stream& s, bool broken = false);

// Opens and sets up the PCM and closes it again: whether the device takes
// `rate`. A PCM that was never started is not stopped on every plugin (on
// PipeWire's it runs with the graph), so streams are only kept open once
// they have been used.
Outcome ProbeStream(Stream& s, unsigned rate);

// Records `frames` samples into s.samples. The stream runs only for this.
Outcome CaptureSamples(Stream& s, unsigned rate, snd_pcm_uframes_t frames, Clock::time_point deadline);

// After a recording: what the server has delivered beyond the frame is read
// and dropped, then the stream is stopped. A delivery the pulse plugin still
// held would deadlock libpulse if the server died before the next recording.
void StopCapture(Stream& s);

// Plays the first `frames` samples of s.samples to their end.
Outcome PlaySamples(Stream& s, unsigned rate, snd_pcm_uframes_t frames, Clock::time_point deadline);

// The deadline of a transfer of `frames` at `rate`: its own duration and a
// margin for the server to start the stream.
Clock::time_point TransferDeadline(snd_pcm_uframes_t frames, unsigned rate);

}  // namespace plat::mm
