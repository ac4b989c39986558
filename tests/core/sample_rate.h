// Sets the sample rate for one test and restores it afterwards.
#pragma once
#include <cstdint>

#include "core/settings.h"

class SampleRate {
 public:
  explicit SampleRate(uint32_t fa) : saved_(Settings.Fa) { Settings.Fa = fa; }
  ~SampleRate() { Settings.Fa = saved_; }
  SampleRate(const SampleRate&) = delete;
  SampleRate& operator=(const SampleRate&) = delete;

 private:
  uint32_t saved_;
};
