// A view of the analysis: one client window, the frame it shows, its hold
// and the readout under the pointer. The paint thread keeps a copy of the
// magnitudes it draws, so that the user-interface thread can read values from
// it (the readout, "Save spectrum") without taking FFTDATA, and so that a
// held frame can be drawn again while the analysis goes on. The main window
// owns one; nothing in the process stands for "the" view.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/buffers.h"
#include "core/views.h"
#include "display/plot.h"
#include "platform/types.h"

struct ShownFrame {
  uint32_t n = 0, fa = 0, window = 0, source = 0;  // settings of the drawing
  int16_t w = 0, h = 0;                            // client size of the drawing
  FrequencyView freq{};                            // its frequency axis's scale and range
  bool recorded = true;                            // false: no recording had come for it
  std::chrono::system_clock::time_point drawn{};
  std::vector<float> magnitudes;                   // n/2 entries: the lines drawn
  std::vector<float> trace;                        // the peak-hold trace drawn, or empty
  float peak = 0.0f;        // the live frame's largest magnitude before normalisation
  double levelDbfs = 0.0;   // its tallest line relative to full scale
  PeakReading peakReading;  // the tallest line between the bins: of the average's lines while averaging,
                            // else of the live frame
  bool clipped = false;     // a sample of its recording reached full scale
  uint32_t average = 0;     // the lines are the average of that many frames; 0: the frame's own
  bool views = false;       // peak hold or averaging changed the lines
  // The frame's recorded samples (n of them) when it came from a recording
  // made with its N and Fa; empty for a test signal.
  std::vector<int16_t> samples;
};

// The frame in the buffers as the paint thread finds it under FFTDATA.
struct LiveFrame {
  const float* magnitudes = nullptr;  // N/2 normalised magnitudes
  float peak = 0.0f;                  // their largest before normalisation
  uint64_t serial = 0;                // which computed frame it is
  const int16_t* pcm = nullptr;       // the recording it came from, or null
  bool recorded = true;               // false: made before any recording came (all zero)
  bool clipped = false;               // a sample of its recording reached full scale
};

// What a frame without any line is: never recorded or silent; null for a
// frame that has a line above the plot's threshold.
const char* FrameWithoutLine(const ShownFrame& frame);

class FrameView {
 public:
  FrameView() = default;
  FrameView(const FrameView&) = delete;
  FrameView& operator=(const FrameView&) = delete;

  // The client window the view draws into; set by the window's creation
  // handling before the workers start, cleared after they have stopped.
  void Attach(HWND client) { client_.store(client, std::memory_order_release); }
  HWND Client() const { return client_.load(std::memory_order_acquire); }

  // Paint thread, FFTDATA held, once per drawing: completes `input` (its size,
  // N and Fa taken at the start of the drawing) with the lines and the
  // overlay to draw. While a frame is held they are the held copy;
  // otherwise the live frame passed through the views that are on
  // (averaging, then peak hold), of which a copy is kept as the frame shown.
  // A frame the views have taken already (drawn again after an exposure) is
  // not taken twice. A hold whose N or Fa no longer applies ends here.
  // True when the held copy is drawn.
  bool Prepare(PlotInput* input, const LiveFrame& live);

  // Peak hold (user-interface thread): starts anew with the next frame.
  void ResetPeakHold() { resetPeak_.store(true, std::memory_order_release); }

  // Holding (user-interface thread). A hold keeps the frame shown at that
  // moment; ending it lets the next drawing show the current frame again.
  // The caller invalidates the client so that the title and the plot follow.
  bool Held() const { return held_.load(std::memory_order_acquire); }
  void Hold(bool hold) { held_.store(hold, std::memory_order_release); }

  // Paint handler (user-interface thread): appends the held marker to the
  // title while a frame is held, and first ends a hold whose N or Fa have
  // changed.
  void AppendHoldMarker(char* title, size_t size);

  // The frame shown's interpolated peak and whether its recording clipped
  // (paint thread, after Prepare; allocates nothing).
  PeakReading ShownPeak(bool* clipped) const;

  // A copy of the frame shown; false before the first drawing.
  bool QueryShown(ShownFrame* frame) const;
  // Whether the frame shown came from a recording, so that its samples can
  // be saved (a test signal's cannot); allocates nothing.
  bool ShowsRecording() const;

  // Forgets the frame shown and any hold.
  void Reset();

  // The pointer's last place over the client and whether the readout's
  // refresh timer runs (user-interface thread only).
  POINTL pointer{0, 0};
  bool tipTimer = false;
  // A drag across the plot that chooses a frequency range: where it began
  // (client x), while the left button is down.
  bool dragging = false;
  int32_t dragFrom = 0;

 private:
  // Whether the frame shown still fits N and Fa; lock_ held.
  bool Fits() const;

  std::atomic<HWND> client_{NULLHANDLE};
  std::atomic<bool> held_{false};
  // The copy is written by the paint thread alone, under lock_; readers on
  // the user-interface thread take lock_ for their copy. No other lock is
  // ever taken while it is held.
  mutable std::mutex lock_;
  bool valid_ = false;
  ShownFrame frame_;
  float copy_[kMaxBins]{};
  float traceCopy_[kMaxBins]{};
  bool traceShown_ = false;
  int16_t samples_[kMaxFrame]{};
  bool samplesValid_ = false;
  // The views' state, paint thread only (under lock_ with the copy).
  std::atomic<bool> resetPeak_{false};
  uint64_t lastSerial_ = 0;       // the frame last taken
  uint32_t lastViews_ = 0;        // and the views then on (ViewsNow)
  PeakHold peakHold_;
  PowerAverage average_;
  float averaged_[kMaxBins]{};
};
