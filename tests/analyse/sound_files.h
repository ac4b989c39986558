// Sound files the command's tests write through libsndfile itself, in the
// formats WAV alone does not cover.
#pragma once
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

// Mono samples written by libsndfile in `format`; false when it cannot.
inline bool WriteSound(const std::string& path, int format, const std::vector<int16_t>& s, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) return false;
  const bool ok = sf_write_short(f, s.data(), static_cast<sf_count_t>(s.size())) == static_cast<sf_count_t>(s.size());
  sf_close(f);
  return ok;
}
