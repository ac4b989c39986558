// The spectrogram window's pixels, drawn through a real presentation space
// and read back: the newest frame at the right, one column per frame, the
// same cells as speko-analyse's picture of the same frames; another N or Fa
// starts anew, a frame drawn again is taken once, and a new size shows the
// same history.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "core/waterfall.h"
#include "display/waterfall_view.h"
#include "platform/win.h"
#include "platform/win_testing.h"

namespace {

// Frame j of n/2 bins: a line that moves with j over a falling floor.
std::vector<float> MakeFrame(uint32_t bins, uint32_t j) {
  std::vector<float> f(bins);
  for (uint32_t k = 0; k < bins; ++k) f[k] = 1.0f / static_cast<float>(1 + ((k * 3 + j * 11) % 97) * 40);
  f[(j * 7) % bins] = 1.0f;
  return f;
}

// The peak that puts a frame's tallest line at 0 dBFS.
float PeakOf(const FrameShape& shape) {
  return static_cast<float>(FullScaleReference(shape.n, shape.window, kFullScaleRecorded));
}

// A frame's levels relative to full scale as the view takes them.
std::vector<float> Values(const std::vector<float>& frame, const FrameShape& shape) {
  std::vector<float> v(frame.size());
  FullScaleValues(frame.data(), static_cast<uint32_t>(frame.size()), PeakOf(shape),
                  FullScaleReference(shape.n, shape.window, kFullScaleRecorded), v.data());
  return v;
}

class SpectrogramViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    hab_ = WinInitialize(0);
  }
  static void TearDownTestSuite() { WinTerminate(hab_); }

  // The view's drawing at w x h, pixel (c, r) from the top left.
  static QImage Drawn(SpectrogramView& view, int w, int h, const FrequencyView& axis = {}) {
    static HWND next = 0x7D000000;
    const HWND hwnd = next++;
    plat::CreateClientImage(hwnd, w, h, 1.0);
    const HPS hps = WinGetPS(hwnd);
    EXPECT_NE(hps, 0u);
    view.Draw(hps, w, h, axis, DbRange{});
    WinReleasePS(hps);
    QImage image = plat::GrabClientImage(hwnd).convertToFormat(QImage::Format_RGB32);
    plat::DropClientImage(hwnd);
    return image;
  }

  // The cells of frames [from, to) as speko-analyse draws them, one column
  // per frame, right-aligned in a picture w wide (dark to the left), the
  // rows on the frequency axis `axis` at rate fa.
  static std::vector<uint32_t> Expected(const std::vector<std::vector<float>>& frames, size_t from, size_t to, int w,
                                        int h, const FrameShape& shape = FrameShape{512, 44100, 1},
                                        const FrequencyView& axis = {}) {
    const uint32_t count = static_cast<uint32_t>(to - from);
    const uint32_t bins = static_cast<uint32_t>(frames[0].size());
    SpectrogramCells cells(count, count, FrequencyAxis(axis, h, 2 * bins, shape.fa));
    for (size_t f = from; f < to; ++f) cells.Add(f - from, Values(frames[f], shape).data());
    std::vector<uint32_t> part(static_cast<size_t>(count) * static_cast<size_t>(h));
    cells.Render(part.data(), DbRange{});
    std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h), ColourOfIndex(0));
    for (int r = 0; r < h; ++r)
      for (uint32_t c = 0; c < count; ++c)
        out[static_cast<size_t>(r) * w + (w - count) + c] = part[static_cast<size_t>(r) * count + c];
    return out;
  }

  static std::vector<uint32_t> Pixels(const QImage& image) {
    std::vector<uint32_t> out;
    for (int r = 0; r < image.height(); ++r) {
      const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(r));
      for (int c = 0; c < image.width(); ++c) out.push_back(row[c] | 0xFF000000u);
    }
    return out;
  }

  static HAB hab_;
};
HAB SpectrogramViewTest::hab_ = 0;

TEST_F(SpectrogramViewTest, ColumnsAreTheLatestFramesNewestAtTheRightInTheSharedCells) {
  struct Case {
    uint32_t n;
    int w, h;
    size_t frames;
    FrequencyView axis;
  };
  // Fewer frames than columns, more bins than rows, more rows than bins, and
  // more frames than columns; the logarithmic axis and a zoomed range.
  const Case cases[] = {{512, 80, 60, 30, {}},
                        {8192, 50, 97, 50, {}},
                        {64, 40, 100, 25, {}},
                        {1024, 20, 30, 45, {}},
                        {8192, 30, 200, 20, {kScaleLog, 0, 0}},
                        {512, 30, 90, 20, {kScaleLog, 500, 5000}},
                        {2048, 30, 90, 20, {kScaleLinear, 1000, 1500}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "N " << c.n << " " << c.w << "x" << c.h << " frames " << c.frames << " scale "
                                     << c.axis.scale << " " << c.axis.low << ":" << c.axis.high);
    SpectrogramView view;
    std::vector<std::vector<float>> frames;
    for (size_t j = 0; j < c.frames; ++j) {
      frames.push_back(MakeFrame(c.n / 2, static_cast<uint32_t>(j)));
      view.Take(FrameShape{c.n, 22050, 1}, frames.back().data(), PeakOf(FrameShape{c.n, 22050, 1}), kFullScaleRecorded, j + 1);
      // Drawn again after an exposure: not a frame of its own.
      view.Take(FrameShape{c.n, 22050, 1}, frames.back().data(), PeakOf(FrameShape{c.n, 22050, 1}), kFullScaleRecorded, j + 1);
    }
    const size_t shown = std::min<size_t>(c.frames, static_cast<size_t>(c.w));
    EXPECT_EQ(Pixels(Drawn(view, c.w, c.h, c.axis)),
              Expected(frames, c.frames - shown, c.frames, c.w, c.h, FrameShape{c.n, 22050, 1}, c.axis));
  }
}

TEST_F(SpectrogramViewTest, ANewSizeShowsTheSameHistoryAndANewLengthOrRateStartsAnew) {
  SpectrogramView view;
  std::vector<std::vector<float>> frames;
  for (uint32_t j = 0; j < 12; ++j) {
    frames.push_back(MakeFrame(256, j));
    view.Take(FrameShape{512, 44100, 1}, frames.back().data(), PeakOf(FrameShape{512, 44100, 1}), kFullScaleRecorded, j + 1);
  }
  EXPECT_EQ(Pixels(Drawn(view, 30, 40)), Expected(frames, 0, 12, 30, 40, FrameShape{512, 44100, 1}));
  // Frames that come between two drawings move the picture on by as many
  // columns; a drawing with none between is the same.
  for (uint32_t j = 12; j < 17; ++j) {
    frames.push_back(MakeFrame(256, j));
    view.Take(FrameShape{512, 44100, 1}, frames.back().data(), PeakOf(FrameShape{512, 44100, 1}), kFullScaleRecorded, j + 1);
    if (j == 13) {
      EXPECT_EQ(Pixels(Drawn(view, 30, 40)), Expected(frames, 0, 14, 30, 40, FrameShape{512, 44100, 1}));
    }
  }
  EXPECT_EQ(Pixels(Drawn(view, 30, 40)), Expected(frames, 0, 17, 30, 40, FrameShape{512, 44100, 1}));
  EXPECT_EQ(Pixels(Drawn(view, 30, 40)), Expected(frames, 0, 17, 30, 40, FrameShape{512, 44100, 1}));
  EXPECT_EQ(Pixels(Drawn(view, 8, 300)), Expected(frames, 9, 17, 8, 300, FrameShape{512, 44100, 1}));
  // Another window keeps the history; another rate or length does not.
  frames.push_back(MakeFrame(256, 17));
  view.Take(FrameShape{512, 44100, 3}, frames.back().data(), PeakOf(FrameShape{512, 44100, 3}), kFullScaleRecorded, 18);
  EXPECT_EQ(view.Frames(), 18u);
  view.Take(FrameShape{512, 22050, 3}, frames.back().data(), PeakOf(FrameShape{512, 22050, 3}), kFullScaleRecorded, 19);
  EXPECT_EQ(view.Frames(), 1u);
  std::vector<std::vector<float>> longer = {MakeFrame(512, 3)};
  view.Take(FrameShape{1024, 22050, 3}, longer[0].data(), PeakOf(FrameShape{1024, 22050, 3}), kFullScaleRecorded, 20);
  EXPECT_EQ(view.Frames(), 1u);
  EXPECT_EQ(Pixels(Drawn(view, 10, 50)), Expected(longer, 0, 1, 10, 50, FrameShape{1024, 22050, 3}));
}

}  // namespace

namespace {

// One absolute scale: a -6 dBFS tone and a frame of near-silence whose
// tallest line is at -108 dBFS take the colours of their levels (with the
// scale 0 to -120 dBFS, steps 242 and 25), not both the brightest one as
// when each column was scaled to its own largest line; a narrower scale
// clamps them.
TEST_F(SpectrogramViewTest, AToneAndSilenceTakeTheColoursOfTheirLevelsInDbfs) {
  const FrameShape shape{512, 44100, 1};
  const double reference = FullScaleReference(shape.n, shape.window, kFullScaleRecorded);
  std::vector<float> frame(256, 0.0f);
  frame[70] = 1.0f;
  SpectrogramView view;
  const float tone = static_cast<float>(reference * std::pow(10.0, -6.0206 / 20.0));
  const float silence = static_cast<float>(reference * std::pow(10.0, -108.0 / 20.0));
  view.Take(shape, frame.data(), tone, kFullScaleRecorded, 1);
  view.Take(shape, frame.data(), silence, kFullScaleRecorded, 2);
  const ColourMap map;
  // 2 columns by 256 rows: bin 70 is row 185 from the top.
  for (const auto& [range, toneStep, silenceStep] :
       {std::tuple{DbRange{}, 242u, 25u}, std::tuple{DbRange{-20, -100}, 255u, 0u}}) {
    SCOPED_TRACE(testing::Message() << range.top << ":" << range.floor);
    SpectrogramView again;
    again.Take(shape, frame.data(), tone, kFullScaleRecorded, 1);
    again.Take(shape, frame.data(), silence, kFullScaleRecorded, 2);
    static HWND next = 0x7D100000;
    const HWND hwnd = next++;
    plat::CreateClientImage(hwnd, 2, 256, 1.0);
    const HPS hps = WinGetPS(hwnd);
    again.Draw(hps, 2, 256, FrequencyView{}, range);
    WinReleasePS(hps);
    const QImage image = plat::GrabClientImage(hwnd).convertToFormat(QImage::Format_RGB32);
    plat::DropClientImage(hwnd);
    EXPECT_EQ(image.pixel(0, 185) | 0xFF000000u, map[toneStep]);
    EXPECT_EQ(image.pixel(1, 185) | 0xFF000000u, map[silenceStep]);
    EXPECT_EQ(image.pixel(0, 10) | 0xFF000000u, map[0]) << "an empty bin is the darkest";
  }
  EXPECT_EQ(StepOfCode(view.CodeOf(1, 70), DbRange{}), 242u);
  EXPECT_EQ(StepOfCode(view.CodeOf(0, 70), DbRange{}), 25u);
}

}  // namespace
