// Mutex and event semaphores, sleeping and the stop request that ends waits
// and sleeps at shutdown.
//
// Every semaphore is an in-process object behind a 32-bit handle; a named one
// also holds its name's claim (names.h) until it is closed. A stop request
// sets one flag and then wakes every condition variable on which a wait or a
// sleep may block, taking each one's mutex first so that a waiter that has
// just tested the flag cannot miss the wake-up.
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/handle_table.h"
#include "dos/names.h"
#include "platform/dos.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class Kind { Mutex, Event };

struct Sem {
  explicit Sem(Kind k) : kind(k) {}
  const Kind kind;
  int nameFd = -1;
  std::mutex m;
  std::condition_variable cv;
  bool closed = false;
  // mutex
  std::thread::id owner;
  ULONG depth = 0;  // nested requests of the owner
  // event
  bool posted = false;
  ULONG posts = 0;  // since the last reset, saturating
};

struct Table : plat::HandleTable<LHANDLE, std::shared_ptr<Sem>> {
  Table() : HandleTable(0x10001) {}
};

Table& T() { return plat::TheTable<Table>(); }

std::atomic<bool> g_stop{false};
thread_local std::string t_nameFailure;
std::mutex g_sleepMutex;

// Readable while a stop is requested, for waits in poll(); made once and
// kept for the life of the process.
int StopDescriptor() {
  static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd;
}
std::condition_variable g_sleepCv;

std::shared_ptr<Sem> Find(LHANDLE h, Kind kind) {
  Table& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  std::shared_ptr<Sem>* sem = t.Find(h);
  if (sem == nullptr || (*sem)->kind != kind) return nullptr;
  return *sem;
}

APIRET Create(const char* name, LHANDLE* ph, ULONG attr, Kind kind, std::shared_ptr<Sem>* out) {
  if (ph == nullptr) return ERROR_INVALID_PARAMETER;
  *ph = NULLHANDLE;
  if ((attr & ~DC_SEM_SHARED) != 0) return ERROR_INVALID_PARAMETER;
  auto sem = std::make_shared<Sem>(kind);
  if (name != nullptr && name[0] != '\0') {
    std::string why;
    const APIRET rc = plat::dos::ClaimName(name, &sem->nameFd, &why);
    if (rc != NO_ERROR) {
      t_nameFailure = rc == ERROR_DUPLICATE_NAME ? std::string(name) + " is held by another copy of the user's program"
                                                 : why;
      return rc;
    }
  }
  Table& t = T();
  std::lock_guard<std::mutex> g(t.lock);
  *ph = t.Add(sem);
  *out = std::move(sem);
  return NO_ERROR;
}

int NameSocket(LHANDLE h, Kind kind) {
  const std::shared_ptr<Sem> sem = Find(h, kind);
  if (!sem) return -1;
  std::lock_guard<std::mutex> g(sem->m);
  return sem->closed ? -1 : plat::dos::ListeningSocket(sem->nameFd);
}

APIRET Close(LHANDLE h, Kind kind) {
  std::shared_ptr<Sem> sem;
  {
    Table& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    std::shared_ptr<Sem>* found = t.Find(h);
    if (found == nullptr || (*found)->kind != kind) return ERROR_INVALID_HANDLE;
    sem = std::move(*t.Take(h));
  }
  {
    std::lock_guard<std::mutex> g(sem->m);
    sem->closed = true;
    plat::dos::ReleaseName(sem->nameFd);
    sem->nameFd = -1;
  }
  sem->cv.notify_all();  // a waiter on a closed semaphore gives up
  return NO_ERROR;
}

std::atomic<void (*)()> g_waitListener{nullptr};

// Tells the wait listener that this thread is about to block.
void AboutToWait() {
  if (void (*listener)() = g_waitListener.load(std::memory_order_acquire); listener != nullptr) listener();
}

// Waits on sem->cv until ready() holds, the time is up or, when interruptible,
// a stop is requested. Returns NO_ERROR, ERROR_TIMEOUT, ERROR_INTERRUPT or
// ERROR_INVALID_HANDLE (closed meanwhile).
template <typename Ready>
APIRET Wait(Sem& sem, std::unique_lock<std::mutex>& lk, ULONG timeoutMs, bool interruptible, Ready ready) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  bool toldListener = false;
  for (;;) {
    if (interruptible && g_stop.load()) return ERROR_INTERRUPT;
    if (sem.closed) return ERROR_INVALID_HANDLE;
    if (ready()) return NO_ERROR;
    if (timeoutMs == 0) return ERROR_TIMEOUT;
    if (!toldListener) {
      // The listener runs without the semaphore's lock; what it let pass is
      // looked at again.
      toldListener = true;
      lk.unlock();
      AboutToWait();
      lk.lock();
      continue;
    }
    if (timeoutMs == SEM_INDEFINITE_WAIT) {
      sem.cv.wait(lk);
    } else {
      if (Clock::now() >= deadline) return ERROR_TIMEOUT;
      sem.cv.wait_until(lk, deadline);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- mutex

APIRET DosCreateMutexSem(const char* name, HMTX* phmtx, ULONG attr, BOOL initiallyOwned) {
  std::shared_ptr<Sem> sem;
  const APIRET rc = Create(name, phmtx, attr, Kind::Mutex, &sem);
  if (rc == NO_ERROR && initiallyOwned) {
    std::lock_guard<std::mutex> g(sem->m);
    sem->owner = std::this_thread::get_id();
    sem->depth = 1;
  }
  return rc;
}

APIRET DosRequestMutexSem(HMTX hmtx, ULONG timeoutMs) {
  auto sem = Find(hmtx, Kind::Mutex);
  if (!sem) return ERROR_INVALID_HANDLE;
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lk(sem->m);
  if (sem->depth > 0 && sem->owner == self) {
    if (sem->depth == 0xFFFFFFFFu) return ERROR_INVALID_PARAMETER;
    ++sem->depth;
    return NO_ERROR;
  }
  const APIRET rc = Wait(*sem, lk, timeoutMs, false, [&] { return sem->depth == 0; });
  if (rc != NO_ERROR) return rc;
  sem->owner = self;
  sem->depth = 1;
  return NO_ERROR;
}

APIRET DosReleaseMutexSem(HMTX hmtx) {
  auto sem = Find(hmtx, Kind::Mutex);
  if (!sem) return ERROR_INVALID_HANDLE;
  {
    std::lock_guard<std::mutex> g(sem->m);
    if (sem->depth == 0 || sem->owner != std::this_thread::get_id()) return ERROR_NOT_OWNER;
    if (--sem->depth > 0) return NO_ERROR;
    sem->owner = std::thread::id();
  }
  sem->cv.notify_one();
  return NO_ERROR;
}

APIRET DosCloseMutexSem(HMTX hmtx) { return Close(hmtx, Kind::Mutex); }

int PlatformNameSocket(HMTX hmtx) { return NameSocket(hmtx, Kind::Mutex); }

// ---------------------------------------------------------------- event

APIRET DosCreateEventSem(const char* name, HEV* phev, ULONG attr, BOOL initiallyPosted) {
  std::shared_ptr<Sem> sem;
  const APIRET rc = Create(name, phev, attr, Kind::Event, &sem);
  if (rc == NO_ERROR && initiallyPosted) {
    std::lock_guard<std::mutex> g(sem->m);
    sem->posted = true;
    sem->posts = 1;
  }
  return rc;
}

APIRET DosPostEventSem(HEV hev) {
  auto sem = Find(hev, Kind::Event);
  if (!sem) return ERROR_INVALID_HANDLE;
  {
    std::lock_guard<std::mutex> g(sem->m);
    if (sem->posts != 0xFFFFFFFFu) ++sem->posts;
    if (sem->posted) return NO_ERROR;
    sem->posted = true;
  }
  sem->cv.notify_all();
  return NO_ERROR;
}

APIRET DosResetEventSem(HEV hev, ULONG* postCount) {
  auto sem = Find(hev, Kind::Event);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> g(sem->m);
  if (postCount) *postCount = sem->posts;
  sem->posts = 0;
  sem->posted = false;
  return NO_ERROR;
}

APIRET DosWaitEventSem(HEV hev, ULONG timeoutMs) {
  if (g_stop.load()) return ERROR_INTERRUPT;
  auto sem = Find(hev, Kind::Event);
  if (!sem) return ERROR_INVALID_HANDLE;
  std::unique_lock<std::mutex> lk(sem->m);
  return Wait(*sem, lk, timeoutMs, true, [&] { return sem->posted; });
}

APIRET DosCloseEventSem(HEV hev) { return Close(hev, Kind::Event); }

// ---------------------------------------------------------------- sleep, stop

APIRET DosSleep(ULONG ms) {
  if (g_stop.load()) return ERROR_INTERRUPT;
  if (ms == 0) {
    std::this_thread::yield();
    return NO_ERROR;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  AboutToWait();
  std::unique_lock<std::mutex> lk(g_sleepMutex);
  for (;;) {
    if (g_stop.load()) return ERROR_INTERRUPT;
    if (Clock::now() >= deadline) return NO_ERROR;
    g_sleepCv.wait_until(lk, deadline);
  }
}

namespace {
constexpr int kMaxStopListeners = 4;
std::atomic<void (*)()> g_stopListeners[kMaxStopListeners] = {};
}  // namespace

void PlatformSetWaitListener(void (*listener)()) { g_waitListener.store(listener, std::memory_order_release); }

void PlatformAddStopListener(void (*listener)()) {
  for (auto& slot : g_stopListeners) {
    void (*empty)() = nullptr;
    if (slot.compare_exchange_strong(empty, listener)) return;
  }
}

void PlatformRequestStop() {
  g_stop.store(true);
  for (auto& slot : g_stopListeners)
    if (void (*listener)() = slot.load(); listener != nullptr) listener();
  if (const int fd = StopDescriptor(); fd >= 0) {
    const uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
  }
  std::vector<std::shared_ptr<Sem>> events;
  {
    Table& t = T();
    std::lock_guard<std::mutex> g(t.lock);
    t.ForEach([&](LHANDLE, const std::shared_ptr<Sem>& sem) {
      if (sem->kind == Kind::Event) events.push_back(sem);
    });
  }
  for (auto& sem : events) {
    { std::lock_guard<std::mutex> g(sem->m); }
    sem->cv.notify_all();
  }
  { std::lock_guard<std::mutex> g(g_sleepMutex); }
  g_sleepCv.notify_all();
}

bool PlatformStopRequested() { return g_stop.load(); }

void PlatformResetStop() {
  g_stop.store(false);
  if (const int fd = StopDescriptor(); fd >= 0) {
    uint64_t count = 0;
    (void)!read(fd, &count, sizeof count);
  }
}

int PlatformStopDescriptor() { return StopDescriptor(); }

const char* PlatformNameFailure() { return t_nameFailure.c_str(); }
