// speko-analyse loses nothing: no output lands on an input or on another
// output under any name; standard output is written as a stream; shortages
// of handles, memory and file size end in a message, status 2, the old
// output kept and no temporary file; the smaller points (a truncated file's
// picture, no false shortfall, the longest name, names escaped, a
// directory).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>

#include "support/test_support.h"
#include "support/wav.h"
#include "analyse/sound_files.h"

namespace {

using namespace wavtest;
namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Every entry under dir: a link as its target's name, a file by its size and
// a hash of its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().lexically_relative(dir);
    if (name == "run.out" || name == "run.err") continue;  // RunProgram's own
    if (e.is_symlink()) {
      out[name] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      const std::string bytes = ReadAll(e.path());
      out[name] = std::to_string(bytes.size()) + " bytes, " + std::to_string(std::hash<std::string>{}(bytes));
    } else {
      out[name] = "(dir)";
    }
  }
  return out;
}

std::vector<std::string> Hidden(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') out.push_back(e.path());
  return out;
}

class SafetyTest : public ::testing::Test {
 protected:
  void SetUp() override { WriteWav(dir_ / "in.wav", Noise(20000, 9), 8000); }
  Result Run(std::vector<std::string> args) { return RunProgram(SPEKO_ANALYSE_PATH, args, dir_.path()); }
  // A shell command line in the test's directory, "A" standing for the
  // program.
  Result Shell(const std::string& line) {
    const std::string script = "A=" + Quote(SPEKO_ANALYSE_PATH) + "; cd " + Quote(dir_.path()) + " && " + line;
    return RunProgram("/bin/sh", {"-c", script}, dir_.path());
  }
  // The program under limits (prlimit's options), with no handle open but
  // standard input, output and error, whatever the test was given.
  Result Limited(const std::vector<std::string>& limits, const std::vector<std::string>& args) {
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
      const int fd = std::stoi(e.path().filename());
      if (fd > 2) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
    std::vector<std::string> all = limits;
    all.push_back(SPEKO_ANALYSE_PATH);
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(testsupport::FindInPath("prlimit"), all, dir_.path());
  }

  TempDir dir_{"analyse-safety"};
};

TEST_F(SafetyTest, AnOutputThatMeetsAnInputOrAnotherOutputUnderAnyNameRefusesTheRunAndNothingIsWritten) {
  fs::copy_file(dir_ / "in.wav", dir_ / "other.wav");
  fs::create_hard_link(dir_ / "in.wav", dir_ / "hard.wav");
  fs::create_symlink("in.wav", dir_ / "soft.wav");
  fs::create_directory(dir_ / "sub");
  fs::copy_file(dir_ / "in.wav", dir_ / "sub/in.flac");
  fs::create_directory_symlink(dir_.path(), dir_ / "alias");
  fs::create_directory(dir_ / "out");
  fs::create_symlink("../other.wav", dir_ / "out/in.csv");  // in.wav's output, a link to another input
  fs::create_directory(dir_ / "dots");
  fs::create_directory(dir_ / "pics");
  fs::create_symlink("../other.wav", dir_ / "pics/in.png");  // in.wav's --write png, a link to another input
  fs::create_symlink("../in.wav", dir_ / "pics/other.spectrogram.png");
  std::ofstream(dir_ / "y.png") << "the user's picture\n";
  const std::map<std::string, std::string> before = Snapshot(dir_.path());
  const struct {
    std::string line;
    std::vector<std::string> says;  // the two names
  } cases[] = {
      // An output that is the input.
      {"$A in.wav --csv in.wav", {"'in.wav' is the input file 'in.wav'"}},
      {"$A in.wav --frame 1 --png in.wav", {"'in.wav' is the input file 'in.wav'"}},
      {"$A in.wav --spectrogram in.wav", {"'in.wav' is the input file 'in.wav'"}},
      {"$A in.wav --spectrogram soft.wav", {"'soft.wav' is the input file 'in.wav'"}},
      {"$A soft.wav --spectrogram in.wav", {"'in.wav' is the input file 'soft.wav'"}},
      {"$A in.wav --spectrogram hard.wav", {"'hard.wav' is the input file 'in.wav'"}},
      {"$A hard.wav --csv in.wav --spectrogram s.png", {"'in.wav' is the input file 'hard.wav'"}},
      {"$A in.wav --spectrogram sub/../in.wav", {"'sub/../in.wav' is the input file 'in.wav'"}},
      {"$A in.wav --csv c.csv --spectrogram alias/in.wav", {"'alias/in.wav' is the input file 'in.wav'"}},
      // Standard output that is the input, under each of its names.
      {"$A in.wav >> in.wav", {"standard output is the input file 'in.wav'"}},
      {"$A in.wav --csv - >> soft.wav", {"standard output is the input file 'in.wav'"}},
      {"$A in.wav --csv /dev/stdout >> in.wav", {"'/dev/stdout' is the input file 'in.wav'"}},
      {"$A in.wav --csv /dev/fd/1 >> hard.wav", {"'/dev/fd/1' is the input file 'in.wav'"}},
      {"$A in.wav --csv /proc/self/fd/1 >> in.wav", {"'/proc/self/fd/1' is the input file 'in.wav'"}},
      {"$A in.wav --spectrogram - >> in.wav", {"standard output is the input file 'in.wav'"}},
      {"$A in.wav --frame 2 --png /dev/stdout >> soft.wav", {"'/dev/stdout' is the input file 'in.wav'"}},
      // Several inputs: an output that is another input, two inputs with one
      // output.
      {"$A in.wav other.wav --out-dir out", {"'out/in.csv' is the input file 'other.wav'"}},
      {"$A other.wav in.wav --out-dir out --jobs 1", {"'out/in.csv' is the input file 'other.wav'"}},
      {"$A in.wav sub/in.flac --out-dir dots", {"'in.wav' and 'sub/in.flac' would both be written to 'dots/in.csv'"}},
      // The pictures --write asks of --out-dir are outputs like its CSV.
      {"$A in.wav other.wav --out-dir pics --write png", {"'pics/in.png' is the input file 'other.wav'"}},
      {"$A in.wav other.wav --out-dir pics --write csv,spectrogram",
       {"'pics/other.spectrogram.png' is the input file 'in.wav'"}},
      {"$A in.wav sub/in.flac --out-dir dots --write spectrogram",
       {"'in.wav' and 'sub/in.flac' would both be written to 'dots/in.spectrogram.png'"}},
      {"$A in.wav sub/in.flac --out-dir dots --write png,spectrogram",
       {"'in.wav' and 'sub/in.flac' would both be written to 'dots/in.png'"}},
      // Two outputs that are one file, there or still to be made.
      {"$A in.wav --frame 1 --png x.png --csv x.png", {"--csv 'x.png' and --png 'x.png' are the same file"}},
      {"$A in.wav --spectrogram x.png --csv ./x.png", {"--csv './x.png' and --spectrogram 'x.png'"}},
      {"$A in.wav --spectrogram sub/../x.png --csv alias/x.png", {"--csv 'alias/x.png'", "--spectrogram 'sub/../x.png'"}},
      {"$A in.wav --frame 1 --png y.png --spectrogram alias/y.png", {"--png 'y.png'", "--spectrogram 'alias/y.png'"}},
      {"$A in.wav --frame 1 --png - --csv /dev/stdout >> y.png", {"--csv '/dev/stdout' and standard output are the same file"}},
      {"$A in.wav --frame 1 --png /proc/self/fd/1 --csv y.png >> y.png", {"--csv 'y.png'", "--png '/proc/self/fd/1'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Result r = Shell(c.line + "; echo status $?");
    EXPECT_EQ(r.out, "status 2\n");
    for (const std::string& says : c.says) EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(dir_.path()), before);
  }
}

TEST_F(SafetyTest, StandardOutputIsWrittenAsAStreamWhereTheShellPutsIt) {
  const Result alone = Shell("$A in.wav --frame 0 --n 64");  // named as below
  ASSERT_EQ(alone.status, 0);
  const Result png = Run({dir_ / "in.wav", "--frame", "0", "--png", dir_ / "p.png"});
  const Result spectrogram = Run({dir_ / "in.wav", "--spectrogram", dir_ / "s.png", "--size", "40x30"});
  ASSERT_EQ(png.status + spectrogram.status, 0);
  for (const char* name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1", "log.txt"}) {
    SCOPED_TRACE(name);
    // Appended after what the file holds, and between what others write.
    const Result r = Shell(std::string("echo header > log.txt; $A in.wav --frame 0 --n 64 --csv ") + name +
                           " >> log.txt; echo status $?");
    EXPECT_EQ(r.out + r.err, "status 0\n");
    EXPECT_TRUE(ReadAll(dir_ / "log.txt") == "header\n" + alone.out);
    // (The file itself by its name is the one the shell opened here.)
    const std::string here = name[0] == 'l' ? "report.txt" : name;
    const Result between = Shell("(echo header; $A in.wav --frame 0 --n 64 --csv " + here +
                                 "; echo footer) > report.txt; echo status $?");
    EXPECT_EQ(between.out + between.err, "status 0\n");
    EXPECT_TRUE(ReadAll(dir_ / "report.txt") == "header\n" + alone.out + "footer\n");
    // The pictures too.
    EXPECT_EQ(Shell("$A in.wav --frame 0 --png " + here + " > report.txt").status, 0);
    EXPECT_TRUE(ReadAll(dir_ / "report.txt") == ReadAll(dir_ / "p.png"));
    EXPECT_EQ(Shell("$A in.wav --size 40x30 --spectrogram " + here + " > report.txt").status, 0);
    EXPECT_TRUE(ReadAll(dir_ / "report.txt") == ReadAll(dir_ / "s.png"));
    EXPECT_EQ(Hidden(dir_.path()), std::vector<std::string>{});
  }
}

}  // namespace

namespace {

// What a run under a limit should give: status 0 with the outputs of a run
// without it, or status 2 with a message, every old output as it was and
// no temporary file.
struct Shortage {
  const char* what;
  std::vector<std::string> limits;  // prlimit's
  std::vector<std::string> args;    // outputs under out/
  const char* says;                 // nullptr: status 0 and the same outputs
  // Not under a sanitizer, whose runtime takes address space and handles
  // of its own (its checks of memory open pipes).
  bool plain;
};

}  // namespace

TEST_F(SafetyTest, AShortageOfHandlesMemoryOrFileSizeIsFewerWorkersOrAnErrorThatLosesNothing) {
  // Many inputs read by seeks and in order (GSM), a long one, several
  // frames of a spectrogram per thread.
  const std::vector<int16_t> samples = Noise(30000, 13);
  std::vector<std::string> many;
  for (int i = 0; i < 40; ++i) {
    const std::string name = dir_ / ("m" + std::to_string(i) + (i % 5 == 0 ? ".gsm.wav" : ".wav"));
    if (i % 5 == 0) {
      ASSERT_TRUE(WriteSound(name, SF_FORMAT_WAV | SF_FORMAT_GSM610, samples, 8000));
    } else {
      WriteWav(name, samples, 8000);
    }
    many.push_back(name);
  }
  WriteWav(dir_ / "long.wav", Noise(300000, 17), 8000);
  const std::string out = dir_ / "out";
  auto all = [&](std::vector<std::string> tail) {
    std::vector<std::string> a = many;
    a.insert(a.end(), tail.begin(), tail.end());
    return a;
  };
  const Shortage cases[] = {
      {"few handles, many inputs", {"--nofile=9"}, all({"--all", "--n", "256", "--jobs", "8", "--out-dir", out}),
       nullptr, true},
      {"fewest handles, many inputs", {"--nofile=6"}, all({"--all", "--n", "256", "--jobs", "8", "--out-dir", out}),
       nullptr, true},
      {"few handles, a spectrogram", {"--nofile=7"},
       {dir_ / "long.wav", "--spectrogram", out + "/s.png", "--size", "300x100", "--jobs", "8"}, nullptr, true},
      {"too few handles", {"--nofile=5"}, {dir_ / "long.wav", "--all", "--csv", out + "/l.csv"},
       "Too many open files", true},
      {"file size, CSV", {"--fsize=100000"}, {dir_ / "long.wav", "--all", "--n", "64", "--csv", out + "/l.csv"},
       "/l.csv': File too large", false},
      {"file size, many inputs", {"--fsize=50000"}, all({"--all", "--n", "64", "--hop", "8", "--out-dir", out}),
       "File too large", false},
      {"file size, spectrogram", {"--fsize=2000"},
       {dir_ / "long.wav", "--spectrogram", out + "/s.png", "--size", "300x100"}, "File too large", false},
      {"memory, picture", {"--as=400000000"},
       {dir_ / "long.wav", "--spectrogram", out + "/s.png", "--size", "16384x16384"},
       "more memory than there is: the largest that fits now is ", true},
      {"memory, CSV", {"--as=100000000"}, {dir_ / "long.wav", "--all", "--n", "64", "--hop", "1", "--csv", out + "/l.csv"},
       "out of memory", true},
  };
  for (const Shortage& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.plain && kSanitized) continue;
    fs::remove_all(out);
    fs::create_directory(out);
    Result r;
    if (c.says == nullptr) {
      // The outputs without the limit, then with it.
      r = Run(c.args);
      ASSERT_EQ(r.status, 0) << r.err;
      const std::map<std::string, std::string> want = Snapshot(out);
      fs::remove_all(out);
      fs::create_directory(out);
      r = Limited(c.limits, c.args);
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(Snapshot(out), want);
    } else {
      // Every output there already, to be kept as it is.
      for (const std::string& a : c.args)
        if (a.rfind(out + "/", 0) == 0) std::ofstream(a) << "the last run\n";
      for (const std::string& m : many)
        if (c.args.back() == out) std::ofstream(out + "/" + fs::path(m).stem().string() + ".csv") << "the last run\n";
      const std::map<std::string, std::string> before = Snapshot(out);
      r = Limited(c.limits, c.args);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
      // What was written is whole; what was not is the last run's.
      for (const auto& [name, bytes] : Snapshot(out)) {
        const auto was = before.find(name);
        if (was != before.end() && bytes == was->second) continue;
        EXPECT_EQ(c.args.back(), out) << name << " changed";
      }
    }
    EXPECT_EQ(Hidden(out), std::vector<std::string>{});
  }
}

TEST_F(SafetyTest, TheSmallerPointsATruncatedPictureNoFalseShortfallTheLongestNameEscapedNamesADirectory) {
  // A file cut short that its header gives in full: its picture is that of
  // its whole frames, with the note, as its CSV is; on one thread and on
  // several.
  const std::vector<int16_t> samples = Noise(40000, 23);
  ASSERT_TRUE(WriteSound(dir_ / "full.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, samples, 8000));
  const std::string flac = ReadAll(dir_ / "full.flac");
  std::ofstream(dir_ / "cut.full.flac", std::ios::binary) << flac.substr(0, flac.size() / 2);
  for (const char* name : {"cut.full.flac"}) {
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(std::string(name) + " jobs " + jobs);
      const Result csv = Run({dir_ / name, "--all", "--n", "256", "--jobs", jobs});
      ASSERT_EQ(csv.status, 0) << csv.err;
      const size_t frames = Blocks(csv.out).size();
      ASSERT_GT(frames, 10u);
      const Result cut = Run({dir_ / name, "--n", "256", "--spectrogram", dir_ / "cut.png", "--size", "64x32",
                              "--jobs", jobs});
      EXPECT_EQ(cut.status, 0) << cut.err;
      EXPECT_NE(cut.err.find("frames 0 to " + std::to_string(frames - 1) + " are analysed"), std::string::npos)
          << cut.err;
      const std::string full = std::string(name).substr(4);
      const Result same = Run({dir_ / full, "--n", "256", "--frames", "0:" + std::to_string(frames - 1),
                               "--spectrogram", dir_ / "same.png", "--size", "64x32"});
      ASSERT_EQ(same.status, 0) << same.err;
      EXPECT_TRUE(ReadAll(dir_ / "cut.png") == ReadAll(dir_ / "same.png"));
    }
  }

  // An IMA ADPCM file whose header gives the bytes a second as another
  // program rounds them: a field, not a length, and no note.
  ASSERT_TRUE(WriteSound(dir_ / "ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, samples, 8000));
  std::string ima = ReadAll(dir_ / "ima.wav");
  ASSERT_EQ(ima.substr(12, 4), "fmt ");
  ima[28] = static_cast<char>(ima[28] + 1);  // the fmt chunk's bytes per second
  std::ofstream(dir_ / "ima.wav", std::ios::binary) << ima;
  // A GSM file whose data chunk has an odd length and no pad byte: whole,
  // and no note either.
  ASSERT_TRUE(WriteSound(dir_ / "odd.gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, samples, 8000));
  for (const char* name : {"ima.wav", "odd.gsm.wav"}) {
    const Result r = Run({dir_ / name, "--frame", "3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << name;
  }

  // The longest name the directory takes, as CSV and as pictures.
  for (const char* suffix : {".csv", ".png"}) {
    const std::string name = std::string(NAME_MAX - 4, 'n') + suffix;
    const Result r = Run({dir_ / "in.wav", "--frame", "1", suffix[1] == 'c' ? "--csv" : "--png", dir_ / name});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir_ / name));
  }
  EXPECT_EQ(Hidden(dir_.path()), std::vector<std::string>{});

  // Names on standard error as the CSV's header writes them: no control
  // character reaches the terminal.
  const std::string odd = "in\x1b[31m\x07\nname.wav";
  const struct {
    std::vector<std::string> args;
    std::string says;
  } named[] = {
      {{odd}, "cannot read 'in\\x1b[31m\\x07\\nname.wav': "},
      {{dir_ / "in.wav", "--csv", dir_ / ("no/" + odd)}, "/no/in\\x1b[31m\\x07\\nname.wav': No such file"},
      {{dir_ / "in.wav", "--frame", "99", "--png", dir_ / "p.png"}, "is past the end of '"},
      {{dir_ / "in.wav", "--bo\x1b[2Jgus"}, "unknown option --bo\\x1b[2Jgus"},
      {{dir_ / "in.wav", odd}, "several files ('" + (dir_ / "in.wav") + "', 'in\\x1b[31m"},
  };
  for (const auto& c : named) {
    SCOPED_TRACE(c.says);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    for (const char ch : r.err) EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << r.err;
  }

  // A directory given as the input.
  fs::create_directory(dir_ / "album");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{dir_ / "album", "--all"},
        std::vector<std::string>{dir_ / "album", dir_ / "in.wav", "--out-dir", dir_ / "album"}}) {
    const Result r = Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("'" + (dir_ / "album") + "' is a directory"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(fs::exists(dir_ / "album/in.csv"));  // the other input of the run is done
}
