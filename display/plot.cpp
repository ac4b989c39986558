#include "display/plot.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/buffers.h"
#include "core/settings.h"
#include "platform/win.h"

namespace {

// Below this size the plot area has no room: only the background shows.
constexpr int32_t kMinClient = 60;

inline int32_t Trunc(double v) { return static_cast<int32_t>(v); }

}  // namespace

void DrawAxes(PlotSurface& s, int16_t w16, int16_t h16) {
  const int32_t W = w16;
  const int32_t H = h16;
  if (W < kMinClient || H < kMinClient) return;
  const int32_t plotW = W - 60;
  const int32_t plotH = H - 60;

  s.SetColor(CLR_PINK);
  s.SetLineType(LINETYPE_SOLID);
  s.MoveTo(49, 49);
  s.BoxOutline(W - 10, H - 10);

  s.SetLineType(LINETYPE_ALTERNATE);
  for (int32_t i = 1; i <= 9; ++i) {
    const int32_t y = 49 + (plotH * i) / 10;
    s.MoveTo(49, y);
    s.LineTo(W - 10, y);
  }

  const uint32_t fa = Settings.Fa;
  const int32_t kMax = static_cast<int32_t>(fa / 2000);
  const double perKhzDivisor = static_cast<double>(fa) * 0.0005;
  char label[16];
  for (int32_t k = 1; k <= kMax; ++k) {
    const int32_t x = Trunc(static_cast<double>(plotW * k) / perKhzDivisor + 49.0);
    s.MoveTo(x, 49);
    s.SetColor(CLR_PINK);
    s.LineTo(x, H - 10);
    if (k % 5 == 0 || fa <= 30000) {
      std::snprintf(label, sizeof label, "%2d", static_cast<int>(k));
      s.SetColor(CLR_DARKBLUE);
      s.TextAt(x - 12, 30, 2, label);
    }
  }

  s.SetColor(CLR_DARKBLUE);
  s.TextAt(W - 90, 10, 8, "Freq/kHz");

  const double ph = static_cast<double>(plotH);
  if (static_cast<int32_t>(Settings.Log) == 1) {
    s.TextAt(1, H - 20, 4, " 0dB");
    s.TextAt(1, Trunc(ph * 0.8 + 49.0), 4, "20dB");
    s.TextAt(1, Trunc(ph * 0.6 + 49.0), 4, "40dB");
    s.TextAt(1, Trunc(ph * 0.4 + 49.0), 4, "60dB");
    s.TextAt(1, Trunc(ph * 0.2 + 49.0), 4, "80dB");
    s.TextAt(1, 49, 5, "100dB");
  } else {
    s.TextAt(5, H - 20, 4, "100%");
    s.TextAt(5, Trunc(ph * 0.5 + 49.0), 4, " 50%");
    s.TextAt(5, 49, 4, "   0");
  }
}

void DrawSpectrum(PlotSurface& s, int16_t w16, int16_t h16) { DrawSpectrum(s, w16, h16, SignalRe); }

void DrawSpectrum(PlotSurface& s, int16_t w16, int16_t h16, const float* magnitudes) {
  const int32_t W = w16;
  const int32_t H = h16;
  if (W < kMinClient || H < kMinClient) return;
  const int32_t plotW = W - 60;
  const double plotH = static_cast<double>(H - 60);

  s.SetLineType(LINETYPE_SOLID);
  s.SetColor(CLR_BLUE);

  // N is read once, so that the loop's bound and the column divisor agree
  // even when the setting changes during the drawing.
  const int32_t half = static_cast<int32_t>(static_cast<uint32_t>(Settings.N) / 2);
  const bool logAxis = static_cast<int32_t>(Settings.Log) == 1;
  for (int32_t i = 0; i < half; ++i) {
    const double v = magnitudes[i];
    if (!(v > kLineThreshold)) continue;  // also a NaN
    const int32_t x = 50 + (plotW * i) / half;
    s.MoveTo(x, 50);
    int32_t y;
    if (logAxis) {
      y = Trunc((std::log10(v) * 20.0 * 0.01 + 1.0) * plotH + 50.0);
    } else {
      y = Trunc(plotH * v + 50.0);
    }
    s.LineTo(x, y);
  }
}

void DrawHeldMarker(PlotSurface& s, int16_t W, int16_t H, const char* text) {
  // The caption "Freq/kHz" starts at W - 90; the marker, a word of about 12
  // characters at most, ends well before it from this width on.
  constexpr int32_t kMinMarkerClient = 200;
  if (W < kMinMarkerClient || H < kMinClient || text == nullptr) return;
  s.SetColor(CLR_RED);
  // Baseline 10, as the caption's: the kilohertz labels stand at 30.
  s.TextAt(5, 10, static_cast<int32_t>(std::strlen(text)), text);
}
