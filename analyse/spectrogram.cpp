#include "analyse/spectrogram.h"

#include "core/export.h"
#include "core/waterfall.h"

namespace analyse {

SpectrogramColumns::SpectrogramColumns(const SpectrogramFrames& frames, uint32_t columns, const FrequencyAxis& rows)
    : f_(frames),
      columns_(columns),
      rows_(static_cast<uint32_t>(rows.Columns())),
      axis_(rows),
      pcm_(frames.n),
      re_(frames.n),
      im_(frames.n),
      column_(rows_) {}

bool SpectrogramColumns::Draw(SoundFile& file, uint32_t from, uint32_t to, uint32_t* pixels, uint64_t* unread) {
  static const ColourMap map;
  for (uint32_t c = from; c < to && c < columns_; ++c) {
    const Span s = ColumnFrames(c, columns_, f_.count);
    if (s.first != lastFirst_ || s.last != lastEnd_) {
      // The column as a picture of one column and its own frames.
      SpectrogramCells cells(1, s.last - s.first, axis_);
      for (uint64_t j = s.first; j < s.last; ++j) {
        if (!file.Read((f_.first + j) * f_.hop, f_.n, f_.channel, pcm_.data())) {
          *unread = j;
          lastFirst_ = UINT64_MAX;
          return false;
        }
        AnalyseSamples(pcm_.data(), f_.n, f_.window, re_.data(), im_.data());
        cells.Add(j - s.first, re_.data());
      }
      for (uint32_t r = 0; r < rows_; ++r) column_[r] = map.OfValue(cells.Cell(0, r));
      lastFirst_ = s.first;
      lastEnd_ = s.last;
    }
    for (uint32_t r = 0; r < rows_; ++r) pixels[static_cast<size_t>(r) * columns_ + c] = column_[r];
  }
  return true;
}

}  // namespace analyse
