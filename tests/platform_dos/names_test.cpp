// Semaphore names: lock-file names, the runtime directory rules, and claims
// across threads, processes and users.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos.h"
#include "platform/dos/names.h"

namespace fs = std::filesystem;
using plat::dos::LockFileName;
using plat::dos::OpenRuntimeDir;

namespace {

// A scratch directory, removed at the end.
struct Scratch {
  Scratch() {
    char tmpl[] = "/tmp/speko-names-test-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string path;
};

std::string UniqueName(const char* what) {
  return std::string("\\SEM32\\TEST.") + what + "." + std::to_string(getpid());
}

// A child process that claims `name` (as a mutex), reports the result through
// a pipe and then waits to be killed. Returns its pid and the result it saw.
pid_t HoldInChild(const std::string& name, APIRET* result, uid_t asUser = static_cast<uid_t>(-1)) {
  int p[2];
  if (pipe(p) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    if (asUser != static_cast<uid_t>(-1) && (setgid(asUser) != 0 || setuid(asUser) != 0)) _exit(3);
    HMTX h = 0;
    const APIRET rc = DosCreateMutexSem(name.c_str(), &h, DC_SEM_SHARED, FALSE);
    if (write(p[1], &rc, sizeof rc) != static_cast<ssize_t>(sizeof rc)) _exit(4);
    for (;;) pause();
  }
  close(p[1]);
  *result = 0xFFFFFFFFu;
  if (read(p[0], result, sizeof *result) != static_cast<ssize_t>(sizeof *result)) *result = 0xFFFFFFFFu;
  close(p[0]);
  return pid;
}

void Kill(pid_t pid) {
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
}

}  // namespace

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
  EXPECT_EQ(LockFileName("\\SEM32\\" + std::string(238, 'A')).size(), 255u);
  EXPECT_TRUE(LockFileName("\\SEM32\\" + std::string(239, 'A')).empty());  // longer than a file name may be
}

TEST(RuntimeDir, UsesAPrivateXdgRuntimeDir) {
  Scratch s;
  const std::string xdg = s.path + "/xdg";
  ASSERT_EQ(mkdir(xdg.c_str(), 0700), 0);
  std::string used, why;
  const int fd = OpenRuntimeDir(xdg.c_str(), s.path, &used, &why);
  ASSERT_GE(fd, 0) << why;
  close(fd);
  EXPECT_EQ(used, xdg);
}

TEST(RuntimeDir, FallsBackToAPrivateDirectoryItCreates) {
  Scratch s;
  const std::string xdg = s.path + "/xdg";
  const std::string expected = s.path + "/speko-" + std::to_string(geteuid());
  struct Case {
    const char* what;
    void (*prepare)(const std::string& xdg);
    bool passXdg;
  } cases[] = {
      {"unset", [](const std::string&) {}, false},
      {"missing", [](const std::string&) {}, true},
      {"group-writable", [](const std::string& x) { mkdir(x.c_str(), 0700); chmod(x.c_str(), 0770); }, true},
      {"a symlink", [](const std::string& x) { symlink("/tmp", x.c_str()); }, true},
      {"a file", [](const std::string& x) { close(open(x.c_str(), O_CREAT | O_WRONLY, 0600)); }, true},
  };
  for (const Case& c : cases) {
    fs::remove_all(xdg);
    fs::remove_all(expected);
    c.prepare(xdg);
    std::string used, why;
    const int fd = OpenRuntimeDir(c.passXdg ? xdg.c_str() : nullptr, s.path, &used, &why);
    ASSERT_GE(fd, 0) << c.what << ": " << why;
    close(fd);
    EXPECT_EQ(used, expected) << c.what;
    struct stat st {};
    ASSERT_EQ(lstat(expected.c_str(), &st), 0) << c.what;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.what;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << c.what;
  }
}

TEST(RuntimeDir, RefusesAPrivateDirectoryThatIsNotPrivate) {
  Scratch s;
  const std::string dir = s.path + "/speko-" + std::to_string(geteuid());
  const std::string elsewhere = s.path + "/elsewhere";
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
  struct Case {
    const char* what;
    bool (*prepare)(const std::string& dir, const std::string& elsewhere);  // false: skip
  } cases[] = {
      {"a symlink to a private directory",
       [](const std::string& d, const std::string& e) { return symlink(e.c_str(), d.c_str()) == 0; }},
      {"group-writable", [](const std::string& d, const std::string&) { return mkdir(d.c_str(), 0700) == 0 && chmod(d.c_str(), 0770) == 0; }},
      {"readable by others", [](const std::string& d, const std::string&) { return mkdir(d.c_str(), 0700) == 0 && chmod(d.c_str(), 0705) == 0; }},
      {"a regular file",
       [](const std::string& d, const std::string&) { const int fd = open(d.c_str(), O_CREAT | O_WRONLY, 0600); return fd >= 0 && close(fd) == 0; }},
      {"owned by another user",
       [](const std::string& d, const std::string&) { return geteuid() == 0 && mkdir(d.c_str(), 0700) == 0 && chown(d.c_str(), 65534, 65534) == 0; }},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove(dir, ec);
    if (!c.prepare(dir, elsewhere)) {
      std::cout << "not checked (needs root): " << c.what << "\n";
      continue;
    }
    std::string used, why;
    const int fd = OpenRuntimeDir(nullptr, s.path, &used, &why);
    EXPECT_LT(fd, 0) << c.what;
    if (fd >= 0) close(fd);
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

TEST(NamedSemaphores, ASecondClaimInTheProcessFailsUntilTheFirstIsClosed) {
  const std::string name = UniqueName("DUP");
  HMTX m1 = 0, m2 = 0;
  HEV e = 0;
  ASSERT_EQ(DosCreateMutexSem(name.c_str(), &m1, DC_SEM_SHARED, FALSE), NO_ERROR);
  EXPECT_NE(m1, NULLHANDLE);
  EXPECT_EQ(DosCreateMutexSem(name.c_str(), &m2, DC_SEM_SHARED, FALSE), ERROR_DUPLICATE_NAME);
  EXPECT_EQ(m2, NULLHANDLE);
  EXPECT_EQ(DosCreateEventSem(name.c_str(), &e, DC_SEM_SHARED, FALSE), ERROR_DUPLICATE_NAME);  // one name space
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(DosCreateEventSem(lower.c_str(), &e, DC_SEM_SHARED, FALSE), ERROR_DUPLICATE_NAME);
  EXPECT_EQ(DosCloseMutexSem(m1), NO_ERROR);
  ASSERT_EQ(DosCreateEventSem(name.c_str(), &e, DC_SEM_SHARED, FALSE), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(e), NO_ERROR);

  // The lock file lies in the runtime directory and stays after the close.
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  ASSERT_NE(xdg, nullptr);
  EXPECT_TRUE(fs::is_regular_file(std::string(xdg) + "/" + LockFileName(name)));

  // Unnamed semaphores claim nothing.
  HEV a = 0, b = 0;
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
  APIRET childResult = 0;
  const pid_t holder = HoldInChild(name, &childResult);
  ASSERT_GT(holder, 0);
  ASSERT_EQ(childResult, NO_ERROR);

  HMTX h = 0;
  EXPECT_EQ(DosCreateMutexSem(name.c_str(), &h, DC_SEM_SHARED, FALSE), ERROR_DUPLICATE_NAME);
  APIRET second = 0;
  const pid_t other = HoldInChild(name, &second);
  EXPECT_EQ(second, ERROR_DUPLICATE_NAME);
  Kill(other);

  Kill(holder);  // SIGKILL: nothing is cleaned up, the stale file stays
  ASSERT_EQ(DosCreateMutexSem(name.c_str(), &h, DC_SEM_SHARED, FALSE), NO_ERROR);
  APIRET third = 0;
  const pid_t after = HoldInChild(name, &third);
  EXPECT_EQ(third, ERROR_DUPLICATE_NAME);  // now this process holds it
  Kill(after);
  DosCloseMutexSem(h);
}

TEST(NamedSemaphores, AnotherUserCannotBlockTheName) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  const std::string name = UniqueName("OTHERUSER");
  APIRET childResult = 0;
  // The other user's process sees this test's runtime directory as foreign and
  // uses one of its own.
  const pid_t other = HoldInChild(name, &childResult, 65534);
  ASSERT_GT(other, 0);
  EXPECT_EQ(childResult, NO_ERROR);
  HMTX h = 0;
  EXPECT_EQ(DosCreateMutexSem(name.c_str(), &h, DC_SEM_SHARED, FALSE), NO_ERROR);
  DosCloseMutexSem(h);
  Kill(other);
}

TEST(NamedSemaphores, WithoutXdgRuntimeDirTheNameLivesInThePrivateTmpDirectory) {
  const std::string name = UniqueName("NOXDG");
  const pid_t pid = fork();
  if (pid == 0) {
    unsetenv("XDG_RUNTIME_DIR");
    HEV h = 0;
    if (DosCreateEventSem(name.c_str(), &h, DC_SEM_SHARED, FALSE) != NO_ERROR) _exit(1);
    const std::string dir = "/tmp/speko-" + std::to_string(geteuid());
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 077) != 0) _exit(2);
    const std::string file = dir + "/" + LockFileName(name);
    const bool present = lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    unlink(file.c_str());
    _exit(present ? 0 : 3);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
