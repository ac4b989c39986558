// Where the plot stands in its client: the margins that hold the labels, the
// frame, and the frequency axis across it. Every piece that places or reads the
// plot (the drawing, the readout under the pointer, speko-analyse, tests)
// takes its numbers from here. Client pixels, origin at the lower left.
#pragma once
#include <cstdint>

#include "core/frequency_axis.h"

// The frame's lower-left corner stands at (kPlotFrame, kPlotFrame); its upper
// right kPlotInset pixels inside the client's upper right.
inline constexpr int32_t kPlotFrame = 49;
inline constexpr int32_t kPlotInset = 10;
// The spectrum lines start one pixel inside the frame: bin 0's column and
// every line's foot.
inline constexpr int32_t kPlotOrigin = 50;
// The client's width (height) less the plot area's: 50 at the left (bottom)
// and 10 at the right (top). A client below it in either direction has no
// plot.
inline constexpr int32_t kPlotMargins = 60;

constexpr int32_t PlotWidth(int32_t W) { return W - kPlotMargins; }
constexpr int32_t PlotHeight(int32_t H) { return H - kPlotMargins; }
constexpr int32_t FrameRight(int32_t W) { return W - kPlotInset; }
constexpr int32_t FrameTop(int32_t H) { return H - kPlotInset; }
constexpr bool HasPlot(int32_t W, int32_t H) { return W >= kPlotMargins && H >= kPlotMargins; }

// The frequency axis across the plot area of a client W wide: its column c
// is client column kPlotOrigin + c, and its grid line at place p stands at
// trunc(p + kPlotFrame), one pixel left of a line of the same frequency.
inline FrequencyAxis PlotAxis(const FrequencyView& view, int32_t W, uint32_t n, uint32_t fa) {
  return FrequencyAxis(view, PlotWidth(W), n, fa);
}
