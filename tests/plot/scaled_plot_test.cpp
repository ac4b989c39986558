// The plot drawn through a real presentation space at device-pixel ratios
// above 1, read back from the backing image: at ratio 2 every logical pixel of
// the lines and fills is a whole 2 x 2 block of the ratio-1 picture, and the
// texts are drawn at full resolution, smoothed.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "core/buffers.h"
#include "core/settings.h"
#include "display/gpi_surface.h"
#include "display/plot.h"
#include "platform/win.h"
#include "platform/win_testing.h"

namespace {

float g_magnitudes[kMaxFrame];
float g_trace[kMaxFrame];
bool g_withTrace = false;

// A drawing's input at the settings in force, with the test's magnitudes
// (and a peak-hold trace over them when asked).
PlotInput At(int w, int h) {
  PlotInput in = PlotInputNow(static_cast<int16_t>(w), static_cast<int16_t>(h));
  in.magnitudes = g_magnitudes;
  if (g_withTrace) in.trace = g_trace;
  return in;
}

// The plot's lines and fills without its texts, whose glyphs rightly differ
// between resolutions.
class WithoutText final : public PlotSurface {
 public:
  explicit WithoutText(PlotSurface& s) : s_(s) {}
  void FillRect(const PlotRect& r, int32_t c) override { s_.FillRect(r, c); }
  void SetColor(int32_t c) override { s_.SetColor(c); }
  void SetLineType(int32_t t) override { s_.SetLineType(t); }
  void MoveTo(int32_t x, int32_t y) override { s_.MoveTo(x, y); }
  void LineTo(int32_t x, int32_t y) override { s_.LineTo(x, y); }
  void BoxOutline(int32_t x, int32_t y) override { s_.BoxOutline(x, y); }
  void TextAt(int32_t, int32_t, int32_t, const char*) override {}

 private:
  PlotSurface& s_;
};

// The plot with every fill in the lines' colour drawn as the lines of its
// columns instead, each from its lowest row to its highest.
class FillsAsLines final : public PlotSurface {
 public:
  explicit FillsAsLines(PlotSurface& s) : s_(s) {}
  void FillRect(const PlotRect& r, int32_t c) override {
    if (c != CLR_BLUE) {
      s_.FillRect(r, c);
      return;
    }
    s_.SetColor(CLR_BLUE);
    s_.SetLineType(LINETYPE_SOLID);
    for (int32_t x = r.xLeft; x < r.xRight; ++x) {
      s_.MoveTo(x, r.yBottom);
      s_.LineTo(x, r.yTop - 1);
    }
    s_.SetColor(colour_);
    s_.SetLineType(lineType_);
  }
  void SetColor(int32_t c) override { s_.SetColor(colour_ = c); }
  void SetLineType(int32_t t) override { s_.SetLineType(lineType_ = t); }
  void MoveTo(int32_t x, int32_t y) override { s_.MoveTo(x, y); }
  void LineTo(int32_t x, int32_t y) override { s_.LineTo(x, y); }
  void BoxOutline(int32_t x, int32_t y) override { s_.BoxOutline(x, y); }
  void TextAt(int32_t x, int32_t y, int32_t n, const char* t) override { s_.TextAt(x, y, n, t); }

 private:
  PlotSurface& s_;
  int32_t colour_ = CLR_BLUE, lineType_ = LINETYPE_SOLID;
};

class ScaledPlot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    hab_ = WinInitialize(0);
  }
  static void TearDownTestSuite() { WinTerminate(hab_); }

  void SetUp() override {
    saved_ = {Settings.Fa, Settings.N, Settings.Log, Settings.LogFrequency};
    // Every bin drawn, with heights that vary from column to column.
    for (uint32_t i = 0; i < kMaxFrame; ++i) {
      g_magnitudes[i] = 0.001f + static_cast<float>(i % 23) / 22.5f;
      g_trace[i] = std::min(1.0f, g_magnitudes[i] + static_cast<float>(i % 7) / 20.0f);
    }
  }
  void TearDown() override {
    g_withTrace = false;
    Settings.Fa = saved_[0];
    Settings.N = saved_[1];
    Settings.Log = saved_[2];
    Settings.LogFrequency = saved_[3];
  }

  // The plot of a w x h client drawn into a backing image at the ratio, as
  // the paint thread draws it.
  static QImage Draw(int w, int h, qreal ratio, bool texts, bool fillsAsLines = false) {
    static HWND next = 0x7F000000;
    const HWND hwnd = next++;
    plat::CreateClientImage(hwnd, w, h, ratio);
    const HPS hps = WinGetPS(hwnd);
    EXPECT_NE(hps, 0u);
    GpiSurface gpi(hps);
    WithoutText bare(gpi);
    PlotSurface& chosen = texts ? static_cast<PlotSurface&>(gpi) : bare;
    FillsAsLines lines(chosen);
    PlotSurface& s = fillsAsLines ? static_cast<PlotSurface&>(lines) : chosen;
    s.FillRect(PlotRect{0, 0, w, h}, CLR_PALEGRAY);
    DrawAxes(s, At(w, h));
    DrawSpectrum(s, At(w, h));
    WinReleasePS(hps);
    QImage image = plat::GrabClientImage(hwnd);
    plat::DropClientImage(hwnd);
    return image;
  }

 private:
  static HAB hab_;
  std::vector<uint32_t> saved_;
};
HAB ScaledPlot::hab_ = 0;

TEST_F(ScaledPlot, AtRatio2EveryLogicalPixelIsAWhole2x2Block) {
  // With a peak-hold trace too: its line is as wide as the others, one
  // device pixel per logical pixel each way.
  // And on the logarithmic frequency axis, whose low bins are as wide as
  // their bands.
  struct Case {
    int w, h;
    uint32_t fa, n, log;
    bool trace;
    uint32_t logFrequency = 0;
  };
  const Case cases[] = {{460, 360, 44100, 512, 0, false},   {460, 360, 30000, 8192, 1, false},
                        {461, 333, 8000, 64, 1, false},     {300, 200, 4000, 1024, 0, false},
                        {460, 360, 44100, 512, 1, true},    {461, 333, 8000, 64, 0, true},
                        {460, 360, 44100, 512, 0, false, 1}, {461, 333, 8000, 64, 1, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " Fa " << c.fa << " N " << c.n << " Log " << c.log
                                    << " trace " << c.trace << " log frequency " << c.logFrequency);
    g_withTrace = c.trace;
    Settings.LogFrequency = c.logFrequency;
    Settings.Fa = c.fa;
    Settings.N = c.n;
    Settings.Log = c.log;
    const QImage one = Draw(c.w, c.h, 1.0, false);
    const QImage two = Draw(c.w, c.h, 2.0, false);
    ASSERT_EQ(one.size(), QSize(c.w, c.h));
    ASSERT_EQ(two.size(), QSize(2 * c.w, 2 * c.h));
    int wrong = 0;
    for (int y = 0; y < c.h && wrong < 5; ++y) {
      for (int x = 0; x < c.w && wrong < 5; ++x) {
        const QRgb want = one.pixel(x, y);
        for (int d = 0; d < 4; ++d) {
          const QRgb got = two.pixel(2 * x + d % 2, 2 * y + d / 2);
          if (got != want) {
            ADD_FAILURE() << "logical pixel (" << x << ", " << c.h - 1 - y << ") from the lower left: device pixel "
                          << d << " is " << std::hex << got << ", not " << want;
            ++wrong;
            break;
          }
        }
      }
    }
  }
}

// On the logarithmic frequency axis a run of columns of one height is one
// fill: it sets exactly the pixels of the columns' lines, at ratio 1 and at
// a whole ratio alike.
TEST_F(ScaledPlot, LogFrequencyAxisFillsAreTheirColumnsLines) {
  Settings.LogFrequency = 1;
  for (const uint32_t n : {64u, 512u, 8192u})
    for (const uint32_t log : {0u, 1u})
      for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "N " << n << " Log " << log << " ratio " << ratio);
        Settings.Fa = 44100;
        Settings.N = n;
        Settings.Log = log;
        EXPECT_TRUE(Draw(461, 333, ratio, false) == Draw(461, 333, ratio, false, true));
      }
}

// The ink of the texts: where the drawing with texts differs from the one
// without.
struct Ink {
  int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
  std::set<QRgb> colours;
};
Ink InkOf(const QImage& with, const QImage& without) {
  Ink ink;
  for (int y = 0; y < with.height(); ++y) {
    for (int x = 0; x < with.width(); ++x) {
      if (with.pixel(x, y) == without.pixel(x, y)) continue;
      ink.minX = std::min(ink.minX, x);
      ink.maxX = std::max(ink.maxX, x);
      ink.minY = std::min(ink.minY, y);
      ink.maxY = std::max(ink.maxY, y);
      ink.colours.insert(with.pixel(x, y));
    }
  }
  return ink;
}

TEST_F(ScaledPlot, TextsAreDrawnAtFullResolutionAndSmoothedAboveRatio1) {
  Settings.Fa = 44100;
  Settings.N = 64;
  Settings.Log = 1;
  const Ink one = InkOf(Draw(460, 360, 1.0, true), Draw(460, 360, 1.0, false));
  const Ink two = InkOf(Draw(460, 360, 2.0, true), Draw(460, 360, 2.0, false));
  ASSERT_GE(one.maxX, 0) << "no text drawn";
  ASSERT_GE(two.maxX, 0) << "no text drawn at ratio 2";
  // At ratio 1 the glyphs are plain dark blue; at 2 their edges are blended.
  EXPECT_EQ(one.colours, std::set<QRgb>{qRgb(0, 0, 128)});
  EXPECT_GT(two.colours.size(), 4u) << "the texts are not smoothed";
  // The same texts in the same places, with twice the pixels.
  EXPECT_NEAR(two.minX, 2 * one.minX, 3);
  EXPECT_NEAR(two.maxX, 2 * one.maxX + 1, 3);
  EXPECT_NEAR(two.minY, 2 * one.minY, 3);
  EXPECT_NEAR(two.maxY, 2 * one.maxY + 1, 3);
}

}  // namespace
