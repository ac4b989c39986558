/*
 * Analyses sample blocks and writes the results as CSV text, or the samples themselves as WAV
 * bytes. A table is a header line block followed by rows from SpectrumRows, whose constructor
 * prepares the text that depends only on length and rate, so that Append adds just the magnitudes
 * and levels. For tables of many frames, Append's lead and tail carry the per-frame columns, with
 * PeakColumns shaping the tail. Numbers go through std::to_chars, so the locale never changes
 * them.
 */
#include "core/export.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/core.h"
#include "core/views.h"

// Works in place, so re and im must each hold n floats; samples stay untouched. Afterwards the
// first n/2 entries of re are the magnitudes scaled to their largest, and the result is that
// largest value before scaling, 0 for a silent block.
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

// A level as LevelText writes it, at p; the end of what was written.
char* LevelChars(char* p, char* end, double dbfs) {
  if (std::isinf(dbfs) && dbfs < 0) {
    std::memcpy(p, "-inf", 4);
    return p + 4;
  }
  return std::to_chars(p, end, dbfs).ptr;
}

// The windows in the order of their kinds' values.
constexpr WindowKind kWindowKinds[] = {kWindowRectangle, kWindowHamming, kWindowBartlett, kWindowBlackman};

}  // namespace

// The names must stay lower case: WindowKindByName folds only its input before comparing.
const char* WindowName(uint32_t kind) {
  switch (kind) {
    case kWindowRectangle: return "rectangle";
    case kWindowHamming: return "hamming";
    case kWindowBartlett: return "bartlett";
    case kWindowBlackman: return "blackman";
    default: return "none";
  }
}

// Folds ASCII capitals only, so "Hamming" matches "hamming". "none" gives -1, since it belongs to
// no entry of kWindowKinds.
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

// Joins all "bin,frequency," prefixes in one string, with row k between offsets_[k] and offsets_[k
// + 1]. With n 8 and fa 8000 the rows are "0,0,", "1,1000,", "2,2000," and "3,3000,", at offsets
// 0, 4, 11 and 18.
SpectrumRows::SpectrumRows(uint32_t n, uint32_t fa) : half_(n / 2) {
  const double rate = static_cast<double>(fa);
  const double len = static_cast<double>(n);
  char buf[64];
  offsets_.reserve(half_ + 1);
  for (uint32_t k = 0; k < half_; ++k) {
    offsets_.push_back(static_cast<uint32_t>(prefixes_.size()));
    char* p = std::to_chars(buf, buf + sizeof buf, k).ptr;
    *p++ = ',';
    p = std::to_chars(p, buf + sizeof buf, static_cast<double>(k) * rate / len).ptr;
    *p++ = ',';
    prefixes_.append(buf, p);
  }
  // The closing offset (25 in that example) gives the last row its length without a special case.
  offsets_.push_back(static_cast<uint32_t>(prefixes_.size()));
}

// Adds to what out already holds. lead and tail must not point into out, because the resize may
// move its storage.
void SpectrumRows::Append(std::string& out, const float* magnitudes, std::string_view lead,
                          std::string_view tail) const {
  // Per row at most the lead, the prefix, a 15-character float, a
  // 25-character double, two separators and the tail.
  constexpr size_t kTailMax = 48;
  const size_t start = out.size();
  // Grows once to the worst case so the loop can write through a raw pointer. Float, double and
  // separators need at most 42 of the 48 characters; a longer fixed column must raise kTailMax.
  out.resize(start + prefixes_.size() + static_cast<size_t>(half_) * (kTailMax + lead.size() + tail.size()));
  char* p = out.data() + start;
  char* const end = out.data() + out.size();
  for (uint32_t k = 0; k < half_; ++k) {
    if (!lead.empty()) {
      std::memcpy(p, lead.data(), lead.size());
      p += lead.size();
    }
    const size_t len = offsets_[k + 1] - offsets_[k];
    std::memcpy(p, prefixes_.data() + offsets_[k], len);
    p += len;
    const float m = magnitudes[k];
    p = std::to_chars(p, end, m).ptr;
    *p++ = ',';
    // A zero line gets "-inf" without taking a logarithm. A magnitude of 1 gives "1,0", the
    // tallest line of a normalised frame.
    if (m == 0.0f) {
      std::memcpy(p, "-inf", 4);
      p += 4;
    } else {
      p = std::to_chars(p, end, 20.0 * std::log10(static_cast<double>(m))).ptr;
    }
    if (!tail.empty()) {
      std::memcpy(p, tail.data(), tail.size());
      p += tail.size();
    }
    *p++ = '\n';
  }
  // Cuts off the unused part of the worst-case size.
  out.resize(static_cast<size_t>(p - out.data()));
}

// Rebuilds the prefixes on each call; for many frames of one length and rate, keep a SpectrumRows
// instead.
void AppendSpectrumRows(std::string& out, const float* magnitudes, uint32_t n, uint32_t fa) {
  SpectrumRows(n, fa).Append(out, magnitudes);
}

std::string SpectrumHeader(uint32_t n, uint32_t fa, uint32_t kind, const std::string& source,
                           const std::string& time, std::optional<double> levelDbfs, const std::string& view,
                           const PeakReading* peak, bool clipped) {
  std::string h = "# N=" + std::to_string(n) + ", Fa=" + std::to_string(fa) + " Hz, window=" + WindowName(kind) +
                  ", source=" + EscapedName(source) + ", time=" + EscapedName(time);
  if (!view.empty()) h += ", view=" + view;
  if (levelDbfs) h += ", level_dbfs=" + LevelText(*levelDbfs);
  // A null or invalid peak leaves both fields out rather than writing placeholders.
  if (peak != nullptr && peak->valid) h += ", peak_hz=" + LevelText(peak->hz) + ", peak_dbfs=" + LevelText(peak->dbfs);
  if (clipped) h += ", clipped=yes";
  h += "\nbin,frequency_hz,magnitude,level_db\n";
  return h;
}

std::string WaveFileBytes(const int16_t* samples, uint32_t n, uint32_t fa) {
  std::string out;
  auto word = [&](uint32_t v, int bytes) {
    // Shifts put the lowest byte first, as WAV requires, whatever the host's byte order.
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFFu);
  };
  const uint32_t data = 2 * n;
  out += "RIFF";
  // The size counts everything after its own field: the 44-byte header less 8, plus the data. For
  // n 8192 that is 36 + 16384 = 16420.
  word(36 + data, 4);
  out += "WAVEfmt ";
  word(16, 4);      // the format chunk's size
  word(1, 2);       // PCM
  word(1, 2);       // one channel
  word(fa, 4);      // samples per second
  word(2 * fa, 4);  // bytes per second
  word(2, 2);       // bytes per sample frame
  word(16, 2);      // bits per sample
  out += "data";
  word(data, 4);
  for (uint32_t i = 0; i < n; ++i) word(static_cast<uint16_t>(samples[i]), 2);
  return out;
}

// Peak hold wins when both are set; an empty result makes the headers omit the view field.
std::string ViewName(bool peakHold, uint32_t average) {
  if (peakHold) return "peak hold";
  if (average != 0) return "average of " + std::to_string(average) + " frames";
  return {};
}

std::string SpectraHeader(uint32_t n, uint32_t fa, uint32_t kind, const std::string& source, uint64_t hop,
                          const std::string& view) {
  const std::string h = std::to_string(hop);
  std::string head = "# N=" + std::to_string(n) + ", Fa=" + std::to_string(fa) + " Hz, window=" + WindowName(kind) +
                     ", source=" + EscapedName(source) + ", hop=" + h + " samples";
  if (!view.empty()) head += ", view=" + view;
  // With hop 4096 and n 8192, frame 2 holds samples 8192 to 16383.
  return head + "\n# frame K holds the samples K*" + h + " to K*" + h + "+" + std::to_string(n - 1) +
         " and begins at K*" + h + "/" + std::to_string(fa) +
         " s; frame_level_dbfs is its tallest line in dB relative to full scale, peak_hz and peak_dbfs"
         " that line's frequency and level between the bins\n"
         "frame,frame_level_dbfs,bin,frequency_hz,magnitude,level_db,peak_hz,peak_dbfs\n";
}

// Starts with a comma because Append puts the tail straight after the level. 1000 Hz at -6.5 dB
// gives ",1000,-6.5"; an invalid peak leaves the frequency empty but keeps the column count.
void PeakColumns(const PeakReading& peak, std::string* out) {
  if (!peak.valid) {
    out->assign(",,-inf");
    return;
  }
  char buf[64];
  char* p = buf;
  *p++ = ',';
  p = std::to_chars(p, buf + sizeof buf, peak.hz).ptr;
  *p++ = ',';
  p = LevelChars(p, buf + sizeof buf, peak.dbfs);
  out->assign(buf, p);
}

// Gives the shortest text that reads back as the same double, at most 24 characters.
std::string LevelText(double dbfs) {
  char buf[32];
  return std::string(buf, LevelChars(buf, buf + sizeof buf, dbfs));
}

// Keeps a name on one line, so a line break in it cannot end the header's comment line. Other
// bytes, including ordinary UTF-8, pass unchanged.
std::string EscapedName(std::string_view name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // Doubling the backslash keeps a literal "\n" in a name distinct from an escaped line break.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9f) {
      // U+0080 .. U+009F in UTF-8
      const unsigned char d = static_cast<unsigned char>(name[++i]);
      out += "\\u00";
      out += kHex[d >> 4];
      out += kHex[d & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
