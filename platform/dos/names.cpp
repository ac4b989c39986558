// Semaphore names claimed through abstract-namespace Unix sockets, with a
// lock file in the user's private directory for a name that another user
// holds (names.h tells why). Both kinds of claim belong to an open file
// description, so they go with the process however it ends, and a second
// claim in this process conflicts like one from another process.
#include "dos/names.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "platform/dos.h"

namespace plat::dos {
namespace {

constexpr std::string_view kPrefix = "\\SEM32\\";
constexpr std::size_t kMaxFileName = 255;
constexpr std::string_view kFilePrefix = "speko-";
constexpr std::string_view kFileSuffix = ".lock";
constexpr const char* kPrivateDir = ".speko";

// A socket that is bound but not yet listening (a copy between its two
// calls) or just being closed refuses connections: the claim is tried again
// for this long before the holder counts as unknown.
constexpr int kRetries = 50;
constexpr auto kRetryPause = std::chrono::milliseconds(2);

bool SafeByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c; }

std::string Errno(int err) { return std::strerror(err); }

struct Address {
  sockaddr_un sun{};
  socklen_t len = 0;
};

Address AbstractAddress(const std::string& name) {
  Address a;
  a.sun.sun_family = AF_UNIX;
  a.sun.sun_path[0] = '\0';
  std::memcpy(a.sun.sun_path + 1, name.data(), name.size());
  a.len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return a;
}

enum class Holder { Ours, Foreign, Unknown };

Holder Judge(const std::optional<uid_t>& uid) {
  if (!uid) return Holder::Unknown;
  return *uid == geteuid() ? Holder::Ours : Holder::Foreign;
}

// NLMSG_OK with the length's sign handled: whether the message at h lies
// whole within the `left` bytes of the reply.
bool MessageFits(const nlmsghdr* h, int left) {
  return left >= static_cast<int>(sizeof(nlmsghdr)) && h->nlmsg_len >= sizeof(nlmsghdr) &&
         h->nlmsg_len <= static_cast<unsigned>(left);
}

}  // namespace

std::optional<uid_t> SocketHolderByDiagnostics(const std::string& sockName) {
  const int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return std::nullopt;
  struct {
    nlmsghdr nlh;
    unix_diag_req req;
  } ask{};
  ask.nlh.nlmsg_len = sizeof ask;
  ask.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  ask.req.sdiag_family = AF_UNIX;
  // Bound sockets, listening or not; the connections of a listening one
  // carry its name too, but are established.
  ask.req.udiag_states = (1u << 10) | (1u << 7);  // TCP_LISTEN, TCP_CLOSE
  ask.req.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_UID;
  std::optional<uid_t> holder;
  if (send(nl, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask)) {
    close(nl);
    return std::nullopt;
  }
  const std::string wanted = std::string(1, '\0') + sockName;
  alignas(nlmsghdr) char buf[32 * 1024];
  for (bool done = false; !done;) {
    const ssize_t n = recv(nl, buf, sizeof buf, 0);
    if (n <= 0) break;
    int left = static_cast<int>(n);
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf); MessageFits(h, left); h = NLMSG_NEXT(h, left)) {
      if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
        done = true;
        break;
      }
      if (h->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) continue;
      const auto* msg = static_cast<const unix_diag_msg*>(NLMSG_DATA(h));
      int attrLeft = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *msg));
      bool named = false;
      std::optional<uid_t> uid;
      for (auto* a = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(msg + 1)); RTA_OK(a, attrLeft);
           a = RTA_NEXT(a, attrLeft)) {
        const auto* data = static_cast<const char*>(RTA_DATA(a));
        const std::size_t len = RTA_PAYLOAD(a);
        if (a->rta_type == UNIX_DIAG_NAME) named = std::string_view(data, len) == wanted;
        if (a->rta_type == UNIX_DIAG_UID && len == sizeof(uint32_t)) {
          uint32_t u = 0;
          std::memcpy(&u, data, sizeof u);
          uid = u;
        }
      }
      if (named && uid) holder = uid;
    }
  }
  close(nl);
  return holder;
}

std::optional<uid_t> SocketHolderByConnecting(const std::string& sockName) {
  const Address a = AbstractAddress(sockName);
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return std::nullopt;
  std::optional<uid_t> holder;
  if (connect(s, reinterpret_cast<const sockaddr*>(&a.sun), a.len) == 0) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(s, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred) holder = cred.uid;
  }
  close(s);
  return holder;
}

namespace {

// Who holds the socket: asked of the kernel's socket diagnostics, which
// leave the holder alone; where they cannot answer, by connecting (the peer
// credentials of a listening socket are those of the process that made it
// listen; the connection waits in its queue until that process ends).
Holder AskHolder(const std::string& sockName, uid_t* uid) {
  std::optional<uid_t> holder = SocketHolderByDiagnostics(sockName);
  if (!holder) holder = SocketHolderByConnecting(sockName);
  if (holder) *uid = *holder;
  return Judge(holder);
}

std::string HomeOfUser() {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* result = nullptr;
  if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &result) != 0 || result == nullptr || pw.pw_dir == nullptr)
    return {};
  return pw.pw_dir;
}

// True when the private lock file for `file` exists, is the user's own and
// someone holds its lock. Only looks: a lock test takes nothing, so it never gets in the way of
// a claim made at the same moment.
bool PrivateLockHeld(const std::string& home, const std::string& file) {
  if (home.empty()) return false;
  const std::string path = home + "/" + kPrivateDir + "/" + file;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  // Only a file of the user's own stands for a copy of the user's: what
  // another user put there (and may hold) says nothing about it.
  struct stat st {};
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  const bool held = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                    fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  close(fd);
  return held;
}

// The claim through the private directory, for a name whose socket another
// user holds. `holder` describes that user for the message.
APIRET ClaimPrivately(const std::string& semName, const std::string& file, const std::string& home,
                      const std::string& holder, int* fd, std::string* why) {
  std::string problem;
  const int dirFd = OpenPrivateDir(home, &problem);
  if (dirFd < 0) {
    *why = semName + " is held by " + holder + ", and " + problem;
    return ERROR_ACCESS_DENIED;
  }
  const std::string path = home + "/" + kPrivateDir + "/" + file;
  const int lockFd = openat(dirFd, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  const int openErr = errno;
  close(dirFd);
  if (lockFd < 0) {
    *why = semName + " is held by " + holder + ", and " + path + " cannot be opened: " + Errno(openErr);
    return ERROR_ACCESS_DENIED;
  }
  struct stat st {};
  if (fstat(lockFd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(lockFd);
    *why = semName + " is held by " + holder + ", and " + path + " is not a file of the user's own";
    return ERROR_ACCESS_DENIED;
  }
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (fcntl(lockFd, F_OFD_SETLK, &fl) != 0) {
    const int err = errno;
    close(lockFd);
    if (err == EAGAIN || err == EACCES) return ERROR_DUPLICATE_NAME;
    *why = semName + " is held by " + holder + ", and " + path + " cannot be locked: " + Errno(err);
    return ERROR_ACCESS_DENIED;
  }
  *fd = lockFd;
  return NO_ERROR;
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

std::string SocketName(std::string_view semName, uid_t uid) {
  const std::string file = LockFileName(semName);
  if (file.empty()) return {};
  const std::string object = file.substr(kFilePrefix.size(), file.size() - kFilePrefix.size() - kFileSuffix.size());
  std::string name = "speko/" + std::to_string(static_cast<unsigned long>(uid)) + "/" + object;
  if (name.size() + 1 > sizeof(sockaddr_un{}.sun_path)) return {};  // the leading NUL counts
  return name;
}

int OpenPrivateDir(const std::string& home, std::string* why) {
  if (home.empty()) {
    *why = "the user has no home directory for a private one";
    return -1;
  }
  const std::string dir = home + "/" + kPrivateDir;
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    *why = dir + " cannot be created: " + Errno(errno);
    return -1;
  }
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    *why = dir + (err == ELOOP || err == ENOTDIR ? std::string(" is not a directory") : " cannot be opened: " + Errno(err));
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    *why = dir + " cannot be examined: " + Errno(errno);
    close(fd);
    return -1;
  }
  if (st.st_uid != geteuid()) {
    *why = dir + " belongs to another user";
    close(fd);
    return -1;
  }
  // Ours, but perhaps made under a umask such as 0277 or opened up since.
  if ((st.st_mode & 07777) != 0700 && fchmod(fd, 0700) != 0) {
    *why = dir + " cannot be made private: " + Errno(errno);
    close(fd);
    return -1;
  }
  return fd;
}

APIRET ClaimNameIn(const char* semName, const std::string& home, int* fd, std::string* why) {
  const std::string_view name = semName ? std::string_view(semName) : std::string_view();
  const std::string file = LockFileName(name);
  const std::string sockName = SocketName(name, geteuid());
  if (file.empty() || sockName.empty()) {
    *why = "\"" + std::string(name) + "\" is not a usable semaphore name";
    return ERROR_INVALID_PARAMETER;
  }
  const Address addr = AbstractAddress(sockName);
  std::string holder = "a process that does not answer";
  for (int attempt = 0;; ++attempt) {
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) {
      *why = std::string(name) + " cannot be claimed: no socket: " + Errno(errno);
      return ERROR_ACCESS_DENIED;
    }
    if (bind(s, reinterpret_cast<const sockaddr*>(&addr.sun), addr.len) == 0) {
      if (listen(s, SOMAXCONN) != 0) {
        *why = std::string(name) + " cannot be claimed: listen: " + Errno(errno);
        close(s);
        return ERROR_ACCESS_DENIED;
      }
      // A copy that claimed the name privately while another user held the
      // socket may still run.
      if (PrivateLockHeld(home, file)) {
        close(s);
        return ERROR_DUPLICATE_NAME;
      }
      *fd = s;
      return NO_ERROR;
    }
    const int err = errno;
    close(s);
    if (err != EADDRINUSE) {
      *why = std::string(name) + " cannot be claimed: bind: " + Errno(err);
      return ERROR_ACCESS_DENIED;
    }
    uid_t uid = 0;
    const Holder h = AskHolder(sockName, &uid);
    if (h == Holder::Ours) return ERROR_DUPLICATE_NAME;
    if (h == Holder::Foreign) {
      holder = "another user (uid " + std::to_string(static_cast<unsigned long>(uid)) + ")";
      break;
    }
    if (attempt == kRetries) break;
    std::this_thread::sleep_for(kRetryPause);
  }
  return ClaimPrivately(std::string(name), file, home, holder, fd, why);
}

APIRET ClaimName(const char* semName, int* fd, std::string* why) { return ClaimNameIn(semName, HomeOfUser(), fd, why); }

void ReleaseName(int fd) {
  if (fd >= 0) close(fd);  // closing the only descriptor ends the claim
}

int ListeningSocket(int fd) {
  int listening = 0;
  socklen_t len = sizeof listening;
  if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || listening == 0) return -1;
  return fd;
}

}  // namespace plat::dos

BOOL PlatformAskNameHolderToFront(const char* name) {
  using namespace plat::dos;
  const std::string sockName = SocketName(name != nullptr ? name : "", geteuid());
  if (sockName.empty()) return FALSE;
  const Address a = AbstractAddress(sockName);
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (s < 0) return FALSE;
  bool asked = false;
  // Only the user's own copy is asked: whoever else holds the socket learns
  // nothing from us.
  if (connect(s, reinterpret_cast<const sockaddr*>(&a.sun), a.len) == 0) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(s, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred && cred.uid == geteuid()) {
      asked = send(s, &kFrontRequest, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1;
    }
  }
  close(s);
  return asked ? TRUE : FALSE;
}
