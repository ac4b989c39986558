/*
 * Analyses 16-bit samples into a magnitude spectrum and formats such a spectrum as comma-separated
 * text under a one-line header. The text of a row's bin and frequency depends only on n and fa, so
 * SpectrumRows builds it once and Append adds the magnitude and level for each frame.
 * AppendSpectrumRows builds that table for a single use.
 */
#include "core/export.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/core.h"

// Works in place: re and im each need room for n floats, and the samples stay untouched. The
// result is the largest magnitude before scaling, 0 for a frame without energy.
float AnalyseSamples(const int16_t* samples, uint32_t n, uint32_t kind, float* re, float* im) {
  for (uint32_t k = 0; k < n; ++k) {
    re[k] = static_cast<float>(samples[k]);
    im[k] = 0.0f;
  }
  ApplyWindow(kind, re, im, n);
  Fft(re, im, n);
  return ComputeMagnitudes(re, im, n);
}

namespace {

// The windows in the order of their kinds' values.
constexpr WindowKind kWindowKinds[] = {kWindowRectangle, kWindowHamming, kWindowBartlett, kWindowBlackman};

}  // namespace

const char* WindowName(uint32_t kind) {
  switch (kind) {
    case kWindowRectangle: return "rectangle";
    case kWindowHamming: return "hamming";
    case kWindowBartlett: return "bartlett";
    case kWindowBlackman: return "blackman";
    default: return "none";
  }
}

// Ignores case for ASCII letters only. Gives -1 for an unknown name and for "none", which no entry
// of kWindowKinds yields.
int WindowKindByName(const std::string& name) {
  for (const WindowKind k : kWindowKinds) {
    const char* w = WindowName(k);
    if (name.size() != std::strlen(w)) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == w[i];
    }
    if (same) return static_cast<int>(k);
  }
  return -1;
}

SpectrumRows::SpectrumRows(uint32_t n, uint32_t fa) : half_(n / 2) {
  const double rate = static_cast<double>(fa);
  const double len = static_cast<double>(n);
  char buf[64];
  offsets_.reserve(half_ + 1);
  // With n = 8 and fa = 8000, row 1 starts "1,1000," as 1 * 8000 / 8 = 1000.
  for (uint32_t k = 0; k < half_; ++k) {
    offsets_.push_back(static_cast<uint32_t>(prefixes_.size()));
    char* p = std::to_chars(buf, buf + sizeof buf, k).ptr;
    *p++ = ',';
    p = std::to_chars(p, buf + sizeof buf, static_cast<double>(k) * rate / len).ptr;
    *p++ = ',';
    prefixes_.append(buf, p);
  }
  // The closing offset lets Append measure the last row like the others, as offsets_[k + 1] -
  // offsets_[k].
  offsets_.push_back(static_cast<uint32_t>(prefixes_.size()));
}

void SpectrumRows::Append(std::string& out, const float* magnitudes) const {
  // Per row at most the prefix, a 15-character float, a 25-character double
  // and two separators.
  constexpr size_t kTailMax = 48;
  const size_t start = out.size();
  // Grows to the upper bound first, so the loop writes through a raw pointer without reallocating;
  // the final resize cuts the unused tail.
  out.resize(start + prefixes_.size() + static_cast<size_t>(half_) * kTailMax);
  char* p = out.data() + start;
  char* const end = out.data() + out.size();
  for (uint32_t k = 0; k < half_; ++k) {
    const size_t len = offsets_[k + 1] - offsets_[k];
    std::memcpy(p, prefixes_.data() + offsets_[k], len);
    p += len;
    const float m = magnitudes[k];
    p = std::to_chars(p, end, m).ptr;
    *p++ = ',';
    if (m == 0.0f) {
      std::memcpy(p, "-inf", 4);
      p += 4;
    } else {
      // Level relative to magnitude 1: 1 gives 0 dB, 0.1 about -20 dB.
      p = std::to_chars(p, end, 20.0 * std::log10(static_cast<double>(m))).ptr;
    }
    *p++ = '\n';
  }
  out.resize(static_cast<size_t>(p - out.data()));
}

void AppendSpectrumRows(std::string& out, const float* magnitudes, uint32_t n, uint32_t fa) {
  SpectrumRows(n, fa).Append(out, magnitudes);
}

std::string SpectrumHeader(uint32_t n, uint32_t fa, uint32_t kind, const std::string& source,
                           const std::string& time, std::optional<double> levelDbfs, const std::string& view) {
  std::string h = "# N=" + std::to_string(n) + ", Fa=" + std::to_string(fa) + " Hz, window=" + WindowName(kind) +
                  ", source=" + source + ", time=" + time;
  if (!view.empty()) h += ", view=" + view;
  if (levelDbfs) {
    char buf[32];
    h += ", level_dbfs=";
    if (std::isinf(*levelDbfs) && *levelDbfs < 0) {
      h += "-inf";
    } else {
      h.append(buf, std::to_chars(buf, buf + sizeof buf, *levelDbfs).ptr);
    }
  }
  h += ", columns=bin,frequency_hz,magnitude,level_db\n";
  return h;
}
