// Semaphore names claimed through flock'ed files in the user's runtime
// directory. flock belongs to the open file description, so the claim goes
// with the process however it ends, and a second open of the same file in
// this process conflicts like one in another process.
#include "platform/dos/names.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"

namespace plat::dos {
namespace {

constexpr std::string_view kPrefix = "\\SEM32\\";
constexpr std::size_t kMaxFileName = 255;

bool SafeByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c; }

// fstat-based check of an opened directory. Returns an empty string when it
// may be used.
std::string CheckDir(int fd, mode_t forbidden) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::string("cannot examine: ") + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "not a directory";
  if (st.st_uid != geteuid()) return "not owned by the user";
  if ((st.st_mode & forbidden) != 0) return "accessible to others";
  return {};
}

int OpenDirNoFollow(const std::string& path) {
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

std::string LockFileName(std::string_view semName) {
  if (semName.size() <= kPrefix.size()) return {};
  for (std::size_t i = 0; i < kPrefix.size(); ++i)
    if (Upper(static_cast<unsigned char>(semName[i])) != static_cast<unsigned char>(kPrefix[i])) return {};
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "speko-SEM32";
  bool atSeparator = true;  // the prefix ends in one
  for (std::size_t i = kPrefix.size(); i < semName.size(); ++i) {
    const unsigned char c = Upper(static_cast<unsigned char>(semName[i]));
    if (c == '\\' || c == '/') {
      atSeparator = true;
      continue;
    }
    if (atSeparator) out += '-';
    atSeparator = false;
    if (SafeByte(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  if (out == "speko-SEM32") return {};  // nothing but separators
  out += ".lock";
  if (out.size() > kMaxFileName) return {};
  return out;
}

int OpenRuntimeDir(const char* xdgRuntimeDir, const std::string& tmpBase, std::string* path, std::string* why) {
  if (xdgRuntimeDir != nullptr && xdgRuntimeDir[0] != '\0') {
    const int fd = OpenDirNoFollow(xdgRuntimeDir);
    if (fd >= 0) {
      if (CheckDir(fd, S_IWGRP | S_IWOTH).empty()) {
        if (path) *path = xdgRuntimeDir;
        return fd;
      }
      close(fd);
    }
    // An unusable runtime directory is passed over for the private one.
  }
  const std::string dir = tmpBase + "/speko-" + std::to_string(static_cast<unsigned long>(geteuid()));
  if (path) *path = dir;
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    if (why) *why = dir + ": cannot create: " + std::strerror(errno);
    return -1;
  }
  const int fd = OpenDirNoFollow(dir);
  if (fd < 0) {
    const int err = errno;
    if (why) *why = dir + (err == ELOOP || err == ENOTDIR ? std::string(": not a directory")
                                                          : std::string(": cannot open: ") + std::strerror(err));
    return -1;
  }
  const std::string problem = CheckDir(fd, S_IRWXG | S_IRWXO);
  if (!problem.empty()) {
    if (why) *why = dir + ": " + problem;
    close(fd);
    return -1;
  }
  return fd;
}

APIRET ClaimName(const char* semName, int* fd) {
  const std::string file = LockFileName(semName ? std::string_view(semName) : std::string_view());
  if (file.empty()) return ERROR_INVALID_PARAMETER;
  const int dirFd = OpenRuntimeDir(std::getenv("XDG_RUNTIME_DIR"), "/tmp", nullptr, nullptr);
  if (dirFd < 0) return ERROR_ACCESS_DENIED;
  const int lockFd = openat(dirFd, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  close(dirFd);
  if (lockFd < 0) return ERROR_ACCESS_DENIED;
  struct stat st {};
  if (fstat(lockFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(lockFd);
    return ERROR_ACCESS_DENIED;
  }
  int rc;
  do {
    rc = flock(lockFd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    close(lockFd);
    return err == EWOULDBLOCK ? ERROR_DUPLICATE_NAME : ERROR_ACCESS_DENIED;
  }
  *fd = lockFd;
  return NO_ERROR;
}

void ReleaseName(int fd) {
  if (fd >= 0) close(fd);  // closing the only descriptor drops the lock
}

}  // namespace plat::dos
