/*
 * Keeps a history of spectrum frames and paints it as a scrolling picture, the newest frame in the
 * rightmost column. Take writes a frame's level codes into a ring of kMaxColumns slots, and Draw
 * colours them into a second ring, of pixels. frames_ does not wrap with the ring, so the frame
 * `back` before the newest is in slot (frames_ - 1 - back) % kMaxColumns. CellAt reads the same
 * codes for the tooltip, on the axis of the last drawing. One mutex guards the history and the
 * drawing's cached state, which the paint and user-interface threads share.
 */
#include "display/waterfall_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/settings.h"
#include "core/texts.h"
#include "platform/win.h"

void SpectrogramView::Take(const FrameShape& shape, const float* normalised, float peak, double fullScale,
                           uint64_t serial, std::chrono::system_clock::time_point time) {
  std::lock_guard<std::mutex> g(lock_);
  if (shape.n > kMaxFrame || shape.n < 2) return;
  // This test comes before that of the serial: after a change of N or Fa even a frame already
  // taken starts the new history. frames_ == 0 lets the first frame in although its serial may
  // equal serial_'s initial 0. Another window function alone keeps the history.
  if (shape.n != shape_.n || shape.fa != shape_.fa || frames_ == 0) {
    shape_ = shape;
    bins_ = shape.n / 2;
    frames_ = 0;
    // Tells Draw of the new start even when frames_ has grown past drawnFrames_ again by the next
    // drawing.
    ++epoch_;
    codes_.assign(static_cast<size_t>(kMaxColumns) * bins_, 0);
    times_.assign(kMaxColumns, {});
    values_.resize(bins_);
  } else if (serial == serial_) {
    return;
  }
  serial_ = serial;
  shape_.window = shape.window;
  const size_t slot = static_cast<size_t>(frames_ % kMaxColumns);
  uint16_t* column = codes_.data() + slot * bins_;
  FullScaleValues(normalised, bins_, peak, FullScaleReference(shape.n, shape.window, fullScale), values_.data());
  // The codes hold levels, not colours, so Draw can show the whole history in another range
  // without the frames themselves.
  for (uint32_t k = 0; k < bins_; ++k) column[k] = static_cast<uint16_t>(LevelCode(values_[k]));
  times_[slot] = time;
  ++frames_;
}

uint64_t SpectrogramView::Frames() const {
  std::lock_guard<std::mutex> g(lock_);
  return std::min<uint64_t>(frames_, kMaxColumns);
}

uint32_t SpectrogramView::CodeOf(uint32_t back, uint32_t k) const {
  std::lock_guard<std::mutex> g(lock_);
  // Also keeps frames_ - 1 - back from wrapping below zero, as back is less than frames_ from here
  // on.
  if (back >= std::min<uint64_t>(frames_, kMaxColumns) || k >= bins_) return 0;
  return codes_[static_cast<size_t>((frames_ - 1 - back) % kMaxColumns) * bins_ + k];
}

void SpectrogramView::Draw(HPS hps, int32_t W, int32_t H, const FrequencyView& view, const DbRange& range) {
  if (W <= 0 || H <= 0) return;
  std::lock_guard<std::mutex> g(lock_);
  const SpectrogramLayout layout = LayoutSpectrogram(W, H);
  const int32_t w = layout.w, h = layout.h;
  if (w <= 0 || h <= 0) return;
  const size_t cells = static_cast<size_t>(w) * static_cast<size_t>(h);
  // Compared before the drawn* members are overwritten below. Another range counts as a new size,
  // since the kept pixels have the old range's colours.
  const bool resized = w != drawnW_ || h != drawnH_ || !(range == drawnRange_);
  if (resized) pixels_.assign(cells, 0);
  drawnW_ = w;
  drawnH_ = h;
  drawnRange_ = range;
  // Each row's bins, bin 0 at the bottom, as speko-analyse maps them. A
  // row no bin reaches (below the logarithmic axis's lowest band) shows
  // the darkest colour.
  const bool otherAxis = rowsFor_ != h || binsFor_ != bins_ || faFor_ != shape_.fa || !(viewFor_ == view);
  const FrequencyAxis axis(view, h, shape_.n, shape_.fa);
  // The row spans are kept between drawings and worked out again only when the height, bins, Fa or
  // view differ. The same flag forces all columns to be computed below, as the kept ones were made
  // with the old rows.
  if (otherAxis) {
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
  // since, and only their columns are computed; another size, range or
  // history computes every column.
  const uint64_t held = bins_ == 0 ? 0 : std::min<uint64_t>(frames_, kMaxColumns);
  // With 30 frames held and w = 100 this is 70: columns 0 to 69 have no frame.
  const int32_t firstShown = held >= static_cast<uint64_t>(w) ? 0 : w - static_cast<int32_t>(held);
  // pixels_ is a ring of columns: screen column c is column (origin_ + c)
  // mod w of it, so moving on overwrites the oldest columns in place.
  int32_t from = 0;
  // frames_ < drawnFrames_ must stand before the subtraction, which is unsigned and would wrap.
  // When w or more frames came, no old column is still on screen.
  if (resized || otherAxis || epoch_ != drawnEpoch_ || frames_ < drawnFrames_ || frames_ - drawnFrames_ >= static_cast<uint64_t>(w)) {
    origin_ = 0;
  } else {
    const int32_t moved = static_cast<int32_t>(frames_ - drawnFrames_);
    from = w - moved;
    // With w = 100, origin_ = 95 and 10 new frames, from is 90 and origin_ becomes 5: screen
    // columns 90 to 99 go to ring columns 95 to 99 and 0 to 4, which held the 10 oldest. Without
    // new frames from is w, and the picture is shown again as it is.
    origin_ = (origin_ + moved) % w;
  }
  drawnEpoch_ = epoch_;
  drawnFrames_ = frames_;
  columns_.resize(static_cast<size_t>(w));
  // Entries left of this start may be stale pointers from an earlier drawing; the loop below does
  // not read them.
  for (int32_t c = std::max(from, firstShown); c < w; ++c) {
    const uint64_t back = static_cast<uint64_t>(w - 1 - c);
    columns_[static_cast<size_t>(c)] = codes_.data() + static_cast<size_t>((frames_ - 1 - back) % kMaxColumns) * bins_;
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
      const uint16_t* column = columns_[static_cast<size_t>(c)];
      uint16_t code = column[first];
      // The row shows its loudest bin, so a narrow line stays visible where many bins share one
      // row.
      for (uint32_t k = first + 1; k < last; ++k) code = std::max(code, column[k]);
      px[p] = colours_[StepOfCode(code, range)];
    }
  }
  // The ring's two parts, oldest at the left.
  GpiDrawPixels(hps, layout.x, layout.y, w - origin_, h, pixels_.data() + origin_, w);
  if (origin_ > 0) GpiDrawPixels(hps, layout.x + w - origin_, layout.y, origin_, h, pixels_.data(), w);
  if (!layout.axes) return;
  // The clock times of the columns shown.
  shownTimes_.assign(static_cast<size_t>(w), {});
  // Columns left of firstShown keep the zero time, by which ClockTimeLabels knows they have no
  // frame.
  for (int32_t c = firstShown; c < w; ++c) {
    const uint64_t back = static_cast<uint64_t>(w - 1 - c);
    shownTimes_[static_cast<size_t>(c)] = times_[static_cast<size_t>((frames_ - 1 - back) % kMaxColumns)];
  }
  ClockTimeLabels(layout, shownTimes_, &timeLabels_);
  DrawSpectrogramAxes(hps, layout, axis, range, timeLabels_, "", &axes_);
}

bool SpectrogramView::CellAt(int32_t x, int32_t y, int32_t W, int32_t H, SpectrogramCell* cell) const {
  std::lock_guard<std::mutex> g(lock_);
  const SpectrogramLayout l = LayoutSpectrogram(W, H);
  if (l.w <= 0 || l.h <= 0 || bins_ == 0 || x < l.x || x >= l.x + l.w || y < l.y || y >= l.y + l.h) return false;
  const uint64_t held = std::min<uint64_t>(frames_, kMaxColumns);
  // The rightmost column gives 0, the newest frame.
  const uint64_t back = static_cast<uint64_t>(l.x + l.w - 1 - x);
  if (back >= held) return false;
  // Client y grows upwards while rows count from the top, hence the reversal.
  const uint32_t row = static_cast<uint32_t>(l.y + l.h - 1 - y);  // from the top
  // The rows on the frequency axis of the drawing before, as shown.
  const Span s = RowBins(row, FrequencyAxis(viewFor_, l.h, shape_.n, shape_.fa));
  if (s.last <= s.first) return false;  // a row no bin reaches
  const size_t slot = static_cast<size_t>((frames_ - 1 - back) % kMaxColumns);
  const uint16_t* column = codes_.data() + slot * bins_;
  uint32_t code = 0;
  for (uint64_t k = s.first; k < s.last; ++k) code = std::max<uint32_t>(code, column[k]);
  cell->time = times_[slot];
  cell->first = static_cast<uint32_t>(s.first);
  // s.last is one past the end; the cell's last bin is included.
  cell->last = static_cast<uint32_t>(s.last - 1);
  const double perBin = static_cast<double>(shape_.fa) / static_cast<double>(shape_.n);
  cell->loHz = cell->first * perBin;
  cell->hiHz = cell->last * perBin;
  cell->dbfs = DbOfCode(code);
  return true;
}

namespace {

std::string ClockText(std::chrono::system_clock::time_point t, bool tenths) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  char text[32] = "";
  // localtime_r fills the caller's own tm, so the paint thread's labels and the tooltip do not
  // disturb each other. If it fails the text stays empty.
  if (localtime_r(&secs, &tm) != nullptr) std::strftime(text, sizeof text, "%H:%M:%S", &tm);
  std::string out = text;
  if (tenths) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    out += Text(TextRow::DecimalSeparator);
    // Cut, not rounded: 987 ms gives the digit 9, so the tenths never carry into the seconds.
    out += static_cast<char>('0' + ms / 100);
  }
  return out;
}

}  // namespace

std::string SpectrogramView::CellText(const SpectrogramCell& c) {
  auto freq = [](double hz) {
    return hz < 1000.0 ? DecimalText(hz, 1) + " Hz" : DecimalText(hz / 1000.0, 3) + " kHz";
  };
  const std::string bins = c.first == c.last ? freq(c.loHz) : freq(c.loHz) + " – " + freq(c.hiHz);
  const std::string level = std::isfinite(c.dbfs) ? DecimalText(c.dbfs, 1) : std::string("-inf");
  char line[256];
  std::snprintf(line, sizeof line, Text(TextRow::SpectrogramCellTip), ClockText(c.time, true).c_str(), bins.c_str(),
                level.c_str());
  return line;
}

std::vector<AxisLabel> ClockTimeLabels(const SpectrogramLayout& l,
                                       const std::vector<std::chrono::system_clock::time_point>& times) {
  std::vector<AxisLabel> out;
  ClockTimeLabels(l, times, &out);
  return out;
}

void ClockTimeLabels(const SpectrogramLayout& l, const std::vector<std::chrono::system_clock::time_point>& times,
                     std::vector<AxisLabel>* labels) {
  labels->clear();
  if (!l.axes || times.empty()) return;
  using std::chrono::duration;
  const auto zero = std::chrono::system_clock::time_point{};
  size_t oldest = 0;
  while (oldest < times.size() && times[oldest] == zero) ++oldest;
  // A step needs the time between two frames at least.
  if (oldest + 1 >= times.size()) return;
  const double span = duration<double>(times.back() - times[oldest]).count();
  const double perColumn = span / static_cast<double>(times.size() - 1 - oldest);
  // Room for the eight characters of "HH:MM:SS".
  const int32_t room = TimeLabelRoom(8);
  static const double kSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600};
  double step = kSteps[std::size(kSteps) - 1];
  for (double s : kSteps) {
    // s / perColumn is the step's width in columns. At 0.05 s per column and a room of 60, 1 s
    // takes 20 columns and 2 s takes 40, so 5 s with 100 is chosen. If the times do not advance,
    // the first step is taken; if no step is wide enough, the hour set above stays.
    if (perColumn <= 0.0 || s / perColumn >= room) {
      step = s;
      break;
    }
  }
  // From the right, so the newest labels stay where the picture moves them.
  int32_t lastX = l.x + l.w + room;
  // Stops above `oldest`, so times[c - 1] is a real frame's time too.
  for (size_t c = times.size() - 1; c > oldest; --c) {
    const double a = duration<double>(times[c - 1].time_since_epoch()).count();
    const double b = duration<double>(times[c].time_since_epoch()).count();
    // The last multiple of the step at or before b. With step 5, a = 14.98 and b = 15.03 it is 15,
    // which lies between them, so column c gets the label, reading the round time and not the
    // frame's own.
    const double mark = std::floor(b / step) * step;
    if (!(a < mark && mark <= b)) continue;
    const int32_t x = l.x + static_cast<int32_t>(c);
    // The step fits the average rate only; where frames came unevenly two marks can still fall too
    // close, and the left one is dropped.
    if (lastX - x < room) continue;
    lastX = x;
    labels->push_back({x, ClockText(std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(duration<double>(mark))), false)});
  }
}

DbRange SpectrogramRangeNow() {
  // Read as signed 32-bit numbers, since levels in dBFS are mostly negative.
  const DbRange r{static_cast<int32_t>(static_cast<uint32_t>(Settings.SpectrogramTop)),
                  static_cast<int32_t>(static_cast<uint32_t>(Settings.SpectrogramFloor))};
  return IsDbRange(r.top, r.floor) ? r : DbRange{};
}
