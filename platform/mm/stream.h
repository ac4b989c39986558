// The wave-audio device's streams on ALSA and the worker thread that makes
// every ALSA call for them (mm/stream.cpp).
//
// One thread of the layer's own makes every ALSA call. A command hands it a
// task and waits for the task's end within a bound, and returns at once when
// a stop is requested; a task that outlives its command (a sound server that
// stalls inside a call) goes on alone, and the next command first waits for
// it within its own bound. Tasks touch only the worker's own memory, never a
// caller's block, so a task that ends late cannot write into a buffer that
// has moved on.
//
// A task can also never come back, or only after a long while: libpulse
// deadlocks inside the pulse plugin when the server dies while the plugin
// holds a delivery, and every call waits while the server is stalled. A
// worker whose task is overdue is then left behind with its streams, and a
// fresh one with streams of its own takes over, a few at a time at most. An
// abandoned worker whose task does come back closes its streams and ends;
// the next command reclaims it.
//
// The capture stream keeps running between recordings that follow each
// other within kCaptureRunOn; after a longer pause a stream that can pause
// is paused after each recording, and one that cannot (the pulse plugin's,
// whose every start is a new stream on the server) runs on. Each recording
// first drops what arrived since the last one, and of the first samples that
// come after its command began, those recorded before it, so a frame holds
// contiguous samples recorded after its command began. A stream that has
// just been started or resumed gives its first samples a lead that is
// dropped too: on PipeWire they are not yet a clean continuation of the
// input. A capture stream left alone for kCaptureIdle is closed by the
// worker itself, so a test signal leaves the server idle. The period grows
// with the cycle (mm/stream.cpp).
#pragma once
#include <alsa/asoundlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plat::mm {

using Clock = std::chrono::steady_clock;

// Bounds of the waits, beyond the time the samples themselves take.
constexpr auto kOpenBound = std::chrono::milliseconds(3000);
constexpr auto kCloseBound = std::chrono::milliseconds(500);
constexpr auto kTransferSlack = std::chrono::milliseconds(1500);
// A running capture stream that no recording has read for this long is
// closed.
constexpr auto kCaptureIdle = std::chrono::milliseconds(1500);
// Recordings that follow each other within this keep the capture stream
// running between them; after a longer pause a stream that can pause is
// paused after each recording (a running stream costs the server and SPEKO
// a wake-up per period, which long hold-offs do not repay).
constexpr auto kCaptureRunOn = std::chrono::milliseconds(400);

// The streams a worker owns.
struct Stream {
  explicit Stream(snd_pcm_stream_t dir) : direction(dir) {}
  const snd_pcm_stream_t direction;
  snd_pcm_t* pcm = nullptr;          // null: not open (never, or lost)
  unsigned rate = 0;                 // of the open PCM
  Clock::time_point lastFailure{};   // when it last failed to open, or broke
  int failures = 0;                  // opens failed in a row since it last worked
  bool works = false;                // its last open succeeded and it did not break since
  snd_pcm_uframes_t period = 0;      // of the open PCM, in samples
  Clock::duration periodAsked{};     // the period it was opened for
  bool canPause = false;             // whether the open PCM can pause
  bool lateWakes = false;            // its descriptors slept while samples had come
  Clock::time_point lastRecorded{};  // when the last recording ended
  std::vector<int16_t> samples;      // the worker's own copy of a frame
  std::vector<int16_t> spare;        // for samples beyond the frame
};

struct Streams {
  Stream capture{SND_PCM_STREAM_CAPTURE};
  Stream playback{SND_PCM_STREAM_PLAYBACK};
};

class Worker {
 public:
  Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker();  // only once ended (see Ended) or never started

  Streams streams;  // the tasks' own; only tasks and idle-time callers touch them

  // Whether a task has run well past the deadline it was given.
  bool Overdue();

  // Waits until no task runs: false when the deadline came first or, with
  // `interruptible`, a stop was requested.
  bool WaitIdle(Clock::time_point deadline, bool interruptible);

  // Runs `task` on the worker once it is idle; true when the task has ended
  // within the deadline. False at once when the worker's thread cannot be
  // started, or when the task ran out of memory; the next command tries
  // again.
  bool Run(std::function<void()> task, Clock::time_point deadline, bool interruptible);
  // Whether the last Run failed for want of a thread or of memory.
  bool NoThread();

  // Worker side, from a task: `chore` runs on the worker at `when`, between
  // tasks, like a task of its own; a later call replaces it.
  void After(Clock::time_point when, std::function<void()> chore);

  // Left behind: once its task comes back the worker closes its streams and
  // its thread ends.
  void Abandon();
  // Whether an abandoned worker's thread has ended (it can be destroyed).
  bool Ended();

 private:
  static void WakeForStop();
  template <typename Ready>
  bool WaitLocked(std::unique_lock<std::mutex>& lk, Clock::time_point deadline, bool interruptible, Ready ready);
  void Loop();

  std::mutex m_;
  std::condition_variable cv_;
  std::function<void()> task_, chore_;
  Clock::time_point choreAt_{};
  bool busy_ = false;
  bool abandoned_ = false, ended_ = false;
  bool noThread_ = false;
  uint64_t threw_ = 0;  // the last task that failed for want of memory
  std::thread thread_;
  uint64_t started_ = 0, finished_ = 0;
  Clock::time_point dueBy_{};  // when the running task should have ended
};

// The worker of the commands (they run under the layer's command lock):
// replaced once its task is overdue, a few at a time at most. Take it once
// per command: a later call may give another worker.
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

// Records `frames` samples into s.samples: the stream is started or resumed
// if it does not run (its lead dropped), what was recorded before this call
// is dropped, and the stream is left running when the last recording ended
// less than kCaptureRunOn before this one or when it cannot pause, else
// paused.
Outcome CaptureSamples(Stream& s, unsigned rate, snd_pcm_uframes_t frames, Clock::time_point deadline);

// Ends a capture stream that no recording needs for now: what the server
// has delivered is read and dropped first (a delivery the pulse plugin still
// held would deadlock libpulse if the server died), then the PCM is closed.
// Closed, not only stopped: the server forgets the stream, and the next
// recording's open tells a dead server at once.
void StopCapture(Stream& s);

// Plays the first `frames` samples of s.samples to their end.
Outcome PlaySamples(Stream& s, unsigned rate, snd_pcm_uframes_t frames, Clock::time_point deadline);

// The deadline of a transfer of `frames` at `rate`: its own duration and a
// margin for the server to start the stream.
Clock::time_point TransferDeadline(snd_pcm_uframes_t frames, unsigned rate);

// How often workers have waited for a stream so far, polls and sleeps alike
// (a worker that spins shows as thousands a second).
uint64_t WaitsSoFar();

}  // namespace plat::mm
