// The spectrogram's cells and colours, shared by the live spectrogram window
// and speko-analyse's picture, so both give the same pixels for the same
// frames.
//
// A picture of `columns` x `rows` cells shows `frames` frames of `bins` bins:
// - column c (0 at the left) shows the frames ColumnFrames(c): frames are
//   mapped linearly onto the width; when there are more frames than columns,
//   a column shows the largest value of its frames;
// - row r (0 at the top) shows the bins RowBins(r): the bins of the
//   frequency axis's column rows - 1 - r (core/frequency_axis.h), the axis
//   running up the height, bin 0 at the bottom; when there are more bins
//   than rows, a row shows the largest value of its bins;
// - a cell's value is a normalised magnitude (the bin relative to its
//   frame's largest line), its colour that of the level 20 log10(value)
//   between -100 and 0 dB (ColourOfIndex(LevelIndex(value))).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/frequency_axis.h"

// Frames of column c: first = (c * frames) div columns, last = ((c + 1) *
// frames) div columns, but at least first + 1 (with fewer frames than
// columns a frame spans several columns). Empty for no frames or columns.
Span ColumnFrames(uint32_t c, uint32_t columns, uint64_t frames);

// Bins of row r counted from the top on an axis of as many columns as the
// picture has rows: the bins of its column rows - 1 - r. Empty outside.
Span RowBins(uint32_t r, const FrequencyAxis& rows);

// The value of every row of one frame: out[r] (r from the top,
// rows.Columns() entries) is the largest of normalised[RowBins(r)]; NaN and
// negative values count as 0.
void RowValues(const float* normalised, const FrequencyAxis& rows, float* out);

// The colour step of a normalised value: with db = 20 log10(value) in
// double, trunc(((db + 100) * 255) / 100) clamped to 0 .. 255; 255 for 1.0,
// 0 for -100 dB and below, for 0 and for NaN.
constexpr uint32_t kColourSteps = 256;
uint32_t LevelIndex(float value);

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
  uint32_t OfValue(float value) const { return colours_[LevelIndex(value)]; }

 private:
  uint32_t colours_[kColourSteps];
};

// A picture's cells gathered from its frames one at a time, in any order:
// Add(f, ...) takes frame f's normalised magnitudes into every column that
// shows it. Cells no frame reached hold 0 (the darkest colour).
class SpectrogramCells {
 public:
  // `rows` is the frequency axis up the picture's height.
  SpectrogramCells(uint32_t columns, uint64_t frames, const FrequencyAxis& rows);

  void Add(uint64_t frame, const float* normalised);
  // Takes the cells of another gathering of the same picture (other frames
  // of it, say from another thread): each cell the larger of the two.
  // Pictures of another size are not taken.
  void Merge(const SpectrogramCells& other);

  uint32_t columns() const { return columns_; }
  uint32_t rows() const { return rows_; }
  float Cell(uint32_t c, uint32_t r) const { return cells_[static_cast<size_t>(r) * columns_ + c]; }
  // The picture, row 0 (the top) first, columns() pixels a row, 0xffRRGGBB.
  void Render(uint32_t* pixels) const;

 private:
  uint32_t columns_, rows_;
  uint64_t frames_;
  std::vector<Span> rowBins_;   // RowBins of every row
  std::vector<float> cells_;    // rows x columns, row-major
  std::vector<float> rowValues_;  // scratch: one frame's rows
};
