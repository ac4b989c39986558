/*
 * Turns each computed spectrum into the lines and overlay to draw, and keeps a copy of what was
 * shown for later reading. Prepare does the work: it redraws the held copy, or passes the live
 * frame through averaging and peak hold and records the result with its settings. The query
 * methods read that record under the same mutex, and valid_ tells them whether there is one.
 * Prepare and AppendHoldMarker both end a hold whose N or Fa no longer match the settings.
 */
#include "display/frame_view.h"

#include <cstring>

#include "core/settings.h"
#include "core/texts.h"
#include "platform/win.h"

namespace {

// The views on now, as one word: the average's depth (0 off) and the peak
// hold in bit 8.
uint32_t ViewsNow() {
  const uint32_t depth = Settings.Average;
  // An accepted depth of 8 with peak hold on gives 0x108; Prepare gets the depth back with & 0xFF,
  // so it must stay below 256.
  return (PowerAverage::IsDepth(depth) ? depth : 0) | (Settings.PeakHold == 1 ? 0x100u : 0u);
}

}  // namespace

bool FrameView::Fits() const {
  return valid_ && frame_.n == static_cast<uint32_t>(Settings.N) && frame_.fa == static_cast<uint32_t>(Settings.Fa);
}

bool FrameView::Prepare(PlotInput* in, const LiveFrame& live) {
  std::lock_guard<std::mutex> g(lock_);
  if (held_.load(std::memory_order_acquire)) {
    if (Fits()) {
      frame_.w = in->w;
      frame_.h = in->h;
      frame_.freq = in->axis.View();
      in->n = frame_.n;
      // The pointers are used after lock_ is released, which works because only the paint thread
      // writes these arrays.
      in->magnitudes = copy_;
      in->trace = traceShown_ ? traceCopy_ : nullptr;
      return true;
    }
    // N or Fa changed: the held frame no longer belongs to the plot.
    held_.store(false, std::memory_order_release);
    if (const HWND client = Client(); client != NULLHANDLE) WinInvalidateRect(client, nullptr, FALSE);
  }
  uint32_t n = in->n;
  // Written back to in->n, so that the plot reads no more bins than were prepared and the sample
  // copy stays within samples_.
  if (n > kMaxFrame) n = kMaxFrame;
  in->n = n;
  const uint32_t bins = n / 2;
  const uint32_t window = Settings.Fenster_Funktion;
  const uint32_t source = Settings.InputFn;
  const uint32_t views = ViewsNow();
  const FrameShape shape{n, in->fa, window};
  const bool sameShape = valid_ && frame_.n == n && frame_.fa == in->fa && frame_.window == window;
  // A change of the views alone takes the same frame again, so the new setting shows without
  // waiting for another serial.
  const bool taken = sameShape && live.serial == lastSerial_ && views == lastViews_;

  if (!taken) {
    const uint32_t depth = views & 0xFFu;
    const float* lines = live.magnitudes;
    float linesPeak = live.peak;
    if (depth != 0) {
      average_.SetDepth(depth);
      linesPeak = average_.Add(shape, live.magnitudes, live.peak, averaged_);
      lines = averaged_;
    } else if (average_.frames() != 0) {
      average_.Restart();
    }
    // Fetches and clears the request in one step; one made during a repeated drawing waits for the
    // next frame taken.
    const bool reset = resetPeak_.exchange(false, std::memory_order_acq_rel);
    traceShown_ = (views & 0x100u) != 0;
    if (traceShown_) {
      if (reset) peakHold_.Reset();
      peakHold_.Add(shape, live.magnitudes, live.peak);
      // Lines and trace relative to the largest level held: a quieter frame
      // stands below the top.
      const float largest = peakHold_.largest();
      for (uint32_t k = 0; k < bins; ++k) copy_[k] = BinLevel(lines[k], linesPeak);
      RelativeTo(copy_, bins, largest, copy_);
      RelativeTo(peakHold_.held(), bins, largest, traceCopy_);
    } else {
      if (!peakHold_.empty()) peakHold_.Reset();
      // Averaging alone fills copy_ here; with both views off the copy after this block does.
      if (depth != 0) std::memcpy(copy_, lines, sizeof(float) * bins);
    }
    const double fullScale = FullScaleOf(source);
    frame_.peakReading = EstimatePeak(lines, n, in->fa, window, linesPeak, fullScale);
    lastSerial_ = live.serial;
    lastViews_ = views;
    frame_.average = depth;
    frame_.views = views != 0;
  }
  // With every view off the lines are the live frame's own, copied at
  // every drawing.
  if (views == 0) std::memcpy(copy_, live.magnitudes, sizeof(float) * bins);
  frame_.recorded = live.recorded;
  frame_.clipped = live.clipped;
  frame_.peak = live.peak;
  frame_.levelDbfs = LevelDbfs(live.peak, n, window, FullScaleOf(source));
  samplesValid_ = live.pcm != nullptr;
  if (samplesValid_) std::memcpy(samples_, live.pcm, sizeof(int16_t) * n);
  frame_.drawn = std::chrono::system_clock::now();
  // Overwritten only now, since sameShape above compares against the previous drawing's values.
  frame_.n = n;
  frame_.fa = in->fa;
  frame_.window = window;
  frame_.source = source;
  frame_.w = in->w;
  frame_.h = in->h;
  frame_.freq = in->axis.View();
  valid_ = true;
  // With every view off the lines are the live frame's own.
  in->magnitudes = views != 0 ? copy_ : live.magnitudes;
  in->trace = traceShown_ ? traceCopy_ : nullptr;
  return false;
}

void FrameView::AppendHoldMarker(char* title, size_t size) {
  if (!Held()) return;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (valid_ && !Fits()) {
      held_.store(false, std::memory_order_release);
      return;
    }
  }
  const size_t used = std::strlen(title);
  // The count leaves out the terminator: with size 80 and 75 used, at most 4 characters are added.
  // The test before it keeps the unsigned subtraction from wrapping.
  if (used + 1 < size) std::strncat(title, Text(TextRow::HeldSuffix), size - used - 1);
}

PeakReading FrameView::ShownPeak(bool* clipped) const {
  std::lock_guard<std::mutex> g(lock_);
  *clipped = valid_ && frame_.clipped;
  return valid_ ? frame_.peakReading : PeakReading{};
}

bool FrameView::QueryShown(ShownFrame* frame) const {
  std::lock_guard<std::mutex> g(lock_);
  if (!valid_) return false;
  *frame = frame_;
  const uint32_t bins = frame_.n / 2;
  frame->magnitudes.assign(copy_, copy_ + bins);
  // The assignment from frame_, whose own vectors stay empty, has already cleared any trace or
  // samples the caller's frame had.
  if (traceShown_) frame->trace.assign(traceCopy_, traceCopy_ + bins);
  if (samplesValid_) frame->samples.assign(samples_, samples_ + frame_.n);
  return true;
}

bool FrameView::ShowsRecording() const {
  std::lock_guard<std::mutex> g(lock_);
  return valid_ && samplesValid_;
}

void FrameView::Reset() {
  std::lock_guard<std::mutex> g(lock_);
  // This alone makes the next Prepare take its frame, even one whose serial is 0 like the cleared
  // lastSerial_.
  valid_ = false;
  held_.store(false, std::memory_order_release);
  lastSerial_ = 0;
  lastViews_ = 0;
  traceShown_ = false;
  samplesValid_ = false;
  peakHold_.Reset();
  average_.Restart();
}

const char* FrameWithoutLine(const ShownFrame& frame) {
  if (!frame.recorded) return Text(TextRow::NoFrameYet);
  for (const float m : frame.magnitudes) {
    // A magnitude equal to the threshold counts as no line, as in the plot.
    if (m > kLineThreshold) return nullptr;
  }
  return Text(TextRow::SilentFrame);
}
