// The built program as a process of its own: SIGTERM and SIGINT end it as
// the frame's close does, with status 0 and the profile saved; a second copy
// of the user's program ends at once without a window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program/program_support.h"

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

 private:
  TempDir home_{"home"};
  TempDir runtime_{"runtime"};
};

// One run of the program in its own working directory.
class Program {
 public:
  Program(const UserEnvironment& user, const std::string& dir) : dir_(dir) {
    std::vector<std::string> env = user.Env();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char path[] = SPEKO_PATH;
    char* argv[] = {path, nullptr};
    if (posix_spawn(&pid_, path, &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  std::string Stderr() const { return Slurp(dir_ + "/stderr"); }

  // Status once the process has ended, -1 if it has not within the deadline.
  int Wait() {
    const auto end = Clock::now() + kDeadline;
    while (!ended_ && Clock::now() < end) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        ended_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ended_ ? status_ : -1;
  }
  bool Alive() {
    int st = 0;
    return !ended_ && waitpid(pid_, &st, WNOHANG) == 0;
  }

  // Running with its window: the two workers are started from the window's
  // creation, after the window system and its signal handling are up.
  bool WaitRunning() {
    const auto end = Clock::now() + kDeadline;
    while (Clock::now() < end && Alive()) {
      if (Threads() >= 3) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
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

class ProcessTest : public ::testing::TestWithParam<int> {};

TEST_P(ProcessTest, SignalEndsWithStatusZeroAndSavesTheProfile) {
  UserEnvironment user;
  TempDir work("work");
  // A profile from another run: the frame's handle word (offset 24) is 0.
  WriteProfile(work / "SPEKO.INI", DefaultProfile({{"DisplayDelay", 200}, {"N", 1024}}, SwpBytes(60, 70, 600, 420)));
  Program prog(user, work.path());
  ASSERT_GT(prog.pid(), 0);
  ASSERT_TRUE(prog.WaitRunning()) << prog.Stderr();
  ASSERT_EQ(kill(prog.pid(), GetParam()), 0);
  EXPECT_EQ(prog.Wait(), 0) << prog.Stderr();

  const auto ini = ReadProfile(work / "SPEKO.INI");
  ASSERT_EQ(KeysOf(ini), kProfileKeys);
  EXPECT_EQ(FromLe32(*Find(ini, "DisplayDelay")), 200u);
  EXPECT_EQ(FromLe32(*Find(ini, "N")), 1024u);
  const auto& swp = *Find(ini, "SWP");
  ASSERT_EQ(swp.size(), 36u);
  EXPECT_EQ(static_cast<int32_t>(FromLe32(swp, 4)), 420);
  EXPECT_EQ(static_cast<int32_t>(FromLe32(swp, 8)), 600);
  EXPECT_NE(FromLe32(swp, 24), 0u) << "the position was taken from the running frame";
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, ProcessTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

TEST(SecondCopy, EndsAtOnceWithStatusZeroAndWithoutAWindow) {
  UserEnvironment user;
  TempDir firstDir("work"), secondDir("work");
  WriteProfile(firstDir / "SPEKO.INI", DefaultProfile());
  Program first(user, firstDir.path());
  ASSERT_TRUE(first.WaitRunning()) << first.Stderr();

  // No profile in its directory: a copy that got as far as its window would
  // show the notice and wait for an answer, and would write SPEKO.INI.
  Program second(user, secondDir.path());
  EXPECT_EQ(second.Wait(), 0) << second.Stderr();
  EXPECT_EQ(second.Stderr(), "");
  EXPECT_FALSE(std::filesystem::exists(secondDir / "SPEKO.INI"));
  EXPECT_TRUE(first.Alive());

  ASSERT_EQ(kill(first.pid(), SIGTERM), 0);
  EXPECT_EQ(first.Wait(), 0) << first.Stderr();
  // The first copy's names are free again: a new start gets its window.
  Program third(user, firstDir.path());
  EXPECT_TRUE(third.WaitRunning()) << third.Stderr();
  kill(third.pid(), SIGTERM);
  EXPECT_EQ(third.Wait(), 0);
}

}  // namespace
}  // namespace progtest
