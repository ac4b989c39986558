// speko-analyse as a process: its options and errors, the frames it takes,
// its CSV, the order of its output over several jobs and formats, damaged
// files, and output that loses nothing (atomic, never over the input,
// through links, no temporary left by a signal or a killed run).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include "core/export.h"
#include "support/wav.h"
#include "analyse/sound_files.h"

namespace {

using namespace wavtest;

// Each test gets its own directory and, before its body runs, a mono input of 10000 samples at
// 22050 Hz, which it hands to the built speko-analyse through Run. The length fixes many numbers
// below: with N 512 and a hop of 512 there are (10000 - 512) / 512 + 1 = 19 whole frames, 0 to 18,
// so frame 19 is the first past the end. Changing the length or the rate changes those
// expectations too.
class AnalyseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    samples_ = Noise(10000, 7);
    WriteWav(Wav(), samples_, 22050);
  }
  // The path begins with a slash, which the test with several files relies on to tell this input
  // from the bare names it has to join to the directory.
  std::string Wav() const { return dir_ / "in.wav"; }
  Result Run(std::vector<std::string> args) { return RunProgram(SPEKO_ANALYSE_PATH, args, dir_.path()); }

  TempDir dir_{"analyse"};
  // Kept beside the file so that a test can compute the expected spectrum from the very samples
  // the program reads.
  std::vector<int16_t> samples_;
};

TEST_F(AnalyseTest, BadInputEndsWithStatusTwoAndAMessageThatNamesIt) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete before a run opens it.
  std::ofstream(dir_ / "garbage.wav") << "this is no sound file at all";
  // Each case pairs a command line with a piece of the message it must cause, so the wording
  // around that piece may change. The limits come from the input: frame 19 would need samples 9728
  // to 10239 of 10000, frame 1 at N and hop 8192 would need samples up to 16383, and 30000 Hz lies
  // above half the rate, 11025 Hz.
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{dir_ / "missing.wav"}, "missing.wav"},
      {{dir_ / "garbage.wav"}, "garbage.wav"},
      {{Wav(), "--n", "100"}, "not a power of two from 64 to 8192"},
      {{Wav(), "--n", "32"}, "not a power of two"},
      {{Wav(), "--n", "16384"}, "not a power of two"},
      {{Wav(), "--n", "5x"}, "not a power of two"},
      {{Wav(), "--window", "kaiser"}, "unknown window 'kaiser'"},
      {{Wav(), "--bogus"}, "unknown option --bogus"},
      {{Wav(), "--frame"}, "needs a value"},
      {{Wav(), "--frames", "5:2"}, "A:B"},
      {{Wav(), "--frame", "1", "--all"}, "exclude each other"},
      {{Wav(), "--hop", "0"}, "hop"},
      {{Wav(), "--channel", "2"}, "1 channel(s), not 2"},
      {{Wav(), "--frame", "19"}, "past the end"},
      {{Wav(), "--n", "8192", "--hop", "8192", "--frame", "1"}, "past the end"},
      {{Wav(), "--png", dir_ / "p.png", "--size", "0x10"}, "from 1 to 16384"},
      {{Wav(), "--png", dir_ / "p.png", "--size", "1x1"}, "the least is 62x62"},
      {{Wav(), "--png", dir_ / "p.png", "--size", "61x61"}, "the least is 62x62"},
      {{Wav(), "--png", dir_ / "p.png", "--size", "640x61"}, "the least is 62x62"},
      {{Wav(), "--png", dir_ / "p.png", "--size", "61x480"}, "the least is 62x62"},
      {{Wav(), "--png", dir_ / "p.png", "--size", "16385x480"}, "from 1 to 16384"},
      {{Wav(), "--png", dir_ / "p.png", "--size", "64"}, "WxH"},
      {{Wav(), "--png", dir_ / "p.png", "--all"}, "one frame"},
      {{}, "no audio file"},
      {{"-"}, "not standard input"},
      {{Wav(), "--csv", dir_ / "no/such/dir/out.csv"}, "No such file or directory"},
      {{Wav(), "--average", "5"}, "not 2, 4, 8, 16, 32 or 64"},
      {{Wav(), "--average", "128"}, "not 2, 4, 8, 16, 32 or 64"},
      {{Wav(), "--average"}, "needs a value"},
      {{Wav(), "--peak-hold", "--average", "4"}, "exclude each other"},
      {{Wav(), "--spectrogram", dir_ / "s.png", "--range", "0:-5"}, "is not TOP:FLOOR"},
      {{Wav(), "--spectrogram", dir_ / "s.png", "--range", "50:-60"}, "is not TOP:FLOOR"},
      {{Wav(), "--spectrogram", dir_ / "s.png", "--range", "-120"}, "is not TOP:FLOOR"},
      {{Wav(), "--write", "png"}, "give --out-dir"},
      {{Wav(), "--out-dir", dir_.path(), "--write", "csv,gif"}, "unknown output 'gif'"},
      {{Wav(), "--spectrogram", dir_ / "s.png", "--png", dir_ / "p.png"}, "one frame"},
      {{Wav(), "--spectrogram", ""}, "needs a file name"},
      {{Wav(), "--spectrogram", dir_ / "s.png", "--size", "10x0"}, "size"},
      {{Wav(), "--spectrogram", dir_ / "s.png", "--frame", "19"}, "past the end"},
      {{Wav(), "--spectrogram", dir_ / "no/such/dir/s.png"}, "No such file or directory"},
      {{Wav(), "--png", dir_ / "p.png", "--range-hz", "3000:1000"}, "LOW:HIGH in Hz with LOW < HIGH"},
      {{Wav(), "--png", dir_ / "p.png", "--range-hz", "1000"}, "LOW:HIGH"},
      {{Wav(), "--png", dir_ / "p.png", "--range-hz", "a:b"}, "LOW:HIGH"},
      {{Wav(), "--png", dir_ / "p.png", "--range-hz"}, "needs a value"},
      {{Wav(), "--spectrogram", dir_ / "s.png", "--range-hz", "30000:40000"}, "starts at or above half the rate"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    // Several cases expect the same message, so a failure is told apart by its whole command line.
    SCOPED_TRACE(joined);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // The CSV goes to standard output when no file is named, so a refused run must not have
    // printed any rows there before it found the error.
    EXPECT_TRUE(r.out.empty());
  }
  // One look after the loop covers all the refused cases, since they share these two names. It has
  // to come before the 62x62 run, which does create p.png.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "p.png"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "s.png"));
  // The least size is drawn.
  const Result least = Run({Wav(), "--png", dir_ / "p.png", "--size", "62x62"});
  EXPECT_EQ(least.status, 0) << least.err;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "p.png"));
}

TEST_F(AnalyseTest, TheInputIsNeverWrittenOverUnderAnyOfItsNames) {
  // The bytes are compared after every case, so even a write that leaves the size unchanged would
  // show.
  const std::string before = ReadAll(Wav());
  // Four ways to reach one file under another name: a second hard link, a symbolic link, a path
  // through a subdirectory and back, and a linked directory. Comparing the path texts would miss
  // them; the program has to recognise the file itself.
  std::filesystem::create_hard_link(Wav(), dir_ / "hard.wav");
  std::filesystem::create_symlink(Wav(), dir_ / "soft.csv");
  std::filesystem::create_directory(dir_ / "sub");
  std::filesystem::create_directory_symlink(dir_.path(), dir_ / "alias");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{Wav(), "--all", "--csv", Wav()}, "is the input file"},
      {{Wav(), "--frame", "1", "--png", Wav()}, "is the input file"},
      {{Wav(), "--png", dir_ / "ok.png", "--csv", Wav()}, "is the input file"},
      {{Wav(), "--csv", dir_ / "hard.wav"}, "is the input file"},
      {{dir_ / "hard.wav", "--csv", Wav()}, "is the input file"},
      {{Wav(), "--csv", dir_ / "soft.csv"}, "is the input file"},
      {{Wav(), "--csv", dir_ / "sub/../in.wav"}, "is the input file"},
      {{Wav(), "--csv", dir_ / "alias/in.wav"}, "is the input file"},
  };
  for (const auto& c : cases) {
    // The last argument is the output in every row of the table, and that is what the rows differ
    // in.
    SCOPED_TRACE(c.args.back());
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(Wav()), before);
  }
  // The third case also names a harmless picture. The CSV target's refusal has to stop the whole
  // run, so the picture must not appear either.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ok.png"));
  // Standard output that is the input, opened for appending by the shell.
  const std::string cmd = "cd " + Quote(dir_.path()) + " && " + Quote(SPEKO_ANALYSE_PATH) + " in.wav >> in.wav 2> err";
  // Appending matters: a plain redirection would let the shell empty in.wav before the program
  // starts, and there would be no input left to protect. The change of directory makes both uses
  // of in.wav the same file, and the message goes to err because standard output is taken.
  const int rc = std::system(cmd.c_str());
  // std::system returns a wait status and not the exit code, so it is taken apart before the
  // comparison with 2.
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << rc;
  EXPECT_NE(ReadAll(dir_ / "err").find("standard output is the input file"), std::string::npos);
  EXPECT_EQ(ReadAll(Wav()), before);
  // Temporary output files have names that begin with a dot and lie beside their target, so any
  // such name here would be a leftover of a refused run.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(AnalyseTest, HelpDescribesTheOptionsAndEndsWithStatusZero) {
  const Result r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"--n", "--window", "--log", "--frame", "--frames", "--all", "--hop", "--csv", "--png",
                             "--size", "--jobs", "--channel", "--spectrogram", "--peak-hold", "--average",
                             "--out-dir", "--log-frequency", "--range-hz"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

// Frame k of the samples at rate fa as the live program computes it.
std::string ExpectedRows(const std::vector<int16_t>& s, uint64_t start, uint32_t n, uint32_t window, uint32_t fa) {
  // The expected text is made in this process with the same analysis and row code, so whole blocks
  // can be compared as strings. The caller must see to it that start + n does not exceed the
  // number of samples, as nothing here checks it. The window is given by number: the tests pair 0
  // with rectangle, 1 with hamming and 3 with blackman.
  std::vector<float> re(n), im(n);
  AnalyseSamples(s.data() + start, n, window, re.data(), im.data());
  std::string rows;
  AppendSpectrumRows(rows, re.data(), n, fa);
  return rows;
}

TEST_F(AnalyseTest, FramesAreTakenAtTheirHopAndEveryJobCountGivesTheSameFileInOrder) {
  // 10000 samples, N 256, hop 100: whole frames 0 to 97.
  const Result one = Run({Wav(), "--n", "256", "--hop", "100", "--all", "--window", "blackman", "--jobs", "1"});
  ASSERT_EQ(one.status, 0) << one.err;
  const std::vector<Block> blocks = Blocks(one.out);
  // (10000 - 256) / 100 + 1 = 98 with the division rounded down. Frame 97 ends before sample 9956,
  // while frame 98 would need samples up to 10055.
  ASSERT_EQ(blocks.size(), 98u);
  // The header is compared as exact text because readers of the CSV depend on it. Its numbers
  // follow from the options: K*100 is the hop, and 255 is N - 1, the last sample of a frame.
  EXPECT_EQ(blocks[0].header, "# N=256, Fa=22050 Hz, window=blackman, source=" + Wav() +
                                  " channel 1, hop=100 samples\n"
                                  "# frame K holds the samples K*100 to K*100+255 and begins at K*100/22050 s; "
                                  "frame_level_dbfs is its tallest line in dB relative to full scale, "
                                  "peak_hz and peak_dbfs that line's frequency and level between the bins\n"
                                  "frame,frame_level_dbfs,bin,frequency_hz,magnitude,level_db,peak_hz,peak_dbfs\n");
  // The first two frames show that the hop is applied, and the middle and last ones show that the
  // start does not drift.
  for (uint64_t k : {0ull, 1ull, 50ull, 97ull}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(blocks[k].frame, k);
    EXPECT_EQ(blocks[k].rows, ExpectedRows(samples_, k * 100, 256, 3, 22050));
  }
  for (const char* jobs : {"2", "3", "16", "100000"}) {
    // The window is given here as 3 and in the reference run as blackman. Equal output therefore
    // also shows that both spellings choose the same window and that the header prints its name
    // either way. With 100000 jobs there are far more jobs than the 98 frames.
    const Result many = Run({Wav(), "--n", "256", "--hop", "100", "--all", "--window", "3", "--jobs", jobs});
    ASSERT_EQ(many.status, 0) << many.err;
    // Comparing inside EXPECT_TRUE keeps a failure from printing both whole outputs, which
    // EXPECT_EQ would do.
    EXPECT_TRUE(many.out == one.out) << jobs << " jobs";
  }
  // Many small blocks, many more than the jobs keep in flight.
  const Result small = Run({Wav(), "--n", "64", "--hop", "10", "--all", "--jobs", "1"});
  // (10000 - 64) / 10 + 1 = 994 frames, each of only 32 rows.
  ASSERT_EQ(Blocks(small.out).size(), 994u);
  for (const char* jobs : {"2", "5"}) {
    const Result many = Run({Wav(), "--n", "64", "--hop", "10", "--all", "--jobs", jobs});
    EXPECT_TRUE(many.out == small.out) << jobs << " jobs";
  }
  // A range is the same blocks; the default hop is N; the default frame is 0.
  const Result range = Run({Wav(), "--n", "256", "--hop", "100", "--frames", "3:5", "--window", "blackman"});
  ASSERT_EQ(range.status, 0);
  // Both ends of a range are included, so 3:5 gives frames 3, 4 and 5, and they keep their numbers
  // from the full run instead of counting from 0.
  ASSERT_EQ(Blocks(range.out).size(), 3u);
  EXPECT_EQ(Blocks(range.out)[0].frame, 3u);
  EXPECT_EQ(Blocks(range.out)[0].rows, blocks[3].rows);
  EXPECT_EQ(Blocks(range.out)[2].rows, blocks[5].rows);
  const Result hop = Run({Wav(), "--n", "64", "--frame", "3", "--window", "rectangle"});
  ASSERT_EQ(Blocks(hop.out).size(), 1u);
  // No hop was given, so frame 3 begins at sample 3 * 64 = 192.
  EXPECT_EQ(Blocks(hop.out)[0].rows, ExpectedRows(samples_, 3 * 64, 64, 0, 22050));
  const Result first = Run({Wav()});
  ASSERT_EQ(Blocks(first.out).size(), 1u);
  // With no options at all the run uses N 512 and window 1, the Hamming window.
  EXPECT_EQ(Blocks(first.out)[0].rows, ExpectedRows(samples_, 0, 512, 1, 22050));
}

TEST_F(AnalyseTest, RowsGiveTheStoredFloatExactlyAndMinusInfinityForSilence) {
  const Result r = Run({Wav(), "--n", "128", "--frame", "2"});
  ASSERT_EQ(r.status, 0);
  std::vector<float> re(128), im(128);
  // Frame 2 with N 128 and the default hop begins at sample 256. The float results are kept,
  // because the test compares the printed magnitudes with them bit by bit.
  AnalyseSamples(samples_.data() + 256, 128, 1, re.data(), im.data());
  std::istringstream rows(Blocks(r.out).at(0).rows);
  std::string line;
  uint32_t k = 0;
  bool sawOne = false;
  while (std::getline(rows, line)) {
    SCOPED_TRACE(line);
    unsigned bin;
    double hz, db;
    float mag;
    // The rows of a block hold four columns, from the bin to the level. The magnitude is read
    // straight into a float, since going through a double first could round twice.
    ASSERT_EQ(std::sscanf(line.c_str(), "%u,%lf,%f,%lf", &bin, &hz, &mag, &db), 4);
    EXPECT_EQ(bin, k);
    // Exact equality holds because dividing by 128 only shifts the exponent: bin 1 is 172.265625
    // Hz, which a double holds without rounding.
    EXPECT_EQ(hz, k * 22050.0 / 128.0);
    uint32_t a, b;
    // Comparing the bits is stricter than comparing the values, which would take 0 and -0 as
    // equal.
    std::memcpy(&a, &mag, 4);
    std::memcpy(&b, &re[k], 4);
    EXPECT_EQ(a, b);
    EXPECT_DOUBLE_EQ(db, 20.0 * std::log10(static_cast<double>(re[k])));
    if (mag == 1.0f) {
      sawOne = true;
      // A magnitude of 1 has the level 20 * log10(1) = 0, and the text must be a plain 0, without
      // a sign or decimals.
      EXPECT_EQ(line.substr(line.rfind(',') + 1), "0");
    }
    ++k;
  }
  // N 128 gives N / 2 = 64 rows, bins 0 to 63. The check also catches an output that ends early,
  // which the loop alone would accept.
  EXPECT_EQ(k, 64u);
  // Without this the check of the text for level 0 could pass by never being reached.
  EXPECT_TRUE(sawOne);

  WriteWav(dir_ / "silence.wav", std::vector<int16_t>(512, 0), 8000);
  const Result quiet = Run({dir_ / "silence.wav", "--n", "64"});
  ASSERT_EQ(quiet.status, 0);
  // The twelve characters are the whole row of bin 0 and the first digit of bin 1, so the row is
  // shown to end right after -inf.
  EXPECT_EQ(Blocks(quiet.out).at(0).rows.substr(0, 12), "0,0,0,-inf\n1");
}

TEST_F(AnalyseTest, AChannelOfAStereoFileIsThatChannelsSamples) {
  std::vector<int16_t> right = Noise(4096, 99), stereo;
  for (size_t i = 0; i < 4096; ++i) {
    // Samples of a stereo file alternate, left then right. The left channel is the fixture's
    // noise, so reading the wrong channel or a mixture gives different rows.
    stereo.push_back(samples_[i]);
    stereo.push_back(right[i]);
  }
  WriteWav(dir_ / "stereo.wav", stereo, 48000, 2);
  WriteWav(dir_ / "right.wav", right, 48000);
  const Result a = Run({dir_ / "stereo.wav", "--channel", "2", "--all", "--n", "1024"});
  const Result b = Run({dir_ / "right.wav", "--all", "--n", "1024"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(Blocks(a.out).size(), 4u);
  // Only the rows are compared, because the headers differ in the source name and the channel.
  // 4096 samples per channel at N 1024 make the four frames.
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(Blocks(a.out)[k].rows, Blocks(b.out)[k].rows);
  EXPECT_NE(Blocks(a.out)[0].header.find("channel 2"), std::string::npos);
}

TEST_F(AnalyseTest, WiderAndFloatingPointSamplesBecomeTheDocumented16BitValues) {
  // 24-bit integers keep their upper 16 bits; floats are times 32767,
  // rounded to nearest and clipped, whatever their size.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The values sit at the edges of the conversion. -1.0 becomes -32767 because the factor is
  // 32767, and only something below it, such as -1.00004 * 32767 = -32768.3, reaches -32768.
  // 1.0000153 comes to about 32767.5 and is clipped to 32767, and 0.75 / 32767 comes back as 0.75
  // and rounds to 1. NaN is expected at the lower limit.
  const struct {
    double v;
    int16_t expect;
  } extremes[] = {
      {1.0, 32767},  {-1.0, -32767},  {1.0000153, 32767}, {-1.00004, -32768}, {2.0, 32767},
      {1e10, 32767}, {-1e10, -32768}, {3.4e38, 32767},    {inf, 32767},       {-inf, -32768},
      {nan, -32768}, {1e300, 32767},  {-1e300, -32768},   {-0.0, 0},          {0.75 / 32767, 1},
  };
  std::string wide, floats, doubles;
  std::vector<int16_t> fromWide, fromFloat, fromDouble;
  for (size_t i = 0; i < 256; ++i) {
    // The sample fills the upper 16 bits and the index the lowest byte. Shifting right by 8 gives
    // the sample back for negative ones too: -3 * 256 + 5 = -763, whose upper part is -3. A
    // conversion that rounded instead of cutting would differ once the low byte reaches 128.
    const int32_t v24 = static_cast<int32_t>(samples_[i]) * 256 + static_cast<int32_t>(i % 256);
    wide.append({static_cast<char>(v24), static_cast<char>(v24 >> 8), static_cast<char>(v24 >> 16)});
    fromWide.push_back(samples_[i]);
    // Every 16th sample an extreme one, the others full scale at 32767 (exactly the sample).
    const auto& e = extremes[(i / 16) % std::size(extremes)];
    // 256 samples have 16 such places and the table has 15 entries, so every entry is used and the
    // first one twice.
    const bool extreme = i % 16 == 0;
    const double d = extreme ? e.v : static_cast<double>(samples_[i]) / 32767.0;
    const float f = static_cast<float>(d);
    char b[8];
    std::memcpy(b, &f, 4);
    floats.append(b, 4);
    std::memcpy(b, &d, 8);
    doubles.append(b, 8);
    const int16_t exact = extreme ? e.expect : samples_[i];
    fromDouble.push_back(exact);
    // The float of 1e300 is infinity; the others round the same as floats.
    fromFloat.push_back(extreme && std::abs(e.v) > 3.5e38 ? (e.v > 0 ? 32767 : -32768) : exact);
  }
  WriteRawWav(dir_ / "w24.wav", wide, 1, 24, 8000);
  WriteRawWav(dir_ / "f32.wav", floats, 3, 32, 8000);
  WriteRawWav(dir_ / "f64.wav", doubles, 3, 64, 8000);
  WriteWav(dir_ / "w16.wav", fromWide, 8000);
  WriteWav(dir_ / "f16.wav", fromFloat, 8000);
  WriteWav(dir_ / "d16.wav", fromDouble, 8000);
  for (auto [a, b] : {std::pair{"w24.wav", "w16.wav"}, {"f32.wav", "f16.wav"}, {"f64.wav", "d16.wav"}}) {
    SCOPED_TRACE(a);
    for (const char* window : {"rectangle", "hamming"}) {
      // N equals the length of the file, so frame 0 takes in every sample and one wrong conversion
      // changes the rows.
      const Result x = Run({dir_ / a, "--n", "256", "--window", window});
      const Result y = Run({dir_ / b, "--n", "256", "--window", window});
      ASSERT_EQ(x.status, 0) << x.err;
      ASSERT_EQ(y.status, 0) << y.err;
      EXPECT_EQ(Blocks(x.out).at(0).rows, Blocks(y.out).at(0).rows);
    }
  }
}

TEST_F(AnalyseTest, AFailedRunLeavesTheOldFileWholeAndNoTemporaryFile) {
  const std::string out = dir_ / "out.csv";
  std::ofstream(out) << "old contents\n";
  // Permissions that a newly created file would hardly have by default, so the later check shows
  // that they were carried over from the old file.
  chmod(out.c_str(), 0640);
  // The frame is past the end: nothing is written.
  EXPECT_EQ(Run({Wav(), "--frame", "500", "--csv", out}).status, 2);
  EXPECT_EQ(ReadAll(out), "old contents\n");
  const Result ok = Run({Wav(), "--frames", "0:1", "--csv", out});
  ASSERT_EQ(ok.status, 0) << ok.err;
  // With --csv the rows go to the file alone.
  EXPECT_TRUE(ok.out.empty());
  EXPECT_EQ(Blocks(ReadAll(out)).size(), 2u);
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the replaced file keeps its permissions
  // Adding up the comparison counts the names that begin with a dot, which is how a temporary file
  // is named.
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) files += e.path().filename().string()[0] == '.';
  EXPECT_EQ(files, 0u);
}

}  // namespace

namespace {

// The samples libsndfile decodes from the start, in order, and the rate.
std::vector<int16_t> DecodeInOrder(const std::string& path, uint32_t* rate) {
  // libsndfile wants the structure zeroed before it opens a file for reading, which the empty
  // braces do.
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  std::vector<int16_t> out;
  // On failure the rate is left as the caller set it and the list is empty, so callers have to
  // check the size before they use either.
  if (f == nullptr) return out;
  *rate = static_cast<uint32_t>(info.samplerate);
  int16_t chunk[4096];
  // The call counts frames and not single values, so the buffer size and the copied range are
  // right only for files with one channel, as the tests here write them.
  for (sf_count_t got; (got = sf_readf_short(f, chunk, 4096)) > 0;) out.insert(out.end(), chunk, chunk + got);
  sf_close(f);
  return out;
}

void Truncate(const std::string& from, const std::string& to, double part) {
  // The part is a share of the bytes, header included and rounded down, not of the samples. The
  // header stays as it was and goes on promising the full length.
  const std::string bytes = ReadAll(from);
  std::ofstream(to, std::ios::binary) << bytes.substr(0, static_cast<size_t>(static_cast<double>(bytes.size()) * part));
}

}  // namespace

TEST_F(AnalyseTest, EveryFormatGivesTheSamplesDecodedInOrderForEveryJobCountAndFrame) {
  // Of these, GSM 6.10, XI's delta coding, DWVW, G.721 and the lossy
  // codecs cannot be read by seeks to the exact sample.
  const struct {
    const char* name;
    int format;
  } formats[] = {
      {"gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610},      {"dpcm.xi", SF_FORMAT_XI | SF_FORMAT_DPCM_16},
      {"x.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},      {"v.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
      {"o.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},         {"dwvw.aiff", SF_FORMAT_AIFF | SF_FORMAT_DWVW_16},
      {"g721.au", SF_FORMAT_AU | SF_FORMAT_G721_32},      {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM},
      {"ms.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM},     {"gsm.w64", SF_FORMAT_W64 | SF_FORMAT_GSM610},
      {"m.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}, {"p24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
      {"alac.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16},    {"ulaw.au", SF_FORMAT_AU | SF_FORMAT_ULAW},
  };
  const std::vector<int16_t> samples = Noise(12000, 3);
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    const std::string path = dir_ / f.name;
    ASSERT_TRUE(WriteSound(path, f.format, samples, 8000));
    uint32_t rate = 0;
    // The reference is what libsndfile decodes in one pass, not the noise that was written,
    // because lossy codecs change the values and a file may come back with another length or rate.
    const std::vector<int16_t> decoded = DecodeInOrder(path, &rate);
    // Guards the indexes below: 4000 samples give at least (4000 - 256) / 200 + 1 = 19 frames, so
    // frames 7 to 9 exist.
    ASSERT_GE(decoded.size(), 4000u);
    const Result one = Run({path, "--all", "--n", "256", "--hop", "200", "--window", "hamming", "--jobs", "1"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.err, "");
    const std::vector<Block> blocks = Blocks(one.out);
    ASSERT_EQ(blocks.size(), (decoded.size() - 256) / 200 + 1);
    for (size_t k = 0; k < blocks.size(); ++k) {
      ASSERT_EQ(blocks[k].frame, k);
      ASSERT_EQ(blocks[k].rows, ExpectedRows(decoded, k * 200, 256, 1, rate)) << "frame " << k;
    }
    for (const char* jobs : {"2", "5"}) {
      // The window is left out here and named in the reference run. The outputs can only be equal,
      // header included, because hamming is the default.
      const Result many = Run({path, "--all", "--n", "256", "--hop", "200", "--jobs", jobs});
      EXPECT_EQ(many.status, 0) << many.err;
      EXPECT_TRUE(many.out == one.out) << jobs << " jobs";
    }
    const Result range = Run({path, "--frames", "7:9", "--n", "256", "--hop", "200", "--jobs", "3"});
    ASSERT_EQ(range.status, 0) << range.err;
    ASSERT_EQ(Blocks(range.out).size(), 3u);
    // Frame 7 begins at sample 1400, so this run starts inside the file. A codec that cannot seek
    // exactly would give shifted samples here if the program relied on its seeks.
    EXPECT_EQ(Blocks(range.out)[0].rows, blocks[7].rows);
    EXPECT_EQ(Blocks(range.out)[2].rows, blocks[9].rows);
  }
  // A damaged header whose data begins inside it: libsndfile's reading from
  // the start and its seeks disagree on where the samples are; every job
  // count still gives the same frames.
  std::string au = ReadAll(dir_ / "ulaw.au");
  // The AU header stores the data offset in bytes 4 to 7, highest byte first, so changing byte 7
  // alone turns 24 into 16.
  au[7] = 16;  // data offset 16 of a 24-byte header
  std::ofstream(dir_ / "offset.au", std::ios::binary) << au;
  const Result one = Run({dir_ / "offset.au", "--all", "--n", "64", "--hop", "5", "--jobs", "1"});
  // There is no decoded reference for this file, since the two ways of reading it disagree. The
  // run with one job is the measure for the others.
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char* jobs : {"2", "4"}) {
    const Result many = Run({dir_ / "offset.au", "--all", "--n", "64", "--hop", "5", "--jobs", jobs});
    EXPECT_TRUE(many.out == one.out) << jobs << " jobs";
  }
}

TEST_F(AnalyseTest, AFileShorterThanItsHeaderIsNotedAndAnalysedAsFarAsItGoes) {
  const std::vector<int16_t> samples = Noise(20000, 5);
  ASSERT_TRUE(WriteSound(dir_ / "full.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, samples, 8000));
  ASSERT_TRUE(WriteSound(dir_ / "full.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, samples, 8000));
  ASSERT_TRUE(WriteSound(dir_ / "full.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, samples, 8000));
  ASSERT_TRUE(WriteSound(dir_ / "full.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, samples, 8000));
  ASSERT_TRUE(WriteSound(dir_ / "full.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, samples, 8000));
  Truncate(dir_ / "full.wav", dir_ / "cut.wav", 0.6);
  Truncate(dir_ / "full.aiff", dir_ / "cut.aiff", 0.6);
  Truncate(dir_ / "full.au", dir_ / "cut.au", 0.6);
  Truncate(dir_ / "full.flac", dir_ / "cut.flac", 0.5);
  Truncate(dir_ / "full.ogg", dir_ / "cut.ogg", 0.5);
  // A RIFF size that says more than there is, with the data whole: no note.
  std::string riff = ReadAll(dir_ / "full.wav");
  // The RIFF size is stored lowest byte first from byte 4. Setting its two low bytes makes it
  // 65535, more than the file of about 40000 bytes holds, while the size of the data chunk stays
  // true.
  riff[4] = static_cast<char>(0xff);
  riff[5] = static_cast<char>(0xff);
  std::ofstream(dir_ / "riff.wav", std::ios::binary) << riff;
  const struct {
    const char* name;
    const char* full;
    const char* says;  // nullptr: nothing
  } cases[] = {
      {"cut.wav", "full.wav", "is shorter than its header says (data : 40000 (should be "},
      {"cut.aiff", "full.aiff", "is shorter than its header says (SSND : "},
      {"cut.au", "full.au", "is shorter than its header says (Data Size "},
      {"cut.flac", "full.flac", "ends before the 20000 samples its header gives, within frame "},
      {"riff.wav", "full.wav", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result full = Run({dir_ / c.full, "--all", "--n", "512", "--jobs", "1"});
    const Result one = Run({dir_ / c.name, "--all", "--n", "512", "--jobs", "1"});
    ASSERT_EQ(one.status, 0) << one.err;
    if (c.says != nullptr) {
      EXPECT_NE(one.err.find(c.says), std::string::npos) << one.err;
    } else {
      EXPECT_EQ(one.err, "");
    }
    // The frames that are there are the whole file's.
    const std::vector<Block> got = Blocks(one.out), whole = Blocks(full.out);
    ASSERT_GE(got.size(), 1u);
    ASSERT_LE(got.size(), whole.size());
    if (c.says != nullptr) {
      // A cut file must really have lost frames, or the comparison with the whole file would show
      // nothing. The file with only the RIFF size changed may have as many as the whole one.
      EXPECT_LT(got.size(), whole.size());
    }
    for (size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k].rows, whole[k].rows) << "frame " << k;
    const Result many = Run({dir_ / c.name, "--all", "--n", "512", "--jobs", "4"});
    EXPECT_EQ(many.status, 0);
    EXPECT_TRUE(many.out == one.out);
    // The note must be the same text for any number of jobs, and not come once from each thread
    // that meets the end.
    EXPECT_EQ(many.err, one.err);
  }
  // A frame that is not there, and files with no frame in them at all (of
  // an Ogg file cut short libsndfile decodes nothing).
  const Result ogg = Run({dir_ / "cut.ogg", "--all", "--n", "512"});
  EXPECT_EQ(ogg.status, 2);
  EXPECT_NE(ogg.err.find("fewer than one frame"), std::string::npos) << ogg.err;
  // Frame 30 covers samples 15360 to 15871, which the header's 20000 allow, so the run cannot
  // refuse it from the header as past the end. It finds out only when the reading stops short.
  const Result past = Run({dir_ / "cut.flac", "--frame", "30", "--n", "512"});
  EXPECT_EQ(past.status, 2);
  EXPECT_NE(past.err.find("frame 30 cannot be read"), std::string::npos) << past.err;
  EXPECT_TRUE(past.out.empty());
  Truncate(dir_ / "full.flac", dir_ / "stub.flac", 0.05);
  const Result stub = Run({dir_ / "stub.flac", "--all", "--n", "8192", "--csv", dir_ / "stub.csv"});
  EXPECT_EQ(stub.status, 2);
  EXPECT_NE(stub.err.find("cannot be read"), std::string::npos) << stub.err;
  // The header promises enough samples for frames of 8192, so the failure comes during the
  // reading. The output must still not appear, not even as an empty file.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "stub.csv"));
}

TEST_F(AnalyseTest, OutputThroughASymlinkReplacesTheFileItNamesAndKeepsTheLink) {
  std::filesystem::create_directory(dir_ / "real");
  std::ofstream(dir_ / "real/spectra.csv") << "old\n";
  std::ofstream(dir_ / "real/plot.png") << "old\n";
  // This link's target is relative and counts from the directory of the link, while the next one
  // is absolute. The program has to resolve both kinds.
  std::filesystem::create_symlink("real/spectra.csv", dir_ / "out.csv");
  std::filesystem::create_symlink(dir_ / "real/plot.png", dir_ / "out.png");
  const Result r = Run({Wav(), "--frame", "2", "--csv", dir_ / "out.csv", "--png", dir_ / "out.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Renaming a finished temporary onto the link itself would replace the link with a plain file
  // and leave the old contents in real untouched.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "out.csv"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "out.png"));
  EXPECT_EQ(Blocks(ReadAll(dir_ / "real/spectra.csv")).at(0).frame, 2u);
  // A PNG file begins with one byte that is not text, followed by these three letters.
  EXPECT_EQ(ReadAll(dir_ / "real/plot.png").substr(1, 3), "PNG");
  for (const char* d : {"", "real"})
    for (const auto& e : std::filesystem::directory_iterator(dir_ / d))
      EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
}

TEST_F(AnalyseTest, TemporariesThatAKilledRunLeftAreRemovedByTheNextAndNoOthers) {
  const std::string out = dir_ / "out.csv";
  // Made before the run, so older than it; "marked" carry the sign a
  // temporary file of ours carries. Only our name with our sign is ours: a
  // user's file that looks like a temporary, and one of the old form, stay.
  const struct {
    const char* name;
    bool marked;
    bool removed;
  } leftovers[] = {
      {".out.csv.speko-AbC123.tmp", true, true},   {".out.csv.speko-zzzzzz.tmp", true, true},
      {".out.csv.speko-AbC123.tmp.x", true, false}, {".out.csv.speko-AbC12.tmp", true, false},
      {".out.csv.speko-AbC1234.tmp", true, false}, {".out.csv.speko-Ab-123.tmp", true, false},
      {".other.csv.speko-AbC123.tmp", true, false}, {"out.csv.speko-AbC123.tmp", true, false},
      {".out.csv.speko-Locked.tmp", true, false},  {".out.csv.speko-Others.tmp", true, false},
      {".out.csv.speko-NoMark.tmp", false, false}, {".SPEKO.INI.backup", false, false},
      {".out.csv.backup", false, false},           {".out.csv.AbC123", true, false},
  };
  // Only the first two names may go: a dot, the output's name, .speko-, exactly six letters or
  // digits, and .tmp. The other marked ones differ in one point each, such as a suffix, five or
  // seven characters, a hyphen, another output's name or no leading dot. Locked and Others have a
  // right name and mark, and are kept for their lock and their owner.
  for (const auto& l : leftovers) {
    const std::string path = dir_ / l.name;
    std::ofstream(path) << "half a run\n";
    // The mark is an extended attribute, so the test needs a file system that supports those in
    // the temporary directory.
    if (l.marked) ASSERT_EQ(setxattr(path.c_str(), "user.speko.temporary", "1", 1, 0), 0);
  }
  // Giving a file away takes root's rights, so the test has to run as root.
  ASSERT_EQ(chown((dir_ / ".out.csv.speko-Others.tmp").c_str(), 65534, 65534), 0);
  // The lock belongs to this open descriptor and lasts until it is closed, so the close must stay
  // after the run. Close-on-exec keeps the child from inheriting it.
  const int held = open((dir_ / ".out.csv.speko-Locked.tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);  // a run that is still writing
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // past the coarse clock's tick
  const Result r = Run({Wav(), "--all", "--csv", out});
  close(held);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& l : leftovers) EXPECT_EQ(std::filesystem::exists(dir_ / l.name), !l.removed) << l.name;
}

namespace {

// speko-analyse started with the ending signals at their defaults.
pid_t Start(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> all = {SPEKO_ANALYSE_PATH};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers lead into the strings of the list above, so that list must not change or go away
  // before the spawn.
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Output goes to files and not to pipes: nobody reads while the run is going, and a full pipe
  // would block it.
  posix_spawn_file_actions_addopen(&files, 1, (dir + "/run.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, (dir + "/run.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
  // Ignored signals stay ignored across an exec, so a test runner started with them ignored would
  // otherwise pass that on and the run would not end by them.
  posix_spawnattr_setsigdefault(&attr, &set);
  sigemptyset(&set);
  // The set was emptied again first, so the child starts with no signal blocked. The attribute
  // holds its own copy of each set, which is why one variable serves both.
  posix_spawnattr_setsigmask(&attr, &set);
  // Without these flags the two sets stored above would have no effect.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  // posix_spawn returns an error number and may leave the id undefined, so a failure is turned
  // into -1 for the caller to test. A caller that gets an id has to wait for the child.
  if (posix_spawn(&pid, argv[0], &files, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  return pid;
}

// Gives bare names, which callers join to the directory again, in whatever order the system lists
// them.
std::vector<std::string> HiddenFiles(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') out.push_back(e.path().filename());
  return out;
}

}  // namespace

TEST_F(AnalyseTest, ASignalDuringALongRunRemovesTheTemporaryAndEndsWithTheSignal) {
  // The input is a pipe fed halfway: the run holds its temporary file and
  // waits for the rest, for as long as the test likes.
  const std::string wav = ReadAll(Wav());
  const struct {
    int sig;
    const char* jobs;
  } cases[] = {{SIGINT, "1"}, {SIGTERM, "3"}, {SIGHUP, "2"}};
  // If the run ended early, writing to its pipe would kill the test program. Ignored, the write
  // fails instead and the assertion reports it. The setting holds for the whole process from here
  // on.
  signal(SIGPIPE, SIG_IGN);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sig);
    const std::string fifo = dir_ / "pipe.wav", out = dir_ / "out.csv";
    // The pipe of the previous case is still there, and mkfifo fails on an existing name.
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(out) << "the last run\n";
    const pid_t pid = Start({fifo, "--all", "--n", "64", "--jobs", c.jobs, "--csv", out}, dir_.path());
    ASSERT_GT(pid, 0);
    // Opening a pipe for writing waits until a reader has it open, so after this line the run has
    // begun to read its input.
    const int w = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(w, 0);
    // Half of the file is about 10000 bytes, which fits into a Linux pipe's usual 64 KiB, so the
    // write does not have to wait for the reader.
    ASSERT_EQ(write(w, wav.data(), wav.size() / 2), static_cast<ssize_t>(wav.size() / 2));
    // Frames are being written into the temporary file.
    bool writing = false;
    // More than 1000 bytes show that rows have been written and not just a file created. The loop
    // gives up after about 30 seconds, so a run that hangs fails the test instead of stopping it.
    for (int i = 0; i < 30000 && !writing; ++i) {
      for (const std::string& h : HiddenFiles(dir_.path()))
        writing = writing || std::filesystem::file_size(dir_ / h) > 1000;
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(writing);
    ASSERT_EQ(kill(pid, c.sig), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The writing end must stay open until the run has ended. Closed earlier, it would mean the
    // end of the input, and the run could finish before the signal reached it.
    close(w);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
    // The run must die of the signal itself and not exit with a status, so that a shell or a
    // script that started it can see it was interrupted.
    EXPECT_EQ(WIFSIGNALED(status) ? WTERMSIG(status) : 0, c.sig);
    EXPECT_EQ(HiddenFiles(dir_.path()), std::vector<std::string>{});
    EXPECT_EQ(ReadAll(out), "the last run\n");
  }
}

TEST_F(AnalyseTest, ThreadsThatCannotBeMadeLeaveTheFramesToFewer) {
  // Another user limited to a few processes: most of the threads asked for
  // cannot be made. The output is the same as with one job.
  const std::vector<int16_t> samples = Noise(200000, 11);
  WriteWav(dir_ / "long.wav", samples, 8000);
  // The run below is another user's, and it has to create its output and its temporary file in
  // this directory.
  chmod(dir_.path().c_str(), 0777);
  const Result one = Run({dir_ / "long.wav", "--all", "--n", "64", "--jobs", "1"});
  ASSERT_EQ(one.status, 0) << one.err;
  const std::string setpriv = testsupport::FindInPath("setpriv"), prlimit = testsupport::FindInPath("prlimit");
  ASSERT_FALSE(setpriv.empty());
  ASSERT_FALSE(prlimit.empty());
  // The order of the two tools matters: the user is changed first and then the limit is set,
  // because the limit counts the processes and threads of that user and does not bind root. With 6
  // allowed, 64 jobs cannot all have a thread.
  const Result few = RunProgram(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", prlimit, "--nproc=6",
                                          SPEKO_ANALYSE_PATH, dir_ / "long.wav", "--all", "--n", "64", "--jobs", "64",
                                          "--csv", dir_ / "few.csv"},
                                dir_.path());
  EXPECT_EQ(few.status, 0) << few.err;
  EXPECT_TRUE(ReadAll(dir_ / "few.csv") == one.out);
}

TEST_F(AnalyseTest, TheCsvGivesAReaderTheColumnNamesAndNamesWithControlCharactersStayOnTheirLine) {
  // The name holds a newline, a tab, a control byte, a backslash, the two UTF-8 bytes of the
  // control character U+0085, and a comma and quotes. Written as it is, the newline would break
  // the comment line and leave its rest to be read as data.
  const std::string name = dir_ / "a\nb\t\x01\\c\xc2\x85 d,\"e\".wav";
  std::filesystem::copy_file(Wav(), name);
  const Result r = Run({name, "--frames", "2:4", "--n", "128", "--csv", dir_ / "out.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string csv = ReadAll(dir_ / "out.csv");
  std::istringstream lines(csv);
  std::string first, second, third;
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, third);
  // Control characters and the backslash are escaped, so the original name can be worked out
  // again. The comma and the quotes stay, as they do no harm in a comment line.
  EXPECT_EQ(first, "# N=128, Fa=22050 Hz, window=hamming, source=" + dir_.path() +
                       "/a\\nb\\t\\x01\\\\c\\u0085 d,\"e\".wav channel 1, hop=128 samples");
  EXPECT_EQ(second.substr(0, 2), "# ");
  EXPECT_EQ(third, "frame,frame_level_dbfs,bin,frequency_hz,magnitude,level_db,peak_hz,peak_dbfs");
  // pandas as a user reads it.
  const std::string script = dir_ / "read.py";
  std::ofstream(script) << "import sys, pandas\n"
                           "d = pandas.read_csv(sys.argv[1], comment='#')\n"
                           "print(','.join(d.columns))\n"
                           "print(len(d), sorted(set(d['frame'])), d['bin'].max())\n"
                           "r = d[(d.frame == 3) & (d.bin == 5)].iloc[0]\n"
                           "print(repr(float(r.frequency_hz)), repr(float(r.magnitude)))\n";
  // pandas has to be installed for this interpreter, or the script ends with an error and the test
  // fails.
  const Result py = RunProgram("/usr/bin/python3", {script, dir_ / "out.csv"}, dir_.path());
  ASSERT_EQ(py.status, 0) << py.err;
  std::vector<float> re(128), im(128);
  AnalyseSamples(samples_.data() + 3 * 128, 128, 1, re.data(), im.data());
  char expect[200];
  // Three frames of 64 bins make 192 rows, with 63 as the highest bin. The frequency is
  // 861.328125, which Python's repr and %.17g print alike because it is exact. The format ends
  // with the space before the magnitude, so the rest of the output is that number.
  std::snprintf(expect, sizeof expect,
                "frame,frame_level_dbfs,bin,frequency_hz,magnitude,level_db,peak_hz,peak_dbfs\n192 [2, 3, 4] 63\n%.17g ",
                5 * 22050.0 / 128);
  EXPECT_EQ(py.out.substr(0, std::strlen(expect)), expect) << py.out;
  // The float's shortest text read back as a double is the float's value.
  EXPECT_EQ(std::stof(py.out.substr(std::strlen(expect))), re[5]) << py.out;
}

TEST_F(AnalyseTest, ADamagedOggFileIsRefusedWithoutASanitizerReport) {
  // From the fuzzer: libsndfile refuses it and loses libvorbis's codec
  // setup, which the sanitizer builds' leak list names.
  const Result r = Run({SPEKO_ANALYSE_DATA "/damaged-vorbis.ogg", "--all"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("cannot read '" SPEKO_ANALYSE_DATA "/damaged-vorbis.ogg': "), std::string::npos) << r.err;
  // A sanitizer writes its report to standard error, so its name there would reveal one even when
  // the status is the expected 2.
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty());
}

TEST_F(AnalyseTest, SeveralFilesGoIntoADirectoryEachAsAloneAndAFailedOneLeavesTheOthersDone) {
  // Formats read by seeks and in order, outputs of many flushed chunks, and
  // files that fail: missing, no sound file, too short, the output itself.
  std::filesystem::create_directory(dir_ / "out");
  const std::vector<int16_t> samples = Noise(20000, 21);
  WriteWav(dir_ / "long.wav", samples, 8000);
  ASSERT_TRUE(WriteSound(dir_ / "gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, samples, 8000));
  ASSERT_TRUE(WriteSound(dir_ / "x.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, samples, 8000));
  WriteWav(dir_ / "short.wav", std::vector<int16_t>(30, 0), 8000);
  std::ofstream(dir_ / "garbage.wav") << "no sound file";
  std::filesystem::copy_file(Wav(), dir_ / "out/self.csv");
  std::filesystem::copy_file(Wav(), dir_ / "two.dots.wav");  // named without its last extension only
  const std::vector<std::string> good = {"long.wav", "gsm.wav", Wav(), "x.flac", "two.dots.wav"};
  // Holds the output of each good file run by itself, keyed by its full path, as the measure for
  // the runs that take all the files together.
  std::map<std::string, std::string> alone;
  for (const std::string& f : good) {
    const std::string path = f[0] == '/' ? f : dir_ / f;
    const Result r = Run({path, "--all", "--n", "64", "--hop", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    alone[path] = r.out;
  }
  // Confirms that the output is big enough to be flushed many times: 20000 - 64 + 1 = 19937 frames
  // of 32 rows are about 638000 rows, over 20 MiB.
  EXPECT_GT(alone[dir_ / "long.wav"].size(), 20u << 20);
  const std::string selfBefore = ReadAll(dir_ / "out/self.csv");
  for (const char* jobs : {"1", "5"}) {
    SCOPED_TRACE(jobs);
    // The failing files stand between good ones, so a run that stopped at the first error would
    // leave later outputs missing.
    const Result r = Run({dir_ / "long.wav", dir_ / "missing.wav", dir_ / "gsm.wav", dir_ / "garbage.wav", Wav(),
                          dir_ / "short.wav", dir_ / "x.flac", dir_ / "two.dots.wav", "--all", "--n", "64", "--hop",
                          "1", "--jobs", jobs, "--out-dir", dir_ / "out"});
    // One failed file is enough for status 2, even though the five good ones are written in full.
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
    for (const char* says : {"missing.wav", "garbage.wav", "'" /* short */, "fewer than one frame"})
      EXPECT_NE(r.err.find(says), std::string::npos) << says << "\n" << r.err;
    for (const auto& [path, csv] : alone) {
      // Only the last extension is replaced: two.dots.wav becomes two.dots.csv.
      const std::string name = std::filesystem::path(path).stem().string() + ".csv";
      EXPECT_TRUE(ReadAll(dir_ / ("out/" + name)) == csv) << name;
    }
    EXPECT_EQ(ReadAll(dir_ / "out/self.csv"), selfBefore);
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_ / "out")) names.insert(e.path().filename());
    // The exact set rules out temporary files as well as empty outputs for the files that failed.
    EXPECT_EQ(names, (std::set<std::string>{"long.csv", "gsm.csv", "in.csv", "x.csv", "two.dots.csv", "self.csv"}));
    // The directory is emptied so that the second round cannot pass on the files of the first.
    // self.csv is put back because the next round and the refusals below need it.
    for (const std::string& n : names) std::filesystem::remove(dir_ / ("out/" + n));
    std::filesystem::copy_file(Wav(), dir_ / "out/self.csv");
  }
  // What cannot be done at all is refused before anything is written.
  std::filesystem::create_directory(dir_ / "a");
  // The same stem as in.wav with another extension, so both inputs would have a/in.csv as their
  // output.
  std::filesystem::copy_file(Wav(), dir_ / "a/in.flac");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } refused[] = {
      {{Wav(), dir_ / "a/in.flac", "--out-dir", dir_ / "a"}, "would both be written to"},
      {{Wav(), dir_ / "out/self.csv", "--out-dir", dir_ / "out"}, "is the input file"},
      {{Wav(), dir_ / "long.wav"}, "need --out-dir"},
      {{Wav(), "--out-dir", dir_ / "a", "--csv", dir_ / "a/x.csv"}, "--out-dir"},
      {{Wav(), "--out-dir", dir_ / "a", "--png", dir_ / "a/x.png"}, "--out-dir"},
      {{Wav(), "--out-dir"}, "needs a value"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.says);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // The clash of names must be found before the first of the two files is analysed. Otherwise one
  // output would already be there when the run is refused.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a/in.csv"));
}
