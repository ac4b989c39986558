// The temporary files that whole-or-nothing writes go through: where a
// target leads, the leftovers of a killed writer, and their removal when the
// process is ended by a signal.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "file/temporaries.h"
#include "platform/file.h"

namespace {

// When this process started: a temporary file older than that, which no
// process holds, is left over from a writer that was killed. Taken from the
// coarse clock that also stamps files, so that a file made after the start
// never looks older.
const timespec kProcessStart = [] {
  timespec t{};
  clock_gettime(CLOCK_REALTIME_COARSE, &t);
  return t;
}();

bool Before(const timespec& a, const timespec& b) { return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec); }

bool IsTemporaryName(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The temporary files in the making, for the signal handler. A slot is
// claimed (free -> filling), its path written, and only then marked in use,
// so that the handler never reads a path being written.
constexpr int kSlots = 64;
enum SlotState : int { kFree, kFilling, kInUse };
struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
Slot g_slots[kSlots];

void RemoveAndEnd(int sig) {
  for (Slot& s : g_slots)
    if (s.state.load(std::memory_order_acquire) == kInUse) unlink(s.path);
  // SA_RESETHAND made the action the default again; the signal is blocked
  // until the handler returns, and then ends the process.
  raise(sig);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

int RegisterTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = g_slots[i];
    int expected = kFree;
    if (!s.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
    std::memcpy(s.path, path.c_str(), path.size() + 1);
    s.state.store(kInUse, std::memory_order_release);
    return i;
  }
  return -1;
}

void ForgetTemporary(int slot) {
  if (slot >= 0 && slot < kSlots) g_slots[slot].state.store(kFree, std::memory_order_release);
}

void RemoveTemporariesOnEndingSignals() {
  struct sigaction sa {};
  sa.sa_handler = RemoveAndEnd;
  sigemptyset(&sa.sa_mask);
  for (int sig : kEndingSignals) sigaddset(&sa.sa_mask, sig);
  sa.sa_flags = SA_RESETHAND;
  for (int sig : kEndingSignals) sigaction(sig, &sa, nullptr);
}

static_assert(sizeof(sigset_t) <= sizeof(unsigned long long[16]));

BlockEndingSignals::BlockEndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(old_));
}

BlockEndingSignals::~BlockEndingSignals() { pthread_sigmask(SIG_SETMASK, reinterpret_cast<sigset_t*>(old_), nullptr); }

std::string ResolvedPath(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf) == nullptr) return path;
  return buf;
}

void RemoveStaleTemporaries(const std::string& dir, const std::string& prefix) {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  const int dfd = dirfd(d);
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (!IsTemporaryName(name, prefix)) continue;
    const int fd = openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && Before(st.st_mtim, kProcessStart) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlinkat(dfd, name.c_str(), 0);
    close(fd);
  }
  closedir(d);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  const bool ok = (a == "-" ? fstat(STDOUT_FILENO, &sa) : stat(a.c_str(), &sa)) == 0 &&
                  (b == "-" ? fstat(STDOUT_FILENO, &sb) : stat(b.c_str(), &sb)) == 0;
  return ok && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
