// The spectrogram's mapping of frames and bins onto cells, and its colours.
#include "core/waterfall.h"

#include <algorithm>
#include <cmath>

#include "core/views.h"

namespace {

// Items first .. last of `count` items spread over `cells` cells, the same
// number in every cell: first + ceil(count / cells) never passes count, since
// first <= floor(count - count / cells).
Span Spread(uint64_t cell, uint64_t cells, uint64_t count) {
  // Nothing to spread, or a cell outside the grid, gives a default Span; the test also keeps the
  // divisions below from dividing by zero.
  if (cells == 0 || count == 0 || cell >= cells) return {};
  const uint64_t first = cell * count / cells;
  // Rounded up, so neighbouring spans may overlap but leave no gap: 10 items over 4 cells give
  // 0-3, 2-5, 5-8 and 7-10, the end being exclusive. With fewer items than cells, each is 1 and
  // items repeat.
  const uint64_t each = (count + cells - 1) / cells;
  return {first, first + each};
}

// The sRGB transfer curve of a linear value, clamped to 0 .. 1, as 8 bits.
uint32_t Encode(double linear) {
  const double v = std::clamp(linear, 0.0, 1.0);
  // The curve is linear near black and a power above: 0.0031308 gives about 0.04045, which is
  // stored as 10.
  const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return static_cast<uint32_t>(std::lround(e * 255.0));
}

}  // namespace

Span ColumnFrames(uint32_t c, uint32_t columns, uint64_t frames) { return Spread(c, columns, frames); }

// Row 0 is the top of the picture and takes the axis's last column, so high frequencies lie at the
// top.
Span RowBins(uint32_t r, const FrequencyAxis& rows) {
  const uint32_t count = static_cast<uint32_t>(rows.Columns());
  if (r >= count) return {};
  return rows.BinsOf(static_cast<int32_t>(count - 1 - r));
}

// A result of 1.0 means full scale, which LevelCode turns into 0 dB. The reference must not be
// zero.
void FullScaleValues(const float* normalised, uint32_t bins, float peak, double reference, float* out) {
  for (uint32_t k = 0; k < bins; ++k)
    out[k] = static_cast<float>(static_cast<double>(BinLevel(normalised[k], peak)) / reference);
}

// Mirrors the columns as RowBins does. Filling first leaves 0 in every row the callback does not
// write.
void RowValues(const float* values, const FrequencyAxis& rows, float* out) {
  const int32_t count = rows.Columns();
  std::fill(out, out + count, 0.0f);
  rows.EachColumn(values, [&](int32_t c, float largest) {
    if (largest > 0.0f) out[count - 1 - c] = largest;  // NaN and negative values count as 0
  });
}

// An empty span gives 0, and so does one without a positive value. values must reach to the
// largest span end.
void RowMaxima(const float* values, const std::vector<Span>& spans, float* out) {
  for (size_t r = 0; r < spans.size(); ++r) {
    float v = 0.0f;
    for (uint64_t k = spans[r].first; k < spans[r].last; ++k)
      if (values[k] > v) v = values[k];  // NaN never is
    out[r] = v;
  }
}

// Packs a level into 16 bits as steps of 1/256 dB above -200 dB: 1.0 gives 51200 and 0.5 gives
// 49658. Code 0 stands for silence, NaN and anything too low to reach step 1.
uint32_t LevelCode(float value) {
  if (!(value > 0.0f)) return 0;
  const double code = (20.0 * std::log10(static_cast<double>(value)) + 200.0) * 256.0;
  if (!(code > 0.0)) return 0;
  // Limits the code before the cast, as converting a double that is out of range is undefined; the
  // limit lies just below +56 dB.
  if (code >= 65535.0) return 65535;
  return static_cast<uint32_t>(code);
}

// Undoes LevelCode to within the 1/256 dB lost by truncation.
double DbOfCode(uint32_t code) {
  if (code == 0) return -INFINITY;
  return static_cast<double>(code) / 256.0 - 200.0;
}

uint32_t StepOfCode(uint32_t code, const DbRange& range) {
  if (code == 0) return 0;
  const double top = static_cast<double>(range.top), floor = static_cast<double>(range.floor);
  // Scales floor to top onto 0 to 255: with 0 and -120 dB, a level of -60 dB gives 127.5, cut to
  // 127.
  const double step = ((DbOfCode(code) - floor) * 255.0) / (top - floor);
  if (!(step > 0.0)) return 0;
  if (step >= 255.0) return 255;
  return static_cast<uint32_t>(step);
}

// Goes through the code so that a float and its stored code get the same step.
uint32_t LevelIndex(float value, const DbRange& range) { return StepOfCode(LevelCode(value), range); }

uint32_t ColourOfIndex(uint32_t index) {
  constexpr double kPi = 3.14159265358979323846;
  const double t = static_cast<double>(std::min(index, kColourSteps - 1)) / 255.0;
  const double lightness = 0.15 + 0.81 * t;
  // Colourfulness peaks in the middle of the scale and falls to 0.05 at both ends, while lightness
  // rises steadily.
  const double chroma = 0.05 + 0.09 * std::sin(kPi * t);
  const double hue = (290.0 + 160.0 * t) * kPi / 180.0;
  const double a = chroma * std::cos(hue);
  const double b = chroma * std::sin(hue);
  // OKLab to linear sRGB.
  const double l1 = lightness + 0.3963377774 * a + 0.2158037573 * b;
  const double m1 = lightness - 0.1055613458 * a - 0.0638541728 * b;
  const double s1 = lightness - 0.0894841775 * a - 1.2914855480 * b;
  // OKLab works on cube roots, so they are cubed before the matrix. Results outside 0 to 1 are
  // clamped by Encode.
  const double l = l1 * l1 * l1, m = m1 * m1 * m1, s = s1 * s1 * s1;
  const double red = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
  const double green = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
  const double blue = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
  return 0xff000000u | (Encode(red) << 16) | (Encode(green) << 8) | Encode(blue);
}

ColourMap::ColourMap() {
  for (uint32_t i = 0; i < kColourSteps; ++i) colours_[i] = ColourOfIndex(i);
}

// rows_ sizes cells_ and rowValues_, so it must stay declared before them in the class.
SpectrogramCells::SpectrogramCells(uint32_t columns, uint64_t frames, const FrequencyAxis& rows)
    : columns_(columns),
      rows_(static_cast<uint32_t>(rows.Columns())),
      frames_(frames),
      cells_(static_cast<size_t>(columns) * rows_, 0.0f),
      rowValues_(rows_, 0.0f) {
  for (uint32_t r = 0; r < rows_; ++r) rowBins_.push_back(RowBins(r, rows));
}

// Cells keep the maximum, so frames may come in any order, and one frame may reach several
// columns.
void SpectrogramCells::Add(uint64_t frame, const float* values) {
  if (frame >= frames_ || columns_ == 0) return;
  RowMaxima(values, rowBins_, rowValues_.data());
  const Span shown = FrameColumns(frame, columns_, frames_);
  for (uint64_t c = shown.first; c < shown.last; ++c) {
    for (uint32_t r = 0; r < rows_; ++r) {
      float& cell = cells_[static_cast<size_t>(r) * columns_ + c];
      if (rowValues_[r] > cell) cell = rowValues_[r];
    }
  }
}

// The inverse of ColumnFrames: with 10 frames in 4 columns, frame 2 lies in columns 0 and 1,
// giving {0, 2}.
Span FrameColumns(uint64_t f, uint32_t columns, uint64_t frames) {
  if (columns == 0 || f >= frames) return {};
  // From the one where a column's frames could first reach it, while their
  // first frame is not past it.
  const uint64_t each = (frames + columns - 1) / columns;
  // The comparison keeps the unsigned subtraction from wrapping for early frames.
  uint64_t lo = f + 1 >= each ? (f + 1 - each) * columns / frames : 0;
  // One column back makes up for the rounded division; the loop then moves forward to the exact
  // start.
  lo = lo > 0 ? lo - 1 : 0;
  while (lo < columns && ColumnFrames(static_cast<uint32_t>(lo), columns, frames).last <= f) ++lo;
  uint64_t hi = lo;
  while (hi < columns && ColumnFrames(static_cast<uint32_t>(hi), columns, frames).first <= f) ++hi;
  return {lo, hi};
}

// Frame totals are not compared, so both sides must have been built for the same number of frames.
void SpectrogramCells::Merge(const SpectrogramCells& other) {
  if (other.columns_ != columns_ || other.rows_ != rows_) return;
  for (size_t i = 0; i < cells_.size(); ++i) {
    if (other.cells_[i] > cells_[i]) cells_[i] = other.cells_[i];
  }
}

// stride counts pixels, not bytes, and 0 means rows without padding.
void SpectrogramCells::Render(uint32_t* pixels, const DbRange& range, size_t stride) const {
  const ColourMap map;
  if (stride == 0) stride = columns_;
  for (uint32_t r = 0; r < rows_; ++r)
    for (uint32_t c = 0; c < columns_; ++c)
      pixels[r * stride + c] = map.OfValue(cells_[static_cast<size_t>(r) * columns_ + c], range);
}
