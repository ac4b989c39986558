// Our analysis frame for the benchmarks: the default square wave and Hamming
// window through the core, beside the same frame around FFTW
// (bench/fftw_frame.h).
#pragma once
#include <cstdint>
#include <vector>

#include "core/core.h"
#include "fftw_frame.h"

struct Buffers {
  explicit Buffers(uint32_t n) : re(n), im(n) {}
  std::vector<float> re, im;
};

inline void OurFrame(Buffers& b, uint32_t n) {
  GenerateTestSignal(kSquare, b.re.data(), b.im.data(), n);
  ApplyWindow(kHamming, b.re.data(), b.im.data(), n);
  Fft(b.re.data(), b.im.data(), n);
  ComputeMagnitudes(b.re.data(), b.im.data(), n);
}
