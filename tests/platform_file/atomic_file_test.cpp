// Files written whole or not at all: a write that is given up leaves the
// target as it was and no temporary file, however it is given up; a target
// that is the file on standard output is written there as a stream; the
// files the program keeps are never written over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/speko-atomic-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(AtomicFileTest, AWriteGivenUpLeavesTheTargetAndNoTemporary) {
  std::ofstream(Path("out.txt")) << "old\n";
  const std::vector<std::string> before = Entries(dir_);
  // Given up by destruction, by opening another target, and by opening the
  // same one again.
  {
    AtomicFile f;
    std::string why;
    ASSERT_TRUE(f.Open(Path("out.txt"), &why)) << why;
    ASSERT_TRUE(f.Write("new\n", &why));
    EXPECT_EQ(Entries(dir_).size(), before.size() + 1);  // its temporary
  }
  EXPECT_EQ(Entries(dir_), before);
  {
    AtomicFile f;
    std::string why;
    ASSERT_TRUE(f.Open(Path("out.txt"), &why));
    ASSERT_TRUE(f.Write("new\n", &why));
    ASSERT_TRUE(f.Open(Path("out.txt"), &why));
    EXPECT_EQ(Entries(dir_).size(), before.size() + 1);
    ASSERT_TRUE(f.Open(Path("other.txt"), &why));
    EXPECT_EQ(Entries(dir_).size(), before.size() + 1);
    ASSERT_TRUE(f.Write("other\n", &why));
    ASSERT_TRUE(f.Commit(&why)) << why;
  }
  EXPECT_EQ(Slurp(Path("out.txt")), "old\n");
  EXPECT_EQ(Slurp(Path("other.txt")), "other\n");
  fs::remove(Path("other.txt"));
  EXPECT_EQ(Entries(dir_), before);
}

TEST_F(AtomicFileTest, TheTemporaryCarriesOurNameAndMarkAndANameOfTheLongestLengthIsWritten) {
  for (const size_t length : {size_t{1}, size_t{200}, size_t{NAME_MAX}}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'n');
    AtomicFile f;
    std::string why;
    ASSERT_TRUE(f.Open(Path(name), &why)) << why;
    std::string tmp;
    for (const std::string& e : Entries(dir_))
      if (e[0] == '.') tmp = e;
    ASSERT_FALSE(tmp.empty());
    EXPECT_LE(tmp.size(), size_t{NAME_MAX});
    EXPECT_EQ(tmp.substr(tmp.size() - 17, 7), ".speko-") << tmp;
    EXPECT_EQ(tmp.substr(tmp.size() - 4), ".tmp");
    EXPECT_EQ(tmp.substr(1, std::min(length, tmp.size() - 19)), name.substr(0, std::min(length, tmp.size() - 19)));
    char mark[8];
    EXPECT_GE(getxattr(Path(tmp).c_str(), "user.speko.temporary", mark, sizeof mark), 0);
    ASSERT_TRUE(f.Write("x", &why));
    ASSERT_TRUE(f.Commit(&why)) << why;
    EXPECT_EQ(Slurp(Path(name)), "x");
    fs::remove(Path(name));
  }
}

TEST_F(AtomicFileTest, TheFileOnStandardOutputIsWrittenAsAStreamUnderEachOfItsNames) {
  // Standard output redirected to a file opened for appending, as the
  // shell's >> does.
  const std::string log = Path("log.txt");
  std::ofstream(log) << "header\n";
  fflush(stdout);
  const int saved = dup(STDOUT_FILENO);
  const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
  close(fd);
  std::ostringstream want;
  want << "header\n";
  fs::create_symlink(log, Path("link.txt"));
  const std::vector<std::string> names = {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", log, Path("link.txt")};
  for (const std::string& name : names) {
    AtomicFile f;
    std::string why;
    EXPECT_TRUE(f.Open(name, &why) && f.Write(name + "\n", &why) && f.Commit(&why)) << name << ": " << why;
    want << name << "\n";
  }
  dup2(saved, STDOUT_FILENO);
  close(saved);
  EXPECT_EQ(Slurp(log), want.str());
  EXPECT_TRUE(fs::is_symlink(Path("link.txt")));
  EXPECT_EQ(Entries(dir_), (std::vector<std::string>{"link.txt", "log.txt"}));
}

TEST_F(AtomicFileTest, AKeptFileIsNeverWrittenOverUnderAnyOfItsNames) {
  const std::string kept = Path("KEPT.INI");
  KeepFile(kept);  // not there yet
  std::ofstream(kept) << "settings\n";
  fs::create_directory(Path("sub"));
  fs::create_symlink(kept, Path("soft.png"));
  fs::create_hard_link(kept, Path("hard.csv"));
  const std::vector<std::string> names = {kept, Path("soft.png"), Path("hard.csv"), Path("sub/../KEPT.INI"),
                                          dir_ + "/./KEPT.INI"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(KeptFile(name), kept);
    AtomicFile f;
    std::string why;
    EXPECT_FALSE(f.Open(name, &why));
    EXPECT_NE(why.find(kept), std::string::npos) << why;
  }
  EXPECT_EQ(Slurp(kept), "settings\n");
  EXPECT_EQ(KeptFile(Path("other.ini")), "");
}

// A kept file whose directory is gone (a test's, say) is nowhere a save can
// land: a new file that takes over its inode is the user's own, and saving
// it is not refused.
TEST_F(AtomicFileTest, AKeptFileGoneWithItsDirectoryHoldsNoOtherFile) {
  fs::create_directory(Path("gone"));
  const std::string kept = Path("gone/KEPT.INI");
  std::ofstream(kept) << "settings\n";
  KeepFile(kept);
  struct stat was {};
  ASSERT_EQ(stat(kept.c_str(), &was), 0);
  fs::remove_all(Path("gone"));
  // The file system hands the freed inode to a new file soon.
  std::string reused;
  for (int i = 0; i < 2000 && reused.empty(); ++i) {
    const std::string name = Path("new" + std::to_string(i) + ".csv");
    std::ofstream(name) << "mine\n";
    struct stat st {};
    if (stat(name.c_str(), &st) == 0 && st.st_ino == was.st_ino && st.st_dev == was.st_dev) reused = name;
  }
  if (reused.empty()) GTEST_SKIP() << "the file system gave the inode to none of 2000 new files";
  EXPECT_EQ(KeptFile(reused), "");
  AtomicFile f;
  std::string why;
  EXPECT_TRUE(f.Open(reused, &why)) << why;
}

}  // namespace
