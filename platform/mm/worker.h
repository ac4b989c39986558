// The sound worker (mm/worker.cpp): the thread of the layer's own that makes
// every call of the back-ends' streams (mm/backend.h). Plain C++ and the
// layer's stop request: nothing of ALSA or libpulse.
//
// A command hands the worker a task and waits for the task's end within a
// bound, and returns at once when a stop is requested; a task that outlives
// its command (a sound server that stalls inside a call) goes on alone, and
// the next command first waits for it within its own bound. Tasks touch only
// the worker's own memory, never a caller's block, so a task that ends late
// cannot write into a buffer that has moved on.
//
// A task can also never come back, or only after a long while: libpulse
// deadlocks inside the pulse plugin when the server dies while the plugin
// holds a delivery, and every call waits while the server is stalled. A
// worker whose task is overdue is then left behind with its streams, and a
// fresh one with streams of its own takes over, a few at a time at most. An
// abandoned worker whose task does come back closes its streams and ends;
// the next command reclaims it.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "mm/backend.h"

namespace plat::mm {

// A task this late is taken as never coming back.
constexpr auto kOverdue = std::chrono::milliseconds(1000);
// Tests take it shorter; a zero duration gives kOverdue again.
void SetOverdueForTests(Clock::duration overdue);
// Workers alive at a time, abandoned ones included.
constexpr int kMaxWorkers = 5;

// The streams a worker owns: made by the back-end the commands ask for, on
// the worker, when first used or when the device changes.
struct Streams {
  std::unique_ptr<Stream> capture, playback;

  // The stream of `direction` on `device` of `backend`: the one the worker
  // has, or a new one in its place (the old one closed). Worker side only.
  Stream& Of(Direction direction, const Backend& backend, const std::string& device);
  // Closes both.
  void Close(bool forgetFailures);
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
  // tasks, like a task of its own; a later call for the same stream
  // replaces it.
  void After(Clock::time_point when, Direction of, std::function<void()> chore);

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
  std::function<void()> task_;
  struct Chore {
    Clock::time_point at{};
    std::function<void()> run;
  };
  Chore chores_[2];  // by Direction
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

// Workers alive now, the commands' own and abandoned ones not yet
// reclaimed (for tests).
int WorkersAlive();

}  // namespace plat::mm
