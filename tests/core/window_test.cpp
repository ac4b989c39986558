/*
 * Runs ApplyWindow in place over a frame's real and imaginary arrays and compares the arrays
 * afterwards with stated weights, textbook formulas or a saved copy. A frame of ones turns the
 * real part into the weights themselves; frames of noise show how the product is rounded and what
 * happens to the imaginary part. Most comparisons are of bit patterns, so even the sign of a zero
 * counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "bits.h"
#include "core/core.h"

namespace {

// Unscoped, so a kind converts silently to the plain uint32_t that the case tables store.
enum Kind : uint32_t { kRectangle = 0, kHamming = 1, kBartlett = 2, kBlackman = 3 };

Frame Ones(uint32_t n) {
  Frame f(n);
  for (uint32_t i = 0; i < n; ++i) {
    f.re[i] = 1.0f;
    f.im[i] = 0.0f;
  }
  return f;
}

TEST(Window, StatedWeights) {
  struct Case {
    uint32_t kind;
    uint32_t n;
    uint32_t index;
    double weight;  // the weight before it is stored in single precision
  };
  // The Bartlett rows follow the triangle: at n = 64, index 16 gives 2 * 16 / 64 = 0.5 and index
  // 63 gives 2 - 126 / 64 = 0.03125.
  const Case cases[] = {
      {kHamming, 512, 0, 0.08000000000000002},
      {kHamming, 512, 256, 1.0},
      {kBartlett, 64, 0, 0.0},
      {kBartlett, 64, 16, 0.5},
      {kBartlett, 64, 32, 1.0},
      {kBartlett, 64, 48, 0.5},
      {kBartlett, 64, 63, 0.03125},
      {kBlackman, 512, 0, -1.3877787807814457e-17},  // not exactly 0
      {kBlackman, 512, 256, 1.0},
  };
  for (const Case& c : cases) {
    Frame f = Ones(c.n);
    ApplyWindow(c.kind, f.re.data(), f.im.data(), c.n);
    EXPECT_EQ(Bits(f.re[c.index]), Bits(static_cast<float>(c.weight)))
        << "kind " << c.kind << " n " << c.n << " i " << c.index << ": " << f.re[c.index];
  }
  // Keeps the Blackman row at index 0 meaningful: the tiny value survives the cast to float, so
  // that row cannot be met by a plain zero.
  EXPECT_NE(static_cast<float>(-1.3877787807814457e-17), 0.0f);
}

// The all-ones frame becomes the weights: close to the textbook periodic
// windows (the window's 2 pi is 6.2831852, not the exact value).
TEST(Window, OnesBecomeTheWindowShape) {
  struct Case {
    uint32_t kind;
    // Both arguments are double, so i / n is not an integer division.
    double (*weight)(double i, double n);
  };
  const Case cases[] = {
      {kHamming, [](double i, double n) { return 0.54 - 0.46 * std::cos(2 * std::numbers::pi * i / n); }},
      {kBartlett, [](double i, double n) { return i < n / 2 ? 2 * i / n : 2 - 2 * i / n; }},
      {kBlackman, [](double i, double n) {
         // At i = 0 the terms 0.42 - 0.5 + 0.08 cancel to about 0; at i = n / 2 they add up to 1.
         return 0.42 - 0.5 * std::cos(2 * std::numbers::pi * i / n) + 0.08 * std::cos(4 * std::numbers::pi * i / n);
       }},
  };
  for (const Case& c : cases) {
    for (uint32_t n : {64u, 512u, 8192u}) {
      Frame f = Ones(n);
      ApplyWindow(c.kind, f.re.data(), f.im.data(), n);
      for (uint32_t i = 0; i < n; ++i)
        ASSERT_NEAR(f.re[i], c.weight(i, n), 1e-6) << "kind " << c.kind << " n " << n << " i " << i;
      EXPECT_TRUE(f.TailUntouched()) << "kind " << c.kind << " n " << n;
    }
  }
}

// For a power-of-two length every Bartlett weight is exact and the product
// with a sample is formed exactly before it is rounded once.
TEST(Window, BartlettRoundsOnlyTheProduct) {
  for (uint32_t n : {64u, 1024u, 8192u}) {
    Noise noise(n);
    Frame f(n);
    for (uint32_t i = 0; i < n; ++i) {
      f.re[i] = noise.Uniform() * 1000.0f;
      f.im[i] = noise.Uniform();
    }
    // The window overwrites its input, so the samples are copied first for the expected products.
    const std::vector<float> x(f.re);
    ApplyWindow(kBartlett, f.re.data(), f.im.data(), n);
    for (uint32_t i = 0; i < n; ++i) {
      const double w = i < n / 2 ? 2.0 * i / n : 2.0 - 2.0 * i / n;
      // At n = 8192 a weight is a multiple of 1/4096 and needs at most 12 significant bits. With
      // the 24 bits of a float sample the product fits a double's 53, so the cast is the only
      // rounding.
      ASSERT_EQ(Bits(f.re[i]), Bits(static_cast<float>(w * static_cast<double>(x[i])))) << "n " << n << " i " << i;
      // Demands +0.0. Multiplying a negative sample by zero would give -0.0 and fail here.
      ASSERT_EQ(Bits(f.im[i]), Bits(0.0f)) << "n " << n << " i " << i;
    }
    EXPECT_TRUE(f.TailUntouched());
  }
}

TEST(Window, WeightingWindowsClearImaginaryParts) {
  for (uint32_t kind : {kHamming, kBartlett, kBlackman}) {
    Noise noise(kind);
    Frame f(256);
    for (uint32_t i = 0; i < f.n; ++i) {
      f.re[i] = noise.Uniform();
      f.im[i] = noise.Uniform() + 2.0f;
    }
    ApplyWindow(kind, f.re.data(), f.im.data(), f.n);
    for (uint32_t i = 0; i < f.n; ++i) ASSERT_EQ(Bits(f.im[i]), Bits(0.0f)) << "kind " << kind << " i " << i;
    EXPECT_TRUE(f.TailUntouched()) << "kind " << kind;
  }
}

TEST(Window, RectangleAndUnknownKindsChangeNothing) {
  // The braced list needs one element type, so kRectangle is converted explicitly to match the
  // unsigned literals.
  for (uint32_t kind : {uint32_t{kRectangle}, 4u, 5u, 1000u, 0xFFFFFFFFu}) {
    Noise noise(kind);
    Frame f(512);
    for (uint32_t i = 0; i < f.n; ++i) {
      f.re[i] = noise.Uniform();
      f.im[i] = noise.Uniform();  // not cleared, even though a source would have
    }
    const Frame before = f;
    ApplyWindow(kind, f.re.data(), f.im.data(), f.n);
    // Runs to the end of the storage rather than to f.n, so any elements behind the frame are
    // compared too.
    for (size_t i = 0; i < f.re.size(); ++i) {
      ASSERT_EQ(Bits(f.re[i]), Bits(before.re[i])) << "kind " << kind << " i " << i;
      ASSERT_EQ(Bits(f.im[i]), Bits(before.im[i])) << "kind " << kind << " i " << i;
    }
  }
}

TEST(Window, ZeroLengthWritesNothing) {
  for (uint32_t kind : {0u, 1u, 2u, 3u, 4u}) {
    Frame f(0);
    ApplyWindow(kind, f.re.data(), f.im.data(), 0);
    EXPECT_TRUE(f.TailUntouched()) << "kind " << kind;
  }
}

TEST(Window, RepeatedCallsAreBitIdentical) {
  for (uint32_t kind : {kHamming, kBartlett, kBlackman}) {
    // Two equal frames: state carried over from the first call would show as different bits in the
    // second.
    Frame a = Ones(4096), b = Ones(4096);
    ApplyWindow(kind, a.re.data(), a.im.data(), a.n);
    ApplyWindow(kind, b.re.data(), b.im.data(), b.n);
    for (uint32_t i = 0; i < a.n; ++i) ASSERT_EQ(Bits(a.re[i]), Bits(b.re[i])) << "kind " << kind << " i " << i;
  }
}

}  // namespace
