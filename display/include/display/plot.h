// The spectrum plot: frame, grid, kilohertz scale, amplitude labels and one
// vertical line per frequency bin, drawn on a PlotSurface from the client
// size and the settings of the moment. Coordinates are client pixels, origin
// at the lower left, y upwards.
#pragma once
#include <cstdint>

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

// The frame, the grid, the kilohertz lines with their labels, the caption and
// the amplitude labels. Reads Settings.Fa and Settings.Log; needs no lock.
// A client narrower or lower than 60 pixels gets nothing.
void DrawAxes(PlotSurface& surface, int16_t W, int16_t H);

// One vertical line per bin of SignalRe[0 .. N/2-1] above the threshold.
// Reads Settings.N and Settings.Log; the caller holds FFTDATA. A client
// narrower or lower than 60 pixels gets nothing.
void DrawSpectrum(PlotSurface& surface, int16_t W, int16_t H);
// The same for the magnitudes at `magnitudes` (N/2 entries) in place of
// SignalRe: a held frame.
void DrawSpectrum(PlotSurface& surface, int16_t W, int16_t H, const float* magnitudes);

// The marker of a held frame: `text` in red under the amplitude labels, left
// of the kilohertz scale, where no line or label of the plot ever stands.
// Drawn only for a held frame, so a live frame's drawing is unchanged. A
// client too small to keep it clear of the caption gets nothing.
void DrawHeldMarker(PlotSurface& surface, int16_t W, int16_t H, const char* text);
