// The sound worker: one task at a time on a thread of the layer's own,
// bounded waits for it, and the abandonment and reclaim of a worker whose
// task does not come back (mm/worker.h).
#include "mm/worker.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

#include "platform/dos.h"

namespace plat::mm {
namespace {

std::atomic<Clock::rep> g_overdue{0};  // 0: kOverdue

Clock::duration OverdueBound() {
  const Clock::rep set = g_overdue.load(std::memory_order_relaxed);
  return set != 0 ? Clock::duration(set) : Clock::duration(kOverdue);
}

}  // namespace

void SetOverdueForTests(Clock::duration overdue) { g_overdue.store(overdue.count(), std::memory_order_relaxed); }

Stream& Streams::Of(Direction direction, const Backend& backend, const std::string& device) {
  std::unique_ptr<Stream>& s = direction == Direction::Capture ? capture : playback;
  if (s != nullptr && (&s->backend() != &backend || s->device() != device)) {
    s->Close(true);
    s.reset();
  }
  if (s == nullptr) s = backend.NewStream(direction, device);
  return *s;
}

void Streams::Close(bool forgetFailures) {
  if (capture != nullptr) capture->Close(forgetFailures);
  if (playback != nullptr) playback->Close(forgetFailures);
}

namespace {

// The workers alive, for the stop listener: a stop request wakes every
// command waiting on one at once.
std::mutex g_workersLock;
std::vector<Worker*> g_workers;

}  // namespace

void Worker::WakeForStop() {
  std::lock_guard<std::mutex> hold(g_workersLock);
  for (Worker* w : g_workers) {
    { std::lock_guard<std::mutex> inner(w->m_); }  // a waiter has looked at the flag or waits
    w->cv_.notify_all();
  }
}

template <typename Ready>
bool Worker::WaitLocked(std::unique_lock<std::mutex>& lk, Clock::time_point deadline, bool interruptible,
                        Ready ready) {
  while (!ready()) {
    if (interruptible && PlatformStopRequested()) return false;
    if (Clock::now() >= deadline) return false;
    cv_.wait_until(lk, deadline);  // a stop request wakes it (WakeForStop)
  }
  return true;
}

Worker::Worker() {
  static std::once_flag listening;
  std::call_once(listening, [] { PlatformAddStopListener(&Worker::WakeForStop); });
  std::lock_guard<std::mutex> hold(g_workersLock);
  g_workers.push_back(this);
}

Worker::~Worker() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> hold(g_workersLock);
  g_workers.erase(std::remove(g_workers.begin(), g_workers.end(), this), g_workers.end());
}

bool Worker::Overdue() {
  std::lock_guard<std::mutex> hold(m_);
  return busy_ && Clock::now() > dueBy_;
}

bool Worker::NoThread() {
  std::lock_guard<std::mutex> hold(m_);
  return noThread_;
}

bool Worker::WaitIdle(Clock::time_point deadline, bool interruptible) {
  std::unique_lock<std::mutex> lk(m_);
  return WaitLocked(lk, deadline, interruptible, [&] { return !busy_; });
}

bool Worker::Run(std::function<void()> task, Clock::time_point deadline, bool interruptible) {
  std::unique_lock<std::mutex> lk(m_);
  if (!WaitLocked(lk, deadline, interruptible, [&] { return !busy_; })) return false;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] {
        // Named, so that a profile or the server-load bench tells it apart.
        pthread_setname_np(pthread_self(), "speko-sound");
        Loop();
      });
    } catch (const std::exception&) {  // no thread, or no memory for its start
      noThread_ = true;
      return false;
    }
  }
  noThread_ = false;
  task_ = std::move(task);
  busy_ = true;
  dueBy_ = deadline + OverdueBound();
  const uint64_t mine = ++started_;
  cv_.notify_all();
  if (!WaitLocked(lk, deadline, interruptible, [&] { return finished_ >= mine; })) return false;
  if (threw_ == mine) {
    noThread_ = true;
    return false;
  }
  return true;
}

void Worker::After(Clock::time_point when, Direction of, std::function<void()> chore) {
  std::lock_guard<std::mutex> hold(m_);
  chores_[static_cast<int>(of)] = {when, std::move(chore)};
}

void Worker::Abandon() {
  std::lock_guard<std::mutex> hold(m_);
  abandoned_ = true;
  cv_.notify_all();
}

bool Worker::Ended() {
  std::lock_guard<std::mutex> hold(m_);
  return ended_ || !thread_.joinable();
}

void Worker::Loop() {
  for (;;) {
    std::function<void()> task;
    bool chore = false;
    {
      std::unique_lock<std::mutex> lk(m_);
      for (;;) {
        if (task_ != nullptr) {
          task = std::move(task_);
          task_ = nullptr;
          break;
        }
        if (abandoned_) break;
        // The chore due first.
        Chore* next = nullptr;
        for (Chore& c : chores_)
          if (c.run != nullptr && (next == nullptr || c.at < next->at)) next = &c;
        if (next != nullptr && Clock::now() >= next->at) {
          // A chore runs like a task: commands wait for it.
          task = std::move(next->run);
          next->run = nullptr;
          chore = true;
          busy_ = true;
          dueBy_ = Clock::now() + kCloseBound + OverdueBound();
          break;
        }
        if (next != nullptr) {
          cv_.wait_until(lk, next->at);
        } else {
          cv_.wait(lk);
        }
      }
    }
    // A task short of memory has failed: it reports back as one that did
    // not end in time.
    bool threw = false;
    try {
      if (task) task();
    } catch (const std::exception&) {
      threw = true;
    }
    bool leave = false;
    {
      std::lock_guard<std::mutex> hold(m_);
      if (!chore) {  // tasks are counted, chores are not
        ++finished_;
        if (threw) threw_ = finished_;
      }
      busy_ = false;
      leave = abandoned_;
    }
    cv_.notify_all();
    if (leave) {
      // Back from a task that was given up on: nobody uses these streams
      // any more.
      streams.Close(false);
      std::lock_guard<std::mutex> hold(m_);
      ended_ = true;
      return;
    }
  }
}

namespace {

Worker* g_worker = nullptr;
std::vector<Worker*> g_abandoned;

}  // namespace

Worker& TheWorker() {
  // Abandoned workers that came back are reclaimed.
  for (auto it = g_abandoned.begin(); it != g_abandoned.end();) {
    if ((*it)->Ended()) {
      delete *it;
      it = g_abandoned.erase(it);
    } else {
      ++it;
    }
  }
  const bool replace = g_worker != nullptr && g_worker->Overdue() && g_abandoned.size() + 1 < kMaxWorkers;
  if (replace) {
    g_worker->Abandon();
    g_abandoned.push_back(g_worker);
  }
  if (g_worker == nullptr || replace) g_worker = new Worker;
  return *g_worker;
}

int WorkersAlive() { return (g_worker != nullptr ? 1 : 0) + static_cast<int>(g_abandoned.size()); }

}  // namespace plat::mm
