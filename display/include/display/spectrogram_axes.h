// The spectrogram's axes and legend, the same in the window and in
// speko-analyse's picture: frequency at the left (the frequency axis's
// labels, core/frequency_axis.h, in kHz or Hz), time at the bottom,
// the colour bar with its dBFS labels at the right; the cells fill what they
// leave. Client pixels, origin at the lower left, y upwards.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/frequency_axis.h"
#include "core/waterfall.h"
#include "platform/types.h"

// Where the cells and the colour bar stand in a picture of w x h pixels. A
// picture too small for the axes (below kLeastAxesW x kLeastAxesH) is all
// cells and has no axes.
struct SpectrogramLayout {
  bool axes = false;
  int32_t x = 0, y = 0, w = 0, h = 0;  // the cells: lower-left corner and size
  int32_t barX = 0, barW = 0;          // the colour bar, as high as the cells
};
inline constexpr int32_t kLeastAxesW = 120;
inline constexpr int32_t kLeastAxesH = 64;
SpectrogramLayout LayoutSpectrogram(int32_t w, int32_t h);

// A label of an axis: its place along the axis (x for time, y for
// frequency and level, picture pixels) and its text.
struct AxisLabel {
  int32_t at = 0;
  std::string text;
  friend bool operator==(const AxisLabel&, const AxisLabel&) = default;
};

// The labels of the frequency axis up the cells: `axis` has as many columns
// as the cells have rows (bin 0 at the bottom edge), and each label is one of
// its Marks, `at` the mark's y (l.y + trunc(place)), its text the mark's
// without padding, in the unit of FrequencyCaption. A mark whose label would
// stand closer than 14 pixels above the one below is drawn as a tick only,
// so the labels never collide. A linear axis from 0 Hz has a label "0" at
// its bottom edge first.
std::vector<AxisLabel> FrequencyLabels(const SpectrogramLayout& l, const FrequencyAxis& axis);
// The frequency axis's caption above its labels: "kHz" or "Hz", as the
// axis's caption names its unit.
const char* FrequencyCaption(const FrequencyAxis& axis);
// Round labels of the colour bar in dBFS between the floor and the top.
std::vector<AxisLabel> LevelLabels(const SpectrogramLayout& l, const DbRange& range);
// The time axis of a file's picture: seconds from the file's start, frames
// `first` .. `first + frames - 1` of `hop` samples at fa over the cells'
// width (column c starts at frame first + c * frames / width); round
// seconds, never closer than a label's width and a gap.
std::vector<AxisLabel> FileTimeLabels(const SpectrogramLayout& l, uint64_t first, uint64_t frames, uint64_t hop,
                                      uint32_t fa);
// The least room a time label of `chars` characters needs along the axis.
int32_t TimeLabelRoom(size_t chars);

// The same labels into `out`, whose room is reused: a drawing that keeps
// its vectors allocates nothing once they have grown.
void FrequencyLabels(const SpectrogramLayout& l, const FrequencyAxis& axis, std::vector<AxisLabel>* out);
void LevelLabels(const SpectrogramLayout& l, const DbRange& range, std::vector<AxisLabel>* out);

// What a drawing of the axes works in, kept by its caller from one drawing
// to the next.
struct SpectrogramAxesScratch {
  std::vector<AxisLabel> labels;
  std::vector<uint32_t> bar;
  ColourMap colours;
};

// Draws the axes, labels and colour bar around the cells (not the cells)
// into the presentation space: the margins are filled first. Nothing for a
// layout without axes. `axis` is the frequency axis up the cells (as many
// columns as l.h). `timeCaption` stands under the colour bar ("s", or
// empty for clock times).
void DrawSpectrogramAxes(HPS hps, const SpectrogramLayout& l, const FrequencyAxis& axis, const DbRange& range,
                         const std::vector<AxisLabel>& times, const char* timeCaption,
                         SpectrogramAxesScratch* scratch);
