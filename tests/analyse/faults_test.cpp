// A failed read is an error, never the end of the file: through the sound
// file's fault seam, a read that fails with EIO ends that input with status
// 2 and the system's reason, its old output kept and no temporary file,
// while the other inputs of the run are written whole.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "analyse/analyse.h"
#include "analyse/sound_file.h"
#include "support/wav.h"

namespace {

using namespace wavtest;
namespace fs = std::filesystem;

std::string g_faulty;        // the file whose reads fail
uint64_t g_faultFrom = 0;    // from this sample on

int Fault(const std::string& name, uint64_t position) { return name == g_faulty && position >= g_faultFrom ? EIO : 0; }

class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<int16_t> samples = Noise(40000, 5);
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) WriteWav(dir_ / name, samples, 8000);
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_GSM610;  // read in order
    SNDFILE* f = sf_open((dir_ / "g.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
    fs::create_directory(dir_ / "out");
  }
  void TearDown() override { analyse::SoundFile::SetReadFaultForTesting(nullptr); }

  // The run in this process, its status and standard error.
  int Run(const std::vector<std::string>& args, std::string* err) {
    analyse::Options o;
    std::string error;
    if (!analyse::ParseOptions(args, &o, &error)) {
      *err = error;
      return -1;
    }
    o.quiet = true;
    testing::internal::CaptureStderr();
    const int status = analyse::Run(o);
    *err = testing::internal::GetCapturedStderr();
    return status;
  }

  TempDir dir_{"analyse-faults"};
};

TEST_F(FaultsTest, AFailedReadFailsItsInputWithTheSystemsReasonAndTheOthersAreWritten) {
  const std::string out = dir_ / "out";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string faulty;
    uint64_t from;                  // the first sample whose reading fails
    std::vector<std::string> kept;  // outputs that stay as they were
  } cases[] = {
      {"the first frame", {dir_ / "a.wav", "--all", "--csv", out + "/a.csv", "--jobs", "1"}, dir_ / "a.wav", 0,
       {"a.csv"}},
      {"within the file, one job", {dir_ / "a.wav", "--all", "--n", "64", "--csv", out + "/a.csv", "--jobs", "1"},
       dir_ / "a.wav", 30000, {"a.csv"}},
      {"within the file, jobs", {dir_ / "a.wav", "--all", "--n", "64", "--csv", out + "/a.csv", "--jobs", "4"},
       dir_ / "a.wav", 30000, {"a.csv"}},
      {"read in order", {dir_ / "g.wav", "--all", "--n", "64", "--csv", out + "/g.csv", "--jobs", "3"},
       dir_ / "g.wav", 30000, {"g.csv"}},
      {"one of several, after its output was begun",
       {dir_ / "a.wav", dir_ / "b.wav", dir_ / "g.wav", dir_ / "c.wav", "--all", "--n", "64", "--jobs", "1",
        "--out-dir", out},
       dir_ / "b.wav", 30000, {"b.csv"}},
      {"one of several, jobs",
       {dir_ / "a.wav", dir_ / "b.wav", dir_ / "g.wav", dir_ / "c.wav", "--all", "--n", "64", "--jobs", "5",
        "--out-dir", out},
       dir_ / "g.wav", 20000, {"g.csv"}},
      {"a spectrogram", {dir_ / "a.wav", "--spectrogram", out + "/s.png", "--size", "50x40", "--jobs", "3"},
       dir_ / "a.wav", 20000, {"s.png"}},
      {"a spectrogram read in order", {dir_ / "g.wav", "--spectrogram", out + "/s.png", "--size", "50x40"},
       dir_ / "g.wav", 20000, {"s.png"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& e : fs::directory_iterator(out)) fs::remove(e.path());
    // Without the fault: every output as it should be.
    std::string err;
    ASSERT_EQ(Run(c.args, &err), 0) << err;
    std::map<std::string, std::string> whole;
    for (const auto& e : fs::directory_iterator(out)) whole[e.path().filename()] = ReadAll(e.path());
    for (const auto& e : fs::directory_iterator(out)) fs::remove(e.path());
    for (const std::string& k : c.kept) std::ofstream(out + "/" + k) << "the last run\n";
    g_faulty = c.faulty;
    g_faultFrom = c.from;
    analyse::SoundFile::SetReadFaultForTesting(Fault);
    EXPECT_EQ(Run(c.args, &err), 2);
    analyse::SoundFile::SetReadFaultForTesting(nullptr);
    EXPECT_NE(err.find("cannot read '" + c.faulty + "': Input/output error"), std::string::npos) << err;
    EXPECT_EQ(err.find("ends before"), std::string::npos) << err;
    std::map<std::string, std::string> now;
    for (const auto& e : fs::directory_iterator(out)) now[e.path().filename()] = ReadAll(e.path());
    for (const std::string& k : c.kept) {
      EXPECT_EQ(now[k], "the last run\n") << k;
      whole[k] = "the last run\n";
    }
    EXPECT_EQ(now.size(), whole.size());
    for (const auto& [name, bytes] : whole) EXPECT_TRUE(now[name] == bytes) << name;
  }
}

}  // namespace
