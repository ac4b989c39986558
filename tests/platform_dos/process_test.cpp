// Threads, memory and the end of the process.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cfenv>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos.h"

namespace {

// Probe fills this in on the worker thread and the test reads it after JoinThread. The start
// values -1 and 0 differ from what a finished run stores, so a worker that did not run is noticed.
struct ThreadProbe {
  std::atomic<bool> ran{false};
  int rounding = -1;
  unsigned sum = 0;
};

// Uses about 100 KiB of stack, far beyond the 4096 bytes asked for.
__attribute__((noinline)) unsigned DeepStack(int depth) {
  volatile unsigned char frame[10 * 1024];
  // Writing every 512 bytes touches each page of the frame, and volatile keeps the compiler from
  // dropping the writes, so the stack is really used.
  for (std::size_t i = 0; i < sizeof frame; i += 512) frame[i] = static_cast<unsigned char>(depth);
  unsigned s = frame[0];
  // Depth 9 down to 0 makes ten live frames of 10 KiB, and the sum is 9 + 8 + ... + 0 = 45.
  if (depth > 0) s += DeepStack(depth - 1);
  return s;
}

void Probe(void* arg) {
  auto* p = static_cast<ThreadProbe*>(arg);
  p->rounding = std::fegetround();
  p->sum = DeepStack(9);
  // Stored last, so true means that the other two fields are already written.
  p->ran = true;
}

}  // namespace

TEST(Threads, ATinyStackRequestIsRaisedSoTheThreadRuns) {
  for (ULONG stack : {4096u, 8192u, 0u}) {
    ThreadProbe probe;
    std::fesetround(FE_UPWARD);  // the worker must not inherit this
    const int tid = BeginThread(Probe, stack, &probe);
    // Restored before the first ASSERT, which leaves the test on failure and would carry upward
    // rounding into later tests.
    std::fesetround(FE_TONEAREST);
    ASSERT_GT(tid, 0) << stack;
    EXPECT_EQ(JoinThread(tid), 0);
    EXPECT_TRUE(probe.ran.load()) << stack;
    EXPECT_EQ(probe.sum, 45u);
    EXPECT_EQ(probe.rounding, FE_TONEAREST);
    EXPECT_EQ(JoinThread(tid), -1);  // joined already
  }
  EXPECT_EQ(JoinThread(0), -1);
  EXPECT_EQ(BeginThread(nullptr, 8192, nullptr), -1);
}

TEST(Memory, BlocksAreZeroFilledWritableAndFreedOnce) {
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(DosAllocMem(&a, 16384, PAG_READ | PAG_WRITE | PAG_COMMIT), NO_ERROR);
  // Asked for without PAG_READ, yet the loop below reads this block too: write access has to
  // include reading.
  ASSERT_EQ(DosAllocMem(&b, 32768, PAG_WRITE | PAG_COMMIT), NO_ERROR);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (auto [p, n] : {std::pair{a, 16384u}, std::pair{b, 32768u}}) {
    auto* bytes = static_cast<unsigned char*>(p);
    for (unsigned i = 0; i < n; ++i) ASSERT_EQ(bytes[i], 0u) << i;
    std::memset(bytes, 0xA5, n);
  }
  EXPECT_EQ(DosFreeMem(a), NO_ERROR);
  EXPECT_EQ(DosFreeMem(a), ERROR_INVALID_PARAMETER);  // not a live block any more
  // An address inside a live block is refused, and the block stays allocated for the proper free
  // that follows.
  EXPECT_EQ(DosFreeMem(static_cast<char*>(b) + 16), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosFreeMem(b), NO_ERROR);
  void* p = nullptr;
  EXPECT_EQ(DosAllocMem(&p, 0, PAG_WRITE | PAG_COMMIT), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosAllocMem(&p, 16, PAG_COMMIT), ERROR_INVALID_PARAMETER);
}

TEST(Memory, TheFailureSeamFailsTheChosenAllocations) {
  // Lets one allocation through, then fails two; the calls after those succeed again.
  PlatformFailAllocations(1, 2);
  APIRET rc[5];
  void* p[5];
  for (int i = 0; i < 5; ++i) {
    // A non-null start value shows that a failed call sets the pointer to null.
    p[i] = reinterpret_cast<void*>(1);
    rc[i] = DosAllocMem(&p[i], 16384, PAG_READ | PAG_WRITE | PAG_COMMIT);
  }
  const APIRET expected[5] = {NO_ERROR, ERROR_NOT_ENOUGH_MEMORY, ERROR_NOT_ENOUGH_MEMORY, NO_ERROR, NO_ERROR};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(rc[i], expected[i]) << i;
    if (rc[i] == NO_ERROR) {
      EXPECT_EQ(DosFreeMem(p[i]), NO_ERROR);
    } else {
      EXPECT_EQ(p[i], nullptr) << i;
    }
  }
  // Only one of these three failures is used up below, so the seam must be ended before a real
  // allocation can succeed.
  PlatformFailAllocations(0, 3);
  void* q = nullptr;
  EXPECT_EQ(DosAllocMem(&q, 64, PAG_WRITE), ERROR_NOT_ENOUGH_MEMORY);
  PlatformFailAllocations(0, 0);  // ends the seam
  ASSERT_EQ(DosAllocMem(&q, 64, PAG_WRITE), NO_ERROR);
  DosFreeMem(q);
}

TEST(Memory, ARealShortageIsReported) {
  // The limit is set in a child so that the suite keeps its own address space. Exit status 1 means
  // a wrong result, 2 that the limit could not be set.
  const pid_t pid = fork();
  if (pid == 0) {
    rlimit lim{};
    getrlimit(RLIMIT_AS, &lim);
    lim.rlim_cur = 512ull << 20;  // far below the gigabyte asked for
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(2);
    void* p = reinterpret_cast<void*>(1);
    const APIRET rc = DosAllocMem(&p, 0x40000000u, PAG_READ | PAG_WRITE | PAG_COMMIT);
    _exit(rc == ERROR_NOT_ENOUGH_MEMORY && p == nullptr ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {
// Never returns, so the child can end only if DosExit does not wait for its threads.
void Spin(void*) {
  for (;;) DosSleep(1);
}
}  // namespace

TEST(Exit, EndsTheProcessAtOnceWithItsStatusAndFlushedOutput) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    dup2(p[1], STDOUT_FILENO);
    std::printf("buffered text");  // stdout to a pipe is fully buffered
    BeginThread(Spin, 4096, nullptr);
    BeginThread(Spin, 8192, nullptr);
    DosExit(EXIT_PROCESS, 7);
  }
  ASSERT_GT(pid, 0);
  // While the parent holds a write end, read would never report end of file and the loop below
  // would hang.
  close(p[1]);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  close(p[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(out, "buffered text");
}
