// The frequency axis: bins onto columns and columns onto bins on both
// scales against hand-worked cases, the two directions against each other,
// the grid's labels against the frequencies they name, and the clamping of
// a range.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/frequency_axis.h"

namespace {

constexpr FrequencyView kLinear{};
constexpr FrequencyView kLog{kScaleLog, 0, 0};

std::string Name(const FrequencyView& v, int32_t columns, uint32_t n, uint32_t fa) {
  return (v.scale == kScaleLog ? "log " : "linear ") + std::to_string(v.low) + ":" + std::to_string(v.high) + " " +
         std::to_string(columns) + " columns N " + std::to_string(n) + " Fa " + std::to_string(fa);
}

TEST(FrequencyAxis, BinsOntoColumnsAndColumnsOntoBinsByHand) {
  // 400 columns (a client 460 wide) at 44100 Hz unless the case says other.
  // Linear, N 512: bin k's line in column (400 k) div 256, its band up to
  // the next bin's line. N 8192: ten or eleven bins to a column. 1000 to
  // 2000 Hz on 100 columns, N 512: bin k at 100 (88200 k - 1024000) div
  // 1024000, bins 12 to 23 inside. Log, N 512: from 86.13 Hz (the first
  // bin) to 22050 Hz, 166.1 columns a decade; bin k's band from (k - 1/2)
  // to (k + 1/2) times 86.13 Hz: bin 1 -50.0 to 29.2, bin 2 29.2 to 66.1,
  // bin 10 162.4 to 169.6. Log, N 8192 on 1860 columns: from 20 Hz, bins 1
  // to 3 (5.4 to 16.2 Hz) below it; bin 4 (21.5 Hz) -33.6 to 50.2.
  const struct {
    FrequencyView view;
    int32_t columns;
    uint32_t n;
    uint32_t bin;
    ColumnSpan line, band;
    int32_t column;
    Span bins;
  } cases[] = {
      {kLinear, 400, 512, 0, {0, 1}, {0, 1}, 0, {0, 1}},
      {kLinear, 400, 512, 1, {1, 2}, {1, 3}, 2, {1, 2}},  // column 2 has no line: bin 1's band
      {kLinear, 400, 512, 2, {3, 4}, {3, 4}, 3, {2, 3}},
      {kLinear, 400, 512, 128, {200, 201}, {200, 201}, 200, {128, 129}},
      {kLinear, 400, 512, 255, {398, 399}, {398, 400}, 399, {255, 256}},
      {kLinear, 400, 8192, 10, {0, 1}, {0, 1}, 0, {0, 11}},
      {kLinear, 400, 8192, 11, {1, 2}, {1, 2}, 1, {11, 21}},
      {kLinear, 400, 8192, 4095, {399, 400}, {399, 400}, 399, {4086, 4096}},
      {kLinear, 0, 512, 255, {0, 1}, {}, 0, {}},  // a plot of no width: every line at its origin
      {{kScaleLinear, 1000, 2000}, 100, 512, 11, {}, {0, 3}, 0, {11, 12}},
      {{kScaleLinear, 1000, 2000}, 100, 512, 12, {3, 4}, {3, 11}, 3, {12, 13}},
      {{kScaleLinear, 1000, 2000}, 100, 512, 23, {98, 99}, {98, 100}, 99, {23, 24}},
      {{kScaleLinear, 1000, 2000}, 100, 512, 24, {}, {}, 100, {}},
      {kLog, 400, 512, 0, {}, {}, -1, {}},
      {kLog, 400, 512, 1, {0, 30}, {0, 30}, 0, {1, 2}},
      {kLog, 400, 512, 2, {29, 67}, {29, 67}, 29, {1, 3}},  // the two bands meet in column 29
      {kLog, 400, 512, 10, {162, 170}, {162, 170}, 30, {2, 3}},
      {kLog, 400, 512, 255, {399, 400}, {399, 400}, 399, {252, 256}},  // four bins in the last column
      {kLog, 1860, 8192, 3, {}, {}, 0, {4, 5}},
      {kLog, 1860, 8192, 4, {0, 51}, {0, 51}, 50, {4, 6}},
      {kLog, 1860, 8192, 186, {1038, 1040}, {1038, 1040}, 1859, {4081, 4096}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.view, c.columns, c.n, 44100) + " bin " + std::to_string(c.bin) + " column " +
                 std::to_string(c.column));
    const FrequencyAxis axis(c.view, c.columns, c.n, 44100);
    EXPECT_EQ(axis.LineOf(c.bin), c.line);
    EXPECT_EQ(axis.BandOf(c.bin), c.band);
    EXPECT_EQ(axis.BinsOf(c.column), c.bins);
  }
}

// Every configuration the program meets, on both scales, whole and zoomed:
// a column shows a bin exactly when the bin's band reaches over it, the
// bands run from low to high without a gap, every bin of the range is
// shown, and EachColumn gives each column the largest of its bins. At
// 16000 Hz and N 64 the band edges fall on whole hertz (250 k - 125), so
// from 375 to 3375 Hz (a ratio of 9) bin 2's lower edge is the range's low
// end and bin 5's (1125 Hz, a ratio of 3) the middle of the plot: edges on
// column edges, whose side only the logarithm itself decides.
TEST(FrequencyAxis, ColumnsAndBinsAgreeBothWays) {
  const FrequencyView views[] = {kLinear, kLog, {kScaleLinear, 300, 3000}, {kScaleLog, 300, 3000},
                                 {kScaleLinear, 0, 150}, {kScaleLog, 5000, 0}, {kScaleLog, 375, 3375},
                                 {kScaleLog, 1000, 1001}};
  std::vector<float> values(4096);
  for (size_t k = 0; k < values.size(); ++k) values[k] = static_cast<float>((k * 7919) % 1000) / 1000.0f;
  values[5] = std::nanf("");
  for (const FrequencyView& view : views)
    for (int32_t columns : {1, 7, 97, 400, 1860})
      for (uint32_t n : {64u, 512u, 8192u})
        for (uint32_t fa : {4000u, 16000u, 44100u, 96000u}) {
          SCOPED_TRACE(Name(view, columns, n, fa));
          const FrequencyAxis axis(view, columns, n, fa);
          const uint32_t bins = n / 2;
          std::vector<std::vector<uint32_t>> shown(static_cast<size_t>(columns));
          int32_t reached = 0;
          for (uint32_t k = 0; k < bins; ++k) {
            const ColumnSpan band = axis.BandOf(k);
            if (band.Empty()) continue;
            ASSERT_LE(band.first, reached) << "a gap before bin " << k;
            reached = band.last;
            for (int32_t c = band.first; c < band.last; ++c) shown[static_cast<size_t>(c)].push_back(k);
            // A line stands inside its band.
            const ColumnSpan line = axis.LineOf(k);
            if (!line.Empty()) {
              ASSERT_GE(line.first, band.first);
              ASSERT_LE(line.last, band.last);
            }
          }
          std::vector<float> largest(static_cast<size_t>(columns), -1.0f);
          axis.EachColumn(values.data(), [&](int32_t c, float v) { largest[static_cast<size_t>(c)] = v; });
          for (int32_t c = 0; c < columns; ++c) {
            const Span s = axis.BinsOf(c);
            const std::vector<uint32_t>& mine = shown[static_cast<size_t>(c)];
            ASSERT_EQ(s.last - s.first, mine.size()) << "column " << c;
            if (mine.empty()) continue;
            ASSERT_EQ(s.first, mine.front()) << "column " << c;
            float want = -INFINITY;
            for (uint64_t k = s.first; k < s.last; ++k)
              if (values[k] > want) want = values[k];
            ASSERT_EQ(largest[static_cast<size_t>(c)], want) << "column " << c;
          }
          // Up to the top of the range, which the last bin's band reaches on
          // the logarithmic axis.
          if (axis.Logarithmic() || axis.HighHz() * 2 == fa) ASSERT_EQ(reached, columns);
        }
}

// The designed linear scale: one line per kilohertz, all labelled up to
// 30000 Hz, above only the multiples of 5, the place as the plot has always
// computed it.
TEST(FrequencyAxis, WholeLinearMarksAreTheKilohertzLines) {
  AxisMark marks[kMaxMarks];
  const FrequencyAxis axis(kLinear, 400, 512, 44100);
  ASSERT_EQ(axis.Marks(marks), 22u);
  EXPECT_STREQ(axis.Caption(), "Freq/kHz");
  for (int k = 1; k <= 22; ++k) {
    const AxisMark& m = marks[k - 1];
    EXPECT_EQ(m.hz, 1000.0 * k);
    EXPECT_EQ(m.place, static_cast<double>(400 * k) / (44100 * 0.0005));
    EXPECT_EQ(m.count, k % 5 == 0 ? 2 : 0) << k;
  }
  EXPECT_STREQ(marks[4].text, " 5");
  const FrequencyAxis low(kLinear, 400, 512, 8000);
  ASSERT_EQ(low.Marks(marks), 4u);
  EXPECT_STREQ(marks[0].text, " 1");
  EXPECT_EQ(marks[3].place, 400.0);
}

// Labels name the frequency that stands at their place, and never overlap
// (each ends at its line, kLabelCharWidth a character, kLabelGap between
// two), at every width, length and rate; the logarithmic ones at 1-2-5
// steps, the zoomed linear ones at a 1-2-5 step in Hz or kHz.
TEST(FrequencyAxis, LabelsNameTheirFrequencyAndNeverCollide) {
  const FrequencyView views[] = {kLinear, kLog, {kScaleLog, 100, 1000}, {kScaleLinear, 1000, 1500},
                                 {kScaleLinear, 300, 17000}, {kScaleLinear, 0, 40}};
  AxisMark marks[kMaxMarks];
  for (const FrequencyView& view : views)
    for (int32_t columns = 0; columns <= 3000; columns += 7)
      for (uint32_t n : {64u, 8192u})
        for (uint32_t fa : {4000u, 22050u, 44100u, 96000u}) {
          const FrequencyAxis axis(view, columns, n, fa);
          const size_t count = axis.Marks(marks);
          ASSERT_LE(count, kMaxMarks);
          const bool kilohertz = std::string(axis.Caption()) == "Freq/kHz";
          double end = -1e9;
          for (size_t i = 0; i < count; ++i) {
            const AxisMark& m = marks[i];
            SCOPED_TRACE(Name(view, columns, n, fa) + " mark " + std::to_string(m.hz));
            ASSERT_GE(m.hz, axis.LowHz());
            ASSERT_LE(m.hz, axis.HighHz());
            ASSERT_NEAR(m.place, axis.PlaceOf(m.hz), 1e-9 * std::max(1, columns));
            if (columns > 0) ASSERT_NEAR(axis.FrequencyAt(m.place), m.hz, 1e-6 * m.hz);
            if (m.count == 0) continue;
            ASSERT_EQ(std::string(m.text).size(), static_cast<size_t>(m.count));
            double named = std::atof(m.text);
            if (m.text[m.count - 1] == 'k' || kilohertz) named *= 1000.0;
            ASSERT_EQ(named, m.hz) << m.text;
            if (axis.Logarithmic()) {
              double lead = m.hz;
              while (lead >= 10.0) lead /= 10.0;
              ASSERT_TRUE(lead == 1.0 || lead == 2.0 || lead == 5.0) << m.text;
            }
            const double start = m.place - kLabelCharWidth * m.count;
            if (!axis.WholeLinear()) ASSERT_GE(start, end + kLabelGap) << m.text;
            end = m.place;
          }
        }
}

TEST(FrequencyAxis, LogarithmicAxisStartsAtTheFirstBinOrTwentyHertz) {
  AxisMark marks[kMaxMarks];
  const struct {
    uint32_t n, fa;
    double low;
    std::vector<std::string> labels;
  } cases[] = {
      {512, 44100, 44100.0 / 512, {"100", "200", "500", "1k", "2k", "5k", "10k", "20k"}},
      {8192, 44100, 20.0, {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"}},
      {8192, 96000, 20.0, {"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"}},
      {64, 4000, 62.5, {"100", "200", "500", "1k", "2k"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " " + std::to_string(c.fa));
    const FrequencyAxis axis(kLog, 1800, c.n, c.fa);
    EXPECT_EQ(axis.LowHz(), c.low);
    EXPECT_EQ(axis.HighHz(), c.fa / 2.0);
    EXPECT_EQ(axis.PlaceOf(c.low), 0.0);
    EXPECT_STREQ(axis.Caption(), "Freq/Hz");
    std::vector<std::string> labels;
    for (size_t i = 0, count = axis.Marks(marks); i < count; ++i)
      if (marks[i].count != 0) labels.push_back(marks[i].text);
    EXPECT_EQ(labels, c.labels);
  }
  // Narrow: the decades first, then the fives, then the twos where they fit.
  const FrequencyAxis narrow(kLog, 120, 8192, 44100);
  std::vector<std::string> labels;
  for (size_t i = 0, count = narrow.Marks(marks); i < count; ++i)
    if (marks[i].count != 0) labels.push_back(marks[i].text);
  EXPECT_EQ(labels, (std::vector<std::string>{"20", "100", "1k", "10k"}));
}

TEST(FrequencyAxis, ZoomedLinearRangeHasItsOwnStepAndLabels) {
  AxisMark marks[kMaxMarks];
  // 1000 to 2000 Hz over 100 columns: 0.1 column a hertz, lines every
  // 200 Hz (20 columns), four-digit labels every 400 Hz.
  const FrequencyAxis axis({kScaleLinear, 1000, 2000}, 100, 512, 44100);
  ASSERT_EQ(axis.Marks(marks), 5u);
  EXPECT_STREQ(axis.Caption(), "Freq/Hz");
  const double places[] = {20, 40, 60, 80, 100};
  const char* texts[] = {"1200", "", "1600", "", "2000"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(marks[i].place, places[i]) << i;
    EXPECT_STREQ(marks[i].text, texts[i]) << i;
  }
  // 0 to 20000 Hz over 400 columns: every kilohertz (20 columns), each
  // labelled in kHz.
  const FrequencyAxis wide({kScaleLinear, 0, 20000}, 400, 512, 44100);
  ASSERT_EQ(wide.Marks(marks), 20u);
  EXPECT_STREQ(wide.Caption(), "Freq/kHz");
  EXPECT_STREQ(marks[0].text, "1");
  EXPECT_STREQ(marks[19].text, "20");
  EXPECT_EQ(marks[19].place, 400.0);
}

TEST(FrequencyAxis, ARangeOutsideTheRatesHalfIsClamped) {
  const struct {
    FrequencyView asked;
    uint32_t fa;
    FrequencyView shown;
  } cases[] = {
      {{kScaleLinear, 1000, 5000}, 44100, {kScaleLinear, 1000, 5000}},
      {{kScaleLinear, 1000, 30000}, 44100, {kScaleLinear, 1000, 0}},   // up to the half
      {{kScaleLinear, 1000, 22050}, 44100, {kScaleLinear, 1000, 0}},
      {{kScaleLinear, 1000, 22049}, 44100, {kScaleLinear, 1000, 22049}},
      {{kScaleLinear, 25000, 30000}, 44100, {}},                       // nothing left: the whole range
      {{kScaleLinear, 22050, 0}, 44100, {}},
      {{kScaleLinear, 5000, 5000}, 44100, {}},
      {{kScaleLinear, 5000, 1000}, 44100, {}},
      {{kScaleLinear, 3000, 30000}, 8000, {kScaleLinear, 3000, 0}},
      {{kScaleLog, 10, 100}, 44100, {kScaleLog, 10, 100}},
      {{7, 10, 100}, 44100, {kScaleLinear, 10, 100}},                  // no such scale: linear
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Name(c.asked, 0, 0, c.fa));
    EXPECT_EQ(ClampedView(c.asked, c.fa), c.shown);
    EXPECT_EQ(FrequencyAxis(c.asked, 400, 512, c.fa).View(), c.shown);
  }
  // The log axis's range starts no lower than its lowest frequency, and one
  // with nothing left above it is the whole log range.
  const FrequencyAxis below({kScaleLog, 10, 100}, 400, 512, 44100);
  EXPECT_EQ(below.LowHz(), 44100.0 / 512);
  EXPECT_EQ(below.HighHz(), 100.0);
  const FrequencyAxis none({kScaleLog, 10, 50}, 400, 512, 44100);
  EXPECT_EQ(none.LowHz(), 44100.0 / 512);
  EXPECT_EQ(none.HighHz(), 22050.0);
}

}  // namespace
