// The views a FrameView draws, against a direct computation from the frames:
// with every view off the live frame's own lines and nothing else; peak hold
// (each bin's largest level since it was switched on or reset, lines and
// trace relative to the largest level held); the power average of the last
// K frames, started anew by another N, Fa or window; a frame drawn again is
// taken once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/buffers.h"
#include "core/settings.h"
#include "core/views.h"
#include "display/frame_view.h"
#include "display/plot.h"
#include "platform/win.h"
#include "plot/recording_surface.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t kN = 64, kBins = kN / 2;

// A frame as the analysis leaves it: normalised magnitudes and the peak.
struct Frame {
  std::vector<float> normalised;
  float peak;
};

// Frame j: its bins' levels vary with j, its largest is exactly 1.0.
Frame MakeFrame(int j, float peak) {
  Frame f{std::vector<float>(kBins), peak};
  for (uint32_t k = 0; k < kBins; ++k)
    f.normalised[k] = static_cast<float>(((k * 7 + static_cast<uint32_t>(j) * 13) % 31) + 1) / 40.0f;
  f.normalised[(static_cast<uint32_t>(j) * 5) % kBins] = 1.0f;
  return f;
}

float Level(const Frame& f, uint32_t k) {
  return static_cast<float>(static_cast<double>(f.normalised[k]) * static_cast<double>(f.peak));
}

class ViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetSettings();
    Settings.N = kN;
    Settings.Fa = 8000;
  }
  void TearDown() override { testsupport::ResetSettings(); }

  // One drawing of frame f as the paint thread prepares it.
  PlotInput Draw(const Frame& f, uint64_t serial) {
    PlotInput in = PlotInputNow(460, 360);
    LiveFrame live;
    live.magnitudes = f.normalised.data();
    live.peak = f.peak;
    live.serial = serial;
    view_.Prepare(&in, live);
    return in;
  }

  static std::vector<float> Bins(const float* p) { return p ? std::vector<float>(p, p + kBins) : std::vector<float>{}; }

  FrameView view_;
};

TEST_F(ViewsTest, WithEveryViewOffTheDrawingIsTheLiveFramesOwn) {
  const Frame f = MakeFrame(3, 2.5f);
  const PlotInput in = Draw(f, 1);
  EXPECT_EQ(in.magnitudes, f.normalised.data());
  EXPECT_EQ(in.trace, nullptr);
  RecordingSurface viewed, direct;
  DrawSpectrum(viewed, in);
  PlotInput plain = PlotInputNow(460, 360);
  plain.magnitudes = f.normalised.data();
  DrawSpectrum(direct, plain);
  EXPECT_EQ(viewed.items, direct.items);
  ShownFrame shown;
  ASSERT_TRUE(view_.QueryShown(&shown));
  EXPECT_EQ(shown.magnitudes, f.normalised);
  EXPECT_TRUE(shown.trace.empty());
}

TEST_F(ViewsTest, PeakHoldTracesEachBinsLargestLevelAndDrawsRelativeToTheLargestHeld) {
  Settings.PeakHold = 1;
  // Louder and quieter frames; frame 2 is drawn twice (an exposure).
  const std::vector<Frame> frames = {MakeFrame(0, 3.0f), MakeFrame(1, 7.5f), MakeFrame(2, 0.25f), MakeFrame(3, 5.0f)};
  struct Step {
    size_t frame;
    uint64_t serial;
    bool resetBefore;
  };
  const Step steps[] = {{0, 1, false}, {1, 2, false}, {2, 3, false}, {2, 3, false}, {3, 4, true}, {0, 5, false}};
  std::vector<float> held(kBins, 0.0f);
  for (const Step& st : steps) {
    SCOPED_TRACE(testing::Message() << "serial " << st.serial);
    if (st.resetBefore) {
      view_.ResetPeakHold();
      std::fill(held.begin(), held.end(), 0.0f);
    }
    const Frame& f = frames[st.frame];
    for (uint32_t k = 0; k < kBins; ++k) held[k] = std::max(held[k], Level(f, k));
    const float largest = *std::max_element(held.begin(), held.end());
    std::vector<float> trace(kBins), lines(kBins);
    for (uint32_t k = 0; k < kBins; ++k) {
      trace[k] = static_cast<float>(static_cast<double>(held[k]) / static_cast<double>(largest));
      lines[k] = static_cast<float>(static_cast<double>(Level(f, k)) / static_cast<double>(largest));
    }
    const PlotInput in = Draw(f, st.serial);
    EXPECT_EQ(Bins(in.trace), trace);
    EXPECT_EQ(Bins(in.magnitudes), lines);
  }
  // A quieter frame stands below the top; the trace's top is 1.0.
  const PlotInput quiet = Draw(frames[2], 6);
  EXPECT_LT(*std::max_element(quiet.magnitudes, quiet.magnitudes + kBins), 0.1f);
  EXPECT_EQ(*std::max_element(quiet.trace, quiet.trace + kBins), 1.0f);
  // Switched off: the live frame again, no trace, and nothing held when it
  // comes back on.
  Settings.PeakHold = 0;
  EXPECT_EQ(Draw(frames[1], 7).trace, nullptr);
  Settings.PeakHold = 1;
  const PlotInput again = Draw(frames[2], 8);
  EXPECT_EQ(*std::max_element(again.magnitudes, again.magnitudes + kBins), 1.0f);
}

TEST_F(ViewsTest, AveragingShowsThePowerAverageOfTheLastKFramesAndStartsAnewOnANewShape) {
  std::vector<Frame> frames;
  for (int j = 0; j < 9; ++j) frames.push_back(MakeFrame(j, 1.0f + static_cast<float>(j % 4)));
  // The average of frames [from, to) computed directly.
  auto average = [&](size_t from, size_t to) {
    std::vector<double> a(kBins);
    for (uint32_t k = 0; k < kBins; ++k) {
      double sum = 0.0;
      for (size_t j = from; j < to; ++j) {
        const double l = Level(frames[j], k);
        sum += l * l;
      }
      a[k] = std::sqrt(sum / static_cast<double>(to - from));
    }
    const double top = *std::max_element(a.begin(), a.end());
    std::vector<float> out(kBins);
    for (uint32_t k = 0; k < kBins; ++k) out[k] = static_cast<float>(a[k] / top);
    return out;
  };
  Settings.Average = 4;
  uint64_t serial = 0;
  for (size_t j = 0; j < 6; ++j) {
    SCOPED_TRACE(testing::Message() << "frame " << j);
    const PlotInput in = Draw(frames[j], ++serial);
    EXPECT_EQ(Bins(in.magnitudes), average(j >= 3 ? j - 3 : 0, j + 1));
    EXPECT_EQ(in.trace, nullptr);
  }
  // Drawn again after an exposure: the same average, the frame not taken twice.
  EXPECT_EQ(Bins(Draw(frames[5], serial).magnitudes), average(2, 6));
  // Another window: the average begins with the next frame.
  Settings.Fenster_Funktion = 3;
  EXPECT_EQ(Bins(Draw(frames[6], ++serial).magnitudes), average(6, 7));
  EXPECT_EQ(Bins(Draw(frames[7], ++serial).magnitudes), average(6, 8));
  // Another depth starts anew as well.
  Settings.Average = 2;
  EXPECT_EQ(Bins(Draw(frames[8], ++serial).magnitudes), average(8, 9));
  ShownFrame shown;
  ASSERT_TRUE(view_.QueryShown(&shown));
  EXPECT_EQ(shown.average, 2u);
  EXPECT_EQ(shown.magnitudes, average(8, 9));
}

}  // namespace

// The frame's level shown and saved is its tallest line against the full
// scale of its source: 1.0 for the test signals, 32767 for a recording. A
// line of full scale * N/2 (the rectangle's full-scale sine) is 0 dBFS
// exactly; the other scale's is far from it.
TEST_F(ViewsTest, TheFramesLevelIsTakenAtItsSourcesFullScale) {
  const struct {
    uint32_t source;
    double fullScale;
  } cases[] = {{1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}, {5, 32767.0}, {6, 32767.0}};
  Settings.Fenster_Funktion = 0;  // rectangle: coherent gain 1
  uint64_t serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Settings.InputFn = c.source;
    const float fullLine = static_cast<float>(c.fullScale * kN / 2);
    const float otherLine = static_cast<float>((c.fullScale == 1.0 ? 32767.0 : 1.0) * kN / 2);
    ShownFrame shown;
    Draw(MakeFrame(1, fullLine), ++serial);
    ASSERT_TRUE(view_.QueryShown(&shown));
    EXPECT_EQ(shown.levelDbfs, 0.0);
    Draw(MakeFrame(2, otherLine), ++serial);
    ASSERT_TRUE(view_.QueryShown(&shown));
    EXPECT_GT(std::fabs(shown.levelDbfs), 80.0) << shown.levelDbfs;
  }
}

namespace {

// A clipped recording is marked in the plot's note row in red, only then;
// the peak readout, a view, writes the tallest line between the bins there
// too, and the peak it reads is the frame's shown.
TEST_F(ViewsTest, TheClippedMarkerAndThePeakReadoutStandInTheNoteRowOnlyWhenAsked) {
  const Frame f = MakeFrame(3, 2.0f);
  for (const bool clipped : {false, true}) {
    SCOPED_TRACE(clipped);
    PlotInput in = PlotInputNow(460, 360);
    LiveFrame live;
    live.magnitudes = f.normalised.data();
    live.peak = f.peak;
    live.serial = clipped ? 2 : 1;
    live.clipped = clipped;
    view_.Prepare(&in, live);
    bool shownClipped = !clipped;
    const PeakReading peak = view_.ShownPeak(&shownClipped);
    EXPECT_EQ(shownClipped, clipped);
    const PeakReading want = EstimatePeak(f.normalised.data(), kN, 8000, Settings.Fenster_Funktion, f.peak,
                                          FullScaleOf(Settings.InputFn));
    ASSERT_TRUE(peak.valid);
    EXPECT_EQ(peak.hz, want.hz);
    EXPECT_EQ(peak.dbfs, want.dbfs);
    ShownFrame shown;
    ASSERT_TRUE(view_.QueryShown(&shown));
    EXPECT_EQ(shown.clipped, clipped);
  }
  // The notes: from their own columns at the caption's baseline, never
  // into the caption "Freq/kHz" (from W - 90), nothing in a low client.
  const struct {
    int16_t w, h;
    int32_t x;
    const char* text;
    bool drawn;
  } notes[] = {{460, 360, kClippedNoteX, "Clipped", true},
               {460, 360, kPeakNoteX, "Peak 3.000 kHz  -6.02 dBFS", true},
               {300, 360, kPeakNoteX, "Peak 3.000 kHz  -6.02 dBFS", false},
               {460, 50, kClippedNoteX, "Clipped", false}};
  for (const auto& n : notes) {
    SCOPED_TRACE(testing::Message() << n.w << "x" << n.h << " " << n.text);
    RecordingSurface s;
    PlotInput in;
    in.w = n.w;
    in.h = n.h;
    DrawPlotNote(s, in, n.x, n.text, CLR_RED);
    const auto texts = s.Of(Drawn::Text);
    ASSERT_EQ(texts.size(), n.drawn ? 1u : 0u);
    if (!n.drawn) continue;
    EXPECT_EQ(texts[0].x0, n.x);
    EXPECT_EQ(texts[0].y0, 10);
    EXPECT_EQ(texts[0].colour, CLR_RED);
    EXPECT_LE(n.x + static_cast<int32_t>(std::string(n.text).size()) * 6, n.w - 95);
  }
}

}  // namespace
