#include "display/waterfall_view.h"

#include <algorithm>

#include "platform/win.h"

void SpectrogramView::Take(const FrameShape& shape, const float* normalised, uint64_t serial) {
  std::lock_guard<std::mutex> g(lock_);
  if (shape.n > kMaxFrame || shape.n < 2) return;
  if (shape.n != shape_.n || shape.fa != shape_.fa || frames_ == 0) {
    shape_ = shape;
    bins_ = shape.n / 2;
    frames_ = 0;
    ++epoch_;
    steps_.assign(static_cast<size_t>(kMaxColumns) * bins_, 0);
  } else if (serial == serial_) {
    return;
  }
  serial_ = serial;
  uint8_t* column = steps_.data() + static_cast<size_t>(frames_ % kMaxColumns) * bins_;
  for (uint32_t k = 0; k < bins_; ++k) column[k] = static_cast<uint8_t>(LevelIndex(normalised[k]));
  ++frames_;
}

uint64_t SpectrogramView::Frames() const {
  std::lock_guard<std::mutex> g(lock_);
  return std::min<uint64_t>(frames_, kMaxColumns);
}

uint32_t SpectrogramView::StepOf(uint32_t back, uint32_t k) const {
  std::lock_guard<std::mutex> g(lock_);
  if (back >= std::min<uint64_t>(frames_, kMaxColumns) || k >= bins_) return 0;
  return steps_[static_cast<size_t>((frames_ - 1 - back) % kMaxColumns) * bins_ + k];
}

void SpectrogramView::Draw(HPS hps, int32_t w, int32_t h, const FrequencyView& view) {
  if (w <= 0 || h <= 0) return;
  std::lock_guard<std::mutex> g(lock_);
  const size_t cells = static_cast<size_t>(w) * static_cast<size_t>(h);
  const bool resized = w != drawnW_ || h != drawnH_;
  if (resized) pixels_.assign(cells, 0);
  drawnW_ = w;
  drawnH_ = h;
  // Each row's bins, bin 0 at the bottom, as speko-analyse maps them. A
  // row no bin reaches (below the logarithmic axis's lowest band) shows
  // the darkest colour.
  const bool otherAxis = rowsFor_ != h || binsFor_ != bins_ || faFor_ != shape_.fa || !(viewFor_ == view);
  if (otherAxis) {
    const FrequencyAxis axis(view, h, shape_.n, shape_.fa);
    rowFirst_.resize(static_cast<size_t>(h));
    rowLast_.resize(static_cast<size_t>(h));
    for (int32_t r = 0; r < h; ++r) {
      const Span s = RowBins(static_cast<uint32_t>(r), axis);
      rowFirst_[static_cast<size_t>(r)] = static_cast<uint32_t>(s.first);
      rowLast_[static_cast<size_t>(r)] = static_cast<uint32_t>(s.last);
    }
    rowsFor_ = h;
    binsFor_ = bins_;
    faFor_ = shape_.fa;
    viewFor_ = view;
  }
  // Column w-1 is the newest frame; columns left of the oldest stay dark.
  // The picture of the drawing before moves left by the frames that came
  // since, and only their columns are computed; another size or history
  // computes every column.
  const uint64_t held = bins_ == 0 ? 0 : std::min<uint64_t>(frames_, kMaxColumns);
  const int32_t firstShown = held >= static_cast<uint64_t>(w) ? 0 : w - static_cast<int32_t>(held);
  // pixels_ is a ring of columns: screen column c is column (origin_ + c)
  // mod w of it, so moving on overwrites the oldest columns in place.
  int32_t from = 0;
  if (resized || otherAxis || epoch_ != drawnEpoch_ || frames_ < drawnFrames_ || frames_ - drawnFrames_ >= static_cast<uint64_t>(w)) {
    origin_ = 0;
  } else {
    const int32_t moved = static_cast<int32_t>(frames_ - drawnFrames_);
    from = w - moved;
    origin_ = (origin_ + moved) % w;
  }
  drawnEpoch_ = epoch_;
  drawnFrames_ = frames_;
  columns_.resize(static_cast<size_t>(w));
  for (int32_t c = std::max(from, firstShown); c < w; ++c) {
    const uint64_t back = static_cast<uint64_t>(w - 1 - c);
    columns_[static_cast<size_t>(c)] = steps_.data() + static_cast<size_t>((frames_ - 1 - back) % kMaxColumns) * bins_;
  }
  const uint32_t empty = colours_[0];
  for (int32_t r = 0; r < h; ++r) {
    uint32_t* px = pixels_.data() + static_cast<size_t>(r) * static_cast<size_t>(w);
    const uint32_t first = rowFirst_[static_cast<size_t>(r)], last = rowLast_[static_cast<size_t>(r)];
    for (int32_t c = from; c < w; ++c) {
      int32_t p = origin_ + c;
      if (p >= w) p -= w;
      if (c < firstShown || first >= last) {
        px[p] = empty;
        continue;
      }
      const uint8_t* column = columns_[static_cast<size_t>(c)];
      uint8_t step = column[first];
      for (uint32_t k = first + 1; k < last; ++k) step = std::max(step, column[k]);
      px[p] = colours_[step];
    }
  }
  // The ring's two parts, oldest at the left.
  GpiDrawPixels(hps, 0, 0, w - origin_, h, pixels_.data() + origin_, w);
  if (origin_ > 0) GpiDrawPixels(hps, w - origin_, 0, origin_, h, pixels_.data(), w);
}
