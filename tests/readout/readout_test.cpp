// The readout under the pointer: the bins of a column as the plot places
// them, the tallest of them, the edges of the plot frame, and its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <limits>

#include "core/texts.h"
#include "core/waterfall.h"
#include "display/plot.h"
#include "display/plot_geometry.h"
#include "display/readout.h"
#include "platform/win.h"
#include "plot/recording_surface.h"

namespace {

// A 460 x 360 client (plot area 400 pixels wide) at N and Fa, with magnitude
// 1/(k+1) for bin k, so that the first bin of a column is its tallest, but
// for one peak put in by the case.
ShownFrame Frame(uint32_t n, uint32_t fa, uint32_t peak = 0, float peakValue = 0.0f) {
  ShownFrame f;
  f.n = n;
  f.fa = fa;
  f.w = 460;
  f.h = 360;
  for (uint32_t k = 0; k < n / 2; ++k) f.magnitudes.push_back(1.0f / static_cast<float>(k + 1));
  if (peak != 0) f.magnitudes[peak] = peakValue;
  return f;
}

TEST(Readout, AColumnReadsTheBinsThePlotDrawsThereAndTheirTallest) {
  const struct {
    uint32_t n;
    int32_t x;
    uint32_t peak;
    uint32_t first, last, tallest;
  } cases[] = {
      // N 512: 256 bins on 400 columns; bin i at 50 + (400 i) div 256.
      {512, 50, 0, 0, 0, 0},
      {512, 51, 0, 1, 1, 1},
      {512, 53, 0, 2, 2, 2},
      {512, 250, 0, 128, 128, 128},
      {512, 448, 0, 255, 255, 255},
      // Between lines: the nearer one (bin 1 at 51, bin 2 at 53; 52 ties to the left).
      {512, 52, 0, 1, 1, 1},
      {512, 449, 0, 255, 255, 255},
      // N 8192: 4096 bins, ten or eleven to a column; bin i at 50 + (400 i) div 4096.
      {8192, 50, 0, 0, 10, 0},
      {8192, 51, 0, 11, 20, 11},
      {8192, 51, 17, 11, 20, 17},
      {8192, 449, 0, 4086, 4095, 4086},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "N " << c.n << " x " << c.x << " peak " << c.peak);
    const ShownFrame f = Frame(c.n, 44100, c.peak, 2.0f);
    Readout r;
    ASSERT_TRUE(ReadoutAt(c.x, 200, f, &r));
    EXPECT_EQ(r.first, c.first);
    EXPECT_EQ(r.last, c.last);
    EXPECT_EQ(r.tallest, c.tallest);
    EXPECT_EQ(r.magnitude, f.magnitudes[c.tallest]);
  }
}

TEST(Readout, NothingOnOrOutsideThePlotFrameOrForAPlotTooSmall) {
  const ShownFrame f = Frame(512, 44100);
  Readout r;
  // The frame runs from (49, 49) to (450, 350).
  for (auto [x, y] : {std::pair{49, 200}, {450, 200}, {200, 49}, {200, 350}, {10, 10}, {455, 355}, {-5, 200}}) {
    EXPECT_FALSE(ReadoutAt(x, y, f, &r)) << x << "," << y;
  }
  EXPECT_TRUE(ReadoutAt(50, 50, f, &r));
  EXPECT_TRUE(ReadoutAt(449, 349, f, &r));
  ShownFrame small = f;
  small.w = 59;
  EXPECT_FALSE(ReadoutAt(50, 50, small, &r));
  ShownFrame none;
  EXPECT_FALSE(ReadoutAt(100, 100, none, &r));
}

// The texts in the build's language, numbers with its decimal separator: a
// column of several bins names its tallest; a column of one bin names it
// once; a frame without a line says why it has none.
TEST(Readout, TextGivesTheRangeTheTallestBinItsFrequencyPercentAndDecibels) {
  const bool german = SettingsRecord::Language == 0;
  ShownFrame zeroAt128 = Frame(512, 44100);
  zeroAt128.magnitudes[128] = 0.0f;
  zeroAt128.levelDbfs = -std::numeric_limits<double>::infinity();  // no sample ever loud
  ShownFrame range = Frame(8192, 44100, 17, 0.5f);
  range.levelDbfs = -12.345;
  ShownFrame silent = Frame(512, 44100);
  std::fill(silent.magnitudes.begin(), silent.magnitudes.end(), 0.0f);
  silent.magnitudes[7] = 0.00002f;  // on the threshold: not drawn
  silent.magnitudes[8] = std::numeric_limits<float>::quiet_NaN();
  // With the peak between the bins and peak hold on: the held level at the
  // pointer and the peak's frequency and level.
  ShownFrame viewed = Frame(512, 44100);
  viewed.peakReading = PeakReading{true, 70, 69.66, 69.66 * 44100.0 / 512.0, -6.0};
  viewed.trace.assign(256, 0.5f);
  ShownFrame unrecorded = Frame(512, 44100);
  std::fill(unrecorded.magnitudes.begin(), unrecorded.magnitudes.end(), 0.0f);
  unrecorded.recorded = false;
  const struct {
    const char* name;
    ShownFrame frame;
    int32_t x;
    std::string de, en;
  } cases[] = {
      // Bins 11 to 20 at 44100/8192 Hz each; bin 17 at 91.5 Hz, half the
      // largest; the frame's tallest line 12.35 dB below full scale.
      {"range", range, 51,
       "Bins 11–20: 59,2 Hz bis 107,7 Hz\nGrößte Linie: Bin 17 bei 91,5 Hz\n50,00 % = -6,02 dB",
       "Bins 11–20: 59.2 Hz to 107.7 Hz\nTallest line: bin 17 at 91.5 Hz\n50.00 % = -6.02 dB"},
      {"one bin", Frame(512, 44100), 53, "Bin 2: 172,3 Hz\n33,33 % = -9,54 dB", "Bin 2: 172.3 Hz\n33.33 % = -9.54 dB"},
      // At the highest rate the last bin stands near 48 kHz: 255 * 96000 / 512
      // Hz, 47812.5, its half rounded to the even digit; 88200 Hz gives bins
      // of 10.77 Hz at N 8192.
      {"last bin at 96000", Frame(512, 96000), 448, "Bin 255: 47,812 kHz\n0,39 % = -48,16 dB",
       "Bin 255: 47.812 kHz\n0.39 % = -48.16 dB"},
      {"range at 88200", Frame(8192, 88200), 449,
       "Bins 4086–4095: 43,992 kHz bis 44,089 kHz\nGrößte Linie: Bin 4086 bei 43,992 kHz\n"
       "0,02 % = -72,23 dB",
       "Bins 4086–4095: 43.992 kHz to 44.089 kHz\nTallest line: bin 4086 at 43.992 kHz\n"
       "0.02 % = -72.23 dB"},
      {"one bin at zero", zeroAt128, 250, "Bin 128: 11,025 kHz\n0,00 % = -inf dB",
       "Bin 128: 11.025 kHz\n0.00 % = -inf dB"},
      {"peak and held", viewed, 53,
       "Bin 2: 172,3 Hz\n33,33 % = -9,54 dB\nGehalten: -6,02 dB\nSpitze: 6,000 kHz, -6,00 dBFS",
       "Bin 2: 172.3 Hz\n33.33 % = -9.54 dB\nHeld: -6.02 dB\nPeak: 6.000 kHz, -6.00 dBFS"},
      {"silent frame", silent, 250, "Bin 128: 11,025 kHz\nStilles Signal", "Bin 128: 11.025 kHz\nsilent frame"},
      {"never recorded", unrecorded, 250, "Bin 128: 11,025 kHz\nNoch keine Aufnahme",
       "Bin 128: 11.025 kHz\nno frame yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Readout r;
    ASSERT_TRUE(ReadoutAt(c.x, 200, c.frame, &r));
    EXPECT_EQ(ReadoutText(r, c.frame), german ? c.de : c.en);
  }
  EXPECT_EQ(FrequencyText(999.94), german ? "999,9 Hz" : "999.9 Hz");
  EXPECT_EQ(FrequencyText(1000.0), german ? "1,000 kHz" : "1.000 kHz");
  EXPECT_EQ(FrequencyText(999.97), german ? "1,000 kHz" : "1.000 kHz");  // not "1000,0 Hz"
}

// One bin alone in a frame, on each scale: the plot draws it in the
// columns of its line on the frame's axis, the readout names it in each of
// them, and the spectrogram's rows on an axis of the same length show it
// there too (on the linear axis in its band, from its line to the next
// bin's; on the logarithmic one line and band are the same).
TEST(Readout, PlotReadoutAndSpectrogramPutABinInTheSameColumns) {
  const FrequencyView views[] = {{}, {kScaleLog, 0, 0}, {kScaleLinear, 1000, 3000}, {kScaleLog, 200, 2000}};
  for (const FrequencyView& view : views)
    for (uint32_t n : {512u, 8192u})
      for (uint32_t bin : {1u, 3u, 4u, 30u, 47u, 100u, 255u}) {
        SCOPED_TRACE(testing::Message() << "scale " << view.scale << " " << view.low << ":" << view.high << " N " << n
                                        << " bin " << bin);
        ShownFrame f = Frame(n, 44100);
        std::fill(f.magnitudes.begin(), f.magnitudes.end(), 0.0f);
        f.magnitudes[bin] = 1.0f;
        f.freq = view;
        PlotInput in = PlotInputFor(f.w, f.h, n, 44100, 0, view);
        in.magnitudes = f.magnitudes.data();
        RecordingSurface s;
        DrawSpectrum(s, in);
        std::vector<int32_t> drawn;
        for (const RecordingSurface::Column& c : s.ColumnsIn(CLR_BLUE)) drawn.push_back(c.x - kPlotOrigin);
        const ColumnSpan line = in.axis.LineOf(bin);
        std::vector<int32_t> expected;
        for (int32_t c = line.first; c < line.last; ++c) expected.push_back(c);
        ASSERT_EQ(drawn, expected);
        for (int32_t c : drawn) {
          Readout r;
          ASSERT_TRUE(ReadoutAt(kPlotOrigin + c, 200, f, &r));
          EXPECT_EQ(r.tallest, bin) << "column " << c;
        }
        const int32_t rows = in.axis.Columns();
        std::vector<float> cells(static_cast<size_t>(rows));
        RowValues(f.magnitudes.data(), FrequencyAxis(view, rows, n, 44100), cells.data());
        std::vector<int32_t> lit;
        for (int32_t r = rows - 1; r >= 0; --r)
          if (cells[static_cast<size_t>(r)] > 0.0f) lit.push_back(rows - 1 - r);
        const ColumnSpan band = in.axis.BandOf(bin);
        std::vector<int32_t> bandColumns;
        for (int32_t c = band.first; c < band.last; ++c) bandColumns.push_back(c);
        EXPECT_EQ(lit, bandColumns);
        if (in.axis.Logarithmic()) EXPECT_EQ(lit, drawn);
        for (int32_t c : drawn) EXPECT_TRUE(c >= band.first && c < band.last);
      }
}

// Numbers shown follow the build's language, not the process's C locale
// (the window system sets that from the environment).
TEST(Readout, NumbersIgnoreTheCLocale) {
  const std::string expected = SettingsRecord::Language == 0 ? "1234,50" : "1234.50";
  EXPECT_EQ(DecimalText(1234.5, 2), expected);
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = previous != nullptr ? previous : "C";
  for (const char* name : {"C.UTF-8", "de_DE.UTF-8", "en_US.UTF-8"}) {
    if (std::setlocale(LC_NUMERIC, name) == nullptr) continue;  // not on this machine
    SCOPED_TRACE(name);
    EXPECT_EQ(DecimalText(1234.5, 2), expected);
    EXPECT_EQ(DecimalText(-6.0206, 2), SettingsRecord::Language == 0 ? "-6,02" : "-6.02");
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
  // What rounds to zero has no sign; what does not keeps it.
  EXPECT_EQ(DecimalText(-0.004, 2), SettingsRecord::Language == 0 ? "0,00" : "0.00");
  EXPECT_EQ(DecimalText(-0.0, 1), SettingsRecord::Language == 0 ? "0,0" : "0.0");
  EXPECT_EQ(DecimalText(-0.006, 2), SettingsRecord::Language == 0 ? "-0,01" : "-0.01");
  EXPECT_EQ(DecimalText(-0.4, 0), "0");
}

}  // namespace
