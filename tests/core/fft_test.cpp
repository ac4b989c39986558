#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "bits.h"
#include "core/core.h"

namespace {

constexpr double kPi = 3.1415926;  // the transform's pi
const uint32_t kLengths[] = {2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192};

Frame RandomFrame(uint32_t n, uint64_t seed, bool complex = true) {
  Noise noise(seed);
  Frame f(n);
  for (uint32_t i = 0; i < n; ++i) {
    f.re[i] = noise.Uniform();
    f.im[i] = complex ? noise.Uniform() : 0.0f;
  }
  return f;
}

void ExpectSameBits(const Frame& a, const Frame& b, const char* what) {
  ASSERT_EQ(a.re.size(), b.re.size());
  for (size_t i = 0; i < a.re.size(); ++i) {
    ASSERT_EQ(Bits(a.re[i]), Bits(b.re[i])) << what << ": re[" << i << "]";
    ASSERT_EQ(Bits(a.im[i]), Bits(b.im[i])) << what << ": im[" << i << "]";
  }
}

TEST(Fft, ConstantFrameGoesToBinZeroExactly) {
  const uint32_t n = 64;
  Frame f(n);
  for (uint32_t i = 0; i < n; ++i) {
    f.re[i] = 1.0f;
    f.im[i] = 0.0f;
  }
  Fft(f.re.data(), f.im.data(), n);
  EXPECT_EQ(f.re[0], 64.0f);
  for (uint32_t k = 0; k < n; ++k) {
    if (k != 0) {
      EXPECT_EQ(f.re[k], 0.0f) << "re[" << k << "]";
    }
    EXPECT_EQ(f.im[k], 0.0f) << "im[" << k << "]";
  }
  ComputeMagnitudes(f.re.data(), f.im.data(), n);
  EXPECT_EQ(f.re[0], 1.0f);
  for (uint32_t k = 1; k < n / 2; ++k) EXPECT_EQ(f.re[k], 0.0f) << "bin " << k;
  EXPECT_TRUE(f.TailUntouched());
}

TEST(Fft, ImpulseGivesAFlatSpectrumExactly) {
  for (uint32_t n : kLengths) {
    Frame f(n);
    for (uint32_t i = 0; i < n; ++i) f.re[i] = f.im[i] = 0.0f;
    f.re[0] = 1.0f;
    Fft(f.re.data(), f.im.data(), n);
    for (uint32_t k = 0; k < n; ++k) {
      ASSERT_EQ(f.re[k], 1.0f) << "n " << n << " re[" << k << "]";
      ASSERT_EQ(f.im[k], 0.0f) << "n " << n << " im[" << k << "]";
    }
    ComputeMagnitudes(f.re.data(), f.im.data(), n);
    for (uint32_t k = 0; k < n / 2; ++k) ASSERT_EQ(f.re[k], 1.0f) << "n " << n << " bin " << k;
    EXPECT_TRUE(f.TailUntouched()) << "n " << n;
  }
}

// An impulse of height a at t = 1 reaches the last stage as a in every upper
// entry, so X[k] is a times the last stage's twiddle factor: cos and sin of
// k * pi / (n/2), each stored in single precision, times a, rounded once.
TEST(Fft, ImpulseAtOneShowsTheSinglePrecisionTwiddles) {
  const float a = 0.7f;
  for (uint32_t n : kLengths) {
    Frame f(n);
    for (uint32_t i = 0; i < n; ++i) f.re[i] = f.im[i] = 0.0f;
    f.re[1] = a;
    Fft(f.re.data(), f.im.data(), n);
    const uint32_t half = n / 2;
    for (uint32_t k = 0; k < half; ++k) {
      const double theta = (static_cast<double>(k) * kPi) / static_cast<double>(half);
      const double wr = static_cast<float>(std::cos(theta));
      const double wi = static_cast<float>(std::sin(theta));
      const float xr = static_cast<float>(wr * static_cast<double>(a));
      const float xi = static_cast<float>(wi * static_cast<double>(a));
      ASSERT_EQ(f.re[k], xr) << "n " << n << " re[" << k << "]";
      ASSERT_EQ(f.im[k], xi) << "n " << n << " im[" << k << "]";
      ASSERT_EQ(f.re[k + half], -xr) << "n " << n << " re[" << k + half << "]";
      ASSERT_EQ(f.im[k + half], -xi) << "n " << n << " im[" << k + half << "]";
    }
    // The transform's pi is not the exact one: the quarter-turn twiddle has
    // a small real part.
    if (n >= 4) {
      EXPECT_NE(f.re[half / 2], 0.0f) << "n " << n;
    }
  }
}

// Each input position must end up as its own exponential; a wrong reordering
// sends an impulse to another position's spectrum. For n = 8 the reordering
// swaps 1 with 4 and 3 with 6 and keeps 0, 2, 5, 7.
TEST(Fft, EveryPositionReachesItsOwnExponential) {
  for (uint32_t n : {8u, 64u}) {
    for (uint32_t p = 0; p < n; ++p) {
      Frame f(n);
      for (uint32_t i = 0; i < n; ++i) f.re[i] = f.im[i] = 0.0f;
      f.re[p] = 1.0f;
      Fft(f.re.data(), f.im.data(), n);
      for (uint32_t k = 0; k < n; ++k) {
        const double angle = 2 * std::numbers::pi * static_cast<double>((k * p) % n) / n;
        ASSERT_NEAR(f.re[k], std::cos(angle), 1e-6) << "n " << n << " p " << p << " k " << k;
        ASSERT_NEAR(f.im[k], std::sin(angle), 1e-6) << "n " << n << " p " << p << " k " << k;
      }
    }
  }
}

TEST(Fft, PositiveExponent) {
  const uint32_t n = 64;
  {
    Frame f(n);
    for (uint32_t t = 0; t < n; ++t) {
      f.re[t] = static_cast<float>(std::sin(2 * std::numbers::pi * 4 * t / n));
      f.im[t] = 0.0f;
    }
    Fft(f.re.data(), f.im.data(), n);
    EXPECT_NEAR(f.im[4], 32.0, 1e-4);
    EXPECT_NEAR(f.im[60], -32.0, 1e-4);
    for (uint32_t k = 0; k < n; ++k) {
      if (k == 4 || k == 60) continue;
      EXPECT_NEAR(std::hypot(f.re[k], f.im[k]), 0.0, 1e-4) << "bin " << k;
    }
  }
  {
    Frame f(n);
    for (uint32_t t = 0; t < n; ++t) {
      f.re[t] = static_cast<float>(std::cos(2 * std::numbers::pi * t / n));
      f.im[t] = static_cast<float>(std::sin(2 * std::numbers::pi * t / n));
    }
    Fft(f.re.data(), f.im.data(), n);
    EXPECT_NEAR(f.re[n - 1], 64.0, 1e-4);
    EXPECT_NEAR(f.im[n - 1], 0.0, 1e-4);
    for (uint32_t k = 0; k < n - 1; ++k) EXPECT_NEAR(std::hypot(f.re[k], f.im[k]), 0.0, 1e-4) << "bin " << k;
  }
}

// Against the defining sum, in double precision with the exact pi. The error
// of a single-precision radix-2 transform grows with the number of stages; the
// transform's own pi (3.1415926) adds a phase error of the same order.
TEST(Fft, AgreesWithTheDirectSum) {
  const double u = std::ldexp(1.0, -24);  // unit roundoff of single precision
  for (uint32_t n = 64; n <= 8192; n *= 2) {
    Frame f = RandomFrame(n, n);
    std::vector<std::complex<double>> x(n), w(n);
    for (uint32_t t = 0; t < n; ++t) {
      x[t] = {f.re[t], f.im[t]};
      const double angle = 2 * std::numbers::pi * t / n;
      w[t] = {std::cos(angle), std::sin(angle)};
    }
    Fft(f.re.data(), f.im.data(), n);
    // Every bin up to 1024 points; beyond, a spread of bins keeps the sum fast.
    const uint32_t stride = n <= 1024 ? 1 : n / 512 + 1;
    double sumSq = 0, worst = 0;
    uint32_t worstBin = 0;
    for (uint32_t k = 0; k < n; k += stride) {
      std::complex<double> sum = 0;
      for (uint32_t t = 0; t < n; ++t) sum += x[t] * w[(static_cast<uint64_t>(k) * t) % n];
      const double err = std::abs(std::complex<double>(f.re[k], f.im[k]) - sum);
      sumSq += std::norm(sum);
      if (err > worst) worst = err, worstBin = k;
    }
    const double bins = static_cast<double>((n + stride - 1) / stride);
    const double rms = std::sqrt(sumSq / bins);
    const double bound = 3 * std::log2(n) * u;
    EXPECT_LT(worst / rms, bound) << "n " << n << " bin " << worstBin << " error " << worst / rms / u << " u";
    EXPECT_TRUE(f.TailUntouched()) << "n " << n;
  }
}

// The transform in its plainest order, written out here: bit reversal by
// the classic counter, then stage by stage, twiddle by twiddle, group by
// group, each twiddle from one cosine and one sine rounded to single
// precision, each butterfly's products and sums in double.
void ReferenceFft(float* re, float* im, uint32_t n) {
  for (uint32_t i = 1, j = 0; i < n; ++i) {
    uint32_t k = n / 2;
    while (j & k) {
      j ^= k;
      k /= 2;
    }
    j |= k;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (uint32_t half = 1; half < n; half *= 2) {
    for (uint32_t m = 0; m < half; ++m) {
      const double theta = (static_cast<double>(m) * kPi) / static_cast<double>(half);
      const double wr = static_cast<float>(std::cos(theta));
      const double wi = static_cast<float>(std::sin(theta));
      for (uint32_t i = m; i < n; i += 2 * half) {
        const uint32_t q = i + half;
        const double tr = wr * static_cast<double>(re[q]) - wi * static_cast<double>(im[q]);
        const double ti = wr * static_cast<double>(im[q]) + wi * static_cast<double>(re[q]);
        re[q] = static_cast<float>(static_cast<double>(re[i]) - tr);
        im[q] = static_cast<float>(static_cast<double>(im[i]) - ti);
        re[i] = static_cast<float>(static_cast<double>(re[i]) + tr);
        im[i] = static_cast<float>(static_cast<double>(im[i]) + ti);
      }
    }
  }
}

// The transform in whatever order its code takes the butterflies gives the
// plain order's bits: random complex frames of every length, values spread
// over many binary orders (so sums round every way, some subnormal), and
// real frames as the sources deliver them.
TEST(Fft, SameBitsAsThePlainOrder) {
  Noise noise(2718);
  for (uint32_t n : kLengths) {
    for (uint32_t round = 0; round < 12; ++round) {
      Frame f(n);
      for (uint32_t i = 0; i < n; ++i) {
        const int scale = round % 3 == 2 ? static_cast<int>(noise.Next() % 160) - 140 : 0;
        f.re[i] = std::ldexp(noise.Uniform(), scale);
        f.im[i] = round % 3 == 0 ? 0.0f : std::ldexp(noise.Uniform(), scale);
      }
      Frame want = f;
      ReferenceFft(want.re.data(), want.im.data(), n);
      Fft(f.re.data(), f.im.data(), n);
      ExpectSameBits(f, want, ("n " + std::to_string(n) + " round " + std::to_string(round)).c_str());
    }
  }
}

TEST(Fft, ShortFramesChangeNothing) {
  for (uint32_t n : {0u, 1u}) {
    Frame f = RandomFrame(n, 99);
    for (float& x : f.re) x = 5.0f;  // n = 1: the one entry too
    const Frame before = f;
    Fft(f.re.data(), f.im.data(), n);
    ExpectSameBits(f, before, "Fft");
    ComputeMagnitudes(f.re.data(), f.im.data(), n);
    ExpectSameBits(f, before, "ComputeMagnitudes");
  }
}

TEST(Fft, SilentFrameStaysZero) {
  for (uint32_t n : kLengths) {
    Frame f(n);
    for (uint32_t i = 0; i < n; ++i) f.re[i] = f.im[i] = 0.0f;
    Fft(f.re.data(), f.im.data(), n);
    ComputeMagnitudes(f.re.data(), f.im.data(), n);
    for (uint32_t k = 0; k < n; ++k) {
      ASSERT_EQ(f.re[k], 0.0f) << "n " << n << " re[" << k << "]";
      ASSERT_EQ(f.im[k], 0.0f) << "n " << n << " im[" << k << "]";
    }
    EXPECT_TRUE(f.TailUntouched()) << "n " << n;
  }
}

TEST(Fft, RepeatedCallsAreBitIdentical) {
  for (uint32_t n : {64u, 512u, 8192u}) {
    Frame a = RandomFrame(n, 7 * n, false), b = RandomFrame(n, 7 * n, false);
    ExpectSameBits(a, b, "inputs");
    for (Frame* f : {&a, &b}) {
      ApplyWindow(1, f->re.data(), f->im.data(), n);
      Fft(f->re.data(), f->im.data(), n);
      ComputeMagnitudes(f->re.data(), f->im.data(), n);
    }
    ExpectSameBits(a, b, "outputs");
  }
}

// Magnitudes of bins 0 ... n/2 - 1 only, scaled so the largest is exactly 1;
// the upper half of re and all of im keep the transform.
TEST(Magnitudes, NormaliseTheLowerHalfToItsLargestLine) {
  const uint32_t n = 8;
  Frame f(n);
  const float re[n] = {3.0f, 0.0f, -1.0f, 0.0f, 1000.0f, 2.0f, -3.0f, 4.0f};
  const float im[n] = {4.0f, 2.0f, 0.0f, 0.0f, 1000.0f, 5.0f, 6.0f, 7.0f};
  for (uint32_t i = 0; i < n; ++i) f.re[i] = re[i], f.im[i] = im[i];
  ComputeMagnitudes(f.re.data(), f.im.data(), n);
  // 5, 2, 1, 0 -> bin 4 (1414) is not part of the spectrum.
  const float want[] = {1.0f, static_cast<float>(2.0 / 5.0), static_cast<float>(1.0 / 5.0), 0.0f};
  for (uint32_t k = 0; k < n / 2; ++k) EXPECT_EQ(Bits(f.re[k]), Bits(want[k])) << "bin " << k;
  for (uint32_t k = n / 2; k < n; ++k) EXPECT_EQ(Bits(f.re[k]), Bits(re[k])) << "re[" << k << "]";
  for (uint32_t k = 0; k < n; ++k) EXPECT_EQ(Bits(f.im[k]), Bits(im[k])) << "im[" << k << "]";
  EXPECT_TRUE(f.TailUntouched());
}

TEST(Magnitudes, LargestLineIsExactlyOne) {
  for (uint32_t n : {64u, 1024u, 8192u}) {
    Frame f = RandomFrame(n, 3 * n);
    Fft(f.re.data(), f.im.data(), n);
    const Frame spectrum = f;
    ComputeMagnitudes(f.re.data(), f.im.data(), n);
    uint32_t ones = 0;
    for (uint32_t k = 0; k < n / 2; ++k) {
      ASSERT_GE(f.re[k], 0.0f) << "n " << n << " bin " << k;
      ASSERT_LE(f.re[k], 1.0f) << "n " << n << " bin " << k;
      ones += f.re[k] == 1.0f;
    }
    EXPECT_GE(ones, 1u) << "n " << n;
    for (uint32_t k = n / 2; k < n; ++k) ASSERT_EQ(Bits(f.re[k]), Bits(spectrum.re[k])) << "n " << n;
    for (uint32_t k = 0; k < n; ++k) ASSERT_EQ(Bits(f.im[k]), Bits(spectrum.im[k])) << "n " << n;
    EXPECT_TRUE(f.TailUntouched()) << "n " << n;
  }
}

}  // namespace
