// The profile functions on real files: round trip, order, damaged files,
// failing writes and the skipped write of an unchanged profile.
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
  // What lies beyond the part of a file that is read: from the line cut at
  // the 1 MiB limit on.
  static std::string Unread(const std::string& text) {
    const std::size_t lastNewline = text.rfind('\n', (1u << 20) - 1);
    return text.substr(lastNewline == std::string::npos ? 0 : lastNewline + 1);
  }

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
  EXPECT_FALSE(PrfWriteProfileData(h, "SPEKO", "#a", &v, 4));  // would read as a comment
  EXPECT_FALSE(PrfWriteProfileData(h, "SPEKO", "a\nb", &v, 4));
  EXPECT_FALSE(PrfWriteProfileData(h, "SP]EKO", "N", &v, 4));
  EXPECT_FALSE(PrfWriteProfileData(h, nullptr, "N", &v, 4));
  EXPECT_FALSE(PrfWriteProfileData(0, "SPEKO", "N", &v, 4));
  std::string big(40000, 'x');  // its line would be longer than a line may be
  EXPECT_FALSE(PrfWriteProfileData(h, "SPEKO", "Big", big.data(), static_cast<ULONG>(big.size())));
  EXPECT_TRUE(PrfCloseProfile(h));  // nothing was changed
  EXPECT_FALSE(fs::exists(path_));
}

// A save that fails: the old file stays, no temporary file is left, and the
// failure names the file and the reason.
TEST_F(ProfileTest, AFailedWriteLeavesTheOldFileAndReportsFailure) {
  const std::string old = "[SPEKO]\nN=00040000\n";
  struct Case {
    const char* what;
    const char* reason;  // in the failure text
    // Run in a child process. `setUp` before the old file is written (false:
    // the case cannot be set up here), `breakIt` after the profile has been
    // opened; it returns the path where the old file is now to be found.
    bool (*setUp)(const std::string& dir);
    std::string (*breakIt)(const std::string& dir);
  } cases[] = {
      {"directory replaced by a file", "Not a directory", [](const std::string&) { return true; },
       [](const std::string& dir) {
         fs::rename(dir, dir + ".moved");
         Write(dir, "not a directory");
         return dir + ".moved/SPEKO.INI";
       }},
      {"file size limit", "File too large", [](const std::string&) { return true; },
       [](const std::string& dir) {
         signal(SIGXFSZ, SIG_IGN);
         rlimit lim{16, 16};
         setrlimit(RLIMIT_FSIZE, &lim);
         return dir + "/SPEKO.INI";
       }},
      {"read-only directory", nullptr, [](const std::string&) { return true; },
       [](const std::string& dir) {
         // Root passes over permissions: a read-only mount of the directory
         // instead, in a mount namespace of this process's own.
         if (geteuid() != 0) {
           chmod(dir.c_str(), 0500);
         } else if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                    mount("none", dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
           _exit(77);
         }
         return dir + "/SPEKO.INI";
       }},
      {"full file system", "No space left on device",
       [](const std::string& dir) {
         // A tiny file system of the child's own, nearly filled.
         if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
           return false;
         Write(dir + "/filler", std::string(64 * 1024 - 4096 * 2, 'x'));
         return true;
       },
       [](const std::string& dir) {
         Write(dir + "/filler2", std::string(4096, 'x'));  // what is left but a few bytes
         std::ofstream(dir + "/filler3", std::ios::binary | std::ios::app) << std::string(4000, 'y');
         return dir + "/SPEKO.INI";
       }},
      {"another user's file in a sticky directory", "Operation not permitted",
       [](const std::string& dir) {
         // Only root can play the two users.
         if (geteuid() != 0 || chmod(dir.c_str(), 01777) != 0) return false;
         return true;
       },
       [](const std::string& dir) {
         chmod((dir + "/SPEKO.INI").c_str(), 0666);
         if (setgid(54321) != 0 || setuid(54321) != 0) _exit(77);
         return dir + "/SPEKO.INI";
       }},
  };
  for (const Case& c : cases) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (!c.setUp(dir_)) _exit(77);
      Write(path_, old);
      HINI h = PrfOpenProfile(0, path_.c_str());
      if (h == NULLHANDLE) _exit(10);
      const uint32_t fa = 44100;
      // Beyond what a tiny file system still holds.
      const std::string big(30000, 'z');
      if (!PrfWriteProfileData(h, "SPEKO", "Fa", &fa, 4) || !PrfWriteProfileData(h, "SPEKO", "Big", big.data(), 30000))
        _exit(10);
      const std::string oldPath = c.breakIt(dir_);
      if (PrfCloseProfile(h)) _exit(11);
      if (Read(oldPath) != old) _exit(12);
      const std::string failure = PrfLastFailure();
      std::fprintf(stderr, "%s\n", failure.c_str());
      if (failure.find(path_) == std::string::npos) _exit(13);
      if (c.reason != nullptr && failure.find(c.reason) == std::string::npos) _exit(14);
      if (Leftovers(fs::path(oldPath).parent_path()) != (std::string(c.what) == "full file system" ? 3u : 0u)) _exit(15);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) {
      std::cout << "not checked (needs root): " << c.what << "\n";
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 0)
          << c.what << " (10 open, 11 reported success, 12 old file changed, 13 path not named, 14 reason not named, "
                       "15 temporary file left)";
    }
    const std::string where = fs::is_directory(dir_ + ".moved") ? dir_ + ".moved" : dir_;
    fs::remove(where + "/filler");
    EXPECT_EQ(Leftovers(where), 0u) << c.what << ": temporary file left";
    if (where != dir_) {
      fs::remove(dir_);
      fs::rename(where, dir_);
    }
    chmod(dir_.c_str(), 0700);
  }

  // Where no file can be created at all, even for root.
  HINI h = PrfOpenProfile(0, "/proc/self/SPEKO.INI");
  ASSERT_NE(h, NULLHANDLE);
  EXPECT_TRUE(WriteLong(h, "N", 1));
  EXPECT_FALSE(PrfCloseProfile(h));
  EXPECT_NE(std::string(PrfLastFailure()).find("/proc/self/SPEKO.INI"), std::string::npos) << PrfLastFailure();
}

// Files larger than the part that is read: a save writes what it read, as
// changed, and then every byte that lay beyond, its first keys still in the
// section they stood in; a copy there of a key written is made a comment.
TEST_F(ProfileTest, ASaveKeepsEverythingBeyondTheReadLimit) {
  const auto bulk = [](const char* header, std::size_t bytes) {
    std::string text = header;
    for (int i = 0; text.size() < bytes; ++i) text += "K" + std::to_string(i) + "=0102\n";
    return text;
  };
  struct Case {
    const char* what;
    std::string text;
    const char* separator;  // the line between what was read and the rest, if one is needed
    bool shadowed;          // the rest holds the line "N=00080000", which becomes a comment
  } cases[] = {
      {"[SPEKO] first", "[SPEKO]\nN=00080000\n" + bulk("[BULK]\n", 3 << 20), "", false},
      // The section written goes first, so that it is read next time.
      {"[SPEKO] only beyond the limit", bulk("[BULK]\n", 2 << 20) + "[SPEKO]\nN=00080000\nFa=401f0000\n", "", true},
      {"another section in force at the limit", "[SPEKO]\nN=00080000\n" + bulk("[BULK]\n", 900 << 10) + bulk("[MORE]\n", 2 << 20), "", false},
      {"a broken header in force at the limit", "[SPEKO]\nN=00080000\n" + bulk("[BROKEN\n", 2 << 20), "[]\n", false},
      {"no line end within the limit", std::string(2 << 20, 'x') + "\n[SPEKO]\nN=00080000\n", "[]\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.text.size(), 1u << 20);
    Write(path_, c.text);
    std::string rest = Unread(c.text);
    if (c.shadowed) rest.insert(rest.find("\nN=00080000\n") + 1, "#");

    HINI h = PrfOpenProfile(0, path_.c_str());
    ASSERT_NE(h, NULLHANDLE);
    ASSERT_TRUE(WriteLong(h, "N", 4096));
    ASSERT_TRUE(PrfCloseProfile(h));
    const std::string saved = Read(path_);
    ASSERT_GE(saved.size(), rest.size());
    EXPECT_TRUE(saved.compare(saved.size() - rest.size(), rest.size(), rest) == 0) << "the rest was not copied through";
    const std::string head = saved.substr(0, saved.size() - rest.size());
    EXPECT_EQ(head.rfind("[SPEKO]\nN=00100000\n", 0), 0u) << head.substr(0, 40);
    EXPECT_TRUE(head.size() >= std::strlen(c.separator) &&
                head.compare(head.size() - std::strlen(c.separator), std::string::npos, c.separator) == 0);
    EXPECT_EQ(Leftovers(dir_), 0u);

    // The value written is the one read next time, and so is the rest.
    h = PrfOpenProfile(0, path_.c_str());
    uint32_t v = 0;
    ULONG cb = 4;
    EXPECT_TRUE(PrfQueryProfileData(h, "SPEKO", "N", &v, &cb));
    EXPECT_EQ(v, 4096u);
    ASSERT_TRUE(WriteLong(h, "N", 8192));
    ASSERT_TRUE(PrfCloseProfile(h));
    const std::string again = Read(path_), rest2 = Unread(saved);
    EXPECT_TRUE(again.size() >= rest2.size() && again.compare(again.size() - rest2.size(), rest2.size(), rest2) == 0);
    EXPECT_LE(again.size(), saved.size() + 16) << "the file must not grow at every save";
  }
}

// A file that holds the program's keys only beyond the part that is read
// (here behind a run of one duplicate line): they are named as beyond the
// limit, and a save that writes them puts them in the part read and makes
// every copy beyond a comment, so that the file shows which value stands.
TEST_F(ProfileTest, CopiesBeyondTheLimitOfTheKeysWrittenBecomeComments) {
  std::string text = "[SPEKO]\n";
  while (text.size() < (1u << 20) + 4096) text += "Fa=44ac0000\n";
  text += "Gain=3c000000\nVolume=50000000\nLog=01000000\nFa=22560000\nBad=0z\n\n[OTHER]\nGain=01\n[SPEKO]\nN=0004\n";
  Write(path_, text);

  HINI h = PrfOpenProfile(0, path_.c_str());
  ASSERT_NE(h, NULLHANDLE);
  EXPECT_TRUE(PrfIsPartlyRead(h));
  struct Key {
    const char* app;
    const char* key;
    BOOL beyond;
  } keys[] = {{"SPEKO", "Gain", TRUE},  {"SPEKO", "Volume", TRUE}, {"SPEKO", "Log", TRUE},
              {"SPEKO", "Fa", TRUE},    {"SPEKO", "N", TRUE},      {"OTHER", "Gain", TRUE},
              {"SPEKO", "Bad", FALSE},  {"SPEKO", "Monitor", FALSE}, {"OTHER", "Log", FALSE}};
  for (const Key& k : keys) EXPECT_EQ(PrfIsKeyBeyondLimit(h, k.app, k.key), k.beyond) << k.app << "/" << k.key;
  uint32_t v = 0;
  ULONG cb = 4;
  EXPECT_FALSE(PrfQueryProfileData(h, "SPEKO", "Gain", &v, &cb));  // not read
  ASSERT_TRUE(PrfQueryProfileData(h, "SPEKO", "Fa", &v, &cb));
  EXPECT_EQ(v, 44100u);
  ASSERT_TRUE(WriteLong(h, "Gain", 50));
  ASSERT_TRUE(WriteLong(h, "Log", 0));
  ASSERT_TRUE(WriteLong(h, "Fa", 44100));  // the value it had: still a save, for the copies
  ASSERT_TRUE(PrfCloseProfile(h));

  // What was read is written once; the duplicates within the part read go,
  // the lines beyond stay, those of Gain, Log and Fa as comments.
  const std::string saved = Read(path_);
  const std::string head = "[SPEKO]\nFa=44ac0000\nGain=32000000\nLog=00000000\n";
  ASSERT_EQ(saved.substr(0, head.size()), head);
  std::string rest = Unread(text);
  ASSERT_EQ(rest.rfind("Fa=44ac0000\n", 0), 0u);
  std::string expected;
  for (std::size_t at = 0; at < rest.size();) {
    const std::size_t end = rest.find('\n', at) + 1;
    const std::string line = rest.substr(at, end - at);
    const bool commented = at < rest.find("[OTHER]") && (line.rfind("Fa=", 0) == 0 || line.rfind("Gain=", 0) == 0 ||
                                                         line.rfind("Log=", 0) == 0);
    expected += (commented ? "#" : "") + line;
    at = end;
  }
  EXPECT_EQ(saved.substr(head.size()), expected);
  EXPECT_EQ(Leftovers(dir_), 0u);

  // The file is read whole now: the values written stand, the comments are
  // nothing, the rest reads as it stood.
  h = PrfOpenProfile(0, path_.c_str());
  EXPECT_FALSE(PrfIsPartlyRead(h));
  EXPECT_FALSE(PrfIsKeyBeyondLimit(h, "SPEKO", "Gain"));
  struct Want {
    const char* app;
    const char* key;
    uint32_t value;
  } wants[] = {{"SPEKO", "Gain", 50}, {"SPEKO", "Log", 0}, {"SPEKO", "Fa", 44100}, {"SPEKO", "Volume", 80},
               {"OTHER", "Gain", 1},  {"SPEKO", "N", 1024}};
  for (const Want& w : wants) {
    v = 0;
    cb = 4;
    EXPECT_TRUE(PrfQueryProfileData(h, w.app, w.key, &v, &cb)) << w.key;
    EXPECT_EQ(v, w.value) << w.key;
  }
  EXPECT_TRUE(PrfCloseProfile(h));
}

// A sparse profile: the save reads and writes only its data, so the file
// takes no more room on disk than before and its holes read as before.
TEST_F(ProfileTest, ASparseProfileKeepsItsHoles) {
  const off_t size = off_t{2} << 30;
  const std::string head = "[SPEKO]\nN=00040000\n", end = "\n[SPEKO]\nGain=3c000000\nLog=01000000\n";
  {
    const int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(pwrite(fd, end.data(), end.size(), size), static_cast<ssize_t>(end.size()));
    close(fd);
  }
  struct stat before {};
  ASSERT_EQ(stat(path_.c_str(), &before), 0);
  ASSERT_LT(before.st_blocks, 1024) << "this file system keeps no holes";

  HINI h = PrfOpenProfile(0, path_.c_str());
  ASSERT_NE(h, NULLHANDLE);
  EXPECT_TRUE(PrfIsKeyBeyondLimit(h, "SPEKO", "Gain"));
  ASSERT_TRUE(WriteLong(h, "N", 2048));
  ASSERT_TRUE(WriteLong(h, "Gain", 60));
  ASSERT_TRUE(PrfCloseProfile(h));

  struct stat after {};
  ASSERT_EQ(stat(path_.c_str(), &after), 0);
  EXPECT_LE(after.st_blocks, before.st_blocks);
  const std::string newHead = "[SPEKO]\nN=00080000\nGain=3c000000\n";
  const std::string newEnd = "\n[SPEKO]\n#Gain=3c000000\nLog=01000000\n";
  // One more byte: the comment mark.
  EXPECT_EQ(after.st_size, static_cast<off_t>(newHead.size() + (size - head.size()) + newEnd.size()));
  const int fd = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string got(newHead.size(), '\0');
  EXPECT_EQ(pread(fd, got.data(), got.size(), 0), static_cast<ssize_t>(got.size()));
  EXPECT_EQ(got, newHead);
  got.assign(newEnd.size(), '\0');
  EXPECT_EQ(pread(fd, got.data(), got.size(), after.st_size - static_cast<off_t>(newEnd.size())), static_cast<ssize_t>(got.size()));
  EXPECT_EQ(got, newEnd);
  // Between them nothing but zeros: no data at all from the first block to
  // the last one.
  EXPECT_GE(lseek(fd, 4096, SEEK_DATA), after.st_size - 4096);
  got.assign(4096 - newHead.size(), 'x');
  EXPECT_EQ(pread(fd, got.data(), got.size(), static_cast<off_t>(newHead.size())), static_cast<ssize_t>(got.size()));
  EXPECT_EQ(got, std::string(got.size(), '\0'));
  close(fd);
}

// The part that is read ends exactly at the limit: a line whose end falls
// on its last byte is read, one byte further is not; a write may fill the
// part read to its last byte and no further.
TEST_F(ProfileTest, ThePartReadEndsExactlyAtTheLimit) {
  constexpr std::size_t kLimit = PRF_READ_LIMIT;
  const std::string last = "Last=01\n";
  struct Case {
    std::size_t size;  // of the file, whose last line is `last`
    bool read;
  } cases[] = {{kLimit - 1, true}, {kLimit, true}, {kLimit + 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string text = "[SPEKO]\n";
    text.append(c.size - text.size() - last.size(), '\n');
    text += last;
    ASSERT_EQ(text.size(), c.size);
    Write(path_, text);
    HINI h = PrfOpenProfile(0, path_.c_str());
    ASSERT_NE(h, NULLHANDLE);
    unsigned char v = 0;
    ULONG cb = 1;
    EXPECT_EQ(PrfQueryProfileData(h, "SPEKO", "Last", &v, &cb) != FALSE, c.read);
    EXPECT_EQ(PrfIsPartlyRead(h) != FALSE, !c.read);
    EXPECT_EQ(PrfIsKeyBeyondLimit(h, "SPEKO", "Last") != FALSE, !c.read);
    EXPECT_TRUE(PrfCloseProfile(h));
  }

  // Writes up to the limit: values of 30000 bytes (a line may hold at most
  // 64 KiB), then one whose line ends on the last byte, or one byte beyond.
  std::filesystem::remove(path_);
  HINI h = PrfOpenProfile(0, path_.c_str());
  std::vector<unsigned char> fill(30000);
  std::size_t used = std::string("[SPEKO]\n").size();
  for (int i = 0; kLimit - used > 65000; ++i) {
    const std::string key = "F" + std::to_string(i);
    ASSERT_TRUE(PrfWriteProfileData(h, "SPEKO", key.c_str(), fill.data(), static_cast<ULONG>(fill.size())));
    used += key.size() + 2 + 2 * fill.size();
  }
  // A key of one or two letters, so that the room left is whole bytes.
  const std::string key = (kLimit - used) % 2 == 1 ? "Z" : "Zz";
  const std::size_t room = kLimit - used - key.size() - 2;
  fill.assign(room / 2 + 1, 0xAB);
  EXPECT_FALSE(PrfWriteProfileData(h, "SPEKO", key.c_str(), fill.data(), static_cast<ULONG>(fill.size())))
      << "one byte past";
  fill.pop_back();
  EXPECT_TRUE(PrfWriteProfileData(h, "SPEKO", key.c_str(), fill.data(), static_cast<ULONG>(fill.size())));
  ASSERT_TRUE(PrfCloseProfile(h));
  EXPECT_EQ(std::filesystem::file_size(path_), kLimit);
  h = PrfOpenProfile(0, path_.c_str());
  EXPECT_FALSE(PrfIsPartlyRead(h));
  ULONG cb = static_cast<ULONG>(fill.size());
  std::vector<unsigned char> back(fill.size());
  EXPECT_TRUE(PrfQueryProfileData(h, "SPEKO", key.c_str(), back.data(), &cb));
  EXPECT_EQ(back, fill);
  EXPECT_TRUE(PrfCloseProfile(h));
}

// A profile that is a symlink (dotfile managers keep the file elsewhere):
// the file it names is replaced, and the link stays.
TEST_F(ProfileTest, ASymlinkedProfileIsWrittenThroughAndADanglingOneIsNotFollowed) {
  const std::string store = dir_ + "/store";
  ASSERT_EQ(mkdir(store.c_str(), 0700), 0);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // link, target
    std::string target;                                       // "" when dangling
  } cases[] = {
      {"a link to a file elsewhere", {{"SPEKO.INI", "store/real.ini"}}, "store/real.ini"},
      {"a link to a link", {{"SPEKO.INI", "store/link.ini"}, {"store/link.ini", "real.ini"}}, "store/real.ini"},
      {"an absolute link", {{"SPEKO.INI", store + "/real.ini"}}, "store/real.ini"},
      {"a dangling link", {{"SPEKO.INI", "store/missing.ini"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path_);
    fs::remove_all(store);
    ASSERT_EQ(mkdir(store.c_str(), 0700), 0);
    for (const auto& [link, target] : c.links) ASSERT_EQ(symlink(target.c_str(), (dir_ + "/" + link).c_str()), 0);
    if (!c.target.empty()) {
      Write(dir_ + "/" + c.target, "[SPEKO]\nN=00020000\n");
      ASSERT_EQ(chmod((dir_ + "/" + c.target).c_str(), 0640), 0);
    }
    HINI h = PrfOpenProfile(0, path_.c_str());
    ASSERT_NE(h, NULLHANDLE);
    ASSERT_TRUE(WriteLong(h, "Fa", 8000));
    ASSERT_TRUE(PrfCloseProfile(h));
    struct stat st {};
    if (c.target.empty()) {
      // Nothing is created where the link points; the profile is a file now.
      EXPECT_FALSE(fs::exists(store + "/missing.ini"));
      ASSERT_EQ(lstat(path_.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(Read(path_), "[SPEKO]\nFa=401f0000\n");
    } else {
      for (const auto& [link, target] : c.links) EXPECT_TRUE(fs::is_symlink(dir_ + "/" + link)) << link;
      EXPECT_EQ(Read(dir_ + "/" + c.target), "[SPEKO]\nN=00020000\nFa=401f0000\n");
      ASSERT_EQ(stat((dir_ + "/" + c.target).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
    std::size_t temporaries = 0;
    for (const std::string& d : {dir_, store})
      for (const auto& e : fs::directory_iterator(d))
        if (e.path().filename().string().rfind(".", 0) == 0) ++temporaries;
    EXPECT_EQ(temporaries, 0u);
  }
}

// The sign a temporary file of ours carries.
bool Mark(const std::string& path) { return setxattr(path.c_str(), "user.speko.temporary", "1", 1, 0) == 0; }

// What a save killed between its temporary file and the rename leaves
// behind is removed by the next save: only files named as ours and marked
// as ours, of the user's own, older than this process and held by no save
// in progress.
TEST_F(ProfileTest, StaleTemporariesOfAKilledSaveAreRemovedAtTheNextSave) {
  struct Case {
    const char* name;
    bool removed;
    bool (*prepare)(const std::string& path);  // false: cannot be set up here
  } cases[] = {
      {".SPEKO.INI.speko-a1B2c3.tmp", true, Mark},
      {".SPEKO.INI.speko-ZZZZZZ.tmp", true, Mark},
      {".SPEKO.INI.speko-abc.tmp", false, Mark},
      {".SPEKO.INI.speko-abcdef.tmp~", false, Mark},
      {".SPEKO.INI.speko-ab-def.tmp", false, Mark},
      {".OTHER.INI.speko-abcdef.tmp", false, Mark},
      {"SPEKO.INI.speko-abcdef.tmp", false, Mark},
      // Our name without our sign, and the older names (a user's backup
      // looks like one): not ours.
      {".SPEKO.INI.speko-nomark.tmp", false, [](const std::string&) { return true; }},
      {".SPEKO.INI.a1B2c3", false, Mark},
      {".SPEKO.INI.backup", false, [](const std::string&) { return true; }},
      {".SPEKO.INI.speko-linkme.tmp", false,
       [](const std::string& p) { return fs::remove(p) && symlink("/etc/hostname", p.c_str()) == 0; }},
      {".SPEKO.INI.speko-others.tmp", false,
       [](const std::string& p) { return geteuid() == 0 && Mark(p) && chown(p.c_str(), 54321, 54321) == 0; }},
      {".SPEKO.INI.speko-fresh1.tmp", false,
       [](const std::string& p) { return Mark(p) && utimensat(AT_FDCWD, p.c_str(), nullptr, 0) == 0; }},
  };
  Write(path_, "[SPEKO]\nN=00020000\n");
  std::vector<const Case*> checked;
  for (const Case& c : cases) {
    const std::string p = dir_ + "/" + c.name;
    Write(p, "[SPEKO]\nN=0002");
    // Made by a process that has gone: before this one started.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, p.c_str(), old, AT_SYMLINK_NOFOLLOW);
    if (c.prepare(p)) {
      checked.push_back(&c);
    } else {
      std::cout << "not checked (needs root): " << c.name << "\n";
    }
  }
  // One held by a save in progress in another process.
  const std::string busy = dir_ + "/.SPEKO.INI.speko-busy00.tmp";
  Write(busy, "x");
  ASSERT_TRUE(Mark(busy));
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, busy.c_str(), old, 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(busy.c_str(), O_RDONLY);
    if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(ready[1], "x", 1) != 1) _exit(1);
    for (;;) pause();
  }
  char x = 0;
  ASSERT_EQ(read(ready[0], &x, 1), 1);

  HINI h = PrfOpenProfile(0, path_.c_str());
  ASSERT_TRUE(WriteLong(h, "N", 1024));
  ASSERT_TRUE(PrfCloseProfile(h));
  for (const Case* c : checked)
    EXPECT_EQ(fs::exists(fs::symlink_status(dir_ + "/" + c->name)), !c->removed) << c->name;
  EXPECT_TRUE(fs::exists(busy));
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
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
