// The spectrogram's picture of a file's frames, drawn column by column: a
// column's pixels depend only on its own frames, so bands of columns can be
// drawn on several threads straight into the one picture, and its memory is
// the picture's whatever the number of threads.
#pragma once
#include <cstdint>
#include <vector>

#include "analyse/sound_file.h"
#include "core/frequency_axis.h"

namespace analyse {

struct SpectrogramFrames {
  uint32_t n = 512;
  uint32_t window = 1;
  uint32_t channel = 0;  // counted from 0
  uint64_t first = 0;    // the file's frame shown first
  uint64_t count = 0;    // frames shown
  uint64_t hop = 512;
};

// One thread's drawing: the same pixels as SpectrogramCells given every
// frame and rendered (core/waterfall.h).
class SpectrogramColumns {
 public:
  // `rows` is the frequency axis up the picture's height.
  SpectrogramColumns(const SpectrogramFrames& frames, uint32_t columns, const FrequencyAxis& rows);
  // Draws columns from .. to-1 into pixels (row 0 the top, `columns` pixels
  // a row). False when a frame cannot be read: *unread is that frame,
  // counted from frames.first, and file.failure() says whether the file
  // ended there or failed. Columns are drawn in order, so a file read in
  // order is read forwards.
  bool Draw(SoundFile& file, uint32_t from, uint32_t to, uint32_t* pixels, uint64_t* unread);

 private:
  SpectrogramFrames f_;
  uint32_t columns_, rows_;
  FrequencyAxis axis_;
  std::vector<int16_t> pcm_;
  std::vector<float> re_, im_;
  // The last column drawn: with fewer frames than columns, its neighbours
  // often show the same frames.
  uint64_t lastFirst_ = UINT64_MAX, lastEnd_ = 0;
  std::vector<uint32_t> column_;
};

}  // namespace analyse
