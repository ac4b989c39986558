#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <limits>
#include <vector>

#include "bits.h"
#include "core/core.h"
#include "sample_rate.h"

// The vector code against the scalar code, bit for bit: whole frames from the
// source through window, transform and magnitudes, and each stage alone on
// inputs that no source delivers (complex frames, odd lengths, special
// values).

namespace {

class UsePath {
 public:
  explicit UsePath(CorePath p) : saved_(ActiveCorePath()) { SelectCorePath(p); }
  ~UsePath() { SelectCorePath(saved_); }

 private:
  CorePath saved_;
};

#define REQUIRE_VECTOR_PATH() \
  if (!VectorPathAvailable()) GTEST_SKIP() << "this processor has no AVX2"

// Runs `work` on a copy of `input` under each path and compares every entry,
// the untouched tail included.
template <typename Work>
void ExpectPathsAgree(const Frame& input, Work work, const std::string& what) {
  Frame scalar = input, vector = input;
  {
    UsePath p(CorePath::kScalar);
    work(scalar);
  }
  {
    UsePath p(CorePath::kVector);
    work(vector);
  }
  for (size_t i = 0; i < input.re.size(); ++i) {
    ASSERT_EQ(Bits(scalar.re[i]), Bits(vector.re[i])) << what << ": re[" << i << "]";
    ASSERT_EQ(Bits(scalar.im[i]), Bits(vector.im[i])) << what << ": im[" << i << "]";
  }
}

std::string Case(const char* stage, uint32_t n, uint32_t a, uint32_t b) {
  return std::string(stage) + " n " + std::to_string(n) + " / " + std::to_string(a) + " / " + std::to_string(b);
}

// Random floats whose magnitudes spread over many binary orders, so that the
// sums round in every way and some land among the subnormal numbers.
float Spread(Noise& noise) {
  const float u = noise.Uniform();
  const int scale = static_cast<int>(noise.Next() % 180) - 140;
  return std::ldexp(u, scale);
}

TEST(VectorPath, SelectingAPath) {
  EXPECT_EQ(SelectCorePath(CorePath::kScalar), CorePath::kScalar);
  EXPECT_EQ(ActiveCorePath(), CorePath::kScalar);
  const CorePath v = SelectCorePath(CorePath::kVector);
  EXPECT_EQ(v, VectorPathAvailable() ? CorePath::kVector : CorePath::kScalar);
  EXPECT_EQ(ActiveCorePath(), v);
}

// Every length from 64 to 8192, every window and kinds beyond them; the
// frame comes from a test signal at a random sample rate or from noise.
TEST(VectorPath, WholeFramesAgree) {
  REQUIRE_VECTOR_PATH();
  Noise noise(17);
  for (uint32_t n = 64; n <= 8192; n *= 2) {
    for (uint32_t kind = 0; kind <= 4; ++kind) {
      for (uint32_t round = 0; round < 30; ++round) {
        const uint32_t source = round % 6;  // 0 and 5: noise, else a test signal
        const uint32_t fa = 4000 + 100 * (noise.Next() % 402);
        SampleRate rate(fa);
        Frame f(n);
        if (source == 0 || source == 5) {
          for (uint32_t i = 0; i < n; ++i) {
            f.re[i] = source == 0 ? noise.Uniform() : Spread(noise);
            f.im[i] = 0.0f;
          }
        }
        ExpectPathsAgree(
            f,
            [&](Frame& g) {
              if (source >= 1 && source <= 4) GenerateTestSignal(source, g.re.data(), g.im.data(), n);
              ApplyWindow(kind, g.re.data(), g.im.data(), n);
              Fft(g.re.data(), g.im.data(), n);
              ComputeMagnitudes(g.re.data(), g.im.data(), n);
            },
            Case("frame", n, kind, source * 100000 + fa));
      }
    }
  }
}

// The transform alone on complex frames of every power of two, the short
// ones that the vector stages leave to the plain loop included.
TEST(VectorPath, TransformsOfComplexFramesAgree) {
  REQUIRE_VECTOR_PATH();
  Noise noise(4711);
  for (uint32_t n = 1; n <= 8192; n *= 2) {
    for (uint32_t round = 0; round < 6; ++round) {
      Frame f(n);
      for (uint32_t i = 0; i < n; ++i) {
        f.re[i] = round % 2 ? Spread(noise) : noise.Uniform();
        f.im[i] = round % 2 ? Spread(noise) : noise.Uniform();
      }
      ExpectPathsAgree(f, [&](Frame& g) { Fft(g.re.data(), g.im.data(), n); }, Case("fft", n, round, 0));
    }
  }
}

// Magnitudes of frames holding zeros, infinities, NaNs, subnormal numbers and
// values whose magnitude overflows single precision; some frames silent.
TEST(VectorPath, MagnitudesOfSpecialValuesAgree) {
  REQUIRE_VECTOR_PATH();
  const float specials[] = {
      0.0f, -0.0f, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
      std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::denorm_min(), 1e-40f, 3e38f, -3e38f, 1.0f,
  };
  Noise noise(99);
  for (uint32_t n : {2u, 4u, 6u, 8u, 10u, 14u, 64u, 512u, 8192u}) {
    for (uint32_t round = 0; round < 20; ++round) {
      Frame f(n);
      const bool silent = round == 0;
      for (uint32_t i = 0; i < n; ++i) {
        f.re[i] = silent ? 0.0f : noise.Uniform();
        f.im[i] = silent ? 0.0f : noise.Uniform();
        if (!silent && noise.Next() % 8 == 0) f.re[i] = specials[noise.Next() % std::size(specials)];
        if (!silent && noise.Next() % 8 == 0) f.im[i] = specials[noise.Next() % std::size(specials)];
      }
      ExpectPathsAgree(f, [&](Frame& g) { ComputeMagnitudes(g.re.data(), g.im.data(), n); },
                       Case("magnitudes", n, round, 0));
    }
  }
}

// Windows and test signals of any length, not only powers of two, so that
// the ends that the lanes do not fill are covered.
TEST(VectorPath, WindowsAndSignalsOfAnyLengthAgree) {
  REQUIRE_VECTOR_PATH();
  Noise noise(2024);
  for (uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 9u, 10u, 12u, 13u, 100u, 1001u, 8191u}) {
    for (uint32_t kind = 0; kind <= 4; ++kind) {
      Frame f(n);
      for (uint32_t i = 0; i < n; ++i) {
        f.re[i] = Spread(noise);
        f.im[i] = noise.Uniform();
      }
      ExpectPathsAgree(f, [&](Frame& g) { ApplyWindow(kind, g.re.data(), g.im.data(), n); },
                       Case("window", n, kind, 0));
    }
    for (uint32_t source = 0; source <= 5; ++source) {
      SampleRate rate(4000 + 100 * (noise.Next() % 402));
      ExpectPathsAgree(Frame(n), [&](Frame& g) { GenerateTestSignal(source, g.re.data(), g.im.data(), n); },
                       Case("signal", n, source, Settings.Fa));
    }
  }
}

}  // namespace
