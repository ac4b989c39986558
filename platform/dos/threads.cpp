// Thread start and join on POSIX threads, and the end of the process.
#include <pthread.h>
#include <unistd.h>

#include <cfenv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "common/handle_table.h"
#include "platform/dos.h"

namespace {

// Qt's text drawing and ALSA need far more than the few kilobytes the callers
// ask for, and Linux refuses stacks below PTHREAD_STACK_MIN.
constexpr std::size_t kStackFloor = 256 * 1024;

struct Start {
  ThreadEntry entry;
  void* arg;
};

using Threads = plat::HandleTable<int, pthread_t>;

Threads& Th() { return plat::TheTable<Threads>(); }

void* Trampoline(void* p) {
  const Start s = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  // The workers compute in double precision rounded to nearest; make the
  // rounding mode explicit rather than inherited from the creating thread.
  std::fesetround(FE_TONEAREST);
  s.entry(s.arg);
  return nullptr;
}

std::size_t StackSize(ULONG asked) {
  std::size_t size = asked;
  if (size < kStackFloor) size = kStackFloor;
  const long min = sysconf(_SC_THREAD_STACK_MIN);
  if (min > 0 && size < static_cast<std::size_t>(min)) size = static_cast<std::size_t>(min);
  const long page = sysconf(_SC_PAGESIZE);
  if (page > 0) size = (size + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page) * static_cast<std::size_t>(page);
  return size;
}

}  // namespace

int BeginThread(ThreadEntry entry, ULONG stackSize, void* arg) {
  if (entry == nullptr) return -1;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return -1;
  if (pthread_attr_setstacksize(&attr, StackSize(stackSize)) != 0) {
    pthread_attr_destroy(&attr);
    return -1;
  }
  auto* start = new Start{entry, arg};
  Threads& t = Th();
  std::lock_guard<std::mutex> g(t.lock);  // the id is recorded before anyone can join it
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, Trampoline, start);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete start;
    return -1;
  }
  return t.Add(thread);
}

int JoinThread(int tid) {
  pthread_t thread;
  {
    Threads& t = Th();
    std::lock_guard<std::mutex> g(t.lock);
    const pthread_t* found = t.Find(tid);
    if (found == nullptr || pthread_equal(*found, pthread_self())) return -1;
    thread = *found;
    t.Take(tid);
  }
  return pthread_join(thread, nullptr) == 0 ? 0 : -1;
}

// The process ends with _Exit after flushing stdio: exit() would run static
// destructors and atexit handlers while the worker threads still run and use
// the objects being destroyed (the window system, the semaphore table), which
// is how a clean exit turns into a crash. The kernel releases what matters
// (memory, descriptors and with them the semaphore names' locks).
[[noreturn]] void DosExit(ULONG action, ULONG result) {
  if (action == EXIT_THREAD && getpid() != gettid()) pthread_exit(nullptr);  // the main thread ends the process
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(result));
}
