// The spectrogram window's view: the latest frames as columns, the newest
// at the right, one column per frame; the frequency axis up the height, as
// the main plot's runs across (its scale and range; bin 0 at the bottom and
// Fa/2 at the top on the whole linear axis); each cell coloured by its level
// in dBFS between the range's top and floor (core/waterfall.h, the same
// cells and scale as speko-analyse's picture), with the frequency axis's
// labels at the left (FrequencyAxis::Marks), clock times at the bottom and
// the colour bar at the right (display/spectrogram_axes.h). The paint
// thread takes each new frame and draws the whole window after the main
// plot, moving the picture before on by the frames that came since and
// computing only their columns; another N or Fa starts the history anew,
// and a new size, axis or range shows the same history anew.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/views.h"
#include "core/waterfall.h"
#include "display/spectrogram_axes.h"
#include "platform/types.h"

// What the window shows at a point: the frame of its column, the bins of its
// row and their level.
struct SpectrogramCell {
  std::chrono::system_clock::time_point time{};  // when the column's frame was taken
  uint32_t first = 0, last = 0;                  // the row's bins, both included
  double loHz = 0.0, hiHz = 0.0;                 // their frequencies
  double dbfs = 0.0;                             // the largest level among them (-inf: none)
};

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
  // magnitudes, their largest magnitude `peak` before normalisation, the
  // input's full scale) unless it has it already, with the time it was
  // taken. Another N or Fa forgets the frames before.
  void Take(const FrameShape& shape, const float* normalised, float peak, double fullScale, uint64_t serial,
            std::chrono::system_clock::time_point time = std::chrono::system_clock::now());

  // Paint thread: draws the whole client, w x h pixels, into the
  // presentation space, its rows on the frequency axis `view`, the cells'
  // colours from `range`.
  void Draw(HPS hps, int32_t w, int32_t h, const FrequencyView& view, const DbRange& range);

  // The cell under client point (x, y) of a client w x h; false outside the
  // cells or where no frame is shown (user-interface thread).
  bool CellAt(int32_t x, int32_t y, int32_t w, int32_t h, SpectrogramCell* cell) const;
  // Its text for the tooltip, in the build's language.
  static std::string CellText(const SpectrogramCell& cell);

  // The frames held (tests).
  uint64_t Frames() const;
  // The level code (core/waterfall.h) of bin k in the frame `back` frames
  // before the newest.
  uint32_t CodeOf(uint32_t back, uint32_t k) const;

 private:
  std::atomic<HWND> client_{NULLHANDLE};
  mutable std::mutex lock_;
  FrameShape shape_{};
  uint32_t bins_ = 0;
  uint64_t serial_ = 0;
  uint64_t frames_ = 0;                // taken since the history began
  std::vector<uint16_t> codes_;        // kMaxColumns frames of bins_ level codes, a ring
  std::vector<std::chrono::system_clock::time_point> times_;  // each frame's time, a ring
  std::vector<float> values_;          // scratch: one frame's levels relative to full scale
  ColourMap colours_;
  uint64_t epoch_ = 0;                 // counts the histories begun
  // The drawing before: its picture (the cells only), size, range and
  // history, which the next one moves on from.
  std::vector<uint32_t> pixels_;
  std::vector<uint32_t> rowFirst_, rowLast_;
  std::vector<const uint16_t*> columns_;
  std::vector<AxisLabel> timeLabels_;
  std::vector<std::chrono::system_clock::time_point> shownTimes_;  // scratch: the columns' times
  SpectrogramAxesScratch axes_;
  int32_t rowsFor_ = -1;
  FrequencyView viewFor_{};
  uint32_t faFor_ = 0;
  int32_t drawnW_ = -1, drawnH_ = -1;
  DbRange drawnRange_{};
  int32_t origin_ = 0;
  uint64_t drawnEpoch_ = 0, drawnFrames_ = 0;
  uint32_t binsFor_ = 0;
};

// The scale as Settings holds it now (SpectrogramTop, SpectrogramFloor),
// the default one where they make none.
DbRange SpectrogramRangeNow();

// Clock-time labels of the window's time axis: the columns where the frames'
// times (times[c] the time of column c's frame, from the left; columns
// without a frame hold a zero time) cross a round number of seconds, a step
// of 1, 2, 5, 10, 15, 30 seconds or 1, 2, 5, 10, 30, 60 minutes, the least
// that leaves a label's room between two; "HH:MM:SS" in local time.
std::vector<AxisLabel> ClockTimeLabels(const SpectrogramLayout& l,
                                       const std::vector<std::chrono::system_clock::time_point>& times);
// The same into `out`, whose room is reused.
void ClockTimeLabels(const SpectrogramLayout& l, const std::vector<std::chrono::system_clock::time_point>& times,
                     std::vector<AxisLabel>* out);
