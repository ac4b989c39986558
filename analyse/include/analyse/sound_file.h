// A sound file read through libsndfile as the 16-bit samples of one channel,
// frame by frame.
#pragma once
#include <sndfile.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace analyse {

class SoundFile {
 public:
  SoundFile() = default;
  ~SoundFile();
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  // By name; false with *error naming the file and libsndfile's reason.
  bool Open(const std::string& path, std::string* error);
  // From bytes in memory (libsndfile's virtual I/O); the bytes outlive the
  // file. `name` stands for the file in messages.
  bool OpenMemory(const void* data, size_t size, const std::string& name, std::string* error);

  const SF_INFO& info() const { return info_; }
  // Whether frames can be read in any order, each by a seek: only formats
  // whose positions libsndfile computes exactly (uncompressed samples and
  // FLAC). Any other is read from the start in order, as far as a frame's
  // start; so every format gives the same samples however it is read.
  bool RandomAccess() const { return randomAccess_; }
  // Whether the header gives the length (libsndfile gives none for some
  // damaged or streamed files); CountSamples then finds it by reading.
  bool LengthKnown() const { return info_.frames >= 0 && info_.frames != SF_COUNT_MAX; }
  // Reads the file to its end; the samples per channel, and the file is at
  // its end afterwards (reopen it to read frames). failure() says whether
  // the reading failed before the end.
  uint64_t CountSamples();
  // What libsndfile found of a header that gives more data than the file
  // holds ("data : 40000 (should be 19978)"); empty when nothing.
  std::string HeaderShortfall() const;

  // Samples start .. start+n-1 of channel c (from 0) into out. Frames read
  // in order reuse what they share; a file read in order must be asked for
  // starts that do not go back. false when the file ends or fails first:
  // failure() then says which.
  bool Read(uint64_t start, uint32_t n, uint32_t c, int16_t* out);
  // Why the last read failed (the system's reason, or libsndfile's), or ""
  // when it failed because the file ended there.
  const std::string& failure() const { return failure_; }

  // For tests: a read of the file `name` from sample `position` on fails
  // with the error number the function gives (0: read as usual), as a
  // failed read of the disk would.
  using ReadFault = int (*)(const std::string& name, uint64_t position);
  static void SetReadFaultForTesting(ReadFault fault);

 private:
  bool Opened(const std::string& name, std::string* error);
  // The next `count` samples of channel c into out (nullptr: skipped).
  bool Next(uint64_t count, uint32_t c, int16_t* out);

  SNDFILE* file_ = nullptr;
  std::string name_;
  std::string failure_;
  SF_INFO info_{};
  bool float_ = false;
  bool randomAccess_ = false;
  uint64_t position_ = 0;  // the next sample the file gives
  // The last frame read: samples heldStart_ .. +held_.size()-1.
  std::vector<int16_t> held_;
  uint64_t heldStart_ = 0;
  uint32_t heldChannel_ = 0;
  std::vector<short> interleaved_;
  std::vector<double> wide_;
  // The memory file of OpenMemory.
  const unsigned char* memory_ = nullptr;
  sf_count_t memorySize_ = 0, memoryAt_ = 0;
  friend struct MemoryIo;
};

// A floating-point sample (full scale +-1) as a 16-bit one: times 32767,
// rounded to nearest (ties to even), clipped to -32768 .. 32767; a NaN is
// -32768. Defined for every double, infinities included.
int16_t SampleFromFloat(double v);

}  // namespace analyse
