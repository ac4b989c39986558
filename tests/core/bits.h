// Helpers for comparing floating values by their bit patterns.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

inline uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
inline uint64_t Bits(double d) { return std::bit_cast<uint64_t>(d); }

// A recognisable NaN pattern for entries that no function may touch.
inline float Sentinel() { return std::bit_cast<float>(0x7fc0beefu); }

// Arrays with room beyond the frame, filled with the sentinel.
struct Frame {
  explicit Frame(uint32_t n, uint32_t extra = 16) : n(n), re(n + extra, Sentinel()), im(n + extra, Sentinel()) {}
  uint32_t n;
  std::vector<float> re, im;
  bool TailUntouched() const {
    for (size_t i = n; i < re.size(); ++i)
      if (Bits(re[i]) != Bits(Sentinel()) || Bits(im[i]) != Bits(Sentinel())) return false;
    return true;
  }
};

// A small deterministic generator (the standard distributions are not
// specified bit for bit): uniform floats in [-1, 1).
class Noise {
 public:
  explicit Noise(uint64_t seed) : s_(seed) {}
  uint32_t Next() {
    s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s_ >> 33);
  }
  float Uniform() { return static_cast<float>(static_cast<int32_t>(Next() >> 7) - (1 << 23)) / float(1 << 23); }

 private:
  uint64_t s_;
};
