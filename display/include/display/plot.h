// The spectrum plot: frame, grid, frequency scale, amplitude labels and the
// vertical lines of the frequency bins, drawn on a PlotSurface from the client
// size and the settings of the moment. Coordinates are client pixels, origin
// at the lower left, y upwards.
#pragma once
#include <cstdint>

#include "core/frequency_axis.h"

// Magnitudes not above this (about 94 dB below the largest) are not drawn.
constexpr double kLineThreshold = 0.00002;

struct PlotRect {
  int32_t xLeft, yBottom, xRight, yTop;
};

// The drawing operations the plot needs. Results are not looked at: an
// operation that fails draws nothing and the drawing goes on.
class PlotSurface {
 public:
  virtual ~PlotSurface() = default;
  virtual void FillRect(const PlotRect& rect, int32_t colour) = 0;
  virtual void SetColor(int32_t colour) = 0;        // for all following lines, boxes and texts
  virtual void SetLineType(int32_t lineType) = 0;   // pattern of all following lines and boxes
  virtual void MoveTo(int32_t x, int32_t y) = 0;
  virtual void LineTo(int32_t x, int32_t y) = 0;    // from the current position, which moves
  virtual void BoxOutline(int32_t x, int32_t y) = 0;  // current position to (x, y), not filled
  virtual void TextAt(int32_t x, int32_t y, int32_t count, const char* text) = 0;  // baseline start
};

// One drawing's input, complete: the plot reads nothing else. The caller
// takes it at the start of the drawing (PlotInputNow), so a drawing uses the
// settings as they are at that moment and the whole of it agrees with them.
struct PlotInput {
  int16_t w = 0, h = 0;  // client size in pixels
  uint32_t n = 0;        // transform length: n/2 bins
  uint32_t fa = 0;       // sample rate in Hz
  int32_t log = 0;       // 1: logarithmic amplitude axis, else linear
  // The frequency axis across the plot area, made by PlotInputFor from the
  // size, N, Fa and the frequency view: where each bin's line stands and
  // the kilohertz (or log) lines and labels.
  FrequencyAxis axis;
  // n/2 magnitudes, 1.0 the top of the plot; null draws no lines.
  const float* magnitudes = nullptr;
  // An overlay over the lines on the same scale (n/2 levels, one point per
  // bin, joined), or null for none.
  const float* trace = nullptr;
};

// The input for a client of w by h pixels with N, Fa, Log and the
// frequency view (LogFrequency, FrequencyLow, FrequencyHigh) as Settings
// holds them now; no magnitudes, no overlay.
PlotInput PlotInputNow(int16_t w, int16_t h);

// The input for a client of w by h pixels with the given N, Fa, amplitude
// axis and frequency view; no magnitudes, no overlay.
PlotInput PlotInputFor(int16_t w, int16_t h, uint32_t n, uint32_t fa, int32_t log, const FrequencyView& view);

// The frame, the grid, the frequency axis's lines with their labels (the
// kilohertz lines on the whole linear axis), its caption and the amplitude
// labels, from the input's size, axis and Log. Needs no lock. A client
// narrower or lower than the margins gets nothing.
void DrawAxes(PlotSurface& surface, const PlotInput& input);

// On the linear frequency axis one vertical line per bin of the input's
// magnitudes above the threshold, in the bin's column; on the logarithmic
// one a line in every column a bin's band reaches over, of the largest of
// its bins, neighbouring lines of one height drawn as one fill of the
// same pixels (FillRect in the lines' colour). Then the overlay's trace,
// if any, one point per bin (linear) or per column (logarithmic). The
// caller holds whatever guards the magnitudes. A client narrower or lower
// than the margins gets nothing.
void DrawSpectrum(PlotSurface& surface, const PlotInput& input);

// The marker of a held frame: `text` in red under the amplitude labels, left
// of the kilohertz scale, where no line or label of the plot ever stands.
// Drawn only for a held frame, so a live frame's drawing is unchanged. A
// client too small to keep it clear of the caption gets nothing.
void DrawHeldMarker(PlotSurface& surface, const PlotInput& input, const char* text);

// A note under the plot in the row of the held marker, from client column
// x (the clipped marker after the held one, the peak readout after both),
// in `colour`; nothing where it would reach the caption "Freq/kHz" or the
// client is too low. Returns the column after it (x when not drawn).
int32_t DrawPlotNote(PlotSurface& surface, const PlotInput& input, int32_t x, const char* text, int32_t colour);
// The notes' first columns: the held marker's, the clipped marker's and the
// peak readout's.
inline constexpr int32_t kHeldNoteX = 5, kClippedNoteX = 75, kPeakNoteX = 150;
