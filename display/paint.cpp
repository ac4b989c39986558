#include "display/paint.h"

#include <cstdio>
#include <cstring>

#include "analysis/handoff.h"
#include "audio/audio.h"
#include "base/observer_hook.h"
#include "core/buffers.h"
#include "core/settings.h"
#include "core/texts.h"
#include "display/frame_view.h"
#include "display/gpi_surface.h"
#include "display/plot.h"
#include "display/readout.h"
#include "platform/dos.h"
#include "platform/win.h"

namespace {

ObserverHook<PaintStep> g_hook;

inline void Notify(PaintStep step) { g_hook.Notify(step); }

// The frame in the buffers; FFTDATA held. Its recording goes with it when
// the frame was converted from one made with its N and Fa.
LiveFrame LiveFrameNow(const PlotInput& input) {
  LiveFrame live;
  live.magnitudes = SignalRe;
  live.peak = SignalPeak;
  live.serial = SignalSerial;
  live.recorded = SignalRecorded;
  live.clipped = SignalClipped;
  const uint32_t source = static_cast<uint32_t>(Settings.InputFn) & 0xFFFFu;
  if ((source == kInputLine || source == kInputMicrophone) && PcmBuffer != nullptr &&
      PcmBufferMatches(input.fa, input.n))
    live.pcm = PcmBuffer;
  return live;
}

// The spectrogram's window anew, after the main plot.
void DrawSpectrogram(SpectrogramView& view, const FrequencyView& axis) {
  const HWND client = view.Client();
  if (client == NULLHANDLE) return;
  RECTL rect{0, 0, 0, 0};
  WinQueryWindowRect(client, &rect);
  const HPS hps = WinGetPS(client);
  if (hps == NULLHANDLE) return;
  view.Draw(hps, rect.xRight - rect.xLeft, rect.yTop - rect.yBottom, axis, SpectrogramRangeNow());
  WinReleasePS(hps);
}

void DrawOnce(const PaintTargets& targets) {
  FrameView& view = *targets.plot;
  const HWND client = view.Client();
  RECTL rect{0, 0, 0, 0};
  WinQueryWindowRect(client, &rect);
  // The whole drawing follows the settings as they are now.
  PlotInput input = PlotInputNow(static_cast<int16_t>(rect.xRight - rect.xLeft),
                                 static_cast<int16_t>(rect.yTop - rect.yBottom));

  // Without a surface every operation below fails and draws nothing, but the
  // hand-off still runs, so the analysis thread is never left waiting.
  const HPS hps = WinGetPS(client);
  GpiSurface surface(hps);
  surface.FillRect(PlotRect{rect.xLeft, rect.yBottom, rect.xRight, rect.yTop}, CLR_PALEGRAY);
  DrawAxes(surface, input);

  DosRequestMutexSem(hmtxFftData, SEM_INDEFINITE_WAIT);
  DosPostEventSem(hevPaintStarted);
  const LiveFrame live = LiveFrameNow(input);
  const bool held = view.Prepare(&input, live);
  DrawSpectrum(surface, input);
  SpectrogramView* spectrogram = targets.spectrogram;
  // A held plot holds the spectrogram too: its picture can be read at rest.
  if (spectrogram != nullptr && spectrogram->Client() != NULLHANDLE && !held)
    spectrogram->Take(FrameShape{input.n, input.fa, Settings.Fenster_Funktion}, live.magnitudes, live.peak,
                      FullScaleOf(Settings.InputFn), live.serial);
  Notify(PaintStep::SpectrumDrawn);
  DosReleaseMutexSem(hmtxFftData);
  if (held) DrawHeldMarker(surface, input, Text(TextRow::HeldMarker));
  // A clipped frame is marked; the peak readout, a view, reads the tallest
  // line between the bins.
  bool clipped = false;
  const PeakReading peak = view.ShownPeak(&clipped);
  if (clipped) DrawPlotNote(surface, input, kClippedNoteX, Text(TextRow::ClippedMarker), CLR_RED);
  if (Settings.PeakReadout == 1 && peak.valid) {
    char note[96];
    std::snprintf(note, sizeof note, Text(TextRow::PeakReadout), FrequencyText(peak.hz).c_str(),
                  DecimalText(peak.dbfs, 2).c_str());
    DrawPlotNote(surface, input, kPeakNoteX, note, CLR_DARKBLUE);
  }

  if (hps != NULLHANDLE) WinReleasePS(hps);
  // On the main plot's frequency axis, scale and range.
  if (spectrogram != nullptr) DrawSpectrogram(*spectrogram, input.axis.View());
}

}  // namespace

void SetPaintObserver(PaintObserver observer, void* context) { g_hook.Set(observer, context); }

void PaintThread(void* paintTargets) {
  const PaintTargets targets = *static_cast<PaintTargets*>(paintTargets);
  for (;;) {
    if (PlatformStopRequested()) return;
    const APIRET rc = DosWaitEventSem(hevUpdateWin, SEM_INDEFINITE_WAIT);
    if (rc == ERROR_INTERRUPT || PlatformStopRequested()) return;
    // Reset at once: a paint request that comes while this drawing is under
    // way leaves the event posted and gets a drawing of its own.
    ULONG posts = 0;
    DosResetEventSem(hevUpdateWin, &posts);
    Notify(PaintStep::DrawingStarted);
    DrawOnce(targets);
    Notify(PaintStep::DrawingFinished);
  }
}

MRESULT PaintHandler(HWND hwnd, FrameView& view) {
  char title[80];
  std::snprintf(title, sizeof title, Text(TextRow::MainTitle), static_cast<int>(static_cast<uint32_t>(Settings.N)));
  view.AppendHoldMarker(title, sizeof title);
  // While averaging the title says over how many spectra.
  if (const uint32_t depth = Settings.Average; PowerAverage::IsDepth(depth)) {
    const size_t used = std::strlen(title);
    std::snprintf(title + used, sizeof title - used, Text(TextRow::AverageSuffix), static_cast<unsigned>(depth));
  }
  WinSetWindowText(WinQueryWindow(hwnd, QW_PARENT), title);
  const HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
  DosPostEventSem(hevUpdateWin);
  WinEndPaint(hps);
  return 0;
}

MRESULT SpectrogramPaintHandler(HWND hwnd) {
  char title[80];
  std::snprintf(title, sizeof title, Text(TextRow::SpectrogramTitle), static_cast<int>(static_cast<uint32_t>(Settings.N)));
  WinSetWindowText(WinQueryWindow(hwnd, QW_PARENT), title);
  const HPS hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
  DosPostEventSem(hevUpdateWin);
  WinEndPaint(hps);
  return 0;
}
