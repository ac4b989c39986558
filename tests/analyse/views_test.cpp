// speko-analyse's views: the spectrogram's picture against the frames of its
// own CSV, the peak hold's and the average's rows against the views' values
// for the same frames, and the frame's level in dBFS in its column.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <sstream>

#include "core/export.h"
#include "core/waterfall.h"
#include "core/views.h"
#include "support/wav.h"

namespace {

using namespace wavtest;

// A tone sweeping up over the file with noise below it, so that each frame
// and each bin differ.
std::vector<int16_t> Sweep(size_t count, uint32_t fa) {
  const std::vector<int16_t> noise = Noise(count, 3);
  std::vector<int16_t> s(count);
  double phase = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const double f = 100.0 + (fa / 2 - 200.0) * static_cast<double>(i) / static_cast<double>(count);
    phase += 2.0 * std::numbers::pi * f / fa;
    s[i] = static_cast<int16_t>(std::lround(20000.0 * std::sin(phase) + noise[i] / 64));
  }
  return s;
}

// The magnitudes of every block of a CSV text, as the floats they were.
std::vector<std::vector<float>> Magnitudes(const std::string& csv) {
  std::vector<std::vector<float>> frames;
  for (const Block& b : Blocks(csv)) {
    frames.emplace_back();
    std::istringstream rows(b.rows);
    std::string line;
    while (std::getline(rows, line)) {
      unsigned bin;
      double hz;
      float mag;
      if (std::sscanf(line.c_str(), "%u,%lf,%f", &bin, &hz, &mag) == 3) frames.back().push_back(mag);
    }
  }
  return frames;
}

class AnalyseViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    samples_ = Sweep(128 * 40, 8000);
    WriteWav(Wav(), samples_, 8000);
  }
  std::string Wav() const { return dir_ / "sweep.wav"; }
  Result Run(std::vector<std::string> args) { return RunProgram(SPEKO_ANALYSE_PATH, args, dir_.path()); }
  // The file's 40 frames of 128 as the live views take them, from frame 0
  // on: each one's normalised lines and its largest magnitude.
  void LiveFrames(std::vector<std::vector<float>>* normalised, std::vector<float>* peaks) const {
    constexpr uint32_t n = 128;
    for (uint32_t f = 0; f < 40; ++f) {
      std::vector<float> re(n), im(n);
      peaks->push_back(AnalyseSamples(samples_.data() + f * n, n, kWindowHamming, re.data(), im.data()));
      normalised->emplace_back(re.begin(), re.begin() + n / 2);
    }
  }

  TempDir dir_{"analyse-views"};
  std::vector<int16_t> samples_;
};

TEST_F(AnalyseViewsTest, SpectrogramCellsShowTheLargestLevelOfTheirFramesAndBinsInDbfs) {
  // 40 frames of N 128 (64 bins): more frames than columns and fewer, more
  // bins than rows and fewer; without --size 1200x600 (with axes), without
  // frames all; a range of the user's. The rows on the live view's frequency
  // axis: the linear one by hand, --log-frequency and --range-hz as the axis
  // maps them, with the axes too.
  const struct {
    std::vector<std::string> args;
    int w, h;
    DbRange range;
    FrequencyView axis;
  } cases[] = {
      {{"--frames", "3:30", "--size", "20x16"}, 20, 16, {}, {}},
      {{"--frames", "0:9", "--size", "50x100", "--window", "blackman"}, 50, 100, {}, {}},
      {{"--frames", "0:9", "--size", "50x100", "--window", "blackman", "--range", "-10:-70"}, 50, 100, {-10, -70}, {}},
      {{"--frame", "7", "--size", "3x64"}, 3, 64, {}, {}},
      {{"--frames", "0:39", "--size", "40x90", "--log-frequency"}, 40, 90, {}, {kScaleLog, 0, 0}},
      {{"--frames", "0:39", "--size", "40x90", "--range-hz", "500:9000"}, 40, 90, {}, {kScaleLinear, 500, 0}},
      {{"--frames", "0:39", "--size", "40x50", "--log-frequency", "--range-hz", "300:2000"}, 40, 50, {},
       {kScaleLog, 300, 2000}},
      {{"--frames", "2:39", "--size", "300x200"}, 300, 200, {}, {}},
      {{"--frames", "2:39", "--size", "300x200", "--log-frequency"}, 300, 200, {}, {kScaleLog, 0, 0}},
      // Many frames over several threads, each with several bands of
      // columns; fewer frames than columns over several threads.
      {{"--hop", "8", "--size", "20x16", "--jobs", "5"}, 20, 16, {}, {}},
      {{"--hop", "4", "--size", "300x40", "--jobs", "3"}, 300, 40, {}, {}},
      {{"--hop", "64", "--size", "500x30", "--jobs", "4"}, 500, 30, {}, {}},
      {{}, 1200, 600, {}, {}},  // last: looked at below
  };
  const ColourMap colours;
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    std::vector<std::string> args{Wav(), "--n", "128", "--csv", dir_ / "f.csv", "--spectrogram", dir_ / "s.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    const std::vector<Block> blocks = Blocks(ReadAll(dir_ / "f.csv"));
    ASSERT_FALSE(blocks.empty());
    // Each frame's levels relative to full scale, from the samples.
    const uint32_t window = joined.find("blackman") != std::string::npos ? kWindowBlackman : kWindowHamming;
    const uint64_t first = blocks.front().frame;
    // The frames' hop: --hop's, else N.
    uint64_t hop = 128;
    for (size_t a = 0; a + 1 < c.args.size(); ++a)
      if (c.args[a] == "--hop") hop = std::stoull(c.args[a + 1]);
    std::vector<std::vector<float>> frames;
    std::vector<float> re(128), im(128);
    for (size_t j = 0; j < blocks.size(); ++j) {
      const float peak = AnalyseSamples(samples_.data() + (first + j) * hop, 128, window, re.data(), im.data());
      frames.emplace_back(64);
      FullScaleValues(re.data(), 64, peak, FullScaleReference(128, window, kFullScaleRecorded), frames.back().data());
    }
    const QImage picture(QString::fromStdString(dir_ / "s.png"));
    ASSERT_EQ(picture.width(), c.w);
    ASSERT_EQ(picture.height(), c.h);
    const bool axes = c.w >= 120 && c.h >= 64;
    // The cells within the axes: 40 at the left, 56 at the right, 22 at the
    // bottom and 14 at the top.
    const int x0 = axes ? 40 : 0, top = axes ? 14 : 0;
    const int columns = axes ? c.w - 96 : c.w, rows = axes ? c.h - 36 : c.h;
    const uint64_t count = frames.size(), bins = 64;
    const uint64_t perColumn = (count + columns - 1) / columns;
    for (int x = 0; x < columns; ++x) {
      // Column x: frames from x*F/C, as many in every column.
      const uint64_t f0 = x * count / columns, f1 = f0 + perColumn;
      for (int y = 0; y < rows; ++y) {
        // Row y from the top: the bins whose line stands in row b from the
        // bottom, (rows * k) div bins = b, else the one whose band reaches
        // over it.
        const uint64_t b = rows - 1 - y;
        uint64_t k0 = (b * bins + rows - 1) / rows, k1 = std::min(bins, ((b + 1) * bins + rows - 1) / rows);
        if (k0 >= k1) k0 = k1 - 1;
        if (!(c.axis == FrequencyView{})) {
          const Span s = RowBins(static_cast<uint32_t>(y), FrequencyAxis(c.axis, rows, 128, 8000));
          k0 = s.first;
          k1 = s.last;
        }
        float v = 0.0f;
        for (uint64_t f = f0; f < f1; ++f)
          for (uint64_t k = k0; k < k1; ++k) v = std::max(v, frames[f].at(k));
        ASSERT_EQ(picture.pixel(x0 + x, top + y), colours.OfValue(v, c.range)) << "cell " << x << ", " << y;
      }
    }
  }
  ASSERT_EQ(Run({Wav(), "--n", "128", "--csv", dir_ / "f.csv", "--spectrogram", dir_ / "s.png"}).status, 0);
  // All frames by default: 40 blocks. The sweep rises, so its tallest line
  // stands near the bottom at the left and near the top at the right.
  EXPECT_EQ(Magnitudes(ReadAll(dir_ / "f.csv")).size(), 40u);
  const QImage picture(QString::fromStdString(dir_ / "s.png"));
  // Its brightest cell in a column of the cells (from x 40, rows 14 to 577).
  auto tallestRow = [&](int x) {
    int best = -1;
    QRgb bestPixel = 0;
    for (int y = 14; y < 578; ++y) {
      const QRgb p = picture.pixel(x, y);
      if (best < 0 || qGray(p) > qGray(bestPixel)) best = y, bestPixel = p;
    }
    return best - 14;
  };
  EXPECT_GT(tallestRow(40), 500);
  EXPECT_LT(tallestRow(40 + 1103), 60);
  // Every job count gives the same picture.
  ASSERT_EQ(Run({Wav(), "--n", "128", "--spectrogram", dir_ / "one.png", "--jobs", "1"}).status, 0);
  ASSERT_EQ(Run({Wav(), "--n", "128", "--spectrogram", dir_ / "many.png", "--jobs", "7"}).status, 0);
  EXPECT_EQ(ReadAll(dir_ / "one.png"), ReadAll(dir_ / "many.png"));
  EXPECT_EQ(QImage(QString::fromStdString(dir_ / "one.png")), picture);
}

TEST_F(AnalyseViewsTest, PeakHoldAndAverageRowsAreTheViewsValuesForTheSameFrames) {
  const uint32_t n = 128, bins = n / 2;
  const FrameShape shape{n, 8000, kWindowHamming};
  std::vector<std::vector<float>> normalised;
  std::vector<float> peaks;
  LiveFrames(&normalised, &peaks);
  const struct {
    std::vector<std::string> args;
    const char* view;
    uint32_t average;  // 0: peak hold
    uint32_t first;
  } cases[] = {
      {{"--peak-hold", "--frames", "5:30"}, "view=peak hold\n", 0, 5},
      {{"--average", "4", "--frames", "5:30", "--jobs", "6"}, "view=average of 4 frames\n", 4, 5},
      {{"--average", "64", "--all"}, "view=average of 64 frames\n", 64, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    std::vector<std::string> args{Wav(), "--n", "128"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Block> blocks = Blocks(r.out);
    const std::vector<std::vector<float>> got = Magnitudes(r.out);
    ASSERT_EQ(got.size(), c.first == 5 ? 26u : 40u);
    // The hold begins with the first frame asked for; an average also takes
    // the frames before it.
    PeakHold hold;
    PowerAverage average(c.average != 0 ? c.average : 8);
    std::vector<float> want(bins);
    uint32_t f = c.average != 0 ? 0 : c.first;
    for (; f < c.first; ++f) average.Add(shape, normalised[f].data(), peaks[f], want.data());
    for (size_t j = 0; j < got.size(); ++j, ++f) {
      if (c.average != 0) {
        average.Add(shape, normalised[f].data(), peaks[f], want.data());
      } else {
        hold.Add(shape, normalised[f].data(), peaks[f]);
        RelativeTo(hold.held(), bins, hold.largest(), want.data());
      }
      EXPECT_NE(blocks[j].header.find(c.view), std::string::npos) << blocks[j].header;
      ASSERT_EQ(got[j], want) << "block " << j;
    }
  }
  // The hold's rows stand relative to the largest level held.
  const std::vector<std::vector<float>> held = Magnitudes(Run({Wav(), "--n", "128", "--peak-hold", "--all"}).out);
  ASSERT_EQ(held.size(), 40u);
  EXPECT_EQ(*std::max_element(held.back().begin(), held.back().end()), 1.0f);
}

TEST_F(AnalyseViewsTest, TheHeaderGivesTheFramesTallestLineInDbfs) {
  // Sines at the centre of bin 16 of N 256: full scale is 0 dBFS.
  const struct {
    double amplitude;
    const char* window;
    double dbfs;
  } cases[] = {{32767.0, "hamming", 0.0}, {32767.0, "rectangle", 0.0}, {16383.5, "blackman", -6.0206},
               {327.67, "bartlett", -40.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    std::vector<int16_t> s(256);
    for (size_t t = 0; t < s.size(); ++t)
      s[t] = static_cast<int16_t>(std::lround(c.amplitude * std::cos(2.0 * std::numbers::pi * 16.0 * t / 256.0)));
    WriteWav(dir_ / "sine.wav", s, 8000);
    const Result r = Run({dir_ / "sine.wav", "--n", "256", "--window", c.window});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string level = Blocks(r.out).at(0).level;
    ASSERT_FALSE(level.empty()) << r.out.substr(0, 400);
    EXPECT_NEAR(std::stod(level), c.dbfs, 0.01) << level;
  }
  WriteWav(dir_ / "silence.wav", std::vector<int16_t>(256, 0), 8000);
  EXPECT_EQ(Blocks(Run({dir_ / "silence.wav", "--n", "256"}).out).at(0).level, "-inf");
}

}  // namespace

namespace {

// The views in the pictures: the spectrogram's columns are the peak hold's
// or the average's levels of their frames, on the same dBFS scale; the PNG
// of a peak hold draws its trace over the last frame's lines.
TEST_F(AnalyseViewsTest, PeakHoldAndAverageShowInTheSpectrogramAndThePng) {
  const uint32_t n = 128, bins = n / 2;
  const FrameShape shape{n, 8000, kWindowHamming};
  const double reference = FullScaleReference(n, kWindowHamming, kFullScaleRecorded);
  std::vector<std::vector<float>> normalised;
  std::vector<float> peaks;
  LiveFrames(&normalised, &peaks);
  const ColourMap colours;
  for (const uint32_t average : {0u, 4u}) {
    SCOPED_TRACE(average);
    // Frames 5 to 30, one column each, one row per bin: no axes below 120x64.
    std::vector<std::string> args{Wav(), "--n", "128", "--frames", "5:30", "--size", "26x64", "--spectrogram",
                                  dir_ / "v.png"};
    if (average == 0) {
      args.push_back("--peak-hold");
    } else {
      args.insert(args.end(), {"--average", "4"});
    }
    const Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const QImage picture(QString::fromStdString(dir_ / "v.png"));
    ASSERT_EQ(picture.size(), QSize(26, 64));
    PeakHold hold;
    PowerAverage avg(average != 0 ? average : 8);
    std::vector<float> out(bins), values(bins);
    for (uint32_t f = average != 0 ? 0 : 5; f < 5; ++f) avg.Add(shape, normalised[f].data(), peaks[f], out.data());
    for (uint32_t f = 5; f <= 30; ++f) {
      float top = 0.0f;
      if (average != 0) {
        top = avg.Add(shape, normalised[f].data(), peaks[f], out.data());
      } else {
        hold.Add(shape, normalised[f].data(), peaks[f]);
        top = hold.largest();
        RelativeTo(hold.held(), bins, top, out.data());
      }
      FullScaleValues(out.data(), bins, top, reference, values.data());
      for (uint32_t k = 0; k < bins; ++k)
        ASSERT_EQ(picture.pixel(static_cast<int>(f - 5), static_cast<int>(bins - 1 - k)),
                  colours.OfValue(values[k], DbRange{}))
            << "frame " << f << " bin " << k;
    }
  }
  // The PNG: the peak hold's trace (black) over the lines of frame 30.
  ASSERT_EQ(Run({Wav(), "--n", "128", "--frames", "5:30", "--peak-hold", "--png", dir_ / "h.png"}).status, 0);
  ASSERT_EQ(Run({Wav(), "--n", "128", "--frame", "30", "--png", dir_ / "p.png"}).status, 0);
  const QImage held(QString::fromStdString(dir_ / "h.png")), plain(QString::fromStdString(dir_ / "p.png"));
  ASSERT_EQ(held.size(), plain.size());
  int black = 0;
  for (int y = 0; y < held.height(); ++y)
    for (int x = 0; x < held.width(); ++x) black += (held.pixel(x, y) & 0xFFFFFFu) == 0 && plain.pixel(x, y) != held.pixel(x, y);
  EXPECT_GT(black, 100) << "no trace";
  // --png without a view still draws one frame only.
  EXPECT_EQ(Run({Wav(), "--n", "128", "--frames", "5:30", "--png", dir_ / "x.png"}).status, 2);
}

// --out-dir writes what --write names for every input, named after it.
TEST_F(AnalyseViewsTest, TheOutputDirectoryHoldsTheOutputsWriteNames) {
  WriteWav(dir_ / "second.wav", samples_, 8000);
  const std::string out = dir_ / "out";
  std::filesystem::create_directory(out);
  const struct {
    const char* write;
    bool csv, png, spectrogram;
  } cases[] = {{nullptr, true, false, false},
               {"png", false, true, false},
               {"csv,spectrogram", true, false, true},
               {"spectrogram,png,csv", true, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.write != nullptr ? c.write : "(default)");
    for (const auto& e : std::filesystem::directory_iterator(out)) std::filesystem::remove(e.path());
    std::vector<std::string> args{Wav(), dir_ / "second.wav", "--n", "128", "--out-dir", out, "--size", "200x100"};
    if (c.write != nullptr) args.insert(args.end(), {"--write", c.write});
    const Result r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"sweep", "second"}) {
      EXPECT_EQ(std::filesystem::exists(out + "/" + name + ".csv"), c.csv) << name;
      EXPECT_EQ(std::filesystem::exists(out + "/" + name + ".png"), c.png) << name;
      EXPECT_EQ(std::filesystem::exists(out + "/" + name + ".spectrogram.png"), c.spectrogram) << name;
    }
    if (c.spectrogram) {
      EXPECT_EQ(QImage(QString::fromStdString(out + "/second.spectrogram.png")).size(), QSize(200, 100));
      EXPECT_EQ(ReadAll(out + "/sweep.spectrogram.png"), ReadAll(out + "/second.spectrogram.png"));
    }
    // Frame 0 alone unless the spectrogram takes every frame, as with one file.
    if (c.csv) EXPECT_EQ(Blocks(ReadAll(out + "/second.csv")).size(), c.spectrogram ? 40u : 1u);
  }
}

}  // namespace

namespace {

// One absolute scale in the picture: frames of a -6 dBFS tone and then of
// near-silence (one step of the 16-bit samples at most) take the colours of
// their levels, the tone's bin (242 of 255 on 0 to -120 dBFS) far above
// every cell of the silence, which stays below -82 dBFS; scaled to its own
// largest line each silent column was as bright as the tone.
TEST_F(AnalyseViewsTest, AToneAndSilenceTakeTheColoursOfTheirLevelsInThePicture) {
  const uint32_t n = 512;
  std::vector<int16_t> s(static_cast<size_t>(n) * 20);
  const std::vector<int16_t> noise = Noise(s.size(), 9);
  for (size_t i = 0; i < s.size(); ++i) {
    if (i < s.size() / 2) {
      s[i] = static_cast<int16_t>(std::lround(16384.0 * std::cos(2.0 * std::numbers::pi * 70.0 * i / n)));
    } else {
      s[i] = static_cast<int16_t>(noise[i] > 0 ? 1 : (noise[i] < 0 ? -1 : 0));
    }
  }
  WriteWav(dir_ / "tone-silence.wav", s, 44100);
  ASSERT_EQ(Run({dir_ / "tone-silence.wav", "--n", "512", "--window", "hamming", "--spectrogram", dir_ / "ts.png",
                 "--size", "20x256"})
                .status,
            0);
  const QImage picture(QString::fromStdString(dir_ / "ts.png"));
  ASSERT_EQ(picture.size(), QSize(20, 256));
  const ColourMap colours;
  auto stepOf = [&](QRgb p) {
    for (uint32_t i = 0; i < kColourSteps; ++i)
      if (colours[i] == (p | 0xFF000000u)) return static_cast<int>(i);
    return -1;
  };
  // Bin 70 is row 185 from the top.
  for (int x = 0; x < 10; ++x) EXPECT_EQ(stepOf(picture.pixel(x, 185)), 242) << x;
  for (int x = 10; x < 20; ++x) {
    int brightest = 0;
    for (int y = 0; y < 256; ++y) brightest = std::max(brightest, stepOf(picture.pixel(x, y)));
    EXPECT_LT(brightest, 80) << "silent column " << x;  // below -82 dBFS
  }
}

// Each frame's rows end with its own peak between the bins: known tones,
// bin-centred and half a bin off, found at their frequency and level with
// every window (far closer than the half bin and the dB between bins a bin
// centre's reading would miss by), a silent frame with none, and an
// average's rows with the frame's own peak beside them, as its level.
TEST_F(AnalyseViewsTest, EveryFramesRowsNameItsPeakBetweenTheBins) {
  constexpr uint32_t kN = 512, kFa = 44100;
  const struct {
    double bins, dbfs;  // NaN: silence
  } frames[] = {{70.0, -6.0}, {100.5, -20.0}, {std::nan(""), 0.0}, {33.3, -3.0}, {200.25, -40.0}};
  std::vector<int16_t> s;
  for (const auto& f : frames)
    for (uint32_t t = 0; t < kN; ++t)
      s.push_back(std::isnan(f.bins) ? int16_t{0}
                                     : static_cast<int16_t>(std::lround(32767.0 * std::pow(10.0, f.dbfs / 20.0) *
                                                                        std::sin(2.0 * std::numbers::pi * f.bins * t / kN + 0.4))));
  WriteWav(dir_ / "tones.wav", s, kFa);
  for (const char* window : {"rectangle", "hamming", "bartlett", "blackman"}) {
    SCOPED_TRACE(window);
    const Result r = Run({dir_ / "tones.wav", "--n", "512", "--all", "--window", window});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Block> blocks = Blocks(r.out);
    ASSERT_EQ(blocks.size(), std::size(frames)) << "one peak for all rows of a frame";
    EXPECT_NE(blocks[0].header.find(",level_db,peak_hz,peak_dbfs\n"), std::string::npos) << blocks[0].header;
    for (size_t k = 0; k < std::size(frames); ++k) {
      SCOPED_TRACE(k);
      const std::string& peak = blocks[k].peak;
      if (std::isnan(frames[k].bins)) {
        EXPECT_EQ(peak, ",-inf");
        continue;
      }
      const size_t comma = peak.find(',');
      ASSERT_NE(comma, std::string::npos) << peak;
      EXPECT_NEAR(std::stod(peak.substr(0, comma)), frames[k].bins * kFa / kN, 0.005 * kFa / kN) << peak;
      EXPECT_NEAR(std::stod(peak.substr(comma + 1)), frames[k].dbfs, 0.02) << peak;
    }
    const Result averaged = Run({dir_ / "tones.wav", "--n", "512", "--all", "--window", window, "--average", "2"});
    ASSERT_EQ(averaged.status, 0) << averaged.err;
    const std::vector<Block> again = Blocks(averaged.out);
    ASSERT_EQ(again.size(), blocks.size());
    for (size_t k = 0; k < blocks.size(); ++k) EXPECT_EQ(again[k].peak, blocks[k].peak) << k;
  }
}

}  // namespace
