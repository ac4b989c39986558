#include "analyse/sound_file.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/export.h"

namespace analyse {

int16_t SampleFromFloat(double v) {
  double s = std::nearbyint(v * 32767.0);
  if (!(s >= -32768.0)) s = -32768.0;  // also a NaN
  if (s > 32767.0) s = 32767.0;
  return static_cast<int16_t>(s);
}

struct MemoryIo {
  static SoundFile& F(void* user) { return *static_cast<SoundFile*>(user); }
  static sf_count_t Length(void* user) { return F(user).memorySize_; }
  static sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    SoundFile& f = F(user);
    sf_count_t at = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f.memoryAt_ : f.memorySize_;
    if (offset < -at || offset > f.memorySize_ - at) return -1;  // before the start or past the end
    f.memoryAt_ = at + offset;
    return f.memoryAt_;
  }
  static sf_count_t Read(void* ptr, sf_count_t count, void* user) {
    SoundFile& f = F(user);
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, f.memorySize_ - f.memoryAt_));
    if (n > 0) std::memcpy(ptr, f.memory_ + f.memoryAt_, static_cast<size_t>(n));
    f.memoryAt_ += n;
    return n;
  }
  static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
  static sf_count_t Tell(void* user) { return F(user).memoryAt_; }
};

namespace {
SoundFile::ReadFault g_readFault = nullptr;
}  // namespace

void SoundFile::SetReadFaultForTesting(ReadFault fault) { g_readFault = fault; }

SoundFile::~SoundFile() {
  if (file_ != nullptr) sf_close(file_);
}

bool SoundFile::Open(const std::string& path, std::string* error) {
  info_ = SF_INFO{};
  file_ = sf_open(path.c_str(), SFM_READ, &info_);
  return Opened(path, error);
}

bool SoundFile::OpenMemory(const void* data, size_t size, const std::string& name, std::string* error) {
  memory_ = static_cast<const unsigned char*>(data);
  memorySize_ = static_cast<sf_count_t>(size);
  memoryAt_ = 0;
  static SF_VIRTUAL_IO io = {MemoryIo::Length, MemoryIo::Seek, MemoryIo::Read, MemoryIo::Write, MemoryIo::Tell};
  info_ = SF_INFO{};
  file_ = sf_open_virtual(&io, SFM_READ, &info_, this);
  return Opened(name, error);
}

bool SoundFile::Opened(const std::string& name, std::string* error) {
  name_ = name;
  failure_.clear();
  if (file_ == nullptr) {
    *error = "cannot read '" + EscapedName(name) + "': " + sf_strerror(nullptr);
    return false;
  }
  if (info_.channels <= 0) {
    *error = "cannot read '" + EscapedName(name) + "': it has no channels";
    return false;
  }
  // libsndfile hands floating-point samples to a 16-bit reader unscaled;
  // they are converted here instead (SampleFromFloat).
  const int sub = info_.format & SF_FORMAT_SUBMASK;
  float_ = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
  bool exact = false;
  switch (sub) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_16: case SF_FORMAT_PCM_24: case SF_FORMAT_PCM_32:
    case SF_FORMAT_PCM_U8: case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE: case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      exact = true;
      break;
    default:
      break;
  }
  // Of the compressed ones, FLAC alone seeks to the exact sample.
  const int major = info_.format & SF_FORMAT_TYPEMASK;
  if (major == SF_FORMAT_FLAC) exact = true;
  // Some containers hold uncompressed samples in blocks that libsndfile
  // cannot seek in (XI's delta coding is its own subtype; these are not).
  randomAccess_ = exact && info_.seekable != 0 && LengthKnown();
  // A file read by seeks is read from a seek from the start too: of a
  // damaged header, libsndfile may begin its reading elsewhere than its
  // seek to sample 0, and every frame must come from the same place however
  // the frames are shared out.
  position_ = randomAccess_ ? UINT64_MAX : 0;
  held_.clear();
  return true;
}

uint64_t SoundFile::CountSamples() {
  uint64_t total = 0;
  const size_t chunk = 8192;
  interleaved_.resize(chunk * static_cast<size_t>(info_.channels));
  failure_.clear();
  for (;;) {
    if (g_readFault != nullptr) {
      if (const int e = g_readFault(name_, total); e != 0) {
        failure_ = std::strerror(e);
        break;
      }
    }
    const sf_count_t got = sf_readf_short(file_, interleaved_.data(), static_cast<sf_count_t>(chunk));
    if (got <= 0) {
      if (sf_error(file_) == SF_ERR_SYSTEM) failure_ = sf_strerror(file_);
      break;
    }
    total += static_cast<uint64_t>(got);
  }
  position_ = total;
  held_.clear();
  return total;
}

std::string SoundFile::HeaderShortfall() const {
  // libsndfile's log says of a data chunk longer than the file
  // "NAME : CLAIMED (should be THERE)". Its "data chunk seems to be
  // truncated" says only that an odd chunk lacks its pad byte, as some
  // writers leave it (a file cut short is found by reading). Only the lines of the chunks that hold the samples
  // count: the same words of a container's size, which a writer often leaves
  // wrong, or of a field of the format ("Bytes/sec : 4055 (should be 4054)"
  // of an IMA ADPCM file another program wrote) say nothing of the length.
  std::vector<char> log(16384);
  sf_command(file_, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
  log.back() = '\0';
  const std::string text(log.data());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    line = line.substr(first);
    if (line.find("checksum") != std::string::npos) continue;  // a block's, not a length
    const size_t should = line.find("should be ");
    if (should != std::string::npos) {
      static const char* const kData[] = {"data ", "data:", "SSND ", "SSND:", "Data Size", "BODY ", "BODY:"};
      if (std::none_of(std::begin(kData), std::end(kData), [&](const char* o) { return line.rfind(o, 0) == 0; }))
        continue;
      // The claimed number is the last one before "should be".
      size_t digitsEnd = line.find_last_of("0123456789", should);
      if (digitsEnd == std::string::npos) continue;
      size_t digitsStart = line.find_last_not_of("0123456789", digitsEnd);
      digitsStart = digitsStart == std::string::npos ? 0 : digitsStart + 1;
      const unsigned long long claimed = std::strtoull(line.c_str() + digitsStart, nullptr, 10);
      const unsigned long long there = std::strtoull(line.c_str() + should + 10, nullptr, 10);
      if (claimed > there) {
        while (!line.empty() && (line.back() == ')' || line.back() == '.')) line.pop_back();
        return line + (line.find('(') != std::string::npos ? ")" : "");
      }
    }
  }
  return {};
}

bool SoundFile::Next(uint64_t count, uint32_t c, int16_t* out) {
  const size_t channels = static_cast<size_t>(info_.channels);
  while (count > 0) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(count, 8192));
    if (g_readFault != nullptr) {
      if (const int e = g_readFault(name_, position_); e != 0) {
        failure_ = std::strerror(e);
        return false;
      }
    }
    sf_count_t got;
    if (float_) {
      wide_.resize(chunk * channels);
      got = sf_readf_double(file_, wide_.data(), static_cast<sf_count_t>(chunk));
      if (out != nullptr)
        for (sf_count_t k = 0; k < got; ++k) out[k] = SampleFromFloat(wide_[static_cast<size_t>(k) * channels + c]);
    } else if (channels == 1 && out != nullptr) {
      got = sf_readf_short(file_, out, static_cast<sf_count_t>(chunk));
    } else {
      interleaved_.resize(chunk * channels);
      got = sf_readf_short(file_, interleaved_.data(), static_cast<sf_count_t>(chunk));
      if (out != nullptr)
        for (sf_count_t k = 0; k < got; ++k) out[k] = interleaved_[static_cast<size_t>(k) * channels + c];
    }
    if (got > 0) {
      position_ += static_cast<uint64_t>(got);
      count -= static_cast<uint64_t>(got);
      if (out != nullptr) out += got;
    }
    if (got != static_cast<sf_count_t>(chunk)) {
      // The end of the file, unless the reading itself failed (a
      // decoder's complaint about a file cut short is its end).
      if (sf_error(file_) == SF_ERR_SYSTEM) failure_ = sf_strerror(file_);
      return false;
    }
  }
  return true;
}

bool SoundFile::Read(uint64_t start, uint32_t n, uint32_t c, int16_t* out) {
  failure_.clear();
  // What the last frame shares with this one is taken from it.
  uint32_t have = 0;
  const uint64_t heldEnd = heldStart_ + held_.size();
  if (c == heldChannel_ && !held_.empty() && start >= heldStart_ && start < heldEnd && heldEnd == position_) {
    have = static_cast<uint32_t>(std::min<uint64_t>(heldEnd - start, n));
    std::memmove(out, held_.data() + (start - heldStart_), have * sizeof(int16_t));
  }
  const uint64_t from = start + have;
  if (from != position_) {
    if (randomAccess_) {
      if (from > static_cast<uint64_t>(SF_COUNT_MAX) || sf_seek(file_, static_cast<sf_count_t>(from), SEEK_SET) < 0) {
        held_.clear();
        return false;
      }
      position_ = from;
    } else if (from > position_) {
      if (!Next(from - position_, c, nullptr)) {
        held_.clear();
        return false;
      }
    } else {
      held_.clear();
      return false;  // read in order only
    }
  }
  if (!Next(n - have, c, out + have)) {
    held_.clear();
    return false;
  }
  held_.assign(out, out + n);
  heldStart_ = start;
  heldChannel_ = c;
  return true;
}

}  // namespace analyse
