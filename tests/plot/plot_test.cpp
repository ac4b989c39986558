// Geometry of the spectrum plot: every coordinate, colour, line type and text
// that DrawAxes and DrawSpectrum pass to their surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "core/buffers.h"
#include "core/core.h"
#include "core/settings.h"
#include "display/plot.h"
#include "platform/win.h"
#include "plot/recording_surface.h"

namespace {

// Runs the two drawing functions against a recording surface and compares what was recorded with
// hand-worked numbers, in coordinates whose origin is the lower left corner. A test first writes
// the global Settings and this global array, then draws; At reads the settings at that moment, so
// later changes do not reach an input already built. The fixture restores the settings and zeroes
// the array around each test. The early tests fix single rules such as positions, labels and
// thresholds, and the last one hashes whole drawings made from transformed signals.
float g_magnitudes[kMaxFrame];

// A drawing's input at the settings in force, with the test's magnitudes.
PlotInput At(int16_t w, int16_t h, const float* magnitudes = g_magnitudes) {
  // PlotInputNow supplies everything else, and only the magnitudes are replaced. The array passed
  // in must stay alive and unchanged until the drawing is done.
  PlotInput in = PlotInputNow(w, h);
  in.magnitudes = magnitudes;
  return in;
}

class PlotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = {Settings.Fa, Settings.N, Settings.Log};
    for (float& m : g_magnitudes) m = 0.0f;
    Settings.Fa = 44100;
    Settings.N = 512;
    Settings.Log = 0;
  }
  void TearDown() override {
    Settings.Fa = saved_[0];
    Settings.N = saved_[1];
    Settings.Log = saved_[2];
    Settings.LogFrequency = 0;
  }

  static RecordingSurface Axes(int16_t w, int16_t h) {
    RecordingSurface s;
    DrawAxes(s, At(w, h));
    return s;
  }
  static RecordingSurface Spectrum(int16_t w, int16_t h) {
    RecordingSurface s;
    DrawSpectrum(s, At(w, h));
    return s;
  }

  // The vertical pink lines from the frame's bottom: the kilohertz lines.
  static std::vector<Drawn> KilohertzLines(const RecordingSurface& s) {
    // Starting at y 49 is what tells these lines apart: the horizontal grid lines change x, and
    // the magnitude lines start one pixel higher, at 50.
    std::vector<Drawn> out;
    for (const Drawn& d : s.Of(Drawn::Line))
      if (d.x0 == d.x1 && d.y0 == 49) out.push_back(d);
    return out;
  }
  static std::vector<Drawn> KilohertzLabels(const RecordingSurface& s) {
    std::vector<Drawn> out;
    // The baseline at 30 belongs to the kilohertz numbers alone; the caption sits at 10 and the
    // amplitude labels at 49 or above.
    for (const Drawn& d : s.Of(Drawn::Text))
      if (d.y0 == 30) out.push_back(d);
    return out;
  }

 private:
  std::vector<uint32_t> saved_;
};

// No element may be drawn with an attribute the step has not set itself.
void ExpectAttributesSet(const RecordingSurface& s) {
  for (const Drawn& d : s.items) {
    // A fill is passed its colour directly and is recorded with an unset line type, so these
    // checks do not apply to it.
    if (d.kind == Drawn::Fill) continue;
    EXPECT_NE(d.colour, RecordingSurface::kUnset);
    // The surface records kUnset as the line type of every text, since a text does not use one.
    if (d.kind != Drawn::Text) {
      EXPECT_NE(d.lineType, RecordingSurface::kUnset);
    }
    EXPECT_NE(d.x0, RecordingSurface::kUnset) << "drawn from no current position";
  }
}

TEST_F(PlotTest, FrameAndGridAt460x360) {
  const RecordingSurface s = Axes(460, 360);
  ExpectAttributesSet(s);
  const auto boxes = s.Of(Drawn::Box);
  ASSERT_EQ(boxes.size(), 1u);
  // The frame runs from 49 to 10 pixels short of the client size: 460 - 10 = 450 and 360 - 10 =
  // 350. Equality covers all fields, including the empty text.
  EXPECT_EQ(boxes[0], (Drawn{Drawn::Box, 49, 49, 450, 350, CLR_PINK, LINETYPE_SOLID, {}}));

  std::vector<Drawn> grid;
  for (const Drawn& d : s.Of(Drawn::Line))
    if (d.y0 == d.y1) grid.push_back(d);
  // The nine inner tenths of the 300 pixel plot height, 30 apart: 49 + 30 = 79 up to 49 + 270 =
  // 319. The frame itself stands for both ends.
  const int32_t ys[] = {79, 109, 139, 169, 199, 229, 259, 289, 319};
  ASSERT_EQ(grid.size(), std::size(ys));
  for (size_t i = 0; i < grid.size(); ++i)
    EXPECT_EQ(grid[i], (Drawn{Drawn::Line, 49, ys[i], 450, ys[i], CLR_PINK, LINETYPE_ALTERNATE, {}})) << i;
}

TEST_F(PlotTest, KilohertzLinesAndLabelsFollowTheSampleRate) {
  struct Case {
    uint32_t fa;
    std::vector<int32_t> xs;
    std::vector<int32_t> labelled;  // kilohertz numbers that get a label
  };
  std::vector<int32_t> all15;
  for (int32_t k = 1; k <= 15; ++k) all15.push_back(k);
  const Case cases[] = {
      {44100,
       {67, 85, 103, 121, 139, 157, 175, 194, 212, 230, 248, 266, 284, 302, 321, 339, 357, 375, 393, 411, 429, 448},
       {5, 10, 15, 20}},
      {30000, {75, 102, 129, 155, 182, 209, 235, 262, 289, 315, 342, 369, 395, 422, 449}, all15},
      {30100, {75, 102, 128, 155, 181, 208, 235, 261, 288, 314, 341, 367, 394, 421, 447}, {5, 10, 15}},
      // The rates above the slider's: a line per kilohertz up to 48, labels
      // every fifth.
      {48000, {65,  82,  99,  115, 132, 149, 165, 182, 199, 215, 232, 249,
               265, 282, 299, 315, 332, 349, 365, 382, 399, 415, 432, 449},
       {5, 10, 15, 20}},
      {96000, {57,  65,  74,  82,  90,  99,  107, 115, 124, 132, 140, 149, 157, 165, 174, 182,
               190, 199, 207, 215, 224, 232, 240, 249, 257, 265, 274, 282, 290, 299, 307, 315,
               324, 332, 340, 349, 357, 365, 374, 382, 390, 399, 407, 415, 424, 432, 440, 449},
       {5, 10, 15, 20, 25, 30, 35, 40, 45}},
      {8000, {149, 249, 349, 449}, {1, 2, 3, 4}},
      {4000, {249, 449}, {1, 2}},
      {1999, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fa);
    Settings.Fa = c.fa;
    const RecordingSurface s = Axes(460, 360);
    const auto lines = KilohertzLines(s);
    ASSERT_EQ(lines.size(), c.xs.size());
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i], (Drawn{Drawn::Line, c.xs[i], 49, c.xs[i], 350, CLR_PINK, LINETYPE_ALTERNATE, {}}));
    const auto labels = KilohertzLabels(s);
    ASSERT_EQ(labels.size(), c.labelled.size());
    for (size_t i = 0; i < labels.size(); ++i) {
      const int32_t k = c.labelled[i];
      char text[8];
      std::snprintf(text, sizeof text, "%2d", static_cast<int>(k));
      const int32_t x = c.xs[static_cast<size_t>(k - 1)] - 12;
      EXPECT_EQ(labels[i], (Drawn{Drawn::Text, x, 30, x, 30, CLR_DARKBLUE, RecordingSurface::kUnset, text}));
    }
  }
}

// A label is two 6-pixel characters ending at its line. However narrow the
// plot, neighbours keep at least a character's gap less the pixel the
// truncation of their lines may take, and a plot wide enough for every
// fifth (every) one keeps them all.
TEST_F(PlotTest, KilohertzLabelsNeverTouch) {
  for (uint32_t fa : {8000u, 30000u, 44100u, 48000u, 88200u, 96000u}) {
    for (int16_t w = 60; w <= 1000; ++w) {
      SCOPED_TRACE("Fa " + std::to_string(fa) + ", width " + std::to_string(w));
      Settings.Fa = fa;
      const auto labels = KilohertzLabels(Axes(w, 200));
      for (size_t i = 1; i < labels.size(); ++i) ASSERT_GE(labels[i].x0 - labels[i - 1].x0, 12 + 5);
      const int32_t every = fa <= 30000 ? 1 : 5;
      if ((w - 60) * every / (fa * 0.0005) >= 18.0) ASSERT_EQ(labels.size(), fa / 2000 / every);
    }
  }
  // At 96000 Hz the plot of a 460-pixel client is wide enough for every
  // fifth; a 200-pixel one for every tenth, a 100-pixel one for every
  // fiftieth: none.
  const struct {
    int16_t w;
    std::vector<std::string> texts;
  } cases[] = {{460, {" 5", "10", "15", "20", "25", "30", "35", "40", "45"}}, {200, {"10", "20", "30", "40"}},
               {120, {"20", "40"}}, {100, {}}};
  for (const auto& c : cases) {
    Settings.Fa = 96000;
    std::vector<std::string> texts;
    for (const Drawn& d : KilohertzLabels(Axes(c.w, 200))) texts.push_back(d.text);
    EXPECT_EQ(texts, c.texts) << c.w;
  }
}

TEST_F(PlotTest, CaptionAndAmplitudeLabelsOnBothAxes) {
  struct Label {
    int32_t x, y;
    const char* text;
  };
  struct Case {
    uint32_t log;
    std::vector<Label> labels;
  };
  const std::vector<Label> linear = {{370, 10, "Freq/kHz"}, {5, 340, "100%"}, {5, 199, " 50%"}, {5, 49, "   0"}};
  // Only the value 1 selects the decibel labels; 0, 2 and the largest value all give the percent
  // labels. Decibel labels below the top are 60 pixels apart for 20 dB, which matches 3 pixels per
  // dB on a height of 300.
  const Case cases[] = {
      {1,
       {{370, 10, "Freq/kHz"},
        {1, 340, " 0dB"},
        {1, 289, "20dB"},
        {1, 229, "40dB"},
        {1, 169, "60dB"},
        {1, 109, "80dB"},
        {1, 49, "100dB"}}},
      {0, linear},
      {2, linear},
      {0xFFFFFFFFu, linear},
  };
  Settings.Fa = 1999;  // no kilohertz lines or labels in the way
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    Settings.Log = c.log;
    // Of returns its own vector, so the texts remain valid after the temporary surface is gone.
    const auto texts = Axes(460, 360).Of(Drawn::Text);
    ASSERT_EQ(texts.size(), c.labels.size());
    for (size_t i = 0; i < texts.size(); ++i) {
      const Label& l = c.labels[i];
      EXPECT_EQ(texts[i], (Drawn{Drawn::Text, l.x, l.y, l.x, l.y, CLR_DARKBLUE, RecordingSurface::kUnset, l.text}));
    }
  }
}

// The whole sequence of one small drawing, so that the order of the steps and
// every attribute change are fixed, not only the resulting elements.
TEST_F(PlotTest, AxesOperationsInOrder) {
  // At this rate there are just two kilohertz lines, which keeps the full list short while still
  // showing that each line is followed by its own label before the next line.
  Settings.Fa = 4000;
  RecordingSurface s;
  DrawAxes(s, At(460, 360));
  std::vector<Drawn> expected = {{Drawn::Box, 49, 49, 450, 350, CLR_PINK, LINETYPE_SOLID, {}}};
  for (int32_t y : {79, 109, 139, 169, 199, 229, 259, 289, 319})
    expected.push_back({Drawn::Line, 49, y, 450, y, CLR_PINK, LINETYPE_ALTERNATE, {}});
  expected.push_back({Drawn::Line, 249, 49, 249, 350, CLR_PINK, LINETYPE_ALTERNATE, {}});
  expected.push_back({Drawn::Text, 237, 30, 237, 30, CLR_DARKBLUE, RecordingSurface::kUnset, " 1"});
  expected.push_back({Drawn::Line, 449, 49, 449, 350, CLR_PINK, LINETYPE_ALTERNATE, {}});
  expected.push_back({Drawn::Text, 437, 30, 437, 30, CLR_DARKBLUE, RecordingSurface::kUnset, " 2"});
  expected.push_back({Drawn::Text, 370, 10, 370, 10, CLR_DARKBLUE, RecordingSurface::kUnset, "Freq/kHz"});
  expected.push_back({Drawn::Text, 5, 340, 5, 340, CLR_DARKBLUE, RecordingSurface::kUnset, "100%"});
  expected.push_back({Drawn::Text, 5, 199, 5, 199, CLR_DARKBLUE, RecordingSurface::kUnset, " 50%"});
  expected.push_back({Drawn::Text, 5, 49, 5, 49, CLR_DARKBLUE, RecordingSurface::kUnset, "   0"});
  EXPECT_EQ(s.items, expected);
}

TEST_F(PlotTest, BinColumnsAtN512) {
  for (int bin : {0, 1, 2, 128, 255}) g_magnitudes[bin] = 1.0f;
  g_magnitudes[256] = 1.0f;  // beyond N/2: never drawn
  const RecordingSurface s = Spectrum(460, 360);
  ExpectAttributesSet(s);
  const auto lines = s.Of(Drawn::Line);
  // A bin's column is 50 + 400 * bin / 256, rounded down: bin 1 gives 50 + 1 = 51, bin 2 gives 50
  // + 3 = 53 and bin 255 gives 50 + 398 = 448. Bin 0 is drawn too, at the left edge.
  const int32_t xs[] = {50, 51, 53, 250, 448};
  ASSERT_EQ(lines.size(), std::size(xs));
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i], (Drawn{Drawn::Line, xs[i], 50, xs[i], 350, CLR_BLUE, LINETYPE_SOLID, {}}));
}

TEST_F(PlotTest, LineTopsOnBothAxes) {
  // The smallest float above the threshold, so it must still produce a line, even one of no height
  // on the linear axis.
  const float justAbove = std::nextafter(static_cast<float>(0.00002), 1.0f);
  struct Case {
    float v;
    uint32_t log;
    int32_t top;
  };
  // Linear tops are 50 + 300 * v, so 0.25 gives 125. With Log at 1 the top is 350 plus 3 pixels
  // for each dB of 20 * log10(v), rounded down: 0.5 is about -6.02 dB, so 350 - 18.06 gives 331.
  // The last two cases show that other Log values use the linear height.
  const Case cases[] = {
      {1.0f, 0, 350}, {0.5f, 0, 200}, {0.25f, 0, 125}, {justAbove, 0, 50},
      {1.0f, 1, 350}, {0.5f, 1, 331}, {0.25f, 1, 313}, {justAbove, 1, 68},
      {0.5f, 2, 200}, {0.25f, 7, 125},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "v=" << c.v << " log=" << c.log);
    Settings.Log = c.log;
    // Each case overwrites the same bin and the rest stay zero, so exactly one line is expected,
    // in column 50 + 400 * 10 / 256 = 65.
    g_magnitudes[10] = c.v;
    const auto lines = Spectrum(460, 360).Of(Drawn::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (Drawn{Drawn::Line, 65, 50, 65, c.top, CLR_BLUE, LINETYPE_SOLID, {}}));
  }
}

TEST_F(PlotTest, MagnitudesAtOrBelowTheThresholdDrawNothing) {
  const float nearest = static_cast<float>(0.00002);  // just below 0.00002 in double
  // NaN compares false with everything, so it is skipped only while the drawing condition asks for
  // values greater than the threshold. Turning that into a skip of values less than or equal to it
  // would let NaN through to the coordinate arithmetic.
  const float values[] = {nearest, 0.0f, -1.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()};
  for (uint32_t log : {0u, 1u}) {
    Settings.Log = log;
    // Spacing the values 30 bins apart puts the last at bin 180, inside the 256 bins drawn at N =
    // 512, so none is skipped merely for its position.
    for (size_t i = 0; i < std::size(values); ++i) g_magnitudes[i * 30] = values[i];
    const RecordingSurface s = Spectrum(460, 360);
    EXPECT_TRUE(s.items.empty()) << "log=" << log;
  }
}

TEST_F(PlotTest, ManyBinsPerColumnAreAllDrawn) {
  Settings.N = 8192;
  for (uint32_t i = 0; i < 4096; ++i) g_magnitudes[i] = 0.5f;
  const auto lines = Spectrum(460, 360).Of(Drawn::Line);
  ASSERT_EQ(lines.size(), 4096u);
  EXPECT_EQ(lines.front().x0, 50);
  // Neighbouring bins share columns and are not merged: 400 * 10 / 4096 rounds down to 0, so bins
  // 0 to 10 all land in column 50. The last bin gets 50 + 399 = 449.
  EXPECT_EQ(lines[10].x0, 50 + (400 * 10) / 4096);
  EXPECT_EQ(lines.back().x0, 50 + (400 * 4095) / 4096);
}

// The logarithmic frequency axis: one line per column, of the largest of
// the bins whose bands reach over it, and the 1-2-5 lines with their labels
// ending at them under the caption "Freq/Hz". At N 8192 and 400 columns
// bin 4 (21.5 Hz, its band from 18.8 to 24.2 Hz) spans columns 0 to 10 and
// the last bins share column 399.
TEST_F(PlotTest, LogFrequencyAxisDrawsTheLargestBinOfEachColumnAndItsBands) {
  Settings.N = 8192;
  Settings.LogFrequency = 1;
  for (uint32_t i = 0; i < 4096; ++i) g_magnitudes[i] = 0.25f;
  g_magnitudes[4094] = 1.0f;
  g_magnitudes[3] = 1.0f;  // below 20 Hz: not on the axis
  const RecordingSurface s = Spectrum(460, 360);
  std::vector<RecordingSurface::Column> columns;
  for (int32_t c = 0; c < 400; ++c) columns.push_back({50 + c, 50, c == 399 ? 350 : 125});
  EXPECT_EQ(s.ColumnsIn(CLR_BLUE), columns);
  for (const Drawn& d : s.Of(Drawn::Line)) EXPECT_EQ(d.lineType, LINETYPE_SOLID);
  const FrequencyAxis axis = At(460, 360).axis;
  EXPECT_EQ(axis.BandOf(4), (ColumnSpan{0, 11}));
  EXPECT_EQ(axis.BinsOf(399).last, 4096u);

  const RecordingSurface a = Axes(460, 360);
  AxisMark marks[kMaxMarks];
  const size_t count = axis.Marks(marks);
  std::vector<Drawn> want;
  for (size_t i = 0; i < count; ++i) {
    const int32_t x = static_cast<int32_t>(marks[i].place + 49.0);
    want.push_back({Drawn::Line, x, 49, x, 350, CLR_PINK, LINETYPE_ALTERNATE, {}});
  }
  EXPECT_EQ(KilohertzLines(a), want);
  std::vector<std::string> texts;
  for (const Drawn& d : KilohertzLabels(a)) texts.push_back(d.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"}));
  const auto caption = a.Of(Drawn::Text);
  EXPECT_TRUE(std::any_of(caption.begin(), caption.end(), [](const Drawn& d) {
    return d.text == "Freq/Hz" && d.x0 == 370 && d.y0 == 10;
  }));
}

TEST_F(PlotTest, ClientsUnder60PixelsGetNothing) {
  // Full magnitudes in every bin ensure that an empty drawing results from the client's size and
  // not from silent input.
  for (int bin = 0; bin < 256; ++bin) g_magnitudes[bin] = 1.0f;
  struct Size {
    int16_t w, h;
  };
  for (const Size sz : {Size{59, 360}, Size{460, 59}, Size{0, 0}, Size{-100, 360}, Size{460, -32768}}) {
    SCOPED_TRACE(testing::Message() << sz.w << "x" << sz.h);
    EXPECT_TRUE(Axes(sz.w, sz.h).items.empty());
    // The element list alone would miss a step that set a colour or line type and then drew
    // nothing, so the attribute calls are counted as well.
    EXPECT_EQ(Axes(sz.w, sz.h).attributeCalls, 0);
    EXPECT_TRUE(Spectrum(sz.w, sz.h).items.empty());
    EXPECT_EQ(Spectrum(sz.w, sz.h).attributeCalls, 0);
  }
  // 60 by 60 is the smallest plot: a frame of no extent inside the margins.
  const auto box = Axes(60, 60).Of(Drawn::Box);
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(box[0].x1, 50);
  EXPECT_EQ(box[0].y1, 50);
  const auto lines = Spectrum(60, 60).Of(Drawn::Line);
  // With no width or height left, the scaled offsets are all 0, yet every bin still yields its
  // line, collapsed to the point (50, 50).
  ASSERT_EQ(lines.size(), 256u);
  for (const Drawn& d : lines) EXPECT_EQ(d, (Drawn{Drawn::Line, 50, 50, 50, 50, CLR_BLUE, LINETYPE_SOLID, {}}));
}

}  // namespace

namespace {

// FNV-1a over every element the plot draws, in order.
uint64_t Fingerprint(const RecordingSurface& s) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
  };
  for (const Drawn& d : s.items) {
    // The fields are copied into a plain array so that neither padding nor the string object's
    // internals, which vary between runs, enter the hash. The bytes are taken in memory order, so
    // the stored values depend on the machine's byte order. Reordering this array changes every
    // fingerprint.
    const int32_t v[] = {static_cast<int32_t>(d.kind), d.x0, d.y0, d.x1, d.y1, d.colour, d.lineType};
    mix(v, sizeof v);
    mix(d.text.data(), d.text.size());
  }
  return h;
}

// Whole drawings of real frames (test signals through window, transform and
// magnitudes), fixed by their fingerprints: a change to any coordinate,
// colour, line type, text or the order of the operations shows.
TEST_F(PlotTest, DesignedDrawingsKeepEveryOperation) {
  struct Case {
    int16_t w, h;
    uint32_t fa, n, log, source, window;
    uint64_t fingerprint;
  };
  const Case cases[] = {
      {460, 360, 11025, 512, 0, 1, 1,0xb44ad3b393376bf1},
      {460, 360, 44100, 512, 1, 1, 1,0xa095d459125faa3c},
      {1920, 1080, 44100, 8192, 1, 4, 3,0x549fc427ce42f320},
      {1920, 1080, 30000, 8192, 0, 2, 0,0x6ead8d7c7b171791},
      {640, 480, 4000, 64, 1, 3, 2,0xaaca75d59a4f56d0},
      {333, 97, 22050, 2048, 1, 1, 1,0x869d85eeee9bfe54},
  };
  // Static, so two arrays of kMaxFrame floats do not take up the stack.
  static float re[kMaxFrame], im[kMaxFrame];
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " Fa " << c.fa << " N " << c.n << " Log " << c.log);
    Settings.Fa = c.fa;
    Settings.N = c.n;
    Settings.Log = c.log;
    GenerateTestSignal(c.source, re, im, c.n);
    ApplyWindow(c.window, re, im, c.n);
    Fft(re, im, c.n);
    // The magnitudes end up in re, which is why re is then passed to At in place of g_magnitudes.
    // The steps must run in this order, as each works in place on the result of the one before.
    ComputeMagnitudes(re, im, c.n);
    RecordingSurface s;
    // Both drawings go to one surface, so the fingerprint also covers their order, and the
    // spectrum starts with the colour and line type the axes left behind.
    DrawAxes(s, At(c.w, c.h, re));
    DrawSpectrum(s, At(c.w, c.h, re));
    // Guards against accepting a fingerprint of a nearly empty drawing. On a mismatch the next
    // check prints the actual value in hexadecimal, the form used in the table.
    ASSERT_GT(s.Of(Drawn::Line).size(), 20u);
    EXPECT_EQ(Fingerprint(s), c.fingerprint) << std::hex << Fingerprint(s);
  }
}

}  // namespace
