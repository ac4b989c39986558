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
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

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

// A temporary file of ours: prefix, "speko-", six letters or digits, ".tmp".
// A file of the old form (prefix and six letters or digits alone) may be a
// user's own (".res.csv.backup") and is never taken for one.
constexpr char kMark[] = "speko-";
constexpr char kSuffix[] = ".tmp";
constexpr std::size_t kMarkLen = sizeof kMark - 1, kSuffixLen = sizeof kSuffix - 1;

bool IsTemporaryName(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + kMarkLen + 6 + kSuffixLen || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(prefix.size(), kMarkLen, kMark) != 0 || name.compare(name.size() - kSuffixLen, kSuffixLen, kSuffix) != 0)
    return false;
  for (std::size_t i = prefix.size() + kMarkLen; i < name.size() - kSuffixLen; ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The sign on the file itself, where the file system keeps extended
// attributes: a file of our name without it is not ours.
constexpr char kAttribute[] = "user.speko.temporary";

// Whether the open file carries our sign, or its file system keeps none.
bool MarkedOrUnmarkable(int fd) {
  char value[4];
  if (fgetxattr(fd, kAttribute, value, sizeof value) >= 0) return true;
  return errno == ENOTSUP;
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
        MarkedOrUnmarkable(fd) && flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlinkat(dfd, name.c_str(), 0);
    close(fd);
  }
  closedir(d);
}

int MakeTemporary(const std::string& target, std::string* tmp, std::string* reason) {
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // The temporary's name is shortened, not the target's: a target of the
  // longest name the directory takes can still be written.
  const std::size_t longest = NAME_MAX - (1 + 1 + kMarkLen + 6 + kSuffixLen);
  if (name.size() > longest) name.resize(longest);
  const std::string prefix = "." + name + ".";
  RemoveStaleTemporaries(dir.empty() ? "." : dir, prefix);
  *tmp = dir + prefix + kMark + "XXXXXX" + kSuffix;
  const int fd = mkostemps(tmp->data(), static_cast<int>(kSuffixLen), O_CLOEXEC);
  if (fd < 0) {
    *reason = std::strerror(errno);
    return -1;
  }
  fsetxattr(fd, kAttribute, "1", 1, 0);  // where the file system keeps none, the name alone says it
  flock(fd, LOCK_EX);  // in use: not to be taken for a killed writer's leftover
  return fd;
}

FileIdentity IdentityOf(const std::string& path) {
  FileIdentity id;
  struct stat out {};
  const bool haveOut = fstat(STDOUT_FILENO, &out) == 0;
  struct stat st {};
  if (path == "-") {
    if (!haveOut) return id;
    st = out;
  } else if (stat(path.c_str(), &st) != 0 && lstat(path.c_str(), &st) != 0) {
    // Still to be made: the directory it would be made in, and its name.
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    if (stat(dir.c_str(), &st) != 0) return id;
    id.known = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.name = slash == std::string::npos ? path : path.substr(slash + 1);
    return id;
  }
  id.known = id.exists = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.characterDevice = S_ISCHR(st.st_mode);
  id.directory = S_ISDIR(st.st_mode);
  id.standardOutput = haveOut && out.st_dev == st.st_dev && out.st_ino == st.st_ino;
  return id;
}

bool SameFile(const std::string& a, const std::string& b) {
  const FileIdentity x = IdentityOf(a), y = IdentityOf(b);
  return x.exists && y.exists && x.device == y.device && x.inode == y.inode;
}

bool IsStandardOutput(const std::string& path) { return IdentityOf(path).standardOutput; }

namespace {

std::mutex g_keptLock;
std::vector<std::string> g_kept;  // by the names they were kept under

}  // namespace

void KeepFile(const std::string& path) {
  if (!IdentityOf(path).known) return;
  std::lock_guard<std::mutex> g(g_keptLock);
  if (std::find(g_kept.begin(), g_kept.end(), path) == g_kept.end()) g_kept.push_back(path);
}

std::string KeptFile(const std::string& path) {
  const FileIdentity id = IdentityOf(path);
  std::lock_guard<std::mutex> g(g_keptLock);
  for (const std::string& kept : g_kept) {
    // Where it stands now (made since it was kept, say). A kept file whose
    // directory is gone is nowhere a save could land, and what was known of
    // it then is not compared: its inode may since be another file's.
    const FileIdentity now = IdentityOf(kept);
    if (id.known && now.known && now == id) return kept;
  }
  return {};
}
