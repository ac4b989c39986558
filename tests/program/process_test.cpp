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

#include "tests/program/child_program.h"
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

class ProcessTest : public ::testing::TestWithParam<int> {};

TEST_P(ProcessTest, SignalEndsWithStatusZeroAndSavesTheProfile) {
  UserEnvironment user;
  TempDir work("work");
  // A profile from another run: the frame's handle word (offset 24) is 0.
  WriteProfile(work / "SPEKO.INI", DefaultProfile({{"DisplayDelay", 200}, {"N", 1024}}, SwpBytes(60, 70, 600, 420)));
  Program prog(user.Env(), work.path());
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
  Program first(user.Env(), firstDir.path());
  ASSERT_TRUE(first.WaitRunning()) << first.Stderr();

  // No profile in its directory: a copy that got as far as its window would
  // show the notice and wait for an answer, and would write SPEKO.INI.
  Program second(user.Env(), secondDir.path());
  EXPECT_EQ(second.Wait(), 0) << second.Stderr();
  EXPECT_EQ(second.Stderr(), "");
  EXPECT_FALSE(std::filesystem::exists(secondDir / "SPEKO.INI"));
  EXPECT_TRUE(first.Alive());

  ASSERT_EQ(kill(first.pid(), SIGTERM), 0);
  EXPECT_EQ(first.Wait(), 0) << first.Stderr();
  // The first copy's names are free again: a new start gets its window.
  Program third(user.Env(), firstDir.path());
  EXPECT_TRUE(third.WaitRunning()) << third.Stderr();
  kill(third.pid(), SIGTERM);
  EXPECT_EQ(third.Wait(), 0);
}

}  // namespace
}  // namespace progtest
