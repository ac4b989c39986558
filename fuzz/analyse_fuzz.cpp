// Fuzzes speko-analyse's reading of sound files: the first bytes choose the
// options (length, window, channel, hop, frames, the spectrogram's size and
// bands), the rest is the file,
// read through libsndfile from memory. Any bytes must be read without a
// crash, an overrun or an undefined conversion; a file read by seeks must
// give the very samples it gives when read in order; every frame must
// become N/2 rows of magnitudes from 0 to 1; the names in the header must
// keep to their line; the spectrogram drawn in bands of columns, in any
// order where the file is read by seeks, must be the picture of the cells
// given every frame read in order.
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analyse/sound_file.h"
#include "analyse/spectrogram.h"
#include "core/export.h"
#include "core/views.h"
#include "core/waterfall.h"

using analyse::SoundFile;

namespace {

void Fails(int line) {
  std::fprintf(stderr, "analyse_fuzz: the check at line %d fails\n", line);
  std::abort();
}
#define Check(ok) ((ok) ? (void)0 : Fails(__LINE__))

constexpr size_t kOptionBytes = 11;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < kOptionBytes) return 0;
  const uint32_t n = 64u << (data[0] % 8);
  const uint32_t window = data[1] % 4;
  const uint32_t channel = data[2] % 3;
  const uint64_t hop = 1 + ((data[3] | (data[4] << 8)) % 8192);
  const uint64_t first = data[5] % 4;
  const uint64_t count = 1 + data[6] % 6;
  const bool backwards = (data[7] & 1) != 0;
  const uint32_t columns = 1 + data[8] % 64, cellRows = 1 + data[9] % 64;
  const uint32_t bands = 1 + data[10] % 5;

  // The name as it would stand in a header: one line, no control character.
  const std::string name(reinterpret_cast<const char*>(data + kOptionBytes),
                         std::min<size_t>(size - kOptionBytes, 24));
  const std::string escaped = EscapedName(name);
  for (size_t i = 0; i < escaped.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(escaped[i]);
    Check(c >= 0x20 && c != 0x7f);
    Check(!(c == 0xc2 && i + 1 < escaped.size() && static_cast<unsigned char>(escaped[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(escaped[i + 1]) <= 0x9f));
  }

  SoundFile file;
  std::string error;
  if (!file.OpenMemory(data + kOptionBytes, size - kOptionBytes, "fuzz", &error)) return 0;
  const SF_INFO& info = file.info();
  if (channel >= static_cast<uint32_t>(info.channels) || info.samplerate <= 0) return 0;
  (void)file.HeaderShortfall();

  // In order, as every format is read.
  std::vector<int16_t> inOrder(static_cast<size_t>(count) * n);
  uint64_t got = 0;
  while (got < count && file.Read((first + got) * hop, n, channel, inOrder.data() + got * n)) ++got;

  // By seeks, where the format allows them: the same samples, in any order.
  if (file.RandomAccess() && got > 0) {
    SoundFile again;
    Check(again.OpenMemory(data + kOptionBytes, size - kOptionBytes, "fuzz", &error));
    std::vector<int16_t> frame(n);
    for (uint64_t k = 0; k < got; ++k) {
      const uint64_t f = backwards ? got - 1 - k : k;
      Check(again.Read((first + f) * hop, n, channel, frame.data()));
      Check(std::memcmp(frame.data(), inOrder.data() + f * n, n * sizeof(int16_t)) == 0);
    }
  }

  // The rows of every frame read.
  const uint32_t fa = static_cast<uint32_t>(info.samplerate);
  const SpectrumRows rows(n, fa);
  std::vector<float> re(n), im(n);
  std::string text;
  for (uint64_t k = 0; k < got; ++k) {
    AnalyseSamples(inOrder.data() + k * n, n, window, re.data(), im.data());
    for (uint32_t b = 0; b < n / 2; ++b) Check(re[b] >= 0.0f && re[b] <= 1.0f);
    text.clear();
    rows.Append(text, re.data(), std::to_string(first + k) + ",");
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    Check(lines == n / 2);
  }
  (void)SpectraHeader(n, fa, window, name, hop);

  // The spectrogram of the frames read: in bands, backwards where the file
  // is read by seeks, against the cells given every frame.
  if (got > 0) {
    const FrequencyAxis axis(FrequencyView{}, static_cast<int32_t>(cellRows), n, fa);
    SpectrogramCells cells(columns, got, axis);
    const double reference = FullScaleReference(n, window, kFullScaleRecorded);
    std::vector<float> values(n / 2);
    for (uint64_t k = 0; k < got; ++k) {
      const float peak = AnalyseSamples(inOrder.data() + k * n, n, window, re.data(), im.data());
      FullScaleValues(re.data(), n / 2, peak, reference, values.data());
      cells.Add(k, values.data());
    }
    const DbRange range{};
    std::vector<uint32_t> want(static_cast<size_t>(columns) * cellRows), drawn(want.size(), 0);
    cells.Render(want.data(), range);
    SoundFile again;
    Check(again.OpenMemory(data + kOptionBytes, size - kOptionBytes, "fuzz", &error));
    analyse::SpectrogramFrames frames{n, window, channel, first, got, hop};
    frames.reference = reference;
    analyse::SpectrogramColumns painter(frames, columns, axis, range);
    const uint32_t band = (columns + bands - 1) / bands;
    for (uint32_t b = 0; b < bands; ++b) {
      const uint32_t at = file.RandomAccess() && backwards ? bands - 1 - b : b;
      uint64_t unread = 0;
      Check(painter.Draw(again, at * band, std::min(columns, (at + 1) * band), drawn.data(), &unread));
    }
    Check(drawn == want);
  }
  return 0;
}
