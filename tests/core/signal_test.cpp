#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bits.h"
#include "core/core.h"
#include "sample_rate.h"

namespace {

enum Source : uint32_t { kSquare = 1, kPulse = 2, kTriangle = 3, kSawtooth = 4 };

TEST(TestSignal, FirstSamplesHaveTheirExactValues) {
  struct Case {
    uint32_t source;
    uint32_t fa;
    uint32_t index;
    double expected;  // exactly representable in single precision
  };
  const Case cases[] = {
      {kSquare, 44100, 0, 0.724142849445343},
      {kSquare, 8000, 0, 0.724142849445343},
      {kSquare, 44100, 1, 0.8492392897605896},
      {kPulse, 44100, 0, 1.0},
      {kTriangle, 44100, 0, 1.1715099811553955},
      {kSawtooth, 44100, 0, 0.0},
  };
  for (const Case& c : cases) {
    // Lives for one row, so its destructor puts the old rate back before the next row sets its
    // own.
    SampleRate rate(c.fa);
    Frame f(64);
    GenerateTestSignal(c.source, f.re.data(), f.im.data(), f.n);
    const float want = static_cast<float>(c.expected);
    // A literal that single precision cannot hold fails here, before the signal is judged against
    // a rounded value.
    ASSERT_EQ(static_cast<double>(want), c.expected) << "the table holds single-precision values";
    EXPECT_EQ(Bits(f.re[c.index]), Bits(want))
        << "source " << c.source << " Fa " << c.fa << " sample " << c.index << ": " << f.re[c.index];
  }
  // Sample 0 is the sum of the coefficients, rounded once.
  EXPECT_EQ(Bits(0.724142849445343f), Bits(static_cast<float>(0.7241428571428572)));
  EXPECT_EQ(Bits(1.1715099811553955f), Bits(static_cast<float>(1.17151)));
}

// Expected number of leading 1.0 samples of the pulse, by sample rate.
uint32_t PulseCount(uint32_t fa) {
  if (fa < 5000) return 1;
  if (fa < 10000) return 2;
  if (fa < 15000) return 3;
  if (fa < 20000) return 4;
  if (fa < 25000) return 5;
  if (fa < 30000) return 6;
  if (fa <= 35000) return 7;
  if (fa < 40000) return 8;
  if (fa <= 44100) return 9;
  // The rates above the slider's: t <= 0.0002 for the first 0.0002 * Fa + 1,
  // rounded down, as at the rates below.
  if (fa == 48000) return 10;
  if (fa == 88200) return 18;
  if (fa == 96000) return 20;
  ADD_FAILURE() << "no pulse length for Fa " << fa;
  return 0;
}

std::vector<uint32_t> EverySampleRate() {
  std::vector<uint32_t> rates;
  for (uint32_t fa = 4000; fa <= 44100; fa += 100) rates.push_back(fa);
  rates.insert(rates.end(), kHighRates.begin(), kHighRates.end());
  return rates;
}

TEST(TestSignal, PulseLengthForEverySampleRate) {
  EXPECT_EQ(PulseCount(35000), 7u);
  EXPECT_EQ(PulseCount(35100), 8u);
  EXPECT_EQ(PulseCount(5000), 2u);
  for (uint32_t fa : EverySampleRate()) {
    SampleRate rate(fa);
    Frame f(64);
    GenerateTestSignal(kPulse, f.re.data(), f.im.data(), f.n);
    const uint32_t count = PulseCount(fa);
    for (uint32_t i = 0; i < f.n; ++i) {
      const float want = i < count ? 1.0f : 0.0f;
      ASSERT_EQ(Bits(f.re[i]), Bits(want)) << "Fa " << fa << " sample " << i;
      ASSERT_EQ(Bits(f.im[i]), Bits(0.0f)) << "Fa " << fa << " sample " << i;
    }
  }
}

TEST(TestSignal, ClearsImaginaryPartsAndLeavesTheRestAlone) {
  for (uint32_t source : {kSquare, kPulse, kTriangle, kSawtooth}) {
    for (uint32_t n : {1u, 64u, 512u, 8192u}) {
      SampleRate rate(44100);
      Frame f(n);
      // Nonzero values, different for each index, make an imaginary part that was not cleared
      // visible.
      for (uint32_t i = 0; i < n; ++i) f.im[i] = 123.0f + static_cast<float>(i);
      GenerateTestSignal(source, f.re.data(), f.im.data(), n);
      for (uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(Bits(f.im[i]), Bits(0.0f)) << "source " << source << " n " << n << " i " << i;
        ASSERT_TRUE(std::isfinite(f.re[i])) << "source " << source << " n " << n << " i " << i;
      }
      EXPECT_TRUE(f.TailUntouched()) << "source " << source << " n " << n;
    }
  }
}

TEST(TestSignal, ZeroLengthWritesNothing) {
  for (uint32_t source : {kSquare, kPulse, kTriangle, kSawtooth}) {
    Frame f(0);
    GenerateTestSignal(source, f.re.data(), f.im.data(), 0);
    EXPECT_TRUE(f.TailUntouched()) << "source " << source;
  }
}

TEST(TestSignal, EveryFrameIsTheSame) {
  for (uint32_t source : {kSquare, kPulse, kTriangle, kSawtooth}) {
    for (uint32_t fa : {4000u, 22000u, 44100u, 96000u}) {
      SampleRate rate(fa);
      Frame a(4096), b(4096);
      GenerateTestSignal(source, a.re.data(), a.im.data(), a.n);
      // Garbage in the second frame must not matter: t starts at 0 again.
      for (float& x : b.re) x = 7.0f;
      GenerateTestSignal(source, b.re.data(), b.im.data(), b.n);
      for (uint32_t i = 0; i < a.n; ++i)
        ASSERT_EQ(Bits(a.re[i]), Bits(b.re[i])) << "source " << source << " Fa " << fa << " i " << i;
    }
  }
}

TEST(TestSignal, PeriodicSignalsStayWithinTheirAmplitudes) {
  // Bounds from the sums of the absolute coefficients.
  struct Case {
    uint32_t source;
    // The harmonics' amplitudes add up to at most this: for the square wave 1 + 0.333 + 0.2 +
    // 0.142857, about 1.6759.
    double bound;
  };
  const Case cases[] = {
      {kSquare, 1 + 0.333 + 0.2 + 0.1428571428571428},
      {kTriangle, 1.17151},
      {kSawtooth, 1 + 0.5 + 0.333 + 0.25 + 0.2 + 0.16667 + 0.1428571428571428},
  };
  for (const Case& c : cases) {
    SampleRate rate(44100);
    Frame f(8192);
    GenerateTestSignal(c.source, f.re.data(), f.im.data(), f.n);
    double lo = 0, hi = 0;
    for (uint32_t i = 0; i < f.n; ++i) {
      lo = std::min(lo, static_cast<double>(f.re[i]));
      hi = std::max(hi, static_cast<double>(f.re[i]));
    }
    // The margin of 1e-7 covers the rounding to single precision, which can lift a value by about
    // 6e-8 of itself.
    EXPECT_LE(hi, c.bound * (1 + 1e-7)) << "source " << c.source;
    EXPECT_GE(lo, -c.bound * (1 + 1e-7)) << "source " << c.source;
    EXPECT_GT(hi - lo, 1.0) << "source " << c.source << " is not flat";
  }
}

// At 8000 Hz the square wave's harmonics above 4 kHz are not filtered: 9 and
// 15 kHz fold to 1 kHz, 21 kHz folds onto the 3 kHz fundamental.
TEST(TestSignal, HarmonicsAboveHalfTheRateFoldBack) {
  SampleRate rate(8000);
  const uint32_t n = 512;  // bin width 15.625 Hz: 1 kHz is bin 64, 3 kHz bin 192
  Frame f(n);
  GenerateTestSignal(kSquare, f.re.data(), f.im.data(), n);
  // Both tones complete whole periods in 512 samples, so without tapering their energy stays in
  // bins 64 and 192.
  ApplyWindow(0, f.re.data(), f.im.data(), n);
  Fft(f.re.data(), f.im.data(), n);
  ComputeMagnitudes(f.re.data(), f.im.data(), n);
  // 3 kHz: 1 - 0.1428571...; 1 kHz: |-0.333 + 0.2|.
  const double ratio = (0.333 - 0.2) / (1 - 0.1428571428571428);
  // ComputeMagnitudes scales to the largest line, here the 3 kHz one, so bin 64 is left with 0.133
  // / 0.857, about 0.155.
  EXPECT_EQ(f.re[192], 1.0f);
  EXPECT_NEAR(f.re[64], ratio, 1e-4);
  for (uint32_t k = 0; k < n / 2; ++k) {
    if (k == 64 || k == 192) continue;
    EXPECT_LT(f.re[k], 1e-3) << "bin " << k;
  }
}

// At 96000 Hz every harmonic of the square wave lies below half the rate:
// each stands on its own bin with its own coefficient, none folds back.
TEST(TestSignal, AtTheHighestRateNoHarmonicFolds) {
  SampleRate rate(96000);
  const uint32_t n = 1024;  // bin width 93.75 Hz: 3, 9, 15, 21 kHz are bins 32, 96, 160, 224
  Frame f(n);
  GenerateTestSignal(kSquare, f.re.data(), f.im.data(), n);
  ApplyWindow(0, f.re.data(), f.im.data(), n);
  Fft(f.re.data(), f.im.data(), n);
  ComputeMagnitudes(f.re.data(), f.im.data(), n);
  const struct {
    uint32_t bin;
    double level;
  } lines[] = {{32, 1.0}, {96, 0.333}, {160, 0.2}, {224, 0.1428571428571428}};
  for (const auto& l : lines) EXPECT_NEAR(f.re[l.bin], l.level, 1e-5) << "bin " << l.bin;
  for (uint32_t k = 0; k < n / 2; ++k) {
    if (k == 32 || k == 96 || k == 160 || k == 224) continue;
    EXPECT_LT(f.re[k], 1e-4) << "bin " << k;
  }
}

}  // namespace
