// The spectrogram window's view: the latest frames as columns, the newest
// at the right, one column per frame; the frequency axis up the height, as
// the main plot's runs across (its scale and range; bin 0 at the bottom and
// Fa/2 at the top on the whole linear axis); each cell coloured by its level relative to its frame's largest line
// (core/waterfall.h, the same cells as speko-analyse's picture). The paint
// thread takes each new frame and draws the whole window after the main
// plot, moving the picture before on by the frames that came since and
// computing only their columns; another N or Fa starts the history anew,
// and a new size shows the same history at that size.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/waterfall.h"
#include "core/views.h"
#include "platform/types.h"

class SpectrogramView {
 public:
  // Frames kept: as many as the widest window shows.
  static constexpr uint32_t kMaxColumns = 4096;

  SpectrogramView() = default;
  SpectrogramView(const SpectrogramView&) = delete;
  SpectrogramView& operator=(const SpectrogramView&) = delete;

  // The window's client, or 0 while it is closed (user-interface thread).
  void Attach(HWND client) { client_.store(client, std::memory_order_release); }
  HWND Client() const { return client_.load(std::memory_order_acquire); }

  // Paint thread, FFTDATA held: takes frame `serial` (n/2 normalised
  // magnitudes) unless it has it already. Another N or Fa forgets the
  // frames before.
  void Take(const FrameShape& shape, const float* normalised, uint64_t serial);

  // Paint thread: draws the whole client, w x h pixels, into the
  // presentation space, its rows on the frequency axis `view`.
  void Draw(HPS hps, int32_t w, int32_t h, const FrequencyView& view);

  // The frames held (tests).
  uint64_t Frames() const;
  // The colour step of bin k in the frame `back` frames before the newest.
  uint32_t StepOf(uint32_t back, uint32_t k) const;

 private:
  std::atomic<HWND> client_{NULLHANDLE};
  mutable std::mutex lock_;
  FrameShape shape_{};
  uint32_t bins_ = 0;
  uint64_t serial_ = 0;
  uint64_t frames_ = 0;                // taken since the history began
  std::vector<uint8_t> steps_;         // kMaxColumns frames of bins_ colour steps, a ring
  ColourMap colours_;
  uint64_t epoch_ = 0;                 // counts the histories begun
  // The drawing before: its picture, size and history, which the next one
  // moves on from.
  std::vector<uint32_t> pixels_;
  std::vector<uint32_t> rowFirst_, rowLast_;
  std::vector<const uint8_t*> columns_;
  int32_t rowsFor_ = -1;
  FrequencyView viewFor_{};
  uint32_t faFor_ = 0;
  int32_t drawnW_ = -1, drawnH_ = -1;
  int32_t origin_ = 0;
  uint64_t drawnEpoch_ = 0, drawnFrames_ = 0;
  uint32_t binsFor_ = 0;
};
