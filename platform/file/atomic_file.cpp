#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file/temporaries.h"
#include "platform/file.h"

namespace {

std::string Reason(int err) { return std::strerror(err); }

}  // namespace

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::Discard() {
  if (fd_ >= 0 && !stdout_) {
    close(fd_);
    if (!direct_) unlink(tmp_.c_str());
  }
  fd_ = -1;
  ForgetTemporary(slot_);
  slot_ = -1;
}

bool AtomicFile::Open(const std::string& given, std::string* reason) {
  Discard();
  stdout_ = direct_ = false;
  written_ = flushing_ = flushed_ = 0;
  if (given.empty()) {
    *reason = Reason(ENOENT);
    return false;
  }
  // (Before standard output: a process started without one may hold a
  // kept file at its descriptor.)
  const std::string kept = KeptFile(given);
  if (!kept.empty()) {
    *reason = "it is " + kept + ", which the program keeps";
    return false;
  }
  if (given == "-" || IsStandardOutput(given)) {
    // A stream: written where the shell put it, never renamed over.
    stdout_ = true;
    fd_ = STDOUT_FILENO;
    return true;
  }
  const std::string path = ResolvedPath(given);
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *reason = Reason(EISDIR);
    return false;
  }
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device or a pipe (/dev/null, a FIFO): written straight through.
    fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) {
      *reason = Reason(errno);
      return false;
    }
    direct_ = true;
    return true;
  }
  path_ = path;
  {
    // Entered for the signal handler before a signal can end the process.
    const BlockEndingSignals blocked;
    fd_ = MakeTemporary(path, &tmp_, reason);
    if (fd_ < 0) return false;
    slot_ = RegisterTemporary(tmp_);
  }
  mode_t mode;
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  if (fchmod(fd_, mode) != 0) {
    *reason = Reason(errno);
    Discard();
    return false;
  }
  return true;
}

bool AtomicFile::Write(const void* data, size_t size, std::string* reason) {
  if (fd_ < 0) {
    *reason = Reason(EBADF);
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      *reason = Reason(errno);
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
    written_ += static_cast<uint64_t>(n);
  }
  if (!stdout_ && !direct_ && written_ - flushing_ >= kFlushChunk) {
    // What is written goes to the disk while the next part is made: the
    // chunk just written is started, and the one before it, started a chunk
    // ago, is waited for and dropped from the cache, so that neither the
    // final sync nor the cache holds more than two chunks.
    sync_file_range(fd_, static_cast<off64_t>(flushing_), static_cast<off64_t>(written_ - flushing_),
                    SYNC_FILE_RANGE_WRITE);
    if (flushed_ < flushing_) {
      sync_file_range(fd_, static_cast<off64_t>(flushed_), static_cast<off64_t>(flushing_ - flushed_),
                      SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
      posix_fadvise(fd_, static_cast<off_t>(flushed_), static_cast<off_t>(flushing_ - flushed_), POSIX_FADV_DONTNEED);
    }
    flushed_ = flushing_;
    flushing_ = written_;
  }
  return true;
}

bool AtomicFile::Commit(std::string* reason) {
  if (fd_ < 0) {
    *reason = Reason(EBADF);
    return false;
  }
  if (stdout_) {
    fd_ = -1;
    return true;
  }
  if (direct_) {
    const int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0) {
      *reason = Reason(errno);
      return false;
    }
    return true;
  }
  // The data and the size; the name follows with the rename and the
  // directory's sync.
  if (fdatasync(fd_) != 0) {
    *reason = Reason(errno);
    Discard();
    return false;
  }
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    *reason = Reason(errno);
    unlink(tmp_.c_str());
    ForgetTemporary(slot_);
    slot_ = -1;
    return false;
  }
  if (rename(tmp_.c_str(), path_.c_str()) != 0) {
    *reason = Reason(errno);
    unlink(tmp_.c_str());
    ForgetTemporary(slot_);
    slot_ = -1;
    return false;
  }
  ForgetTemporary(slot_);
  slot_ = -1;
  const size_t slash = path_.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path_.substr(0, slash));
  const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  return true;
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* reason) {
  AtomicFile f;
  return f.Open(path, reason) && f.Write(data, size, reason) && f.Commit(reason);
}

bool HandlesToSpare(int count) {
  int fds[16];
  int opened = 0;
  while (opened < count && opened < 16) {
    fds[opened] = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fds[opened] < 0) break;
    ++opened;
  }
  for (int i = 0; i < opened; ++i) close(fds[i]);
  return opened == count;
}

void ReportFileSizeLimit() { signal(SIGXFSZ, SIG_IGN); }

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int StderrColumns() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}
