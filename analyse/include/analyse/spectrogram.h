// The spectrogram's picture of a file's frames, drawn column by column: a
// column's pixels depend only on its own frames, so bands of columns can be
// drawn on several threads straight into the one picture, and its memory is
// the picture's whatever the number of threads.
#pragma once
#include <cstdint>
#include <vector>

#include "analyse/sound_file.h"
#include "core/frequency_axis.h"
#include "core/waterfall.h"

namespace analyse {

struct SpectrogramFrames {
  uint32_t n = 512;
  uint32_t window = 1;
  uint32_t channel = 0;  // counted from 0
  uint64_t first = 0;    // the file's frame shown first
  uint64_t count = 0;    // frames shown
  uint64_t hop = 512;
  // The level that 1.0 of FullScaleValues stands for: FullScaleReference of
  // n, window and the file's full scale (core/views.h).
  double reference = 1.0;
};

// One thread's drawing: the same pixels as SpectrogramCells given every
// frame's levels relative to full scale (FullScaleValues) and rendered under
// `range` (core/waterfall.h).
class SpectrogramColumns {
 public:
  // `rows` is the frequency axis up the picture's height.
  SpectrogramColumns(const SpectrogramFrames& frames, uint32_t columns, const FrequencyAxis& rows,
                     const DbRange& range = DbRange{});
  // Draws columns from .. to-1 into pixels (row 0 the top, `stride` pixels
  // from one row to the next, `columns` when 0). False when a frame cannot
  // be read: *unread is that frame, counted from frames.first, and
  // file.failure() says whether the file ended there or failed. Columns are
  // drawn in order, so a file read in order is read forwards.
  bool Draw(SoundFile& file, uint32_t from, uint32_t to, uint32_t* pixels, uint64_t* unread, size_t stride = 0);

 private:
  SpectrogramFrames f_;
  uint32_t columns_, rows_;
  FrequencyAxis axis_;
  DbRange range_;
  std::vector<float> values_;
  std::vector<int16_t> pcm_;
  std::vector<float> re_, im_;
  // The last column drawn: with fewer frames than columns, its neighbours
  // often show the same frames.
  uint64_t lastFirst_ = UINT64_MAX, lastEnd_ = 0;
  std::vector<uint32_t> column_;
};

// The same picture of frames that come one after another in order (a view's
// lines, which need every frame before them): Add(j, values) takes frame j's
// levels relative to full scale into the columns that show it, j rising
// from 0; a column is drawn into the pixels as soon as its last frame is in,
// so only the columns that share a frame are held. Finish draws those left.
class SpectrogramSweep {
 public:
  SpectrogramSweep(uint32_t columns, uint64_t frames, const FrequencyAxis& rows, const DbRange& range,
                   uint32_t* pixels, size_t stride = 0);
  void Add(uint64_t frame, const float* values);
  void Finish();

 private:
  void Close(uint32_t column);
  uint32_t columns_, rows_;
  uint64_t frames_;
  DbRange range_;
  uint32_t* pixels_;
  size_t stride_;
  std::vector<Span> rowBins_;
  std::vector<float> rowValues_;
  // The open columns first_ .. first_ + open-1, each rows_ cells.
  uint32_t first_ = 0, open_ = 0;
  std::vector<float> cells_;
};

}  // namespace analyse
