#include "analyse/job_ring.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/file.h"

namespace analyse {

bool StartThread(std::function<void()> body, std::thread* thread) {
  try {
    *thread = std::thread(std::move(body));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

RingResult RunRing(const RingPlan& plan, const std::function<std::unique_ptr<RingWorker>()>& makeWorker,
                   const std::function<bool(uint64_t, std::string&, bool)>& take, const ThreadStarter& start) {
  RingResult result;
  const uint64_t blocks = plan.blocks;
  const uint64_t ring = plan.ring < 1 ? 1 : plan.ring;
  const uint64_t wanted = plan.jobs < blocks ? plan.jobs : blocks;

  struct Slot {
    bool ready = false;
    bool ok = true;
    std::string text;
  };
  std::vector<Slot> slots(static_cast<size_t>(std::min<uint64_t>(ring, blocks == 0 ? 1 : blocks)));
  const uint64_t width = slots.size();
  std::mutex lock;
  std::condition_variable workerCv, writerCv;
  uint64_t next = 0, written = 0;
  bool stop = false;

  // A worker takes the next block while it lies within the ring of the
  // block taken next, and leaves its text in that block's slot.
  auto work = [&](RingWorker& w) {
    std::string text;
    for (;;) {
      uint64_t b;
      {
        std::unique_lock<std::mutex> g(lock);
        workerCv.wait(g, [&] { return stop || next >= blocks || next < written + width; });
        if (stop || next >= blocks) return;
        b = next++;
      }
      text.clear();
      const bool ok = w.Compute(b, &text);
      std::lock_guard<std::mutex> g(lock);
      Slot& s = slots[b % width];
      s.text.swap(text);
      s.ok = ok;
      s.ready = true;
      if (b == written) writerCv.notify_one();
    }
  };

  std::vector<std::unique_ptr<RingWorker>> workers;
  std::vector<std::thread> threads;
  // Even one job computes on a thread of its own, so that the calling
  // thread's writing (and its waits for the disk) overlaps the computing.
  if (wanted >= 1 && blocks > 1) {
    const BlockEndingSignals blocked;  // inherited by the threads
    for (uint64_t j = 0; j < wanted; ++j) {
      std::unique_ptr<RingWorker> w = makeWorker();
      if (w == nullptr) break;
      RingWorker* raw = w.get();
      std::thread t;
      if (!start([&work, raw] { work(*raw); }, &t)) break;
      workers.push_back(std::move(w));
      threads.push_back(std::move(t));
    }
  }
  result.workers = static_cast<unsigned>(threads.size());

  if (threads.empty()) {
    // The calling thread alone, block after block.
    std::unique_ptr<RingWorker> w = makeWorker();
    if (w == nullptr) return result;
    std::string text;
    for (uint64_t b = 0; b < blocks; ++b) {
      text.clear();
      const bool ok = w->Compute(b, &text);
      ++result.taken;
      if (!take(b, text, ok)) break;
    }
    return result;
  }

  std::string text;
  while (written < blocks) {
    bool ok;
    {
      std::unique_lock<std::mutex> g(lock);
      writerCv.wait(g, [&] { return slots[written % width].ready; });
      Slot& s = slots[written % width];
      text.swap(s.text);
      ok = s.ok;
      s.ready = false;
    }
    ++result.taken;
    const bool more = take(written, text, ok);
    {
      std::lock_guard<std::mutex> g(lock);
      ++written;
      if (!more) stop = true;
    }
    if (!more) break;
    workerCv.notify_one();  // one more block may be begun
  }
  {
    // Every worker that still waits for room ends now.
    std::lock_guard<std::mutex> g(lock);
    stop = true;
  }
  workerCv.notify_all();
  for (std::thread& t : threads) t.join();
  return result;
}

}  // namespace analyse
