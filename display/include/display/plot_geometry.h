// Where the plot stands in its client: the margins that hold the labels, the
// frame, and the column of each bin. Every piece that places or reads the
// plot (the drawing, the readout under the pointer, speko-analyse, tests)
// takes its numbers from here. Client pixels, origin at the lower left.
#pragma once
#include <cstdint>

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

// The column of bin i of `half` (N/2) bins: integer division, so several
// bins share a column when there are more of them than pixels.
constexpr int32_t BinColumn(int32_t W, int32_t i, int32_t half) { return kPlotOrigin + (PlotWidth(W) * i) / half; }
