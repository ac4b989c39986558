// The views' values against direct computation: the frame's largest
// magnitude, the bins' levels, peak hold, power average and the level in
// dBFS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "bits.h"
#include "core/core.h"
#include "core/export.h"
#include "core/views.h"
#include "sample_rate.h"

namespace {

// One analysed frame: the transform's magnitudes before normalisation,
// computed here from the transform directly, and what the core gives.
struct Analysed {
  std::vector<float> raw;         // magnitudes before normalisation
  std::vector<float> normalised;  // ComputeMagnitudes' result
  float peak = 0.0f;              // ComputeMagnitudes' return value
};

// Takes re by value, since the window, the transform and the normalisation all overwrite it and
// the caller's samples must survive.
Analysed Analyse(std::vector<float> re, uint32_t window) {
  const uint32_t n = static_cast<uint32_t>(re.size());
  std::vector<float> im(n, 0.0f);
  ApplyWindow(window, re.data(), im.data(), n);
  Fft(re.data(), im.data(), n);
  Analysed a;
  // The raw magnitudes have to be read before ComputeMagnitudes replaces re with normalised ones.
  // They are worked out in double and rounded once, which lets the largest be compared bit for bit
  // with the returned peak.
  for (uint32_t k = 0; k < n / 2; ++k) {
    const double r = re[k], i = im[k];
    a.raw.push_back(static_cast<float>(std::sqrt(r * r + i * i)));
  }
  a.peak = ComputeMagnitudes(re.data(), im.data(), n);
  a.normalised.assign(re.begin(), re.begin() + n / 2);
  return a;
}

std::vector<float> NoiseFrame(uint32_t n, uint64_t seed, float amplitude) {
  Noise noise(seed);
  std::vector<float> re(n);
  for (float& v : re) v = noise.Uniform() * amplitude;
  return re;
}

// Within a few roundings of single precision (one is 6e-8 of the value).
void ExpectNear(double got, double want, const char* what, uint32_t k, double relative = 3e-7) {
  // The tolerance scales with want, so an expected 0 must be met exactly, and a NaN fails because
  // its comparison is false. A failed ASSERT leaves this helper but not the calling test, which
  // goes on to the next bin.
  ASSERT_LE(std::fabs(got - want), std::fabs(want) * relative) << what << " bin " << k << ": " << got << " vs " << want;
}

// Normalising divides a frame by its largest magnitude, and BinLevel must undo that with the peak.
// The amplitudes run from 3e-30 to 32767: at the small end the squared magnitudes lie below the
// range of single precision, so squaring in float would turn the frame into silence.
TEST(FrameLevel, MagnitudesReturnTheLargestBeforeNormalisationAndTheLevelsComeBack) {
  const struct {
    uint32_t n, window;
    float amplitude;
  } cases[] = {{64, kWindowRectangle, 1.0f}, {512, kWindowHamming, 32767.0f}, {2048, kWindowBlackman, 0.001f},
               {8192, kWindowBartlett, 20000.0f}, {4096, kWindowHamming, 3.0e-30f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const Analysed a = Analyse(NoiseFrame(c.n, c.n + 5, c.amplitude), c.window);
    const float largest = *std::max_element(a.raw.begin(), a.raw.end());
    EXPECT_EQ(Bits(a.peak), Bits(largest));
    for (uint32_t k = 0; k < c.n / 2; ++k) {
      ExpectNear(BinLevel(a.normalised[k], a.peak), a.raw[k], "level", k);
      // The largest line is normalised to 1.0, so its level must come back without even a rounding
      // error.
      if (a.raw[k] == largest) {
        EXPECT_EQ(Bits(BinLevel(a.normalised[k], a.peak)), Bits(largest));
      }
    }
  }
  // A silent frame: no largest line, no levels.
  const Analysed silent = Analyse(std::vector<float>(256, 0.0f), kWindowHamming);
  // With a peak of 0 there is nothing to divide by, and the levels must be 0 rather than NaN.
  EXPECT_EQ(silent.peak, 0.0f);
  for (float v : silent.normalised) EXPECT_EQ(BinLevel(v, silent.peak), 0.0f);

  // The samples' path returns the same value.
  std::vector<int16_t> pcm(1024);
  // The unsigned subtraction wraps and the cast keeps the low 16 bits: i = 0 gives -32768 and i =
  // 1 gives 7919 - 32768 = -24849, so the samples spread over the whole 16-bit range.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i * 7919) % 65536 - 32768);
  std::vector<float> re(1024), im(1024);
  std::vector<float> frame(pcm.begin(), pcm.end());
  // The floating-point frame holds the same integers unscaled, so both paths must agree on the
  // peak to the last bit.
  EXPECT_EQ(Bits(AnalyseSamples(pcm.data(), 1024, kWindowHamming, re.data(), im.data())),
            Bits(Analyse(frame, kWindowHamming).peak));
}

// Frames of one shape at levels that rise and fall, so that different
// frames hold different bins' largest levels.
std::vector<Analysed> Sequence(uint32_t n, uint32_t window, uint32_t count) {
  std::vector<Analysed> frames;
  for (uint32_t j = 0; j < count; ++j) {
    // As 37 leaves 4 when divided by 11, the amplitudes run 1000, 5000, 9000, 2000, 6000 and so
    // on. With 12 frames the loudest is frame 8 at 11000 and the last is back at 1000.
    const float amplitude = 1000.0f * static_cast<float>(1 + (j * 37) % 11);
    frames.push_back(Analyse(NoiseFrame(n, 100 + j, amplitude), window));
  }
  return frames;
}

// Normalised frames cannot be compared with one another, as each has its own top of 1.0, so Add
// also takes the peak to recover the levels. The reference in want is built from the raw
// magnitudes instead, independently of BinLevel.
TEST(PeakHold, HoldsEachBinsLargestLevelAndDrawsRelativeToTheLargestHeld) {
  const uint32_t n = 512, bins = n / 2;
  const FrameShape shape{n, 44100, kWindowHamming};
  const std::vector<Analysed> frames = Sequence(n, shape.window, 12);
  PeakHold hold;
  EXPECT_TRUE(hold.empty());
  std::vector<float> want(bins, 0.0f);
  for (size_t j = 0; j < frames.size(); ++j) {
    hold.Add(shape, frames[j].normalised.data(), frames[j].peak);
    for (uint32_t k = 0; k < bins; ++k) want[k] = std::max(want[k], frames[j].raw[k]);
    ASSERT_EQ(hold.frames(), j + 1);
    ASSERT_EQ(hold.bins(), bins);
    for (uint32_t k = 0; k < bins; ++k) ExpectNear(hold.held()[k], want[k], "held", k);
    EXPECT_EQ(hold.largest(), *std::max_element(hold.held(), hold.held() + bins));
  }
  // Relative to the largest held, the trace reaches 1.0 and a quieter frame
  // stays below the top by its share of that level.
  std::vector<float> trace(bins), live(bins);
  RelativeTo(hold.held(), bins, hold.largest(), trace.data());
  EXPECT_EQ(*std::max_element(trace.begin(), trace.end()), 1.0f);
  // The last frame has the lowest amplitude of the sequence, which leaves it clearly under the
  // held maximum.
  const Analysed& quiet = frames.back();
  for (uint32_t k = 0; k < bins; ++k) live[k] = BinLevel(quiet.normalised[k], quiet.peak);
  // Source and destination are the same array here, so RelativeTo must also work in place.
  RelativeTo(live.data(), bins, hold.largest(), live.data());
  const double share = static_cast<double>(quiet.peak) / hold.largest();
  // Were the share close to 1, scaling to the frame's own peak would pass the next check as well.
  EXPECT_LT(share, 0.99);
  EXPECT_NEAR(*std::max_element(live.begin(), live.end()), share, share * 3e-7);

  // NaN levels are passed by; a reset forgets everything.
  std::vector<float> nan(bins, std::nanf(""));
  // A NaN that got into the hold would stay, since later comparisons with it are false.
  hold.Add(shape, nan.data(), 1.0f);
  for (uint32_t k = 0; k < bins; ++k) ASSERT_FALSE(std::isnan(hold.held()[k]));
  hold.Reset();
  EXPECT_TRUE(hold.empty());
  EXPECT_EQ(hold.largest(), 0.0f);
  hold.Add(shape, quiet.normalised.data(), quiet.peak);
  // The earlier, louder frames held higher levels, so matching the quiet frame alone shows that
  // nothing outlived the reset.
  for (uint32_t k = 0; k < bins; ++k) ExpectNear(hold.held()[k], quiet.raw[k], "after reset", k);
}

// Levels of another N, Fa or window do not belong to the same bins or scale, so they must not be
// mixed. Three loud frames of the first shape are followed by one quiet frame. The rows after the
// first change one field of the shape each, and must leave 1 frame instead of 3 + 1 = 4.
TEST(PeakHold, AndAverageStartAnewWhenNFaOrTheWindowChange) {
  const FrameShape first{512, 44100, kWindowHamming};
  const struct {
    FrameShape shape;
    bool restarts;
  } cases[] = {{first, false},
               {{1024, 44100, kWindowHamming}, true},
               {{512, 22050, kWindowHamming}, true},
               {{512, 44100, kWindowBlackman}, true}};
  const std::vector<Analysed> loud = Sequence(512, kWindowHamming, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape.n * 100000 + c.shape.fa * 10 + c.shape.window);
    const uint32_t bins = c.shape.n / 2;
    const Analysed quiet = Analyse(NoiseFrame(c.shape.n, 9, 1.0f), c.shape.window);
    PeakHold hold;
    // A depth of 8 is more than the four frames added, so none drops out and the count tells a
    // restart from a continuation.
    PowerAverage average(8);
    // Sized for the new shape, which is never smaller than the first, so the loud frames' 256 bins
    // fit too.
    std::vector<float> out(bins);
    for (const Analysed& a : loud) {
      hold.Add(first, a.normalised.data(), a.peak);
      average.Add(first, a.normalised.data(), a.peak, out.data());
    }
    hold.Add(c.shape, quiet.normalised.data(), quiet.peak);
    const float top = average.Add(c.shape, quiet.normalised.data(), quiet.peak, out.data());
    EXPECT_EQ(hold.shape(), c.shape);
    EXPECT_EQ(average.shape(), c.shape);
    EXPECT_EQ(hold.frames(), c.restarts ? 1u : 4u);
    EXPECT_EQ(average.frames(), c.restarts ? 1u : 4u);
    // Restarted, both hold the quiet frame alone.
    EXPECT_EQ(hold.largest() == quiet.peak, c.restarts);
    // The quiet frame has amplitude 1 against 1000 and more, so the top can equal its peak only if
    // the loud frames are gone.
    EXPECT_EQ(top == quiet.peak, c.restarts);
  }
}

// For each depth the expected average is summed afresh from the raw magnitudes after every frame,
// so an error carried from one Add to the next would show.
TEST(PowerAverage, IsThePowerMeanOfTheLastKFramesNormalisedToItsLargestLine) {
  const uint32_t n = 256, bins = n / 2;
  const FrameShape shape{n, 8000, kWindowBlackman};
  const std::vector<Analysed> frames = Sequence(n, shape.window, 70);
  for (uint32_t depth : PowerAverage::kDepths) {
    SCOPED_TRACE(depth);
    PowerAverage average(depth);
    EXPECT_EQ(average.depth(), depth);
    std::vector<float> out(bins);
    for (size_t j = 0; j < frames.size(); ++j) {
      const float top = average.Add(shape, frames[j].normalised.data(), frames[j].peak, out.data());
      // Until depth frames have arrived the mean is over those present. With depth 4, j = 1
      // averages frames 0 and 1, and j = 5 averages frames 2 to 5.
      const size_t count = std::min<size_t>(depth, j + 1);
      ASSERT_EQ(average.frames(), count);
      std::vector<double> a(bins, 0.0);
      for (size_t i = j + 1 - count; i <= j; ++i) {
        for (uint32_t k = 0; k < bins; ++k) a[k] += static_cast<double>(frames[i].raw[k]) * frames[i].raw[k];
      }
      // The mean is taken over the squares and the root comes last; averaging the magnitudes
      // themselves would give a lower value wherever they differ.
      for (double& v : a) v = std::sqrt(v / static_cast<double>(count));
      const double largest = *std::max_element(a.begin(), a.end());
      ExpectNear(top, largest, "largest", 0, 5e-7);
      // Wider than the default, because both the line and the largest it is divided by carry
      // rounding errors.
      for (uint32_t k = 0; k < bins; ++k) ExpectNear(out[k], a[k] / largest, "average", k, 6e-7);
      ASSERT_EQ(*std::max_element(out.begin(), out.end()), 1.0f);
    }
  }
}

TEST(PowerAverage, TakesOnlyItsDepthsAndADepthChangeOrRestartBeginsAnew) {
  for (uint32_t k : {0u, 1u, 3u, 5u, 128u}) EXPECT_FALSE(PowerAverage::IsDepth(k)) << k;
  // The constructor cannot refuse, so a depth outside the list becomes 8, whereas SetDepth returns
  // false and changes nothing.
  EXPECT_EQ(PowerAverage(3).depth(), 8u);
  const FrameShape shape{128, 8000, kWindowHamming};
  const std::vector<Analysed> frames = Sequence(128, shape.window, 3);
  std::vector<float> out(64);
  PowerAverage average(4);
  for (const Analysed& a : frames) average.Add(shape, a.normalised.data(), a.peak, out.data());
  EXPECT_EQ(average.frames(), 3u);
  EXPECT_FALSE(average.SetDepth(7));
  EXPECT_EQ(average.frames(), 3u);
  EXPECT_TRUE(average.SetDepth(4));  // the same depth keeps the frames
  EXPECT_EQ(average.frames(), 3u);
  // An accepted new depth drops the frames held, so the next average starts from one frame.
  EXPECT_TRUE(average.SetDepth(16));
  EXPECT_EQ(average.frames(), 0u);
  // Filled again so that Restart has frames to forget.
  for (const Analysed& a : frames) average.Add(shape, a.normalised.data(), a.peak, out.data());
  average.Restart();
  EXPECT_EQ(average.frames(), 0u);
  // A silent frame alone averages to nothing.
  const std::vector<float> zeros(64, 0.0f);
  // The largest line is 0 here, and the output must be zeros instead of the NaN that 0 / 0 would
  // give.
  EXPECT_EQ(average.Add(shape, zeros.data(), 0.0f, out.data()), 0.0f);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0.0f);
}

// A sine of the given amplitude at the centre of bin k, as 16-bit samples.
std::vector<int16_t> Sine(uint32_t n, uint32_t k, double amplitude) {
  // The sine completes k whole periods in n samples, which puts it on the bin's centre. The
  // amplitude may not exceed 32767, or the rounded crest would not fit in 16 bits.
  std::vector<int16_t> s(n);
  for (uint32_t t = 0; t < n; ++t)
    s[t] = static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * k * t / n)));
  return s;
}

// The windows lower a line by different amounts, so LevelDbfs needs n and the window to bring the
// same sine to the same level. Halving the amplitude gives 20 log10(0.5) = -6.0206 dB, and a
// thousandth gives -60 dB.
TEST(LevelDbfs, AFullScaleSineAtABinCentreIsZeroForEveryWindow) {
  const struct {
    double amplitude;
    double dbfs;
  } levels[] = {{32767.0, 0.0}, {32767.0 / 2, -6.0206}, {32767.0 / 1000, -60.0}};
  std::vector<float> re(kMaxFrame), im(kMaxFrame);
  for (uint32_t n : {64u, 512u, 8192u}) {
    for (uint32_t window : {kWindowRectangle, kWindowHamming, kWindowBartlett, kWindowBlackman}) {
      for (const auto& l : levels) {
        SCOPED_TRACE(std::to_string(n) + " window " + std::to_string(window) + " " + std::to_string(l.amplitude));
        // Bin n / 8 is bin 8 even in the shortest frame, far enough from bin 0 that the sine's
        // mirror image at negative frequency barely disturbs the peak.
        const std::vector<int16_t> s = Sine(n, n / 8, l.amplitude);
        const float peak = AnalyseSamples(s.data(), n, window, re.data(), im.data());
        // The sample's rounding to 16 bits is the only error: 0.3 dB at 33
        // of 32767 in a frame of 64.
        EXPECT_NEAR(LevelDbfs(peak, n, window, kFullScaleRecorded), l.dbfs, l.amplitude > 100 ? 0.002 : 0.3);
      }
    }
  }
  // Silence has no finite level, so a peak of 0 must give minus infinity.
  EXPECT_EQ(LevelDbfs(0.0f, 512, kWindowHamming, kFullScaleRecorded), -INFINITY);

  // The test signals' fundamental is a cosine of amplitude 1: full scale.
  // At 48000 Hz and N 512 every harmonic lies on a bin centre below Fa/2, the
  // 3 kHz fundamental on bin 32.
  SampleRate rate(48000);
  // The pulse is left out because it is a run of ones without a cosine fundamental to measure.
  for (uint32_t source : {kInputSquare, kInputTriangle, kInputSawtooth}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(FullScaleOf(source), kFullScaleTestSignal);
    GenerateTestSignal(source, re.data(), im.data(), 512);
    ApplyWindow(kWindowHamming, re.data(), im.data(), 512);
    Fft(re.data(), im.data(), 512);
    const float peak = ComputeMagnitudes(re.data(), im.data(), 512);
    // Confirms that the fundamental is the largest line, so that peak is its level and not a
    // harmonic's. The bins are 48000 / 512 = 93.75 Hz wide, and 32 of them make 3 kHz.
    EXPECT_EQ(re[32], 1.0f);
    EXPECT_NEAR(LevelDbfs(peak, 512, kWindowHamming, FullScaleOf(source)), 0.0, 1e-4);
  }
  for (uint32_t source : {kInputLine, kInputMicrophone}) EXPECT_EQ(FullScaleOf(source), kFullScaleRecorded);
}

TEST(LevelDbfs, StandsInTheSpectrumHeaderWhenGiven) {
  const struct {
    std::optional<double> level;
    const char* says;
  } cases[] = {{std::nullopt, "time=t\nbin,"}, {-6.5, "time=t, level_dbfs=-6.5\nbin,"},
               {-INFINITY, "time=t, level_dbfs=-inf\nbin,"}, {0.0, "level_dbfs=0\nbin,"}};
  for (const auto& c : cases) {
    const std::string h = SpectrumHeader(512, 44100, kWindowHamming, "s", "t", c.level);
    EXPECT_NE(h.find(c.says), std::string::npos) << h;
  }
  // The peak between the bins and a clipped recording follow.
  const PeakReading peak{true, 70, 69.75, 6007.763671875, -6.25};
  EXPECT_NE(SpectrumHeader(512, 44100, kWindowHamming, "s", "t", -6.5, {}, &peak, true)
                .find("level_dbfs=-6.5, peak_hz=6007.763671875, peak_dbfs=-6.25, clipped=yes\nbin,"),
            std::string::npos);
  EXPECT_EQ(SpectrumHeader(512, 44100, kWindowHamming, "s", "t", -6.5, {}, nullptr, false).find("clipped"),
            std::string::npos);
}

}  // namespace

namespace {

// A sine of `amplitude` (full scale 1) at `bins` bins of an n-point frame,
// analysed with the window: its normalised magnitudes and peak.
Analysed Tone(uint32_t n, double bins, double amplitude, uint32_t window) {
  std::vector<float> re(n);
  for (uint32_t i = 0; i < n; ++i)
    re[i] = static_cast<float>(amplitude * std::cos(2.0 * std::numbers::pi * bins * i / n + 0.3));
  return Analyse(re, window);
}

TEST(PeakReading, FindsAToneBetweenTheBinsAndItsLevelForEveryWindow) {
  // A -6 dBFS tone at N 512 centred on bin 70, a quarter and half a bin
  // above it; a tone low in the band, where its mirror image leaks most; and
  // a tone at the band's first bin. Bounds: the estimator's error found for
  // each window (rectangle, Hamming, Bartlett, Blackman) with some room.
  // Found: rectangle 0.0032 bins and 0.011 dB (at bin 20.3), Hamming
  // 0.0009 bins and 0.0018 dB, Bartlett 0.0001 bins and 0.0009 dB, Blackman
  // 3e-6 bins and 4e-6 dB.
  const double maxBins[] = {0.005, 0.0015, 0.0003, 2e-5};
  const double maxDb[] = {0.02, 0.003, 0.002, 2e-5};
  const double amplitude = 0.5, dbfs = 20.0 * std::log10(amplitude);
  for (uint32_t window : {kWindowRectangle, kWindowHamming, kWindowBartlett, kWindowBlackman}) {
    double worstBins = 0.0, worstDb = 0.0;
    for (double at : {70.0, 70.25, 70.5, 70.75, 71.0, 70.1, 70.4, 20.3, 200.45}) {
      SCOPED_TRACE(testing::Message() << "window " << window << " tone at bin " << at);
      const Analysed a = Tone(512, at, amplitude, window);
      const PeakReading r = EstimatePeak(a.normalised.data(), 512, 44100, window, a.peak, 1.0);
      ASSERT_TRUE(r.valid);
      EXPECT_NEAR(r.bins, at, maxBins[window]);
      EXPECT_NEAR(r.hz, at * 44100.0 / 512.0, maxBins[window] * 44100.0 / 512.0);
      EXPECT_NEAR(r.dbfs, dbfs, maxDb[window]);
      worstBins = std::max(worstBins, std::fabs(r.bins - at));
      worstDb = std::max(worstDb, std::fabs(r.dbfs - dbfs));
    }
    std::printf("window %u: frequency within %.2g bins, level within %.2g dB\n", window, worstBins, worstDb);
  }
  // Silence has no peak; a frame with its tallest line at bin 0 reads it.
  const std::vector<float> none(256, 0.0f);
  EXPECT_FALSE(EstimatePeak(none.data(), 512, 44100, kWindowHamming, 0.0f, 1.0).valid);
  const Analysed dc = Analyse(std::vector<float>(512, 0.5f), kWindowHamming);
  const PeakReading r = EstimatePeak(dc.normalised.data(), 512, 44100, kWindowHamming, dc.peak, 1.0);
  ASSERT_TRUE(r.valid);
  EXPECT_EQ(r.bin, 0u);
  EXPECT_NEAR(r.bins, 0.0, 1e-6);
}

}  // namespace
