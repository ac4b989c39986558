// The profile functions on real files: round trip, order, damaged files,
// failing writes and the skipped write of an unchanged profile.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/win.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/speko-prf-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
    path_ = dir_ + "/SPEKO.INI";
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
    fs::remove_all(dir_ + ".moved", ec);
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // Files in the directory other than the profile: temporary leftovers.
  std::size_t Leftovers(const std::string& dir) const {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != "SPEKO.INI") ++n;
    return n;
  }
  static BOOL WriteLong(HINI h, const char* key, uint32_t v) { return PrfWriteProfileData(h, "SPEKO", key, &v, 4); }

  std::string dir_, path_;
};

}  // namespace

TEST_F(ProfileTest, BinaryValuesRoundTripThroughTheFile) {
  std::array<unsigned char, 36> swp{};
  for (std::size_t i = 0; i < swp.size(); ++i) swp[i] = static_cast<unsigned char>(i * 37 + 250);  // every kind of byte
  const uint32_t n = 8192, fa = 44100;

  HINI h = PrfOpenProfile(0, path_.c_str());
  ASSERT_NE(h, NULLHANDLE);
  ULONG cb = 4;
  uint32_t v = 0;
  EXPECT_FALSE(PrfQueryProfileData(h, "SPEKO", "N", &v, &cb));  // a new, empty profile
  EXPECT_TRUE(PrfWriteProfileData(h, "SPEKO", "N", &n, 4));
  EXPECT_TRUE(PrfWriteProfileData(h, "SPEKO", "Fa", &fa, 4));
  EXPECT_TRUE(PrfWriteProfileData(h, "SPEKO", "SWP", swp.data(), 36));
  EXPECT_TRUE(PrfWriteProfileData(h, "SPEKO", "Empty", "", 0));
  EXPECT_FALSE(fs::exists(path_));  // nothing is written before the close
  ASSERT_TRUE(PrfCloseProfile(h));
  EXPECT_EQ(Read(path_).substr(0, 35), "[SPEKO]\nN=00200000\nFa=44ac0000\nSWP=");
  EXPECT_EQ(Leftovers(dir_), 0u);

  h = PrfOpenProfile(0, path_.c_str());
  ASSERT_NE(h, NULLHANDLE);
  cb = 4;
  ASSERT_TRUE(PrfQueryProfileData(h, "SPEKO", "N", &v, &cb));
  EXPECT_EQ(v, n);
  EXPECT_EQ(cb, 4u);
  std::array<unsigned char, 40> back{};
  cb = 40;  // a larger buffer is fine and learns the stored length
  ASSERT_TRUE(PrfQueryProfileData(h, "SPEKO", "SWP", back.data(), &cb));
  EXPECT_EQ(cb, 36u);
  EXPECT_EQ(std::memcmp(back.data(), swp.data(), 36), 0);
  cb = 0;
  EXPECT_TRUE(PrfQueryProfileData(h, "SPEKO", "Empty", nullptr, &cb));

  // A buffer too small gets nothing but the stored length.
  back.fill(0xEE);
  cb = 35;
  EXPECT_FALSE(PrfQueryProfileData(h, "SPEKO", "SWP", back.data(), &cb));
  EXPECT_EQ(cb, 36u);
  EXPECT_EQ(back[0], 0xEE);
  // Unknown keys and applications, names are case-sensitive.
  cb = 4;
  EXPECT_FALSE(PrfQueryProfileData(h, "SPEKO", "Gain", &v, &cb));
  EXPECT_FALSE(PrfQueryProfileData(h, "SPEKO", "n", &v, &cb));
  EXPECT_FALSE(PrfQueryProfileData(h, "OTHER", "N", &v, &cb));
  EXPECT_EQ(cb, 4u);
  EXPECT_FALSE(PrfQueryProfileData(h, "SPEKO", "N", &v, nullptr));
  EXPECT_TRUE(PrfCloseProfile(h));
  EXPECT_FALSE(PrfCloseProfile(h));  // closed already
  EXPECT_FALSE(PrfQueryProfileData(h, "SPEKO", "N", &v, &cb));
}

TEST_F(ProfileTest, KeysKeepTheOrderTheyWereFirstWrittenIn) {
  HINI h = PrfOpenProfile(0, path_.c_str());
  for (const char* key : {"DisplayDelay", "Fa", "N", "Gain", "Volume", "Fenster_Funktion", "InputFn", "Monitor", "Log"})
    WriteLong(h, key, 1);
  ASSERT_TRUE(PrfCloseProfile(h));
  h = PrfOpenProfile(0, path_.c_str());
  WriteLong(h, "Log", 2);
  WriteLong(h, "DisplayDelay", 3);
  WriteLong(h, "Extra", 4);
  PrfWriteProfileData(h, "SPEKO", "Gain", nullptr, 0);  // no data: the key goes
  ASSERT_TRUE(PrfCloseProfile(h));
  EXPECT_EQ(Read(path_),
            "[SPEKO]\nDisplayDelay=03000000\nFa=01000000\nN=01000000\nVolume=01000000\n"
            "Fenster_Funktion=01000000\nInputFn=01000000\nMonitor=01000000\nLog=02000000\nExtra=04000000\n");
}

TEST_F(ProfileTest, ADamagedFileGivesOnlyItsSoundValues) {
  const std::string text = "[SPEKO]\nN=00040000\nFa=44ac\0""0000\nGain=zz\nLog=01000000\nLog=00000000\nVolume=0100\n"s;
  Write(path_, text);
  HINI h = PrfOpenProfile(0, path_.c_str());
  ASSERT_NE(h, NULLHANDLE);
  struct Want {
    const char* key;
    BOOL found;
    uint32_t value;  // what the 4-byte buffer holds afterwards
    ULONG cb;        // the length reported
  } wants[] = {
      {"N", TRUE, 1024, 4},
      {"Fa", FALSE, 0xDEADBEEF, 4},
      {"Gain", FALSE, 0xDEADBEEF, 4},
      {"Log", TRUE, 1, 4},                // the first of two
      {"Volume", TRUE, 0xDEAD0001, 2},   // shorter than the buffer: fits, and says so
  };
  for (const Want& w : wants) {
    uint32_t v = 0xDEADBEEF;
    ULONG cb = 4;
    EXPECT_EQ(PrfQueryProfileData(h, "SPEKO", w.key, &v, &cb), w.found) << w.key;
    EXPECT_EQ(v, w.value) << w.key;
    EXPECT_EQ(cb, w.cb) << w.key;
  }
  EXPECT_TRUE(PrfCloseProfile(h));
  EXPECT_EQ(Read(path_), text);  // only read: the file is as it was
}

TEST_F(ProfileTest, WhatCannotBeReadAsAProfileIsNotOpened) {
  EXPECT_EQ(PrfOpenProfile(0, dir_.c_str()), NULLHANDLE);  // a directory
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(PrfOpenProfile(0, fifo.c_str()), NULLHANDLE);  // and no hang
  EXPECT_EQ(PrfOpenProfile(0, ""), NULLHANDLE);
  EXPECT_EQ(PrfOpenProfile(0, nullptr), NULLHANDLE);
}

TEST_F(ProfileTest, WritesThatTheFormatCannotHoldAreRefused) {
  HINI h = PrfOpenProfile(0, path_.c_str());
  const uint32_t v = 1;
  EXPECT_FALSE(PrfWriteProfileData(h, "SPEKO", "a=b", &v, 4));
  EXPECT_FALSE(PrfWriteProfileData(h, "SPEKO", "[a", &v, 4));
  EXPECT_FALSE(PrfWriteProfileData(h, "SPEKO", "a\nb", &v, 4));
  EXPECT_FALSE(PrfWriteProfileData(h, "SP]EKO", "N", &v, 4));
  EXPECT_FALSE(PrfWriteProfileData(h, nullptr, "N", &v, 4));
  EXPECT_FALSE(PrfWriteProfileData(0, "SPEKO", "N", &v, 4));
  std::string big(40000, 'x');  // its line would be longer than a line may be
  EXPECT_FALSE(PrfWriteProfileData(h, "SPEKO", "Big", big.data(), static_cast<ULONG>(big.size())));
  EXPECT_TRUE(PrfCloseProfile(h));  // nothing was changed
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(ProfileTest, AFailedWriteLeavesTheOldFileAndReportsFailure) {
  const std::string old = "[SPEKO]\nN=00040000\n";
  struct Case {
    const char* what;
    // Prepares the failure after the profile has been opened; returns the
    // path where the old file is now to be found.
    std::string (*breakIt)(const std::string& dir);
  } cases[] = {
      {"directory replaced by a file",
       [](const std::string& dir) {
         fs::rename(dir, dir + ".moved");
         Write(dir, "not a directory");
         return dir + ".moved/SPEKO.INI";
       }},
      {"file size limit",
       [](const std::string& dir) {
         // Applies to this process alone; the case runs in a child.
         signal(SIGXFSZ, SIG_IGN);
         rlimit lim{16, 16};
         setrlimit(RLIMIT_FSIZE, &lim);
         return dir + "/SPEKO.INI";
       }},
  };
  for (const Case& c : cases) {
    Write(path_, old);
    const pid_t pid = fork();
    if (pid == 0) {
      HINI h = PrfOpenProfile(0, path_.c_str());
      if (h == NULLHANDLE || !WriteLong(h, "Fa", 44100)) _exit(10);
      const std::string oldPath = c.breakIt(dir_);
      if (PrfCloseProfile(h)) _exit(11);
      if (Read(oldPath) != old) _exit(12);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.what << " (10 open, 11 reported success, 12 old file changed)";
    const std::string where = fs::is_directory(dir_ + ".moved") ? dir_ + ".moved" : dir_;
    EXPECT_EQ(Read(where + "/SPEKO.INI"), old) << c.what;
    EXPECT_EQ(Leftovers(where), 0u) << c.what << ": temporary file left";
    if (where != dir_) {
      fs::remove(dir_);
      fs::rename(where, dir_);
    }
  }

  // Where no file can be created at all, even for root.
  HINI h = PrfOpenProfile(0, "/proc/self/SPEKO.INI");
  ASSERT_NE(h, NULLHANDLE);
  EXPECT_TRUE(WriteLong(h, "N", 1));
  EXPECT_FALSE(PrfCloseProfile(h));
}

TEST_F(ProfileTest, AnUnchangedProfileIsNotRewritten) {
  HINI h = PrfOpenProfile(0, path_.c_str());
  ASSERT_TRUE(PrfCloseProfile(h));
  EXPECT_FALSE(fs::exists(path_));  // nothing written, nothing created

  h = PrfOpenProfile(0, path_.c_str());
  WriteLong(h, "N", 1024);
  WriteLong(h, "Fa", 44100);
  ASSERT_TRUE(PrfCloseProfile(h));
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(stat(path_.c_str(), &before), 0);

  h = PrfOpenProfile(0, path_.c_str());
  WriteLong(h, "N", 1024);  // the same values again
  WriteLong(h, "Fa", 44100);
  ASSERT_TRUE(PrfCloseProfile(h));
  struct stat after {};
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // A change replaces the file and keeps its permissions.
  h = PrfOpenProfile(0, path_.c_str());
  WriteLong(h, "N", 2048);
  ASSERT_TRUE(PrfCloseProfile(h));
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
}

TEST_F(ProfileTest, ARelativeNameIsTheCurrentDirectorysAtOpen) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  HINI h = PrfOpenProfile(0, "SPEKO.INI");
  fs::current_path(cwd);
  ASSERT_NE(h, NULLHANDLE);
  WriteLong(h, "N", 64);
  ASSERT_TRUE(PrfCloseProfile(h));
  EXPECT_EQ(Read(path_), "[SPEKO]\nN=40000000\n");
}
