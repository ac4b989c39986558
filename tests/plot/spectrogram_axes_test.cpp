// The spectrogram's axes: the labels stand where the frequencies, times and
// levels they name are drawn, at round values, never closer than their room;
// the layout leaves the cells what the axes do not take.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "core/waterfall.h"
#include "display/spectrogram_axes.h"
#include "display/waterfall_view.h"

namespace {

double Number(std::string text) {
  for (char& c : text)
    if (c == ',') c = '.';
  return std::stod(text);
}

TEST(SpectrogramAxes, TheLayoutGivesTheCellsWhatTheAxesLeave) {
  const SpectrogramLayout big = LayoutSpectrogram(1200, 600);
  EXPECT_TRUE(big.axes);
  EXPECT_EQ(big.x + big.w + 56, 1200);
  EXPECT_EQ(big.y + big.h + 14, 600);
  EXPECT_GT(big.barX, big.x + big.w);
  EXPECT_LE(big.barX + big.barW, 1200);
  // Too small for axes: all cells.
  for (const auto [w, h] : {std::pair{119, 600}, std::pair{600, 63}, std::pair{3, 64}}) {
    const SpectrogramLayout l = LayoutSpectrogram(w, h);
    EXPECT_FALSE(l.axes);
    EXPECT_EQ(l.x, 0);
    EXPECT_EQ(l.y, 0);
    EXPECT_EQ(l.w, w);
    EXPECT_EQ(l.h, h);
  }
}

TEST(SpectrogramAxes, FrequencyLabelsStandOnTheRowsOfTheirFrequencies) {
  for (const auto& [fa, w, h] : {std::tuple{44100u, 1200, 600}, std::tuple{8000u, 640, 400}, std::tuple{96000u, 300, 120},
                                std::tuple{4000u, 200, 64}}) {
    SCOPED_TRACE(testing::Message() << fa << " Hz " << w << "x" << h);
    const SpectrogramLayout l = LayoutSpectrogram(w, h);
    const uint32_t bins = 512;
    // The whole linear axis: round steps in kHz from 0.
    const FrequencyAxis axis(FrequencyView{}, l.h, 2 * bins, fa);
    EXPECT_STREQ(FrequencyCaption(axis), "kHz");
    const std::vector<AxisLabel> labels = FrequencyLabels(l, axis);
    ASSERT_GE(labels.size(), 2u);
    const double step = Number(labels[1].text) - Number(labels[0].text);
    const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-6 || std::fabs(mantissa - 2) < 1e-6 || std::fabs(mantissa - 5) < 1e-6)
        << step;
    for (size_t i = 0; i < labels.size(); ++i) {
      const double khz = Number(labels[i].text);
      EXPECT_NEAR(khz, step * static_cast<double>(i), 1e-9);
      EXPECT_LE(khz * 1000.0, fa / 2.0 + 1e-6);
      // The label's height over the cells' bottom edge is the frequency's
      // place: the row there holds the bin of that frequency.
      const int32_t above = labels[i].at - l.y;
      EXPECT_EQ(above, static_cast<int32_t>(khz * 1000.0 / (fa / 2.0) * l.h));
      if (above < l.h) {
        const uint32_t row = static_cast<uint32_t>(l.h - 1 - above);
        const Span s = RowBins(row, axis);
        const double bin = khz * 1000.0 / (fa / 2.0) * bins;
        EXPECT_LE(static_cast<double>(s.first), bin + 1.0) << khz;
        EXPECT_GE(static_cast<double>(s.last), bin - 1.0) << khz;
      }
      if (i > 0) {
        EXPECT_GE(labels[i].at - labels[i - 1].at, 14) << "labels collide";
      }
    }
  }
}

// On the logarithmic axis and a zoomed one the labels are the frequency
// axis's marks (the plot's), each on the row that shows its frequency.
TEST(SpectrogramAxes, FrequencyLabelsAreTheAxisMarksOnEveryScaleAndRange) {
  const FrequencyView views[] = {{kScaleLog, 0, 0}, {kScaleLinear, 1000, 3000}, {kScaleLog, 200, 2000},
                                 {kScaleLinear, 500, 9000}, {}};
  for (const FrequencyView& view : views)
    for (const auto& [fa, w, h] : {std::tuple{44100u, 1200, 600}, std::tuple{96000u, 300, 120}, std::tuple{8000u, 640, 400}}) {
      SCOPED_TRACE(testing::Message() << "scale " << view.scale << " " << view.low << ":" << view.high << " " << fa
                                      << " Hz " << w << "x" << h);
      const SpectrogramLayout l = LayoutSpectrogram(w, h);
      const uint32_t n = 1024;
      const FrequencyAxis axis(view, l.h, n, fa);
      const std::vector<AxisLabel> labels = FrequencyLabels(l, axis);
      ASSERT_GE(labels.size(), 2u);
      AxisMark marks[kMaxMarks];
      const size_t count = axis.Marks(marks);
      const bool khz = std::string(FrequencyCaption(axis)) == "kHz";
      for (size_t i = 0; i < labels.size(); ++i) {
        const std::string& t = labels[i].text;
        double hz = 0.0;
        if (t == "0") {
          EXPECT_EQ(i, 0u);
          EXPECT_FALSE(axis.Logarithmic());
          EXPECT_EQ(axis.LowHz(), 0.0);
          EXPECT_EQ(labels[i].at, l.y);
        } else {
          // One of the axis's marks, at its place.
          bool found = false;
          for (size_t m = 0; m < count && !found; ++m) {
            std::string text = marks[m].text;
            text.erase(0, text.find_first_not_of(' '));
            if (marks[m].count == 0 || text != t) continue;
            found = true;
            hz = marks[m].hz;
            EXPECT_EQ(labels[i].at, l.y + static_cast<int32_t>(marks[m].place));
          }
          ASSERT_TRUE(found) << t;
          const bool k = t.back() == 'k';
          const double value = Number(k ? t.substr(0, t.size() - 1) : t) * (k || khz ? 1000.0 : 1.0);
          EXPECT_NEAR(value, hz, 1e-6) << t;
        }
        EXPECT_GE(hz, axis.LowHz() - 1e-6);
        EXPECT_LE(hz, axis.HighHz() + 1e-6);
        const int32_t above = labels[i].at - l.y;
        if (above < l.h && hz > 0.0) {
          // The row there shows the bins about that frequency: within a bin's
          // band of it.
          const Span s = RowBins(static_cast<uint32_t>(l.h - 1 - above), axis);
          const double bin = hz / (static_cast<double>(fa) / n);
          EXPECT_LE(static_cast<double>(s.first), bin + 1.0) << t;
          EXPECT_GE(static_cast<double>(s.last), bin - 1.0) << t;
        }
        if (i > 0) {
        EXPECT_GE(labels[i].at - labels[i - 1].at, 14) << "labels collide";
      }
      }
    }
}

TEST(SpectrogramAxes, TimeLabelsOfAFileStandAtTheColumnsOfTheirSeconds) {
  // 6 s at 44100 Hz in frames of 1024, and a part of a file starting later.
  const struct {
    uint64_t first, frames, hop;
    uint32_t fa;
    int w;
  } cases[] = {{0, 258, 1024, 44100, 1200}, {430, 100, 1024, 44100, 500}, {0, 40, 128, 8000, 300},
               {0, 19379, 8192, 44100, 1200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "+" << c.frames << " " << c.w);
    const SpectrogramLayout l = LayoutSpectrogram(c.w, 300);
    const std::vector<AxisLabel> labels = FileTimeLabels(l, c.first, c.frames, c.hop, c.fa);
    ASSERT_GE(labels.size(), 2u);
    for (size_t i = 0; i < labels.size(); ++i) {
      ASSERT_GE(labels[i].text.size(), 3u);
      EXPECT_EQ(labels[i].text.substr(labels[i].text.size() - 2), " s");
      EXPECT_NE(labels[i].text[0], '-');
      const double t = Number(labels[i].text.substr(0, labels[i].text.size() - 2));
      // The column at the label shows the frame that plays at t.
      const double frame = t * c.fa / static_cast<double>(c.hop);
      const uint32_t column = static_cast<uint32_t>(labels[i].at - l.x);
      ASSERT_LT(column, static_cast<uint32_t>(l.w));
      const Span s = ColumnFrames(column, static_cast<uint32_t>(l.w), c.frames);
      EXPECT_LE(static_cast<double>(c.first + s.first), frame + 1e-6) << t;
      EXPECT_GE(static_cast<double>(c.first + s.last), frame - 1.0) << t;
      if (i > 0) EXPECT_GE(labels[i].at - labels[i - 1].at, TimeLabelRoom(labels[i].text.size())) << "collide";
    }
  }
}

TEST(SpectrogramAxes, LevelLabelsStandOnTheColourBarsLevels) {
  for (const DbRange range : {DbRange{}, DbRange{-20, -80}, DbRange{40, -200}, DbRange{0, -10}}) {
    SCOPED_TRACE(testing::Message() << range.top << ":" << range.floor);
    const SpectrogramLayout l = LayoutSpectrogram(640, 400);
    const std::vector<AxisLabel> labels = LevelLabels(l, range);
    ASSERT_GE(labels.size(), 2u);
    for (size_t i = 0; i < labels.size(); ++i) {
      const double db = Number(labels[i].text);
      EXPECT_GE(db, range.floor);
      EXPECT_LE(db, range.top);
      EXPECT_EQ(labels[i].at - l.y,
                static_cast<int32_t>((db - range.floor) / (range.top - range.floor) * static_cast<double>(l.h)));
      if (i > 0) EXPECT_GE(labels[i].at - labels[i - 1].at, 14);
    }
  }
}

TEST(SpectrogramAxes, ClockLabelsStandWhereTheFramesPassARoundSecond) {
  using namespace std::chrono;
  const SpectrogramLayout l = LayoutSpectrogram(640, 400);
  // Frames 0.25 s apart from a time 0.1 s past a round minute; the columns
  // left of the first frame hold none.
  const system_clock::time_point start = system_clock::time_point(minutes(29000000)) + milliseconds(100);
  std::vector<system_clock::time_point> times(static_cast<size_t>(l.w));
  const size_t empty = 40;
  for (size_t c = empty; c < times.size(); ++c) times[c] = start + milliseconds(250) * (c - empty);
  const std::vector<AxisLabel> labels = ClockTimeLabels(l, times);
  ASSERT_GE(labels.size(), 2u);
  for (size_t i = 0; i < labels.size(); ++i) {
    const size_t c = static_cast<size_t>(labels[i].at - l.x);
    ASSERT_GT(c, empty);
    ASSERT_LT(c, times.size());
    // A label stands at the first column at or past its second.
    const double a = duration<double>(times[c - 1].time_since_epoch()).count();
    const double b = duration<double>(times[c].time_since_epoch()).count();
    EXPECT_LT(std::floor(a / 15.0), std::floor(b / 15.0)) << labels[i].text;
    EXPECT_EQ(labels[i].text.size(), 8u);
    EXPECT_EQ(std::stoi(labels[i].text.substr(6)) % 15, 0) << labels[i].text;
    if (i > 0) EXPECT_GE(labels[i - 1].at - labels[i].at, TimeLabelRoom(8)) << "collide";
  }
}

}  // namespace
