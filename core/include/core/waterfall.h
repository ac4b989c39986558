// The spectrogram's cells and colours, shared by the live spectrogram window
// and speko-analyse's picture, so both give the same pixels for the same
// frames.
//
// A picture of `columns` x `rows` cells shows `frames` frames of `bins` bins:
// - column c (0 at the left) shows the frames ColumnFrames(c): frames are
//   mapped linearly onto the width; when there are more frames than columns,
//   a column shows the largest value of its frames, and every column takes
//   as many frames as every other (neighbouring columns may share one), so
//   a moving tone draws no stripes;
// - row r (0 at the top) shows the bins RowBins(r): the bins of the
//   frequency axis's column rows - 1 - r (core/frequency_axis.h), the axis
//   running up the height, bin 0 at the bottom; when there are more bins
//   than rows, a row shows the largest value of its bins;
// - a cell's value is a bin's level relative to full scale
//   (FullScaleValues: 1.0 is a full-scale sine, 0 dBFS, whatever the
//   window), its colour that of its level in dBFS between the top and the
//   floor of a DbRange (ColourOfIndex(LevelIndex(value, range))): one
//   absolute scale for every column, levels above the top and below the
//   floor clamped.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/frequency_axis.h"

// Frames of column c: first = (c * frames) div columns, last = first +
// ceil(frames / columns), the same count in every column (never past the
// last frame; with fewer frames than columns a frame spans several
// columns). Empty for no frames or columns.
Span ColumnFrames(uint32_t c, uint32_t columns, uint64_t frames);
// The columns that show frame f (those whose ColumnFrames hold it), a run.
Span FrameColumns(uint64_t f, uint32_t columns, uint64_t frames);

// Bins of row r counted from the top on an axis of as many columns as the
// picture has rows: the bins of its column rows - 1 - r. Empty outside. The
// spectrogram's frequency labels stand where the same axis places them
// (FrequencyAxis::Marks), so a row and its label name the same frequency.
Span RowBins(uint32_t r, const FrequencyAxis& rows);

// The levels of one frame relative to full scale: out[k] =
// single(double(BinLevel(normalised[k], peak)) / reference) for k < bins,
// with reference = FullScaleReference(n, window, fullScale) (core/views.h),
// so 20 log10(out[k]) is bin k's level in dBFS, the frame's tallest line at
// LevelDbfs. out may be normalised.
void FullScaleValues(const float* normalised, uint32_t bins, float peak, double reference, float* out);

// The levels a picture's colours span, in dBFS: `top` the brightest colour,
// `floor` the darkest, top above floor. The user sets them (the window's
// keys, speko-analyse's --range TOP:FLOOR); they are whole decibels within
// kRangeHighest .. kRangeLowest, at least kRangeLeast apart.
struct DbRange {
  int32_t top = 0;
  int32_t floor = -120;
  friend bool operator==(const DbRange&, const DbRange&) = default;
};
inline constexpr int32_t kRangeHighest = 40;
inline constexpr int32_t kRangeLowest = -200;
inline constexpr int32_t kRangeLeast = 10;
constexpr bool IsDbRange(int32_t top, int32_t floor) {
  return top <= kRangeHighest && floor >= kRangeLowest && top - floor >= kRangeLeast;
}

// A level kept to 1/256 dB: the code of a value relative to full scale is
// 0 for 0, a negative value, NaN and levels at or below -200 dBFS, else
// min(65535, trunc((20 log10(value) + 200) * 256)) in double (so up to
// +56 dBFS). The live window keeps a frame's bins as codes; the colour of a
// code is the same whether it came from one value or the largest of many,
// since the code rises with the value.
uint32_t LevelCode(float value);
// The colour step of a code: with db = code / 256 - 200,
// trunc(((db - floor) * 255) / (top - floor)) clamped to 0 .. 255; 0 for
// code 0.
uint32_t StepOfCode(uint32_t code, const DbRange& range);
// The level in dBFS a code stands for (-infinity for code 0).
double DbOfCode(uint32_t code);

// The value of every row of one frame: out[r] (r from the top,
// rows.Columns() entries) is the largest of values[RowBins(r)]; NaN and
// negative values count as 0.
void RowValues(const float* values, const FrequencyAxis& rows, float* out);
// The same through the rows' bins found before (RowBins of each row):
// out[r] is the largest of values[spans[r]], 0 where none is above it.
void RowMaxima(const float* values, const std::vector<Span>& spans, float* out);

// The colour step of a value relative to full scale under a range:
// StepOfCode(LevelCode(value), range); 255 at the top and above, 0 at the
// floor and below, for 0 and for NaN.
constexpr uint32_t kColourSteps = 256;
uint32_t LevelIndex(float value, const DbRange& range);

// The colour of step i (0 .. 255; larger steps are taken as 255) as
// 0xffRRGGBB. The map is a path through the OKLab colour space, t = i / 255:
//   lightness L = 0.15 + 0.81 t  (rising with the level: 0 dB brightest)
//   chroma    C = 0.05 + 0.09 sin(pi t)
//   hue       h = 290 + 160 t degrees (violet, magenta, red, orange, yellow)
// a = C cos h, b = C sin h, turned into linear sRGB by the OKLab matrices,
// encoded with the sRGB transfer curve and rounded to 8 bits. Every step lies
// inside sRGB, and the OKLab distance between neighbouring steps is the same
// within 4 %, so equal steps of level look like equal steps of colour.
uint32_t ColourOfIndex(uint32_t index);

// The 256 colours of ColourOfIndex, computed once when it is made, for
// drawing many cells.
class ColourMap {
 public:
  ColourMap();
  uint32_t operator[](uint32_t index) const { return colours_[index < kColourSteps ? index : kColourSteps - 1]; }
  uint32_t OfValue(float value, const DbRange& range) const { return colours_[LevelIndex(value, range)]; }

 private:
  uint32_t colours_[kColourSteps];
};

// A picture's cells gathered from its frames one at a time, in any order:
// Add(f, ...) takes frame f's levels relative to full scale
// (FullScaleValues) into every column that shows it. Cells no frame reached
// hold 0 (the darkest colour).
class SpectrogramCells {
 public:
  // `rows` is the frequency axis up the picture's height.
  SpectrogramCells(uint32_t columns, uint64_t frames, const FrequencyAxis& rows);

  void Add(uint64_t frame, const float* values);
  // Takes the cells of another gathering of the same picture (other frames
  // of it, say from another thread): each cell the larger of the two.
  // Pictures of another size are not taken.
  void Merge(const SpectrogramCells& other);

  uint32_t columns() const { return columns_; }
  uint32_t rows() const { return rows_; }
  float Cell(uint32_t c, uint32_t r) const { return cells_[static_cast<size_t>(r) * columns_ + c]; }
  // The picture, row 0 (the top) first, `stride` pixels from one row to the
  // next (columns() when 0), 0xffRRGGBB.
  void Render(uint32_t* pixels, const DbRange& range, size_t stride = 0) const;

 private:
  uint32_t columns_, rows_;
  uint64_t frames_;
  std::vector<Span> rowBins_;   // RowBins of every row
  std::vector<float> cells_;    // rows x columns, row-major
  std::vector<float> rowValues_;  // scratch: one frame's rows
};
