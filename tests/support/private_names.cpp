// Linked into every test program: the process, and every program it starts,
// gets a network namespace of its own before anything else runs.
//
// The semaphore names are abstract Unix sockets, which are per network
// namespace; the suite runs many test processes at once, and other checkouts'
// suites may run beside it as the same user. In a namespace of its own each
// test process claims the names as the real program does, without meeting
// any other test, while the copies that one test starts still meet each
// other. As root a plain network namespace is enough; otherwise a user
// namespace that maps the user onto itself comes with it, so the tests keep
// their identity. A test program that starts itself again (to play a second
// copy) finds the mark left in the environment and stays in its parent's
// namespace.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool WriteFile(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

constexpr const char* kMark = "SPEKO_TEST_PRIVATE_NAMES";

__attribute__((constructor)) void PrivateNames() {
  if (std::getenv(kMark) != nullptr) return;
  setenv(kMark, "1", 1);
  if (unshare(CLONE_NEWNET) == 0) return;
  const int rootErr = errno;
  const unsigned long uid = geteuid(), gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
    WriteFile("/proc/self/setgroups", "deny");
    if (WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") &&
        WriteFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
      return;
  }
  std::fprintf(stderr,
               "note: no network namespace of this test's own (%s): its semaphore names are shared with other "
               "processes of the user\n",
               std::strerror(rootErr));
}

}  // namespace
