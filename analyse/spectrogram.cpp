/*
 * Turns analysed sound frames into coloured pixel columns in two ways. SpectrogramColumns pulls:
 * for each column asked for, it reads that column's frames from the sound file, analyses them and
 * gathers their values in cells before colouring. SpectrogramSweep is pushed: its caller hands
 * over finished values frame by frame, and it keeps cells only for columns that later frames may
 * still reach. Frames must therefore reach the sweep in ascending order, with Finish after the
 * last one to draw what is still open.
 */
#include "analyse/spectrogram.h"

#include <algorithm>

#include "core/export.h"

namespace analyse {

SpectrogramColumns::SpectrogramColumns(const SpectrogramFrames& frames, uint32_t columns, const FrequencyAxis& rows,
                                       const DbRange& range)
    : f_(frames),
      columns_(columns),
      rows_(static_cast<uint32_t>(rows.Columns())),
      axis_(rows),
      range_(range),
      values_(frames.n / 2),
      pcm_(frames.n),
      re_(frames.n),
      im_(frames.n),
      column_(rows_) {}

bool SpectrogramColumns::Draw(SoundFile& file, uint32_t from, uint32_t to, uint32_t* pixels, uint64_t* unread,
                              size_t stride) {
  static const ColourMap map;
  if (stride == 0) stride = columns_;
  for (uint32_t c = from; c < to && c < columns_; ++c) {
    const Span s = ColumnFrames(c, columns_, f_.count);
    // Neighbouring columns can show the same frames when the picture is wider than the frame
    // count; column_ still holds their colours, so nothing is read again.
    if (s.first != lastFirst_ || s.last != lastEnd_) {
      // The column as a picture of one column and its own frames.
      SpectrogramCells cells(1, s.last - s.first, axis_);
      for (uint64_t j = s.first; j < s.last; ++j) {
        if (!file.Read((f_.first + j) * f_.hop, f_.n, f_.channel, pcm_.data())) {
          *unread = j;
          // Matches no real span, so the next call reads its frames afresh instead of reusing
          // column_.
          lastFirst_ = UINT64_MAX;
          return false;
        }
        const float peak = AnalyseSamples(pcm_.data(), f_.n, f_.window, re_.data(), im_.data());
        FullScaleValues(re_.data(), f_.n / 2, peak, f_.reference, values_.data());
        cells.Add(j - s.first, values_.data());
      }
      for (uint32_t r = 0; r < rows_; ++r) column_[r] = map.OfValue(cells.Cell(0, r), range_);
      lastFirst_ = s.first;
      lastEnd_ = s.last;
    }
    for (uint32_t r = 0; r < rows_; ++r) pixels[static_cast<size_t>(r) * stride + c] = column_[r];
  }
  return true;
}

SpectrogramSweep::SpectrogramSweep(uint32_t columns, uint64_t frames, const FrequencyAxis& rows, const DbRange& range,
                                   uint32_t* pixels, size_t stride)
    : columns_(columns),
      rows_(static_cast<uint32_t>(rows.Columns())),
      frames_(frames),
      range_(range),
      pixels_(pixels),
      stride_(stride == 0 ? columns : stride),
      rowValues_(rows_, 0.0f) {
  for (uint32_t r = 0; r < rows_; ++r) rowBins_.push_back(RowBins(r, rows));
}

void SpectrogramSweep::Close(uint32_t column) {
  static const ColourMap map;
  const float* cells = cells_.data() + static_cast<size_t>(column - first_) * rows_;
  for (uint32_t r = 0; r < rows_; ++r) pixels_[static_cast<size_t>(r) * stride_ + column] = map.OfValue(cells[r], range_);
}

// cells_ holds open_ columns of rows_ values each, with column first_ at the front. With first_ 3
// and open_ 2, a frame shown in columns 4 and 5 closes column 3, opens column 5, and raises both
// to their maximum.
void SpectrogramSweep::Add(uint64_t frame, const float* values) {
  if (frame >= frames_ || columns_ == 0) return;
  // The frame's rows, as SpectrogramCells takes them.
  RowMaxima(values, rowBins_, rowValues_.data());
  // The columns that show it, as SpectrogramCells finds them.
  const Span shown = FrameColumns(frame, columns_, frames_);
  const uint64_t lo = shown.first, hi = shown.last;
  // Columns before `lo` have all their frames: drawn and dropped.
  while (open_ > 0 && first_ < lo) {
    Close(first_);
    cells_.erase(cells_.begin(), cells_.begin() + rows_);
    ++first_;
    --open_;
  }
  if (open_ == 0) first_ = static_cast<uint32_t>(lo);
  // Columns up to `hi` open, their cells dark.
  while (first_ + open_ < hi) {
    cells_.insert(cells_.end(), rows_, 0.0f);
    ++open_;
  }
  for (uint64_t c = lo; c < hi; ++c) {
    float* cells = cells_.data() + static_cast<size_t>(c - first_) * rows_;
    for (uint32_t r = 0; r < rows_; ++r) cells[r] = std::max(cells[r], rowValues_[r]);
  }
}

void SpectrogramSweep::Finish() {
  // Every column from the first open one on; those no frame reached dark.
  for (uint32_t c = open_ > 0 ? first_ : 0; c < columns_; ++c) {
    // Close finds its cells by their distance from first_, so a column not yet open needs its dark
    // cells appended before it is drawn.
    if (c >= first_ + open_) {
      cells_.insert(cells_.end(), rows_, 0.0f);
      ++open_;
    }
    Close(c);
  }
  cells_.clear();
  open_ = 0;
}

}  // namespace analyse
