#include "display/frame_view.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "analysis/handoff.h"
#include "core/buffers.h"
#include "core/settings.h"
#include "core/texts.h"
#include "platform/win.h"

namespace {

// The copy is written by the paint thread alone, under `lock`; readers on
// the user-interface thread take `lock` for their copy. No other lock is
// ever taken while it is held.
struct View {
  std::mutex lock;
  bool valid = false;
  ShownFrame frame;
  float copy[kMaxFrame / 2];
};

View& V() {
  static View v;
  return v;
}

std::atomic<bool> g_held{false};

// Whether the frame shown still fits N and Fa; `lock` held.
bool Fits(const View& v) {
  return v.valid && v.frame.n == static_cast<uint32_t>(Settings.N) && v.frame.fa == static_cast<uint32_t>(Settings.Fa);
}

}  // namespace

const float* FrameToDraw(int16_t W, int16_t H, bool* held) {
  View& v = V();
  std::lock_guard<std::mutex> g(v.lock);
  *held = false;
  if (g_held.load(std::memory_order_acquire)) {
    if (Fits(v)) {
      v.frame.w = W;
      v.frame.h = H;
      *held = true;
      return v.copy;
    }
    // N or Fa changed: the held frame no longer belongs to the plot.
    g_held.store(false, std::memory_order_release);
    if (hwndClient != NULLHANDLE) WinInvalidateRect(hwndClient, nullptr, FALSE);
  }
  uint32_t n = Settings.N;
  if (n > kMaxFrame) n = kMaxFrame;
  std::memcpy(v.copy, SignalRe, sizeof(float) * (n / 2));
  v.frame.n = n;
  v.frame.fa = Settings.Fa;
  v.frame.window = Settings.Fenster_Funktion;
  v.frame.source = Settings.InputFn;
  v.frame.w = W;
  v.frame.h = H;
  v.frame.recorded = SignalRecorded;
  v.frame.drawn = std::chrono::system_clock::now();
  v.valid = true;
  return SignalRe;
}

bool FrameHeld() { return g_held.load(std::memory_order_acquire); }

void HoldFrame(bool hold) { g_held.store(hold, std::memory_order_release); }

void AppendHoldMarker(char* title, size_t size) {
  if (!g_held.load(std::memory_order_acquire)) return;
  {
    View& v = V();
    std::lock_guard<std::mutex> g(v.lock);
    if (v.valid && !Fits(v)) {
      g_held.store(false, std::memory_order_release);
      return;
    }
  }
  const size_t used = std::strlen(title);
  if (used + 1 < size) std::strncat(title, Text(TextRow::HeldSuffix), size - used - 1);
}

bool QueryShownFrame(ShownFrame* frame) {
  View& v = V();
  std::lock_guard<std::mutex> g(v.lock);
  if (!v.valid) return false;
  *frame = v.frame;
  frame->magnitudes.assign(v.copy, v.copy + v.frame.n / 2);
  return true;
}

void ResetFrameView() {
  View& v = V();
  std::lock_guard<std::mutex> g(v.lock);
  v.valid = false;
  g_held.store(false, std::memory_order_release);
}

const char* FrameWithoutLine(const ShownFrame& frame) {
  if (!frame.recorded) return Text(TextRow::NoFrameYet);
  for (const float m : frame.magnitudes) {
    if (m > kLineThreshold) return nullptr;
  }
  return Text(TextRow::SilentFrame);
}
