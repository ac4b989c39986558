#include "display/frame_view.h"

#include <cstring>

#include "core/settings.h"
#include "core/texts.h"
#include "platform/win.h"

bool FrameView::Fits() const {
  return valid_ && frame_.n == static_cast<uint32_t>(Settings.N) && frame_.fa == static_cast<uint32_t>(Settings.Fa);
}

void FrameView::Prepare(PlotInput* in, const float* live) {
  std::lock_guard<std::mutex> g(lock_);
  if (held_.load(std::memory_order_acquire)) {
    if (Fits()) {
      frame_.w = in->w;
      frame_.h = in->h;
      in->n = frame_.n;
      in->magnitudes = copy_;
      return;
    }
    // N or Fa changed: the held frame no longer belongs to the plot.
    held_.store(false, std::memory_order_release);
    if (const HWND client = Client(); client != NULLHANDLE) WinInvalidateRect(client, nullptr, FALSE);
  }
  uint32_t n = in->n;
  if (n > kMaxFrame) n = kMaxFrame;
  in->n = n;
  std::memcpy(copy_, live, sizeof(float) * (n / 2));
  frame_.n = n;
  frame_.fa = in->fa;
  frame_.window = Settings.Fenster_Funktion;
  frame_.source = Settings.InputFn;
  frame_.w = in->w;
  frame_.h = in->h;
  frame_.drawn = std::chrono::system_clock::now();
  valid_ = true;
  in->magnitudes = live;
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
  if (used + 1 < size) std::strncat(title, Text(TextRow::HeldSuffix), size - used - 1);
}

bool FrameView::QueryShown(ShownFrame* frame) const {
  std::lock_guard<std::mutex> g(lock_);
  if (!valid_) return false;
  *frame = frame_;
  frame->magnitudes.assign(copy_, copy_ + frame_.n / 2);
  return true;
}

void FrameView::Reset() {
  std::lock_guard<std::mutex> g(lock_);
  valid_ = false;
  held_.store(false, std::memory_order_release);
}
