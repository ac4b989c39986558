// Blocks of work computed on several threads and taken in their order on the
// calling thread, with a bounded number of results waiting.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace analyse {

// One worker's computation: block b's text into *text. Returns false when
// the block could not be computed whole (its file ended early, or a read,
// open or allocation failed); take is told and decides whether the work
// goes on.
class RingWorker {
 public:
  virtual ~RingWorker() = default;
  virtual bool Compute(uint64_t block, std::string* text) = 0;
};

struct RingPlan {
  uint64_t blocks = 0;
  unsigned jobs = 1;    // worker threads wanted; at most one per block
  uint64_t ring = 1;    // results computed ahead of the one taken next, at least 1
};

// Starts a thread running body; false when the system cannot make one. The
// default catches std::thread's failure.
using ThreadStarter = std::function<bool(std::function<void()> body, std::thread* thread)>;
bool StartThread(std::function<void()> body, std::thread* thread);

struct RingResult {
  unsigned workers = 0;   // threads that ran (0: the calling thread did it all, as for one block)
  uint64_t taken = 0;     // blocks handed to take
};

// Computes blocks 0 .. plan.blocks-1 and hands each to take(b, text, ok) in
// order on the calling thread, ok being what Compute returned; take returns
// false to end the work: no later block is begun or taken. makeWorker is called on the calling thread once per
// thread wanted and returns nullptr when no more can be had (no more files
// can be opened); a worker or thread that cannot be had leaves the work to
// those there are, and with none the calling thread computes alone, so a
// shortage never fails the work. One job is one worker thread too: the
// calling thread's take (writing a file) overlaps its computing. Threads start with the ending signals
// blocked, so that a signal reaches the calling thread.
RingResult RunRing(const RingPlan& plan, const std::function<std::unique_ptr<RingWorker>()>& makeWorker,
                   const std::function<bool(uint64_t block, std::string& text, bool ok)>& take,
                   const ThreadStarter& start = StartThread);

}  // namespace analyse
