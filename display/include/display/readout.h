// The readout under the pointer: which bins the plot draws in a column, the
// tallest of them, and its text for the tooltip.
#pragma once
#include <cstdint>
#include <string>

#include "display/frame_view.h"

struct Readout {
  uint32_t first = 0, last = 0;  // bins drawn in the column (first <= last)
  uint32_t tallest = 0;          // the first bin of the largest magnitude
  float magnitude = 0.0f;        // its stored magnitude
};

// The bins of client column x (origin lower left) for the frame shown, as
// DrawSpectrum places them on the frame's frequency axis (PlotAxis): on the
// linear axis the bins whose line stands there, a column between two bins'
// lines reading the nearer line; on the logarithmic one the bins whose
// bands reach over the column. False outside the
// plot frame (x or y on or beyond the frame's edges) or for a client too
// small to hold a plot.
bool ReadoutAt(int32_t x, int32_t y, const ShownFrame& frame, Readout* readout);

// Hz below 1 kHz ("861.3 Hz"), else kHz ("1.034 kHz"), with the build
// language's decimal separator ("1,034 kHz" in German).
std::string FrequencyText(double hz);

// The tooltip's lines for a readout, in the build's language: the column's
// bins and frequencies, then the tallest bin's percent and dB (for a column
// of one bin only these), or what a frame without a line is.
std::string ReadoutText(const Readout& readout, const ShownFrame& frame);
