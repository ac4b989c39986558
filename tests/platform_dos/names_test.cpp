// Semaphore names: file and socket names, the private directory, and claims
// across threads, processes, environments and users.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "dos/names.h"
#include "platform/dos.h"

namespace fs = std::filesystem;
using plat::dos::ClaimNameIn;
using plat::dos::LockFileName;
using plat::dos::OpenPrivateDir;
using plat::dos::SocketName;

namespace {

// A user id of nobody's, for a process that stands for another local user.
constexpr uid_t kOtherUser = 54321;

// A scratch directory, removed at the end.
struct Scratch {
  Scratch() {
    // A writable array, not a pointer to a literal, since mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/speko-names-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~Scratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the whole test program. Children started by InChild leave through _exit or a
    // signal, so their copy of a Scratch is never destroyed and the parent's directory stays.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string path;
};

// The pid keeps test programs that run at the same time apart: "DUP" in process 1234 gives
// \SEM32\TEST.DUP.1234. Build the name before forking, because a child that called this would get
// another one. Within a process the same `what` gives the same name again, so a loop that reuses
// it must give up the claim in each round.
std::string UniqueName(const char* what) {
  return std::string("\\SEM32\\TEST.") + what + "." + std::to_string(getpid());
}

// Runs `body` in a child process and returns what it returned (0xFFFFFFFF
// when the child could not report). With hold, the child then stays until it
// is killed and its pid is left in *pid; otherwise it ends at once.
APIRET InChild(const std::function<APIRET()>& body, bool hold = false, pid_t* pid = nullptr) {
  int p[2];
  if (pipe(p) != 0) return 0xFFFFFFFFu;
  // The body runs on a copy of the parent's memory. What it writes through captured references
  // stays in the child, and the APIRET sent through the pipe is all that comes back.
  const pid_t child = fork();
  if (child == 0) {
    close(p[0]);
    const APIRET rc = body();
    // _exit rather than exit: the child must not run the parent's exit handlers or flush its
    // copied output buffers a second time.
    if (write(p[1], &rc, sizeof rc) != static_cast<ssize_t>(sizeof rc)) _exit(4);
    if (!hold) _exit(0);
    // pause returns after a handled signal, hence the loop. Whatever the body left open, such as a
    // claim or a bound socket, stays held for as long as the child lives.
    for (;;) pause();
  }
  // This must come before the read. While the parent keeps its own write end open, a child that
  // died without reporting would never cause end of file, and the read would block forever.
  close(p[1]);
  APIRET result = 0xFFFFFFFFu;
  if (read(p[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) result = 0xFFFFFFFFu;
  close(p[0]);
  if (hold && pid != nullptr) {
    *pid = child;
  } else {
    // Waiting also means the child has ended and its descriptors are closed on return, so a name
    // it claimed is not still held when the next step runs.
    waitpid(child, nullptr, 0);
  }
  return result;
}

// Returns after the process is gone, not merely signalled. Callers claim the name again straight
// away and would otherwise race with the kernel closing the holder's descriptors.
void Kill(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The group goes first, because after setuid the process has lost the right to change it. For root
// the change is permanent (real, effective and saved ids alike), so call this in a child and not
// in the test process.
bool BecomeOtherUser() { return setgid(kOtherUser) == 0 && setuid(kOtherUser) == 0; }

// Whether this test may stand for another user: root, and not in a user
// namespace that maps only the user onto itself.
bool CanBeOtherUser() {
  // An effective id of 0 is not enough: in a namespace that maps a single id, root is 0 too but
  // cannot become 54321. So the change is really tried, in a child, which leaves this process
  // root.
  if (geteuid() != 0) return false;
  return InChild([] { return BecomeOtherUser() ? NO_ERROR : ERROR_ACCESS_DENIED; }) == NO_ERROR;
}

// Another user's process that binds this user's socket for `name` before
// this user's program does: listening as a claim would, or bound only.
pid_t Squat(const std::string& name, uid_t victim, bool listens) {
  // Stays -1 if InChild fails before it forks.
  pid_t pid = -1;
  const APIRET rc = InChild(
      [&] {
        // Before the socket is made, so that the socket belongs to kOtherUser and not to root.
        if (!BecomeOtherUser()) return ERROR_ACCESS_DENIED;
        const std::string sock = SocketName(name, victim);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // The first byte of sun_path stays NUL from the initialiser, which marks an abstract
        // address: no file is created, and the address is free again once the socket is closed.
        std::memcpy(a.sun_path + 1, sock.data(), sock.size());
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        // An abstract name is as long as the length says, with no terminator. Passing sizeof a
        // would bind a different, NUL-padded name. For "speko/0/SEM32-A", 15 bytes, the length is
        // 2 + 1 + 15 = 18.
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + sock.size());
        if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0) return ERROR_ACCESS_DENIED;
        if (listens && listen(s, 4) != 0) return ERROR_ACCESS_DENIED;
        return NO_ERROR;
      },
      true, &pid);
  // A child that could not bind still reports and then waits, as hold asks, so it has to be ended
  // here. The check for a positive pid matters: kill with -1 would signal every process this user
  // may signal.
  if (rc != NO_ERROR) {
    if (pid > 0) Kill(pid);
    return -1;
  }
  return pid;
}

// For calls where the result code is enough; the reason text is dropped. A descriptor left in *fd
// is the caller's to release. The children below simply exit, which closes it.
APIRET Claim(const std::string& name, const std::string& home, int* fd) {
  std::string why;
  return ClaimNameIn(name.c_str(), home, fd, &why);
}

}  // namespace

// A run of slashes of either kind becomes a single '-', trailing ones vanish, letters are raised
// to upper case, and other bytes are written as % and two hex digits. Escaping a '-' in the name
// is what keeps \SEM32\A\B (A-B) and \SEM32\A-B (A%2DB) from sharing a lock file.
TEST(LockFileName, MapsNamesToSafeDistinctFileNames) {
  struct Case {
    const char* name;
    const char* file;  // "" when refused
  } cases[] = {
      {"\\SEM32\\MUTEX.FFTDATA", "speko-SEM32-MUTEX.FFTDATA.lock"},
      {"\\SEM32\\EVENT.PAINTSTARTED", "speko-SEM32-EVENT.PAINTSTARTED.lock"},
      {"\\sem32\\mutex.fftdata", "speko-SEM32-MUTEX.FFTDATA.lock"},  // names are case-blind
      {"\\SEM32\\A\\B", "speko-SEM32-A-B.lock"},
      {"\\SEM32\\A//B\\", "speko-SEM32-A-B.lock"},
      {"\\SEM32\\..\\..\\etc", "speko-SEM32-..-..-ETC.lock"},  // never leaves the directory
      {"\\SEM32\\A-B", "speko-SEM32-A%2DB.lock"},             // a '-' is not a separator
      {"\\SEM32\\A B%", "speko-SEM32-A%20B%25.lock"},
      {"\\SEM32\\\xC3\xA4", "speko-SEM32-%C3%A4.lock"},
      {"", ""},
      {"\\SEM32\\", ""},
      {"\\SEM32\\\\//", ""},
      {"MUTEX.FFTDATA", ""},
      {"\\SEM16\\MUTEX", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(LockFileName(c.name), c.file) << c.name;
  // "speko-" and "SEM32-" take 6 bytes each and ".lock" 5, so 17 + 238 = 255, the longest file
  // name Linux file systems commonly allow.
  EXPECT_EQ(LockFileName("\\SEM32\\" + std::string(238, 'A')).size(), 255u);
  EXPECT_TRUE(LockFileName("\\SEM32\\" + std::string(239, 'A')).empty());  // longer than a file name may be
}

TEST(SocketName, NamesTheUserAndTheObjectAndFitsAnAddress) {
  EXPECT_EQ(SocketName("\\SEM32\\MUTEX.FFTDATA", 1000), "speko/1000/SEM32-MUTEX.FFTDATA");
  EXPECT_EQ(SocketName("\\sem32\\event.updatewin", 0), "speko/0/SEM32-EVENT.UPDATEWIN");
  EXPECT_NE(SocketName("\\SEM32\\A", 1000), SocketName("\\SEM32\\A", 1001));  // one user's names are not another's
  EXPECT_TRUE(SocketName("\\SEM32\\", 0).empty());
  // An address holds 107 bytes after the leading NUL.
  const std::string fits = "\\SEM32\\" + std::string(107 - std::string("speko/4294967295/SEM32-").size(), 'A');
  // 4294967295 is the longest user id in decimal. The prefix is then 6 + 10 + 1 + 6 = 23 bytes,
  // which leaves 84 for the A's; a name that fits here fits for any user.
  EXPECT_EQ(SocketName(fits, 4294967295u).size(), 107u);
  EXPECT_TRUE(SocketName(fits + "A", 4294967295u).empty());
  HMTX h = 0;
  // Twenty more, not one, because the real user id may be short. With a one-digit id the prefix is
  // 14 bytes and 93 A's still fit; 84 + 20 = 104 are too many for any id. The lock file name would
  // be 121 bytes, well within its limit, so it is the socket address that causes the refusal.
  EXPECT_EQ(DosCreateMutexSem((fits + std::string(20, 'A')).c_str(), &h, DC_SEM_SHARED, FALSE), ERROR_INVALID_PARAMETER);
}

TEST(PrivateDir, IsCreatedOrMadePrivateAndRefusedWhenNotTheUsers) {
  struct Case {
    const char* what;
    bool (*prepare)(const std::string& dir, const std::string& elsewhere);  // false: cannot be set up here
    bool usable;
  } cases[] = {
      {"missing, made under umask 0277",
       [](const std::string&, const std::string&) { return true; }, true},
      {"the user's own, mode 0777", [](const std::string& d, const std::string&) { return mkdir(d.c_str(), 0700) == 0 && chmod(d.c_str(), 0777) == 0; }, true},
      {"the user's own, mode 0755", [](const std::string& d, const std::string&) { return mkdir(d.c_str(), 0700) == 0 && chmod(d.c_str(), 0755) == 0; }, true},
      {"the user's own, left dr-x------", [](const std::string& d, const std::string&) { return mkdir(d.c_str(), 0500) == 0 && chmod(d.c_str(), 0500) == 0; }, true},
      {"a symlink to a private directory",
       [](const std::string& d, const std::string& e) { return symlink(e.c_str(), d.c_str()) == 0; }, false},
      {"a regular file",
       [](const std::string& d, const std::string&) { const int fd = open(d.c_str(), O_CREAT | O_WRONLY, 0600); return fd >= 0 && close(fd) == 0; }, false},
      {"another user's directory",
       [](const std::string& d, const std::string&) { return geteuid() == 0 && mkdir(d.c_str(), 0700) == 0 && chown(d.c_str(), kOtherUser, kOtherUser) == 0; }, false},
  };
  Scratch s;
  const std::string dir = s.path + "/.speko";
  const std::string elsewhere = s.path + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  for (const Case& c : cases) {
    std::error_code ec;
    // Clears what the case before left. For the symlink this removes the link and not the
    // directory it points to, which is examined at the end.
    fs::remove_all(dir, ec);
    if (!c.prepare(dir, elsewhere)) {
      std::cout << "not checked (needs root): " << c.what << "\n";
      continue;
    }
    // Under this mask a mkdir with 0700 gives 0700 & ~0277 = 0500, so the 0700 expected below can
    // only come from setting the mode explicitly. The mask belongs to the whole process: it is set
    // after prepare has made its files and put back right after the call.
    const mode_t old = umask(0277);
    std::string why;
    const int fd = OpenPrivateDir(s.path, &why);
    umask(old);
    struct stat st {};
    if (c.usable) {
      EXPECT_GE(fd, 0) << c.what << ": " << why;
      // lstat, so that a link in place of the directory would show up as a link.
      ASSERT_EQ(lstat(dir.c_str(), &st), 0) << c.what;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
      // 07777 takes in the setuid, setgid and sticky bits, which must be clear as well.
      EXPECT_EQ(st.st_mode & 07777, 0700u) << c.what;
    } else {
      EXPECT_LT(fd, 0) << c.what;
      // A refusal has to name the directory, so the user can tell which path to look at.
      EXPECT_NE(why.find(dir), std::string::npos) << c.what << ": " << why;
    }
    if (fd >= 0) close(fd);
  }
  std::string why;
  EXPECT_LT(OpenPrivateDir(s.path + "/no-such-home", &why), 0);
  EXPECT_FALSE(why.empty());
  EXPECT_LT(OpenPrivateDir("", &why), 0);
  struct stat st {};
  EXPECT_EQ(stat(elsewhere.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u) << "nothing was changed through the symlink";
}

// A claim belongs to the name and not to the kind of semaphore: while the mutex is open, an event
// of that name is refused too, in either letter case. Closing the mutex frees the name for an
// event, and a refused create leaves the handle null.
TEST(NamedSemaphores, ASecondClaimInTheProcessFailsUntilTheFirstIsClosed) {
  const std::string name = UniqueName("DUP");
  HMTX m1 = 0, m2 = 0;
  HEV e = 0;
  ASSERT_EQ(DosCreateMutexSem(name.c_str(), &m1, DC_SEM_SHARED, FALSE), NO_ERROR);
  EXPECT_NE(m1, NULLHANDLE);
  EXPECT_EQ(DosCreateMutexSem(name.c_str(), &m2, DC_SEM_SHARED, FALSE), ERROR_DUPLICATE_NAME);
  EXPECT_EQ(m2, NULLHANDLE);
  EXPECT_NE(std::string(PlatformNameFailure()).find("another copy"), std::string::npos) << PlatformNameFailure();
  EXPECT_EQ(DosCreateEventSem(name.c_str(), &e, DC_SEM_SHARED, FALSE), ERROR_DUPLICATE_NAME);  // one name space
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(DosCreateEventSem(lower.c_str(), &e, DC_SEM_SHARED, FALSE), ERROR_DUPLICATE_NAME);
  EXPECT_EQ(DosCloseMutexSem(m1), NO_ERROR);
  ASSERT_EQ(DosCreateEventSem(name.c_str(), &e, DC_SEM_SHARED, FALSE), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(e), NO_ERROR);

  // Unnamed semaphores claim nothing.
  HEV a = 0, b = 0;
  // Two at once, both with a null name: were the missing name treated as a name, the second would
  // be refused as a duplicate.
  ASSERT_EQ(DosCreateEventSem(nullptr, &a, 0, FALSE), NO_ERROR);
  ASSERT_EQ(DosCreateEventSem(nullptr, &b, 0, FALSE), NO_ERROR);
  EXPECT_NE(a, b);
  DosCloseEventSem(a);
  DosCloseEventSem(b);
}

TEST(NamedSemaphores, RefusesBadNamesAndArguments) {
  HMTX h = 0;
  EXPECT_EQ(DosCreateMutexSem("MUTEX.NOPREFIX", &h, DC_SEM_SHARED, FALSE), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateMutexSem("\\SEM32\\", &h, DC_SEM_SHARED, FALSE), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateMutexSem(nullptr, nullptr, 0, FALSE), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateMutexSem(nullptr, &h, 0x8, FALSE), ERROR_INVALID_PARAMETER);
}

TEST(NamedSemaphores, AnotherProcessIsRefusedUntilTheHolderIsKilled) {
  const std::string name = UniqueName("XPROC");
  // The handle is never closed, so in a child the claim lasts exactly as long as the process.
  const auto create = [&] {
    HMTX m = 0;
    return DosCreateMutexSem(name.c_str(), &m, DC_SEM_SHARED, FALSE);
  };
  pid_t holder = -1;
  // The holder starts before this process has claimed anything, so the refusal below can only come
  // from the other process and not from this one's own record of names.
  ASSERT_EQ(InChild(create, true, &holder), NO_ERROR);
  ASSERT_GT(holder, 0);

  HMTX h = 0;
  EXPECT_EQ(DosCreateMutexSem(name.c_str(), &h, DC_SEM_SHARED, FALSE), ERROR_DUPLICATE_NAME);
  EXPECT_EQ(InChild(create), ERROR_DUPLICATE_NAME);

  Kill(holder);  // SIGKILL: nothing is cleaned up, and nothing needs to be
  ASSERT_EQ(DosCreateMutexSem(name.c_str(), &h, DC_SEM_SHARED, FALSE), NO_ERROR);
  EXPECT_EQ(InChild(create), ERROR_DUPLICATE_NAME);  // now this process holds it
  DosCloseMutexSem(h);
}

// The name is claimed under the test's own environment, then children with one variable changed
// try to claim it. If the variable decided where claims are kept, such a child would look
// elsewhere and get NO_ERROR, and two copies could run.
TEST(NamedSemaphores, TheClaimDoesNotDependOnTheEnvironment) {
  const std::string name = UniqueName("ENV");
  HMTX h = 0;
  ASSERT_EQ(DosCreateMutexSem(name.c_str(), &h, DC_SEM_SHARED, FALSE), NO_ERROR);
  Scratch s;
  struct Case {
    const char* what;
    const char* variable;
    const char* value;  // nullptr: unset
  } cases[] = {
      {"no XDG_RUNTIME_DIR", "XDG_RUNTIME_DIR", nullptr},
      {"another XDG_RUNTIME_DIR", "XDG_RUNTIME_DIR", "scratch"},
      {"XDG_RUNTIME_DIR not a directory", "XDG_RUNTIME_DIR", "/dev/null"},
      {"another HOME", "HOME", "scratch"},
      {"no HOME", "HOME", nullptr},
      {"another TMPDIR", "TMPDIR", "scratch"},
  };
  for (const Case& c : cases) {
    const APIRET rc = InChild([&] {
      if (c.value == nullptr) {
        unsetenv(c.variable);
      } else {
        // The word "scratch" in the table stands for the path of the scratch directory. The change
        // is made in the child, so the cases do not affect one another.
        setenv(c.variable, std::string(c.value) == "scratch" ? s.path.c_str() : c.value, 1);
      }
      HMTX m = 0;
      return DosCreateMutexSem(name.c_str(), &m, DC_SEM_SHARED, FALSE);
    });
    EXPECT_EQ(rc, ERROR_DUPLICATE_NAME) << c.what;
  }
  DosCloseMutexSem(h);
}

// The user id is part of the socket name, so the same semaphore name leads to two addresses. Both
// claims must succeed while the other is still held, which is why the other process is kept alive
// until the end.
TEST(NamedSemaphores, AnotherUsersOwnNamesAreNotTheUsers) {
  if (!CanBeOtherUser()) GTEST_SKIP() << "needs root (outside a user namespace) to run a process as another user";
  const std::string name = UniqueName("OTHERUSER");
  pid_t other = -1;
  const APIRET theirs = InChild(
      [&] {
        if (!BecomeOtherUser()) return ERROR_ACCESS_DENIED;
        HMTX m = 0;
        return DosCreateMutexSem(name.c_str(), &m, DC_SEM_SHARED, FALSE);
      },
      true, &other);
  ASSERT_GT(other, 0);
  EXPECT_EQ(theirs, NO_ERROR);
  HMTX h = 0;
  EXPECT_EQ(DosCreateMutexSem(name.c_str(), &h, DC_SEM_SHARED, FALSE), NO_ERROR);
  DosCloseMutexSem(h);
  Kill(other);
}

TEST(NamedSemaphores, AnotherUserWhoTakesTheUsersSocketCannotBlockTheName) {
  if (!CanBeOtherUser()) GTEST_SKIP() << "needs root (outside a user namespace) to run a process as another user";
  // Both forms matter because they are detected differently: connecting reveals the holder of a
  // listening socket, while one that is only bound refuses connections.
  for (const bool listens : {true, false}) {
    SCOPED_TRACE(listens ? "the other user's socket listens" : "the other user's socket is only bound");
    const std::string name = UniqueName(listens ? "SQUATL" : "SQUATB");
    Scratch home;
    // Must come before the claim, which would otherwise get the socket itself and never turn to
    // the directory.
    const pid_t squatter = Squat(name, geteuid(), listens);
    ASSERT_GT(squatter, 0);

    // The name is claimed through the private directory instead.
    int fd = -1;
    std::string why;
    ASSERT_EQ(ClaimNameIn(name.c_str(), home.path, &fd, &why), NO_ERROR) << why;
    struct stat st {};
    ASSERT_EQ(lstat((home.path + "/.speko").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::is_regular_file(home.path + "/.speko/" + LockFileName(name)));
    // A second copy of the user's still meets the first ...
    EXPECT_EQ(InChild([&] {
                int f = -1;
                return Claim(name, home.path, &f);
              }),
              ERROR_DUPLICATE_NAME);
    // ... also once the other user has gone and the socket is free.
    Kill(squatter);
    // This child finds the socket free and could take it. It must still be refused, so a claim has
    // to look at the lock file even when the socket is available; otherwise a second copy would
    // start beside the first.
    EXPECT_EQ(InChild([&] {
                int f = -1;
                return Claim(name, home.path, &f);
              }),
              ERROR_DUPLICATE_NAME);
    plat::dos::ReleaseName(fd);
    // Shows that the refusals came from the claim itself: the lock file may remain on disk, but
    // once released it no longer blocks anyone.
    EXPECT_EQ(InChild([&] {
                int f = -1;
                return Claim(name, home.path, &f);
              }),
              NO_ERROR);
  }
}

// The two ways of learning who holds a socket: the diagnostics see a bound
// socket whether it listens or not, a connection only a listening one.
TEST(SocketHolder, IsFoundByDiagnosticsAndByConnecting) {
  struct Case {
    const char* what;
    bool binds, listens;
    bool byDiagnostics, byConnecting;
  } cases[] = {
      {"listening", true, true, true, true},
      {"bound only", true, false, true, false},
      {"free", false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same address in all three cases, so the close at the end of each round is needed before
    // the next bind. The "free" case, coming last, also shows that closing gives the address up.
    const std::string sock = SocketName(UniqueName("HOLDER"), geteuid());
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    if (c.binds) {
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      std::memcpy(a.sun_path + 1, sock.data(), sock.size());
      ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + sock.size())), 0);
      if (c.listens) {
        ASSERT_EQ(listen(s, 4), 0);
      }
    }
    const auto diag = plat::dos::SocketHolderByDiagnostics(sock);
    const auto conn = plat::dos::SocketHolderByConnecting(sock);
    EXPECT_EQ(diag.has_value(), c.byDiagnostics);
    // If no holder was found, value_or makes this comparison pass; whether one should be found is
    // settled by the has_value check before it.
    EXPECT_EQ(diag.value_or(geteuid()), geteuid());
    EXPECT_EQ(conn.has_value(), c.byConnecting);
    EXPECT_EQ(conn.value_or(geteuid()), geteuid());
    close(s);
  }
}

// Both ways to a claim are shut: another user has the socket, and the home for the private
// directory does not exist. The reason must report both, the holder's uid and the directory path,
// since the user can act on either.
TEST(NamedSemaphores, ANameThatCannotBeClaimedGivesItsReason) {
  if (!CanBeOtherUser()) GTEST_SKIP() << "needs root (outside a user namespace) to run a process as another user";
  const std::string name = UniqueName("SQUATNOHOME");
  Scratch s;
  const pid_t squatter = Squat(name, geteuid(), true);
  ASSERT_GT(squatter, 0);
  int fd = -1;
  std::string why;
  EXPECT_EQ(ClaimNameIn(name.c_str(), s.path + "/no-such-home", &fd, &why), ERROR_ACCESS_DENIED);
  EXPECT_NE(why.find("another user (uid " + std::to_string(kOtherUser) + ")"), std::string::npos) << why;
  EXPECT_NE(why.find(s.path + "/no-such-home/.speko"), std::string::npos) << why;
  Kill(squatter);
}

// A lock file in the user's private directory that is not the user's own
// (another user's file, held by that user or not, or a link): it never
// stands for a copy of the user's, is never taken as the claim, and is left
// as it is.
TEST(NamedSemaphores, ALockFileOfAnotherUserIsNeitherACopyNorTheClaim) {
  if (!CanBeOtherUser()) GTEST_SKIP() << "needs root (outside a user namespace) to run a process as another user";
  struct Case {
    const char* what;
    bool socketSquatted;  // another user holds the socket: the claim must go through the file
    bool foreignHolds;    // that user also holds a lock on the file
    bool link;            // the file is a link to a file of the user's own
    APIRET expected;
    const char* reason;   // with ERROR_ACCESS_DENIED
  } cases[] = {
      {"socket free, another user's file", false, false, false, NO_ERROR, ""},
      {"socket free, another user's file held by that user", false, true, false, NO_ERROR, ""},
      {"socket squatted, another user's file", true, false, false, ERROR_ACCESS_DENIED, "is not a file of the user's own"},
      {"socket squatted, another user's file held by that user", true, true, false, ERROR_ACCESS_DENIED,
       "is not a file of the user's own"},
      {"socket squatted, a link to the user's own file", true, false, true, ERROR_ACCESS_DENIED, "cannot be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The pid does not change, so all cases share one name. The claim, the squatter and the lock
    // holder of a round must be gone before the next begins.
    const std::string name = UniqueName("FOREIGNLOCK");
    Scratch home;
    const std::string dir = home.path + "/.speko", lock = dir + "/" + LockFileName(name);
    // Made in advance as a proper private directory, so that the lock file is the one thing left
    // to object to.
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    if (c.link) {
      // The target is a regular file of the user's own with mode 0600, so being a link is the only
      // reason to refuse it.
      close(open((home.path + "/mine").c_str(), O_CREAT | O_WRONLY, 0600));
      ASSERT_EQ(symlink((home.path + "/mine").c_str(), lock.c_str()), 0);
    } else {
      const int f = open(lock.c_str(), O_CREAT | O_WRONLY, 0600);
      ASSERT_GE(f, 0);
      // One byte, so that truncating or rewriting the file would show in the size checked at the
      // end.
      ASSERT_EQ(write(f, "x", 1), 1);
      close(f);
      ASSERT_EQ(chown(lock.c_str(), kOtherUser, kOtherUser), 0);
    }
    pid_t holder = -1;
    if (c.foreignHolds) {
      ASSERT_EQ(InChild(
                    [&] {
                      // The order is forced: the directory is root's with mode 0700, so the other
                      // user could not reach the file by its path, but may go on using a
                      // descriptor that is already open.
                      const int f = open(lock.c_str(), O_RDWR);  // opened as root, locked as the other user
                      if (f < 0 || !BecomeOtherUser()) return ERROR_ACCESS_DENIED;
                      // Zeroed, so start and length are 0, which covers the whole file, and l_pid
                      // is 0, as open file description locks demand.
                      struct flock fl {};
                      fl.l_type = F_WRLCK;
                      fl.l_whence = SEEK_SET;
                      return fcntl(f, F_OFD_SETLK, &fl) == 0 ? NO_ERROR : ERROR_ACCESS_DENIED;
                    },
                    true, &holder),
                NO_ERROR);
    }
    // 0 means that no squatter was wanted and -1 that one could not be set up, hence the check for
    // at least 0.
    const pid_t squatter = c.socketSquatted ? Squat(name, geteuid(), true) : 0;
    ASSERT_GE(squatter, 0);

    int fd = -1;
    std::string why;
    // With the socket free, the claim succeeds without the file, and a foreign lock on it is no
    // obstacle. With the socket taken, the file would have to carry the claim, and it is refused
    // whether or not the other user has it locked.
    EXPECT_EQ(ClaimNameIn(name.c_str(), home.path, &fd, &why), c.expected) << why;
    if (c.expected == ERROR_ACCESS_DENIED) {
      EXPECT_NE(why.find(lock), std::string::npos) << why;
      EXPECT_NE(why.find(c.reason), std::string::npos) << why;
      // A refused claim must leave the caller's descriptor as it was.
      EXPECT_EQ(fd, -1);
    }
    plat::dos::ReleaseName(fd);
    struct stat st {};
    // lstat looks at the link itself, so a link replaced by a regular file would be noticed.
    ASSERT_EQ(lstat(lock.c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), c.link);
    if (!c.link) {
      EXPECT_EQ(st.st_uid, kOtherUser);
      EXPECT_EQ(st.st_size, 1);
    }
    if (squatter > 0) Kill(squatter);
    if (holder > 0) Kill(holder);
  }
}
