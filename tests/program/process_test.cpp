// The built program as a process of its own: SIGTERM and SIGINT end it as
// the frame's close does, with status 0 and the profile saved; a second copy
// of the user's program ends at once without a window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos_testing.h"
#include "program/program_support.h"

extern char** environ;

namespace progtest {
namespace {


// The file-plugin HOME and the runtime directory one user's programs share.
class UserEnvironment {
 public:
  UserEnvironment() {
    chmod(runtime_.path().c_str(), 0700);
    std::ofstream rc(home_ / ".asoundrc");
    rc << "pcm.!default {\n  type asym\n  playback.pcm { type file slave.pcm \"null\" file \"" << (home_ / "out.raw")
       << "\" format \"raw\" }\n  capture.pcm { type file slave.pcm \"null\" file \"/dev/null\" infile \""
       << (home_ / "in.raw") << "\" format \"raw\" }\n}\n";
    std::ofstream(home_ / "in.raw", std::ios::binary);
  }
  std::vector<std::string> Env() const {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string v = *e;
      if (v.rfind("HOME=", 0) == 0 || v.rfind("XDG_RUNTIME_DIR=", 0) == 0 || v.rfind("QT_QPA_PLATFORM=", 0) == 0) continue;
      env.push_back(v);
    }
    env.push_back("HOME=" + home_.path());
    env.push_back("XDG_RUNTIME_DIR=" + runtime_.path());
    env.push_back("QT_QPA_PLATFORM=offscreen");
    return env;
  }
  // Hands the home to another user id. The runtime directory stays the
  // test's: a program that still took the place of its names from there
  // would pass it over for /tmp/speko-<uid>.
  void GiveTo(uid_t uid) const {
    for (const auto& e : std::filesystem::recursive_directory_iterator(home_.path())) lchown(e.path().c_str(), uid, uid);
    chown(home_.path().c_str(), uid, uid);
  }

 private:
  TempDir home_{"home"};
  TempDir runtime_{"runtime"};
};

// How one run of the program differs from the test's own process.
struct Launch {
  uid_t uid = static_cast<uid_t>(-1);  // run as this user id (the test must be root)
  mode_t umask = 022;
  // Bind-mounted over the user's home from the password database, in a mount
  // namespace of the program's own, so that a private directory made there
  // is the test's.
  std::string home;
  // Environment variables to set ("NAME=value") or, without '=', to remove.
  std::vector<std::string> env;
  rlim_t addressSpace = RLIM_INFINITY;  // the limit of the program's address space, in bytes
};

// One run of the program in its own working directory.
class Program {
 public:
  Program(const UserEnvironment& user, const std::string& dir, const Launch& how = {}) : dir_(dir) {
    std::vector<std::string> env = user.Env();
    for (const std::string& change : how.env) {
      const std::string name = change.substr(0, change.find('='));
      std::erase_if(env, [&](const std::string& v) { return v.rfind(name + "=", 0) == 0; });
      if (change.find('=') != std::string::npos) env.push_back(change);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string out = dir + "/stdout", err = dir + "/stderr";
    const std::string realHome = RootHome();
    char path[] = SPEKO_PATH;
    char* argv[] = {path, nullptr};
    // Only system calls between fork and exec.
    pid_ = fork();
    if (pid_ == 0) {
      if (!how.home.empty() && (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                                mount(how.home.c_str(), realHome.c_str(), nullptr, MS_BIND, nullptr) != 0))
        _exit(120);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(121);
      if (how.uid != static_cast<uid_t>(-1) &&
          (setgroups(0, nullptr) != 0 || setgid(how.uid) != 0 || setuid(how.uid) != 0))
        _exit(122);
      umask(how.umask);
      const rlimit as{how.addressSpace, how.addressSpace};
      if (how.addressSpace != RLIM_INFINITY && setrlimit(RLIMIT_AS, &as) != 0) _exit(124);
      if (chdir(dir.c_str()) != 0) _exit(123);
      execve(path, argv, envp.data());
      _exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  // The home directory of the test's own user, from the password database.
  static std::string RootHome() {
    const passwd* pw = getpwuid(geteuid());
    return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
  }

  pid_t pid() const { return pid_; }
  std::string Stderr() const { return Slurp(dir_ + "/stderr"); }

  // Status once the process has ended, -1 if it has not within the deadline.
  int Wait() {
    const auto end = Clock::now() + kDeadline;
    while (Alive() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return ended_ ? status_ : -1;
  }
  // Whether the process still runs; an ended one is reaped and its status kept.
  bool Alive() {
    if (ended_ || pid_ <= 0) return false;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) != pid_) return true;
    ended_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }

  // Running with its window: the two workers are started from the window's
  // creation, after the window system and its signal handling are up.
  // With `settle`: false also once SIGTERM has been handled for that long
  // without the workers (a start held by a box).
  bool WaitRunning(std::optional<Clock::duration> settle = std::nullopt) {
    const auto end = Clock::now() + kDeadline;
    std::optional<Clock::time_point> handled;
    while (Clock::now() < end && Alive()) {
      if (Threads() >= 3) return true;
      if (settle && !handled && HandlesTerm()) handled = Clock::now();
      if (handled && Clock::now() - *handled > *settle) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  // Whether the program catches SIGTERM yet (its window system is up).
  bool HandlesTerm() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
    }
    return false;
  }
  int Threads() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    }
    return 0;
  }
  std::string dir_;
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = -1;
};

// A copy started while another one of the user's runs: it ends at once,
// silently, with status 0, and writes no profile.
void ExpectEndsSilently(const UserEnvironment& user, const std::string& dir, const Launch& how = {}) {
  Program copy(user, dir, how);
  EXPECT_EQ(copy.Wait(), 0) << copy.Stderr();
  EXPECT_EQ(copy.Stderr(), "");
  EXPECT_FALSE(std::filesystem::exists(dir + "/SPEKO.INI"));
}

class ProcessTest : public ::testing::TestWithParam<int> {};

TEST_P(ProcessTest, SignalEndsWithStatusZeroAndSavesTheProfile) {
  UserEnvironment user;
  TempDir work("work");
  // A profile from another run: the frame's handle word (offset 24) is 0.
  WriteProfile(work / "SPEKO.INI", DefaultProfile({{"DisplayDelay", 200}, {"N", 1024}}, SwpBytes(60, 70, 600, 420)));
  // What a copy killed during its save left behind.
  const std::string killed = work / ".SPEKO.INI.speko-k1lled.tmp";
  std::ofstream(killed) << "[SPEKO]\nN=0004";
  ASSERT_EQ(setxattr(killed.c_str(), "user.speko.temporary", "1", 1, 0), 0);
  const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, killed.c_str(), past, 0);
  // A backup of the user's, which only looks like a temporary file.
  std::ofstream(work / ".SPEKO.INI.backup") << "[SPEKO]\nN=0004";
  utimensat(AT_FDCWD, (work / ".SPEKO.INI.backup").c_str(), past, 0);
  Program prog(user, work.path());
  ASSERT_GT(prog.pid(), 0);
  ASSERT_TRUE(prog.WaitRunning()) << prog.Stderr();
  ASSERT_EQ(kill(prog.pid(), GetParam()), 0);
  EXPECT_EQ(prog.Wait(), 0) << prog.Stderr();

  const auto ini = ReadProfile(work / "SPEKO.INI");
  ASSERT_EQ(KeysOf(ini), kSavedKeys);
  EXPECT_EQ(FromLe32(*Find(ini, "DisplayDelay")), 200u);
  EXPECT_EQ(FromLe32(*Find(ini, "N")), 1024u);
  const auto& swp = *Find(ini, "SWP");
  ASSERT_EQ(swp.size(), 36u);
  EXPECT_EQ(static_cast<int32_t>(FromLe32(swp, 4)), 420);
  EXPECT_EQ(static_cast<int32_t>(FromLe32(swp, 8)), 600);
  EXPECT_NE(FromLe32(swp, 24), 0u) << "the position was taken from the running frame";
  EXPECT_FALSE(std::filesystem::exists(killed)) << "the killed save's leftover stays";
  EXPECT_TRUE(std::filesystem::exists(work / ".SPEKO.INI.backup")) << "the user's backup is gone";
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, ProcessTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

// A second copy of the user's program, started with the environment the
// first had or with another one: the claim on the names is the user's,
// whatever the environment says.
struct SecondCopyCase {
  const char* what;
  std::vector<std::string> env;
};

void PrintTo(const SecondCopyCase& c, std::ostream* os) { *os << c.what; }

class SecondCopy : public ::testing::TestWithParam<SecondCopyCase> {};

TEST_P(SecondCopy, EndsAtOnceWithStatusZeroAndWithoutAWindow) {
  UserEnvironment user;
  TempDir firstDir("work"), secondDir("work"), elsewhere("elsewhere");
  WriteProfile(firstDir / "SPEKO.INI", DefaultProfile());
  Program first(user, firstDir.path());
  ASSERT_TRUE(first.WaitRunning()) << first.Stderr();

  // No profile in its directory: a copy that got as far as its window would
  // show the notice and wait for an answer, and would write SPEKO.INI.
  Launch how;
  for (std::string change : GetParam().env) {
    if (const auto at = change.find("@"); at != std::string::npos) change.replace(at, 1, elsewhere.path());
    how.env.push_back(change);
  }
  ExpectEndsSilently(user, secondDir.path(), how);
  EXPECT_TRUE(first.Alive());

  ASSERT_EQ(kill(first.pid(), SIGTERM), 0);
  EXPECT_EQ(first.Wait(), 0) << first.Stderr();
  // The first copy's names are free again: a new start gets its window.
  Program third(user, firstDir.path());
  EXPECT_TRUE(third.WaitRunning()) << third.Stderr();
  // A failed fork leaves -1, and kill(-1) would signal every process.
  if (third.pid() > 0) kill(third.pid(), SIGTERM);
  EXPECT_EQ(third.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Environments, SecondCopy,
                         ::testing::Values(SecondCopyCase{"SameEnvironment", {}},
                                           SecondCopyCase{"NoXdgRuntimeDir", {"XDG_RUNTIME_DIR"}},
                                           SecondCopyCase{"AnotherXdgRuntimeDir", {"XDG_RUNTIME_DIR=@"}},
                                           SecondCopyCase{"AnotherHomeAndTmpdir", {"HOME=@", "TMPDIR=@"}}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(SecondCopy, OfTwentyStartedAtOnceExactlyOneRuns) {
  UserEnvironment user;
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<Program>> copies;
  for (int i = 0; i < 20; ++i) {
    dirs.push_back(std::make_unique<TempDir>("work"));
    WriteProfile(*dirs.back() / "SPEKO.INI", DefaultProfile());
  }
  for (const auto& dir : dirs) copies.push_back(std::make_unique<Program>(user, dir->path()));
  // Every copy but one ends by itself, silently and with status 0.
  const auto end = Clock::now() + kDeadline;
  std::vector<int> status(copies.size(), -1);
  size_t ended = 0;
  while (ended < copies.size() - 1 && Clock::now() < end) {
    ended = 0;
    for (size_t i = 0; i < copies.size(); ++i) {
      if (status[i] < 0 && !copies[i]->Alive()) status[i] = copies[i]->Wait();
      if (status[i] >= 0) ++ended;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(ended, copies.size() - 1);
  size_t runner = copies.size();
  for (size_t i = 0; i < copies.size(); ++i) {
    if (status[i] < 0) {
      runner = i;
    } else {
      EXPECT_EQ(status[i], 0) << copies[i]->Stderr();
      EXPECT_EQ(copies[i]->Stderr(), "");
    }
  }
  ASSERT_LT(runner, copies.size());
  EXPECT_TRUE(copies[runner]->WaitRunning()) << copies[runner]->Stderr();
  if (copies[runner]->pid() > 0) kill(copies[runner]->pid(), SIGTERM);
  EXPECT_EQ(copies[runner]->Wait(), 0);
}

// Another local user, played by user ids of nobody's: the test must be root
// outside a user namespace that maps only itself.
bool CanRunAsOtherUsers() {
  if (geteuid() != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) _exit(setgid(54321) == 0 && setuid(54321) == 0 ? 0 : 1);
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// A user id for the program's user that no other test of this machine uses
// at the same time: its old private place under /tmp is the test's alone.
uid_t FreshUser() {
  for (uid_t uid = 60000 + static_cast<uid_t>(getpid() % 5000);; ++uid) {
    struct stat st {};
    if (lstat(("/tmp/speko-" + std::to_string(uid)).c_str(), &st) != 0) return uid;
  }
}

// What another user, or the user's own past, left at the place where the
// names' lock files used to be, /tmp/speko-<uid>.
struct LeftoverCase {
  const char* what;
  void (*prepare)(const std::string& place, uid_t user, uid_t other);
  mode_t umask;
};

void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.what; }

class Leftover : public ::testing::TestWithParam<LeftoverCase> {};

TEST_P(Leftover, NeitherBlocksTheUserNorLetsASecondCopyRun) {
  if (!CanRunAsOtherUsers()) GTEST_SKIP() << "needs root (outside a user namespace) to run as other users";
  const uid_t me = FreshUser(), other = me + 5000;
  const std::string place = "/tmp/speko-" + std::to_string(me);
  GetParam().prepare(place, me, other);
  struct Cleanup {
    std::string place;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(place, ignored);
    }
  } cleanup{place};

  UserEnvironment user;
  user.GiveTo(me);
  TempDir firstDir("work"), secondDir("work");
  WriteProfile(firstDir / "SPEKO.INI", DefaultProfile());
  chown(firstDir.path().c_str(), me, me);
  chown((firstDir / "SPEKO.INI").c_str(), me, me);
  chown(secondDir.path().c_str(), me, me);
  Launch how;
  how.uid = me;
  how.umask = GetParam().umask;
  Program first(user, firstDir.path(), how);
  ASSERT_TRUE(first.WaitRunning()) << first.Stderr();
  ExpectEndsSilently(user, secondDir.path(), how);
  ASSERT_EQ(kill(first.pid(), SIGTERM), 0);
  EXPECT_EQ(first.Wait(), 0) << first.Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    OldPlace, Leftover,
    ::testing::Values(
        LeftoverCase{"ForeignDirectory", [](const std::string& p, uid_t, uid_t o) { mkdir(p.c_str(), 0700); chown(p.c_str(), o, o); }, 022},
        LeftoverCase{"ForeignSymlink", [](const std::string& p, uid_t, uid_t o) { symlink("/", p.c_str()); lchown(p.c_str(), o, o); }, 022},
        LeftoverCase{"ForeignPlainFile", [](const std::string& p, uid_t, uid_t o) { close(open(p.c_str(), O_CREAT | O_WRONLY, 0600)); chown(p.c_str(), o, o); }, 022},
        LeftoverCase{"OwnDirectoryMode0777", [](const std::string& p, uid_t u, uid_t) { mkdir(p.c_str(), 0700); chmod(p.c_str(), 0777); chown(p.c_str(), u, u); }, 022},
        LeftoverCase{"OwnDirectoryMode0755", [](const std::string& p, uid_t u, uid_t) { mkdir(p.c_str(), 0700); chmod(p.c_str(), 0755); chown(p.c_str(), u, u); }, 022},
        LeftoverCase{"OwnDirectoryLeftByUmask0277", [](const std::string& p, uid_t u, uid_t) { mkdir(p.c_str(), 0500); chmod(p.c_str(), 0500); chown(p.c_str(), u, u); }, 022},
        LeftoverCase{"NothingButStartedUnderUmask0277", [](const std::string&, uid_t, uid_t) {}, 0277}),
    [](const auto& info) { return std::string(info.param.what); });

// Another user's processes bind the user's own sockets for the three names
// first. The user's program still runs, and still meets a second copy of
// itself, also after the other user has gone.
pid_t SquatTheNames(uid_t victim, uid_t as) {
  int p[2];
  if (pipe(p) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    char ok = 0;
    if (setgid(as) == 0 && setuid(as) == 0) {
      ok = 1;
      for (const char* name : {"\\SEM32\\MUTEX.FFTDATA", "\\SEM32\\EVENT.PAINTSTARTED", "\\SEM32\\EVENT.UPDATEWIN"}) {
        const std::string sock = plat::dos::SocketName(name, victim);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path + 1, sock.data(), sock.size());
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + sock.size());
        if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(s, 4) != 0) ok = 0;
      }
    }
    if (write(p[1], &ok, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(p[1]);
  char ok = 0;
  if (read(p[0], &ok, 1) != 1 || ok != 1) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(p[0]);
    return -1;
  }
  close(p[0]);
  return pid;
}

void KillAndReap(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(OtherUser, WhoTakesTheUsersNamesFirstCannotBlockThem) {
  if (!CanRunAsOtherUsers() || Program::RootHome().empty())
    GTEST_SKIP() << "needs root (outside a user namespace) with a home directory";
  const pid_t squatter = SquatTheNames(geteuid(), 54321);
  ASSERT_GT(squatter, 0);
  UserEnvironment user;
  TempDir home("home"), firstDir("work"), secondDir("work");
  WriteProfile(firstDir / "SPEKO.INI", DefaultProfile());
  Launch how;
  how.home = home.path();
  Program first(user, firstDir.path(), how);
  ASSERT_TRUE(first.WaitRunning()) << first.Stderr();
  EXPECT_TRUE(std::filesystem::is_directory(home / ".speko"));

  ExpectEndsSilently(user, secondDir.path(), how);
  KillAndReap(squatter);  // the socket is free now, the private lock still held
  ExpectEndsSilently(user, secondDir.path(), how);
  ASSERT_EQ(kill(first.pid(), SIGTERM), 0);
  EXPECT_EQ(first.Wait(), 0) << first.Stderr();
}

TEST(OtherUser, ANameThatCannotBeClaimedIsToldAndEndsWithStatusOne) {
  if (!CanRunAsOtherUsers() || Program::RootHome().empty())
    GTEST_SKIP() << "needs root (outside a user namespace) with a home directory";
  const pid_t squatter = SquatTheNames(geteuid(), 54321);
  ASSERT_GT(squatter, 0);
  UserEnvironment user;
  TempDir home("home"), dir("work");
  std::ofstream(home / ".speko") << "not a directory\n";  // where the private directory belongs
  Launch how;
  how.home = home.path();
  Program prog(user, dir.path(), how);
  EXPECT_EQ(prog.Wait(), 1);
  const std::string err = prog.Stderr();
  EXPECT_NE(err.find("SPEKO: cannot start: \\SEM32\\MUTEX.FFTDATA is held by another user (uid 54321)"), std::string::npos)
      << err;
  EXPECT_NE(err.find(".speko is not a directory"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(dir / "SPEKO.INI"));
  KillAndReap(squatter);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Short of memory: under any limit of its address space the program either
// runs (and ends on SIGTERM with status 0) or ends with "SPEKO: cannot
// start: ..." and status 1; below what the libraries need to be loaded at
// all, the dynamic loader refuses with 127 before the program's first line.
// Never an abort. The sanitizers reserve terabytes of address space for
// their shadow memory, so this runs in the plain builds only.
TEST(TightMemory, EveryStartEndsWithAWordOrRunsNeverAnAbort) {
  UserEnvironment user;
  TempDir work("work");
  WriteProfile(work / "SPEKO.INI", DefaultProfile());
  // Whether the program runs under the limit (its workers start); any
  // other ending is checked. A start that shows a box (the sound device has
  // no thread) is ended by SIGTERM as well, once the signal is handled.
  const auto runs = [&](rlim_t megabytes) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB of address space");
    Launch how;
    how.addressSpace = megabytes << 20;
    Program prog(user, work.path(), how);
    const bool running = prog.WaitRunning(std::chrono::seconds(10));
    if (prog.Alive()) kill(prog.pid(), SIGTERM);
    const int status = prog.Wait();
    const std::string err = prog.Stderr();
    if (status == 0) return running;
    if (status == 127) {
      EXPECT_NE(err.find("error while loading shared libraries"), std::string::npos) << err;
    } else {
      EXPECT_EQ(status, 1) << err;
      EXPECT_NE(err.find("SPEKO: cannot start: "), std::string::npos) << err;
    }
    return false;
  };
  // The least limit at which it runs, to 4 MB, and around it, where the
  // start fails at one step after another, every 1 MB.
  rlim_t low = 16, high = 1024;
  ASSERT_TRUE(runs(high));
  while (high - low > 4) {
    const rlim_t mid = (low + high) / 2;
    (runs(mid) ? high : low) = mid;
  }
  for (rlim_t mb = high > 24 ? high - 24 : 1; mb <= high + 8; ++mb) runs(mb);
  std::printf("runs from %llu MB of address space\n", static_cast<unsigned long long>(high));
}
#endif

}  // namespace
}  // namespace progtest
