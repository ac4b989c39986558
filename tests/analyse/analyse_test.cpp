// speko-analyse as a process: its options and errors, the frames it takes,
// its CSV, the order of its output over several jobs, and atomic output.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "core/export.h"
#include "support/wav.h"

namespace {

using namespace wavtest;

// Each test gets a fresh fixture object, so it starts with its own directory and a mono in.wav of
// 10000 samples at 22050 Hz. The samples stay in samples_ so that a test can compute the expected
// spectrum itself and compare it with what the program printed.
class AnalyseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    samples_ = Noise(10000, 7);
    WriteWav(Wav(), samples_, 22050);
  }
  std::string Wav() const { return dir_ / "in.wav"; }
  Result Run(std::vector<std::string> args) { return RunProgram(SPEKO_ANALYSE_PATH, args, dir_.path()); }

  TempDir dir_{"analyse"};
  std::vector<int16_t> samples_;
};

// The "past the end" cases follow from the 10000 samples. With the defaults N 512 and hop 512,
// frame 18 ends at 9216 + 512 = 9728 and is whole, while frame 19 would need 9728 + 512 = 10240.
// With N and hop 8192, frame 1 would already end at 16384.
TEST_F(AnalyseTest, BadInputEndsWithStatusTwoAndAMessageThatNamesIt) {
  std::ofstream(dir_ / "garbage.wav") << "this is no sound file at all";
  const struct {
    std::vector<std::string> args;
    // A part of the message, looked for anywhere on standard error, so the wording around it may
    // change.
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
      {{Wav(), "--png", dir_ / "p.png", "--size", "0x10"}, "size"},
      {{Wav(), "--png", dir_ / "p.png", "--all"}, "one frame"},
      {{}, "no audio file"},
      {{"-"}, "not standard input"},
      {{Wav(), "--csv", dir_ / "no/such/dir/out.csv"}, "No such file or directory"},
      {{Wav(), "--average", "5"}, "not 2, 4, 8, 16, 32 or 64"},
      {{Wav(), "--average", "128"}, "not 2, 4, 8, 16, 32 or 64"},
      {{Wav(), "--average"}, "needs a value"},
      {{Wav(), "--peak-hold", "--average", "4"}, "exclude each other"},
      {{Wav(), "--spectrogram", dir_ / "s.png", "--peak-hold"}, "give --csv"},
      {{Wav(), "--png", dir_ / "p.png", "--average", "8"}, "give --csv"},
      {{Wav(), "--spectrogram", dir_ / "s.png", "--png", dir_ / "p.png"}, "one frame"},
      {{Wav(), "--spectrogram", ""}, "needs a file name"},
      {{Wav(), "--spectrogram", dir_ / "s.png", "--size", "10x0"}, "size"},
      {{Wav(), "--spectrogram", dir_ / "s.png", "--frame", "19"}, "past the end"},
      {{Wav(), "--spectrogram", dir_ / "no/such/dir/s.png"}, "No such file or directory"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    // Names the failing command line, as all cases share the checks below.
    SCOPED_TRACE(joined);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Standard output may be piped into another program, so an error must not leave part of a CSV
    // there.
    EXPECT_TRUE(r.out.empty());
  }
  // Several cases share these two names and none may create them. The check stands after the loop,
  // so it covers all the runs at once.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "p.png"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "s.png"));
}

// Help is asked for without a sound file and comes on standard output with status 0, whereas an
// empty argument list is an error with status 2.
TEST_F(AnalyseTest, HelpDescribesTheOptionsAndEndsWithStatusZero) {
  const Result r = Run({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"--n", "--window", "--log", "--frame", "--frames", "--all", "--hop", "--csv", "--png",
                             "--size", "--jobs", "--channel", "--spectrogram", "--peak-hold", "--average"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

// Frame k of the samples at rate fa as the live program computes it.
std::string ExpectedRows(const std::vector<int16_t>& s, uint64_t start, uint32_t n, uint32_t window, uint32_t fa) {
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
  ASSERT_EQ(blocks.size(), 98u);
  // The first two frames, one in the middle and the last whole one: frame 97 covers samples 9700
  // to 9955, and frame 98 would need samples up to 10055.
  for (uint64_t k : {0ull, 1ull, 50ull, 97ull}) {
    SCOPED_TRACE(k);
    EXPECT_EQ(blocks[k].rows, ExpectedRows(samples_, k * 100, 256, 3, 22050));
    EXPECT_NE(blocks[k].header.find("N=256, Fa=22050 Hz, window=blackman"), std::string::npos) << blocks[k].header;
    // The text around the numbers keeps a longer number from matching: " samples 100.." is not
    // found in " samples 1000..".
    EXPECT_NE(blocks[k].header.find(" frame " + std::to_string(k) + " samples " + std::to_string(k * 100) + ".."),
              std::string::npos)
        << blocks[k].header;
  }
  for (const char* jobs : {"2", "3", "16"}) {
    // The window is given by number here and by name above. As the whole output is compared,
    // headers included, both spellings must also print alike.
    const Result many = Run({Wav(), "--n", "256", "--hop", "100", "--all", "--window", "3", "--jobs", jobs});
    ASSERT_EQ(many.status, 0) << many.err;
    // Compared as a truth value, so that a mismatch does not print two whole files.
    EXPECT_TRUE(many.out == one.out) << jobs << " jobs";
  }
  // Many small blocks, many more than the jobs keep in flight.
  const Result small = Run({Wav(), "--n", "64", "--hop", "10", "--all", "--jobs", "1"});
  // The last whole frame is 993, at samples 9930 to 9993, which makes 994 blocks.
  ASSERT_EQ(Blocks(small.out).size(), 994u);
  for (const char* jobs : {"2", "5"}) {
    const Result many = Run({Wav(), "--n", "64", "--hop", "10", "--all", "--jobs", jobs});
    EXPECT_TRUE(many.out == small.out) << jobs << " jobs";
  }
  // A range is the same blocks; the default hop is N; the default frame is 0.
  const Result range = Run({Wav(), "--n", "256", "--hop", "100", "--frames", "3:5", "--window", "blackman"});
  ASSERT_EQ(range.status, 0);
  // Both ends of A:B belong to the range: 3:5 gives frames 3, 4 and 5.
  ASSERT_EQ(Blocks(range.out).size(), 3u);
  EXPECT_EQ(Blocks(range.out)[0].rows, blocks[3].rows);
  EXPECT_EQ(Blocks(range.out)[2].rows, blocks[5].rows);
  const Result hop = Run({Wav(), "--n", "64", "--frame", "3", "--window", "rectangle"});
  ASSERT_EQ(Blocks(hop.out).size(), 1u);
  // Without --hop, frame 3 of length 64 starts at sample 192.
  EXPECT_EQ(Blocks(hop.out)[0].rows, ExpectedRows(samples_, 3 * 64, 64, 0, 22050));
  const Result first = Run({Wav()});
  ASSERT_EQ(Blocks(first.out).size(), 1u);
  // A run with only a file name uses N 512 and window 1.
  EXPECT_EQ(Blocks(first.out)[0].rows, ExpectedRows(samples_, 0, 512, 1, 22050));
}

TEST_F(AnalyseTest, RowsGiveTheStoredFloatExactlyAndMinusInfinityForSilence) {
  const Result r = Run({Wav(), "--n", "128", "--frame", "2"});
  ASSERT_EQ(r.status, 0);
  std::vector<float> re(128), im(128);
  // Frame 2 at the default hop of 128 starts at sample 256.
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
    ASSERT_EQ(std::sscanf(line.c_str(), "%u,%lf,%f,%lf", &bin, &hz, &mag, &db), 4);
    EXPECT_EQ(bin, k);
    // Exact equality is fair: 22050 / 128 = 172.265625 has a finite binary form, and so has each
    // multiple of it used here.
    EXPECT_EQ(hz, k * 22050.0 / 128.0);
    uint32_t a, b;
    std::memcpy(&a, &mag, 4);
    std::memcpy(&b, &re[k], 4);
    // The bit patterns are compared, so the printed decimal must lead back to the very same float,
    // not just to a near one.
    EXPECT_EQ(a, b);
    EXPECT_DOUBLE_EQ(db, 20.0 * std::log10(static_cast<double>(re[k])));
    if (mag == 1.0f) {
      sawOne = true;
      // A magnitude of exactly 1 is 0 dB and must be printed as a plain "0", without a sign or
      // decimals.
      EXPECT_EQ(line.substr(line.rfind(',') + 1), "0");
    }
    ++k;
  }
  // N / 2 rows: bins 0 to 63, so the bin at half the sample rate is not listed.
  EXPECT_EQ(k, 64u);
  // Without a bin of magnitude 1 the check of the "0" text would have passed without running.
  EXPECT_TRUE(sawOne);

  WriteWav(dir_ / "silence.wav", std::vector<int16_t>(512, 0), 8000);
  const Result quiet = Run({dir_ / "silence.wav", "--n", "64"});
  ASSERT_EQ(quiet.status, 0);
  // Twelve characters hold the whole first row, its line end and the start of row 1. The logarithm
  // of zero must come out as "-inf" and not stop the run.
  EXPECT_EQ(Blocks(quiet.out).at(0).rows.substr(0, 12), "0,0,0,-inf\n1");
}

// The two channels hold different noise, so taking the wrong one or mixing them changes the rows.
// Channels count from 1, hence 2 is the right one.
TEST_F(AnalyseTest, AChannelOfAStereoFileIsThatChannelsSamples) {
  std::vector<int16_t> right = Noise(4096, 99), stereo;
  for (size_t i = 0; i < 4096; ++i) {
    stereo.push_back(samples_[i]);
    stereo.push_back(right[i]);
  }
  WriteWav(dir_ / "stereo.wav", stereo, 48000, 2);
  WriteWav(dir_ / "right.wav", right, 48000);
  const Result a = Run({dir_ / "stereo.wav", "--channel", "2", "--all", "--n", "1024"});
  const Result b = Run({dir_ / "right.wav", "--all", "--n", "1024"});
  ASSERT_EQ(a.status, 0) << a.err;
  // 4096 samples per channel at N 1024 make four frames; counting both channels' samples together
  // would make eight.
  ASSERT_EQ(Blocks(a.out).size(), 4u);
  // Only rows are compared, since the header names the channel.
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(Blocks(a.out)[k].rows, Blocks(b.out)[k].rows);
  EXPECT_NE(Blocks(a.out)[0].header.find("channel 2"), std::string::npos);
}

TEST_F(AnalyseTest, WiderAndFloatingPointSamplesBecomeTheDocumented16BitValues) {
  // 24-bit integers keep their upper 16 bits; floats are times 32767,
  // rounded to nearest and clipped.
  std::string wide, floats;
  std::vector<int16_t> fromWide, fromFloat;
  for (size_t i = 0; i < 256; ++i) {
    // The low byte is filled with 0 to 255 to show that it is dropped, not rounded. It also tests
    // negative values: a sample of -1 with low byte 5 becomes -251, whose upper 16 bits are still
    // -1, while a division rounding towards zero would give 0.
    const int32_t v24 = static_cast<int32_t>(samples_[i]) * 256 + static_cast<int32_t>(i % 256);
    wide.append({static_cast<char>(v24), static_cast<char>(v24 >> 8), static_cast<char>(v24 >> 16)});
    fromWide.push_back(samples_[i]);
    const float f = static_cast<float>(samples_[i]) / 16000.0f;  // up to about +-2: some clip
    char b[4];
    std::memcpy(b, &f, 4);
    floats.append(b, 4);
    // A sample of 8000 becomes 0.5, then 16383.5, which rounds to 16384; one of 20000 becomes
    // 1.25, then 40958.75, which is clipped to 32767. The clip must come before the cast, as a
    // value outside the 16-bit range has no defined conversion.
    double s = std::nearbyint(static_cast<double>(f) * 32767.0);
    s = std::min(32767.0, std::max(-32768.0, s));
    fromFloat.push_back(static_cast<int16_t>(s));
  }
  WriteRawWav(dir_ / "w24.wav", wide, 1, 24, 8000);
  WriteRawWav(dir_ / "f32.wav", floats, 3, 32, 8000);
  WriteWav(dir_ / "w16.wav", fromWide, 8000);
  WriteWav(dir_ / "f16.wav", fromFloat, 8000);
  // Each file is paired with a 16-bit one holding the values it should turn into, so equal rows
  // prove the conversion.
  for (auto [a, b] : {std::pair{"w24.wav", "w16.wav"}, {"f32.wav", "f16.wav"}}) {
    SCOPED_TRACE(a);
    const Result x = Run({dir_ / a, "--n", "256"});
    const Result y = Run({dir_ / b, "--n", "256"});
    ASSERT_EQ(x.status, 0) << x.err;
    ASSERT_EQ(y.status, 0) << y.err;
    EXPECT_EQ(Blocks(x.out).at(0).rows, Blocks(y.out).at(0).rows);
  }
}

TEST_F(AnalyseTest, AFailedRunLeavesTheOldFileWholeAndNoTemporaryFile) {
  const std::string out = dir_ / "out.csv";
  std::ofstream(out) << "old contents\n";
  // Permissions a newly created file would not usually get, so the check after the successful run
  // can tell kept ones from defaults.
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
  size_t files = 0;
  // Counts names that begin with a dot, the form a leftover temporary file would have. By now both
  // a failed and a successful run have used the directory.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) files += e.path().filename().string()[0] == '.';
  EXPECT_EQ(files, 0u);
}

}  // namespace
