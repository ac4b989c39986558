// One analysis frame around FFTW's single-precision real-to-complex
// transform, for comparison with the core: the plan is made once; the test
// signal, the Hamming window and the magnitudes use the core's arithmetic.
#pragma once
#include <fftw3.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/core.h"

// Runs a frame as separate steps over buffers held for the object's life, each reading what the
// one before left, so a caller can time one alone or load samples through Input().
constexpr uint32_t kSquare = 1;
constexpr uint32_t kHamming = 1;

class FftwFrame {
 public:
  explicit FftwFrame(uint32_t n)
      : n_(n),
        in_(static_cast<float*>(fftwf_malloc(sizeof(float) * n))),
        out_(static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * (n / 2 + 1)))),
        im_(n),
        mag_(n / 2) {
    // FFTW_MEASURE overwrites both arrays while planning, so samples may go in only after
    // construction.
    plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in_, out_, FFTW_MEASURE);
  }
  ~FftwFrame() {
    fftwf_destroy_plan(plan_);
    fftwf_free(out_);
    fftwf_free(in_);
  }
  // The plan is bound to these arrays; a copy would free all three twice.
  FftwFrame(const FftwFrame&) = delete;
  FftwFrame& operator=(const FftwFrame&) = delete;

  void Signal() { GenerateTestSignal(kSquare, in_, im_.data(), n_); }
  // Works in place, so a second call windows twice; the weight is 0.08 at i = 0 and 1 at n / 2.
  void Window() {
    const double len = n_;
    for (uint32_t i = 0; i < n_; ++i) {
      const double w = 0.54 - 0.46 * std::cos((static_cast<double>(i) * 6.2831852) / len);
      in_[i] = static_cast<float>(w * static_cast<double>(in_[i]));
    }
  }
  void Transform() { fftwf_execute(plan_); }
  void Magnitudes() {
    float max = 0.0f;
    // Skips the last of the n / 2 + 1 outputs: n = 512 gives 257, of which 256 are kept.
    for (uint32_t k = 0; k < n_ / 2; ++k) {
      const double r = out_[k][0], i = out_[k][1];
      const double mag = std::sqrt(r * r + i * i);
      mag_[k] = static_cast<float>(mag);
      if (mag > static_cast<double>(max)) max = mag_[k];
    }
    // An all-zero spectrum stays zero instead of being divided by zero.
    if (max == 0.0f) return;
    for (uint32_t k = 0; k < n_ / 2; ++k) mag_[k] = static_cast<float>(static_cast<double>(mag_[k]) / max);
  }
  void Frame() {
    Signal();
    Window();
    Transform();
    Magnitudes();
  }
  const float* Result() const { return mag_.data(); }
  float* Input() { return in_; }

 private:
  uint32_t n_;
  float* in_;
  fftwf_complex* out_;
  std::vector<float> im_;
  std::vector<float> mag_;
  fftwf_plan plan_;
};

