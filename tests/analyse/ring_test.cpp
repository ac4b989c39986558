// The pieces of speko-analyse inside the process: the ring that hands
// blocks from the workers to the writer in order, and the conversion of
// floating-point samples.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "analyse/job_ring.h"
#include "analyse/sound_file.h"

namespace {

using namespace analyse;

// Block b's text is its number; blocks take uneven times so that workers
// overtake each other. failAt: the block that cannot be computed.
class NumberWorker : public RingWorker {
 public:
  NumberWorker(uint64_t failAt, std::atomic<uint64_t>* computed, std::atomic<uint64_t>* highest)
      : failAt_(failAt), computed_(computed), highest_(highest) {}
  bool Compute(uint64_t b, std::string* text) override {
    if ((b * 7919) % 5 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    *text = std::to_string(b);
    ++*computed_;
    uint64_t h = highest_->load();
    while (b > h && !highest_->compare_exchange_weak(h, b)) {
    }
    return b != failAt_;
  }

 private:
  uint64_t failAt_;
  std::atomic<uint64_t>* computed_;
  std::atomic<uint64_t>* highest_;
};

TEST(Ring, BlocksAreTakenInOrderAtEverySizeOfRingAndWithThreadsThatCannotBeMade) {
  constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
  const struct {
    uint64_t blocks;
    unsigned jobs;
    uint64_t ring;
    int threadsThatStart;  // -1: every one
    uint64_t failAt;
    unsigned workers;  // threads that ran
  } cases[] = {
      {300, 4, 1, -1, kNone, 4},   // the smallest ring: one block in flight
      {300, 4, 2, -1, kNone, 4},
      {300, 8, 3, -1, kNone, 8},   // fewer slots than workers
      {300, 3, 64, -1, kNone, 3},
      {5, 64, 8, -1, kNone, 5},    // no more threads than blocks
      {1, 16, 1, -1, kNone, 0},    // one block: the calling thread
      {300, 1, 4, -1, kNone, 1},   // one job: one thread beside the writer
      {300, 6, 1, 0, kNone, 0},    // no thread at all: the calling thread alone
      {300, 6, 4, 2, kNone, 2},    // two threads, the third cannot be made
      {300, 4, 1, -1, 120, 4},     // a block that ends the work
      {300, 1, 1, -1, 37, 1},
      {300, 1, 1, 0, 37, 0},
      {300, 5, 16, -1, 0, 5},
      {0, 4, 4, -1, kNone, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.blocks << " blocks, " << c.jobs << " jobs, ring " << c.ring
                                      << ", threads " << c.threadsThatStart << ", fail at " << c.failAt);
    std::atomic<uint64_t> computed{0}, highest{0};
    uint64_t expect = 0;
    bool sawFailure = false;
    int started = 0;
    std::mutex m;
    std::set<std::thread::id> takers;
    const RingResult r = RunRing(
        {c.blocks, c.jobs, c.ring},
        [&] { return std::make_unique<NumberWorker>(c.failAt, &computed, &highest); },
        [&](uint64_t b, std::string& text, bool ok) {
          EXPECT_EQ(b, expect);
          EXPECT_EQ(text, std::to_string(b));
          EXPECT_EQ(ok, b != c.failAt);
          // Never more than the ring ahead of the block taken.
          EXPECT_LT(highest.load(), b + c.ring);
          std::lock_guard<std::mutex> g(m);
          takers.insert(std::this_thread::get_id());
          ++expect;
          sawFailure = sawFailure || !ok;
          return ok;  // a block that could not be computed ends the work
        },
        [&](std::function<void()> body, std::thread* t) {
          if (c.threadsThatStart >= 0 && started >= c.threadsThatStart) return false;
          ++started;
          return StartThread(std::move(body), t);
        });
    EXPECT_EQ(r.workers, c.workers);
    const uint64_t taken = c.failAt == kNone ? c.blocks : c.failAt + 1;
    EXPECT_EQ(r.taken, taken);
    EXPECT_EQ(expect, taken);
    EXPECT_EQ(sawFailure, c.failAt != kNone);
    if (taken > 0) {
      EXPECT_EQ(takers.size(), 1u);
      EXPECT_EQ(*takers.begin(), std::this_thread::get_id());
    }
    if (c.failAt == kNone) {
      EXPECT_EQ(computed.load(), c.blocks);
    }
  }
}

TEST(Ring, TheWriterEndingTheWorkStopsEveryWorker) {
  std::atomic<uint64_t> computed{0}, highest{0};
  uint64_t taken = 0;
  const RingResult r = RunRing(
      {100000, 4, 2}, [&] { return std::make_unique<NumberWorker>(UINT64_MAX, &computed, &highest); },
      [&](uint64_t b, std::string&, bool) {
        ++taken;
        return b < 9;  // a write that failed at block 9
      });
  EXPECT_EQ(r.workers, 4u);
  EXPECT_EQ(taken, 10u);
  EXPECT_LE(computed.load(), 10u + 2u + 4u);
}

TEST(Samples, FloatingPointSamplesAreScaledRoundedAndClippedForEveryValue) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    int16_t expect;
  } cases[] = {
      {0.0, 0},
      {1.0, 32767},
      {-1.0, -32767},
      {0.5 / 32767.0, 0},        // ties go to even
      {1.5 / 32767.0, 2},
      {-2.5 / 32767.0, -2},
      {32766.5 / 32767.0, 32766},
      {1.0000153, 32767},        // rounds to 32768, clipped
      {-1.0000153, -32768},
      {-1.00004, -32768},
      {1.5, 32767},
      {-2.0, -32768},
      {1e10, 32767},             // beyond every integer type the cast could go through
      {-1e10, -32768},
      {3.4028234663852886e38, 32767},
      {1e300, 32767},
      {-1e300, -32768},
      {inf, 32767},
      {-inf, -32768},
      {std::numeric_limits<double>::quiet_NaN(), -32768},
      {-std::numeric_limits<double>::quiet_NaN(), -32768},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(SampleFromFloat(c.v), c.expect);
  }
}

}  // namespace
