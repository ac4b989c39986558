// The spectrogram's cells against the frames they show, and its colour map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bits.h"
#include "core/views.h"
#include "core/waterfall.h"

namespace {

// The rows of a picture `rows` high on the linear frequency axis of `bins`
// bins.
FrequencyAxis Rows(uint32_t rows, uint32_t bins) { return FrequencyAxis({}, static_cast<int32_t>(rows), 2 * bins, 44100); }

TEST(Spectrogram, FramesAreSpreadLinearlyOverColumnsTheSameCountInEachAndBinsOverRowsByTheAxis) {
  // Columns: more frames than columns, as many, fewer. Rows count from the
  // top, bin 0 at the bottom, bin k from the axis's column of its line up
  // to the next bin's.
  const struct {
    uint32_t cell, cells;
    uint64_t count;
    Span columns, rows;
  } cases[] = {
      {0, 4, 10, {0, 3}, {8, 10}},    {1, 4, 10, {2, 5}, {5, 8}},    {3, 4, 10, {7, 10}, {0, 3}},
      {0, 5, 5, {0, 1}, {4, 5}},      {4, 5, 5, {4, 5}, {0, 1}},     {0, 4, 2, {0, 1}, {1, 2}},
      {1, 4, 2, {0, 1}, {1, 2}},      {2, 4, 2, {1, 2}, {0, 1}},     {3, 4, 2, {1, 2}, {0, 1}},
      {0, 3, 1, {0, 1}, {0, 1}},      {2, 3, 1, {0, 1}, {0, 1}},     {599, 600, 4096, {4089, 4096}, {0, 7}},
      {0, 4, 0, {0, 0}, {0, 0}},      {4, 4, 10, {0, 0}, {0, 0}},    {0, 0, 10, {0, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.cell) + " of " + std::to_string(c.cells) + ", " + std::to_string(c.count));
    EXPECT_EQ(ColumnFrames(c.cell, c.cells, c.count), c.columns);
    EXPECT_EQ(RowBins(c.cell, Rows(c.cells, static_cast<uint32_t>(c.count))), c.rows);
  }
  // Every item is shown, in order, and every cell takes as many items as
  // every other (a column of two frames beside one of one would draw a
  // moving tone as stripes): the spans start where the linear map puts them
  // and may overlap their neighbours, never leave a gap.
  for (uint32_t cells : {1u, 7u, 600u, 1200u}) {
    for (uint64_t count : {1u, 5u, 599u, 600u, 601u, 900u, 4096u, 19379u}) {
      SCOPED_TRACE(std::to_string(cells) + " cells, " + std::to_string(count));
      const uint64_t each = (count + cells - 1) / cells;
      uint64_t next = 0, nextBin = 0;
      const FrequencyAxis rows = Rows(cells, static_cast<uint32_t>(std::min<uint64_t>(count, 4096)));
      for (uint32_t c = 0; c < cells; ++c) {
        const Span s = ColumnFrames(c, cells, count);
        ASSERT_EQ(s.last - s.first, each) << c;
        ASSERT_LE(s.first, next) << c;
        ASSERT_GE(s.last, next) << c;
        next = s.last;
        const Span b = RowBins(cells - 1 - c, rows);
        ASSERT_LT(b.first, b.last);
        ASSERT_TRUE(b.first == nextBin || b.first + 1 == nextBin) << c;
        nextBin = b.last;
      }
      ASSERT_EQ(next, count);
      ASSERT_EQ(nextBin, std::min<uint64_t>(count, 4096));
    }
  }
}

// Frame f's normalised magnitudes: its largest line at a bin that moves with
// f, the others below, some of them zero or NaN.
std::vector<float> FrameValues(uint64_t f, uint32_t bins) {
  Noise noise(f + 1);
  std::vector<float> v(bins);
  for (float& x : v) x = std::fabs(noise.Uniform()) * 0.9f;
  v[(f * 7) % bins] = 1.0f;
  v[(f * 3) % bins] = 0.0f;
  if (f % 4 == 1) v[(f * 5) % bins] = std::nanf("");
  return v;
}

TEST(Spectrogram, EachCellIsTheLargestValueOfItsFramesAndBins) {
  const struct {
    uint32_t columns, rows;
    uint64_t frames;
    uint32_t bins;
  } cases[] = {{16, 8, 37, 32}, {100, 7, 37, 256}, {1, 64, 5, 32}, {37, 32, 37, 32}, {5, 300, 300, 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + " of " + std::to_string(c.frames));
    std::vector<std::vector<float>> frames;
    for (uint64_t f = 0; f < c.frames; ++f) frames.push_back(FrameValues(f, c.bins));
    // Taken in an order of its own, in two gatherings merged: every fifth
    // frame, then the rest.
    const FrequencyAxis axis = Rows(c.rows, c.bins);
    SpectrogramCells cells(c.columns, c.frames, axis), rest(c.columns, c.frames, axis);
    for (uint64_t f = 0; f < c.frames; ++f) (f % 5 == 0 ? cells : rest).Add(f, frames[f].data());
    cells.Add(c.frames, frames[0].data());  // past the last frame: nothing
    cells.Merge(rest);

    const DbRange range{-10, -50};
    std::vector<uint32_t> pixels(static_cast<size_t>(c.columns) * c.rows);
    cells.Render(pixels.data(), range);
    const ColourMap map;
    for (uint32_t col = 0; col < c.columns; ++col) {
      for (uint32_t r = 0; r < c.rows; ++r) {
        float want = 0.0f;
        const Span fs = ColumnFrames(col, c.columns, c.frames), bs = RowBins(r, axis);
        for (uint64_t f = fs.first; f < fs.last; ++f)
          for (uint64_t k = bs.first; k < bs.last; ++k)
            if (frames[f][k] > want) want = frames[f][k];
        ASSERT_EQ(Bits(cells.Cell(col, r)), Bits(want)) << "column " << col << " row " << r;
        ASSERT_EQ(pixels[static_cast<size_t>(r) * c.columns + col], map[LevelIndex(want, range)]);
      }
    }
    // One frame's rows alone are RowValues.
    std::vector<float> rows(c.rows);
    RowValues(frames[3].data(), axis, rows.data());
    SpectrogramCells one(1, 1, axis);
    one.Add(0, frames[3].data());
    for (uint32_t r = 0; r < c.rows; ++r) ASSERT_EQ(Bits(one.Cell(0, r)), Bits(rows[r]));
  }
}

TEST(ColourMap, StepsCutTheRangeFromFloorToTopInto256OnOneAbsoluteScale) {
  // Values relative to full scale: 1.0 is 0 dBFS. The default range 0 to
  // -120 dBFS, and one the user narrowed to -20 .. -80.
  const DbRange standard{}, narrow{-20, -80};
  const struct {
    float value;
    uint32_t standard, narrow;
  } cases[] = {
      {1.0f, 255, 255},          {0.5f, 242, 255},         {0.1f, 212, 255},        {0.01f, 169, 169},
      {1e-4f, 84, 0},            {1e-5f, 42, 0},           {1e-6f, 0, 0},           {1e-7f, 0, 0},
      {0.0f, 0, 0},              {-1.0f, 0, 0},            {std::nanf(""), 0, 0},   {2.0f, 255, 255},
      {INFINITY, 255, 255},      {3.98e-6f, 25, 0},        {0.0316f, 191, 212},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LevelIndex(c.value, standard), c.standard) << c.value;
    EXPECT_EQ(LevelIndex(c.value, narrow), c.narrow) << c.value;
  }
  // Steps rise with the level; the code keeps the level to 1/256 dB, and the
  // step of a code is that of its level.
  uint32_t last = 0, lastCode = 0;
  for (double db = -130.0; db <= 10.0; db += 0.05) {
    const float v = static_cast<float>(std::pow(10.0, db / 20.0));
    const uint32_t i = LevelIndex(v, standard), code = LevelCode(v);
    ASSERT_GE(i, last) << db;
    ASSERT_GE(code, lastCode) << db;
    ASSERT_NEAR(DbOfCode(code), db, 1.0 / 256 + 1e-6) << db;
    ASSERT_EQ(StepOfCode(code, standard), i) << db;
    last = i;
    lastCode = code;
  }
  EXPECT_EQ(last, 255u);
  EXPECT_EQ(LevelCode(0.0f), 0u);
  EXPECT_EQ(LevelCode(1e-11f), 0u);  // below -200 dBFS
  EXPECT_EQ(LevelCode(1e6f), 65535u);
  EXPECT_EQ(DbOfCode(0), -INFINITY);
  // Ranges the user may set.
  EXPECT_TRUE(IsDbRange(0, -120));
  EXPECT_TRUE(IsDbRange(40, -200));
  EXPECT_FALSE(IsDbRange(-50, -55));
  EXPECT_FALSE(IsDbRange(50, 0));
  EXPECT_FALSE(IsDbRange(0, -210));
}

TEST(Spectrogram, LevelsAreRelativeToFullScaleWithTheWindowsGainDividedOut) {
  // A -6 dBFS line whatever the window, and a bin at -108 dBFS: the scale's
  // colours for them, the same as the frame's dBFS readout gives.
  for (uint32_t window : {0u, 1u, 2u, 3u}) {
    const uint32_t n = 512;
    const double reference = FullScaleReference(n, window, 32767.0);
    const float peak = static_cast<float>(reference * 0.5);
    const float normalised[] = {1.0f, static_cast<float>(std::pow(10.0, -102.0 / 20.0)), 0.0f};
    float values[3];
    FullScaleValues(normalised, 3, peak, reference, values);
    EXPECT_NEAR(20.0 * std::log10(values[0]), LevelDbfs(peak, n, window, 32767.0), 1e-6);
    EXPECT_EQ(LevelIndex(values[0], DbRange{}), 242u);  // (120 - 6.02) * 255 / 120
    EXPECT_EQ(LevelIndex(values[1], DbRange{}), 25u);   // (120 - 108.02) * 255 / 120
    EXPECT_EQ(values[2], 0.0f);
  }
}

// OKLab lightness and coordinates of an 8-bit sRGB colour.
struct Lab {
  double l, a, b;
};
Lab OkLab(uint32_t rgb) {
  auto linear = [](uint32_t c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double r = linear((rgb >> 16) & 0xff), g = linear((rgb >> 8) & 0xff), b = linear(rgb & 0xff);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s, 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

TEST(ColourMap, LightnessRisesWithTheLevelInPerceptuallyEvenSteps) {
  const ColourMap map;
  std::vector<Lab> lab;
  for (uint32_t i = 0; i < kColourSteps; ++i) {
    ASSERT_EQ(map[i], ColourOfIndex(i));
    ASSERT_EQ(map[i] >> 24, 0xffu);
    lab.push_back(OkLab(map[i]));
  }
  EXPECT_EQ(map[300], map[255]);
  EXPECT_NEAR(lab.front().l, 0.15, 0.01);  // dark at -100 dB
  EXPECT_NEAR(lab.back().l, 0.96, 0.01);   // brightest at 0 dB
  // Lightness rises over every four steps (single 8-bit steps may round to
  // the same colour), and equal spans of level are equal distances of colour
  // within 10 %, measured over 15 steps, which the 8-bit rounding cannot
  // blur much.
  for (uint32_t i = 0; i + 4 < kColourSteps; ++i) ASSERT_LT(lab[i].l, lab[i + 4].l) << i;
  std::vector<double> spans;
  for (uint32_t i = 0; i + 15 < kColourSteps; i += 15) {
    spans.push_back(std::hypot(lab[i + 15].l - lab[i].l, lab[i + 15].a - lab[i].a, lab[i + 15].b - lab[i].b));
  }
  const auto [shortest, longest] = std::minmax_element(spans.begin(), spans.end());
  EXPECT_LT(*longest / *shortest, 1.1) << *shortest << " " << *longest;
}

}  // namespace
