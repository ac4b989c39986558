// Event and mutex semaphores within the process, and the stop request that
// ends waits and sleeps.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos.h"

namespace {

using Clock = std::chrono::steady_clock;

// Generous: the machine may be loaded; this only tells "returned" from "hung".
constexpr auto kPromptly = std::chrono::seconds(5);

// Leaves the stop flag as it found it.
class StopTest : public ::testing::Test {
 protected:
  // Runs after a failed assertion too. The stop request outlives the test that made it, and
  // without the reset later waits and sleeps in this process would end with ERROR_INTERRUPT.
  void TearDown() override { PlatformResetStop(); }
};

// One call on an event and the result it must give. Post and Wait steps leave count at 0, and the
// test does not compare it for them.
struct Step {
  enum Op { Post, Reset, Wait } op;
  APIRET rc;
  ULONG count = 0;  // Reset: the post count reported
};

}  // namespace

// Each case gets a new event and runs its steps in order on that one handle, so a result depends
// on the steps before it. Three posts followed by a reset report 3; a second reset then reports 0,
// because the first one cleared the count.
TEST(EventSem, PostResetAndWaitFollowTheEventsState) {
  struct Case {
    const char* what;
    BOOL initiallyPosted;
    std::vector<Step> steps;
  } cases[] = {
      {"created reset: a wait finds nothing", FALSE, {{Step::Wait, ERROR_TIMEOUT}, {Step::Reset, NO_ERROR, 0}}},
      {"created posted", TRUE, {{Step::Wait, NO_ERROR}, {Step::Reset, NO_ERROR, 1}, {Step::Wait, ERROR_TIMEOUT}}},
      {"a wait does not reset",
       FALSE,
       {{Step::Post, NO_ERROR}, {Step::Wait, NO_ERROR}, {Step::Wait, NO_ERROR}, {Step::Wait, NO_ERROR}, {Step::Reset, NO_ERROR, 1}}},
      {"posting a posted event keeps it posted and counts",
       FALSE,
       {{Step::Post, NO_ERROR}, {Step::Post, NO_ERROR}, {Step::Post, NO_ERROR}, {Step::Wait, NO_ERROR}, {Step::Reset, NO_ERROR, 3},
        {Step::Wait, ERROR_TIMEOUT}, {Step::Reset, NO_ERROR, 0}}},
      {"post after reset",
       FALSE,
       {{Step::Post, NO_ERROR}, {Step::Reset, NO_ERROR, 1}, {Step::Post, NO_ERROR}, {Step::Wait, NO_ERROR}, {Step::Reset, NO_ERROR, 1}}},
  };
  for (const Case& c : cases) {
    HEV h = 0;
    ASSERT_EQ(DosCreateEventSem(nullptr, &h, 0, c.initiallyPosted), NO_ERROR);
    int i = 0;
    for (const Step& s : c.steps) {
      // No case expects 12345, so a reset that leaves the count unwritten is noticed.
      ULONG count = 12345;
      APIRET rc = 0;
      switch (s.op) {
        case Step::Post: rc = DosPostEventSem(h); break;
        case Step::Reset: rc = DosResetEventSem(h, &count); break;
        // A wait that returns at once reads the state without a second thread or a delay: NO_ERROR
        // means posted, ERROR_TIMEOUT means reset.
        case Step::Wait: rc = DosWaitEventSem(h, SEM_IMMEDIATE_RETURN); break;
      }
      EXPECT_EQ(rc, s.rc) << c.what << ", step " << i;
      if (s.op == Step::Reset) {
        EXPECT_EQ(count, s.count) << c.what << ", step " << i;
      }
      ++i;
    }
    EXPECT_EQ(DosResetEventSem(h, nullptr), NO_ERROR);  // the count may be discarded
    EXPECT_EQ(DosCloseEventSem(h), NO_ERROR);
  }
}

TEST(EventSem, APostWakesEveryBlockedWaiter) {
  HEV h = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &h, 0, FALSE), NO_ERROR);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      // Counts successful waits only, so a waiter released by an error leaves the total below 3.
      if (DosWaitEventSem(h, SEM_INDEFINITE_WAIT) == NO_ERROR) ++woken;
    });
  // Holds whether or not the waiters have blocked yet, since nothing is posted. A waiter that
  // arrives after the post still passes, because the event stays posted.
  EXPECT_EQ(woken.load(), 0);
  EXPECT_EQ(DosPostEventSem(h), NO_ERROR);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
  DosCloseEventSem(h);
}

TEST(EventSem, ATimedWaitLastsAtLeastItsTimeout) {
  HEV h = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &h, 0, FALSE), NO_ERROR);
  const auto t0 = Clock::now();
  EXPECT_EQ(DosWaitEventSem(h, 50), ERROR_TIMEOUT);
  // The clock starts before the wait, so a loaded machine can only lengthen the measured time. For
  // that reason there is a lower bound and no upper one.
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(50));
  DosCloseEventSem(h);
}

TEST(EventSem, ClosingWakesAWaiterAndInvalidatesTheHandle) {
  HEV h = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &h, 0, FALSE), NO_ERROR);
  // This start value is not a result the test expects, so a waiter that stored nothing is told
  // apart.
  std::atomic<APIRET> rc{0xFFFFFFFFu};
  std::thread waiter([&] { rc = DosWaitEventSem(h, SEM_INDEFINITE_WAIT); });
  // The close may come before or after the waiter blocks; either way it ends.
  EXPECT_EQ(DosCloseEventSem(h), NO_ERROR);
  waiter.join();
  EXPECT_EQ(rc.load(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosPostEventSem(h), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosCloseEventSem(h), ERROR_INVALID_HANDLE);
}

TEST(Semaphores, HandlesAreCheckedForKind) {
  HMTX m = 0;
  HEV e = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &m, 0, FALSE), NO_ERROR);
  ASSERT_EQ(DosCreateEventSem(nullptr, &e, 0, FALSE), NO_ERROR);
  EXPECT_NE(m, NULLHANDLE);
  EXPECT_NE(e, NULLHANDLE);
  // The compiler accepts a mutex handle where an event handle is wanted, so the mix-up has to be
  // caught at run time, in both directions.
  EXPECT_EQ(DosPostEventSem(m), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosWaitEventSem(m, 0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosRequestMutexSem(e, 0), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosCloseMutexSem(e), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosRequestMutexSem(NULLHANDLE, 0), ERROR_INVALID_HANDLE);
  // The refused calls must have left both objects alive: each still closes through the function of
  // its own kind.
  EXPECT_EQ(DosCloseMutexSem(m), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(e), NO_ERROR);
}

TEST(MutexSem, OneOwnerAtATimeAmongThreads) {
  HMTX m = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &m, DC_SEM_SHARED, FALSE), NO_ERROR);
  constexpr int kThreads = 4, kRounds = 20000;
  long counter = 0;  // guarded by m only
  std::atomic<int> inside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        // A thread that gives up here leaves the counter short of 4 * 20000 = 80000, so the final
        // check also catches a failed request.
        if (DosRequestMutexSem(m, SEM_INDEFINITE_WAIT) != NO_ERROR) return;
        // fetch_add returns the value before the addition; anything but 0 means that another
        // thread is between its request and its release.
        if (inside.fetch_add(1) != 0) overlap = true;
        // Reading, yielding and writing back as separate steps gives other threads a chance to cut
        // in. If two were inside together, one addition would be lost.
        const long c = counter;
        std::this_thread::yield();
        counter = c + 1;
        inside.fetch_sub(1);
        DosReleaseMutexSem(m);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlap.load());
  EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
  DosCloseMutexSem(m);
}

TEST(MutexSem, OwnershipRulesAndTimeouts) {
  HMTX m = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &m, 0, TRUE), NO_ERROR);  // owned by this thread
  // Ownership belongs to a thread, so each call runs on a new thread that owns nothing. The join
  // before the return makes the plain rc sufficient.
  auto fromOtherThread = [&](auto fn) {
    APIRET rc = 0;
    std::thread([&] { rc = fn(); }).join();
    return rc;
  };
  EXPECT_EQ(fromOtherThread([&] { return DosRequestMutexSem(m, SEM_IMMEDIATE_RETURN); }), ERROR_TIMEOUT);
  EXPECT_EQ(fromOtherThread([&] { return DosRequestMutexSem(m, 30); }), ERROR_TIMEOUT);
  EXPECT_EQ(fromOtherThread([&] { return DosReleaseMutexSem(m); }), ERROR_NOT_OWNER);

  // The owner may request again; it owns the mutex until the last release.
  EXPECT_EQ(DosRequestMutexSem(m, SEM_INDEFINITE_WAIT), NO_ERROR);
  // Creation with TRUE counts as the first request and the line above as the second. This release
  // undoes one of them, so the other thread still times out; the next release frees the mutex.
  EXPECT_EQ(DosReleaseMutexSem(m), NO_ERROR);
  EXPECT_EQ(fromOtherThread([&] { return DosRequestMutexSem(m, SEM_IMMEDIATE_RETURN); }), ERROR_TIMEOUT);
  EXPECT_EQ(DosReleaseMutexSem(m), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(m), ERROR_NOT_OWNER);  // not owned by anyone now

  // A blocked request is granted when the owner releases.
  ASSERT_EQ(DosRequestMutexSem(m, SEM_INDEFINITE_WAIT), NO_ERROR);
  std::atomic<APIRET> got{0xFFFFFFFFu};
  std::thread waiter([&] {
    got = DosRequestMutexSem(m, SEM_INDEFINITE_WAIT);
    // Released on the waiter's own thread, as a release from any other would give ERROR_NOT_OWNER.
    DosReleaseMutexSem(m);
  });
  // This thread still owns the mutex, so nothing can have been stored yet, however far the waiter
  // has come.
  EXPECT_EQ(got.load(), 0xFFFFFFFFu);
  EXPECT_EQ(DosReleaseMutexSem(m), NO_ERROR);
  waiter.join();
  EXPECT_EQ(got.load(), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(m), NO_ERROR);
}

TEST_F(StopTest, AStopEndsSleepsAndWaitsInProgress) {
  HEV h = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &h, 0, FALSE), NO_ERROR);
  std::atomic<APIRET> slept{0xFFFFFFFFu}, waited{0xFFFFFFFFu};
  // Set just before the blocking calls, these flags show that both threads are running, not that
  // they have blocked. A call that begins after the stop must be interrupted as well.
  std::atomic<bool> sleeping{false}, waiting{false};
  std::thread sleeper([&] { sleeping = true; slept = DosSleep(10000); });
  std::thread waiter([&] { waiting = true; waited = DosWaitEventSem(h, SEM_INDEFINITE_WAIT); });
  while (!sleeping || !waiting) std::this_thread::yield();
  const auto t0 = Clock::now();
  PlatformRequestStop();
  EXPECT_TRUE(PlatformStopRequested());
  sleeper.join();
  waiter.join();
  // The bound of 5 seconds lies below the sleep of 10, so a sleep that simply ran to its end fails
  // here.
  EXPECT_LT(Clock::now() - t0, kPromptly);
  EXPECT_EQ(slept.load(), ERROR_INTERRUPT);
  EXPECT_EQ(waited.load(), ERROR_INTERRUPT);

  // Later calls return at once, even on a posted event; mutexes still work.
  DosPostEventSem(h);
  EXPECT_EQ(DosWaitEventSem(h, SEM_INDEFINITE_WAIT), ERROR_INTERRUPT);
  EXPECT_EQ(DosSleep(10000), ERROR_INTERRUPT);
  EXPECT_EQ(DosSleep(0), ERROR_INTERRUPT);
  HMTX m = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &m, 0, FALSE), NO_ERROR);
  EXPECT_EQ(DosRequestMutexSem(m, SEM_INDEFINITE_WAIT), NO_ERROR);
  APIRET other = 0;
  std::thread([&] { other = DosRequestMutexSem(m, 30); }).join();
  EXPECT_EQ(other, ERROR_TIMEOUT);  // a held mutex is not given up because of the stop
  EXPECT_EQ(DosReleaseMutexSem(m), NO_ERROR);

  PlatformResetStop();
  EXPECT_FALSE(PlatformStopRequested());
  // The post made during the stop was kept: the event satisfies this wait without another post.
  EXPECT_EQ(DosWaitEventSem(h, SEM_INDEFINITE_WAIT), NO_ERROR);
  const auto t1 = Clock::now();
  EXPECT_EQ(DosSleep(20), NO_ERROR);
  EXPECT_GE(Clock::now() - t1, std::chrono::milliseconds(20));
  DosCloseMutexSem(m);
  DosCloseEventSem(h);
}
