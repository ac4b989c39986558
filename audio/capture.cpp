// One captured frame: device update, recording, monitor playback, conversion
// of the 16-bit samples into the float frame, and the input level.
#include <cstdint>

#include "audio/audio.h"
#include "base/full_scale.h"
#include "core/buffers.h"
#include "core/settings.h"

namespace {
// The double nearest to 100 / 32767: 32767 maps to exactly 100.0.
constexpr double kLevelFactor = 0.0030518509475997192;
}

void CaptureFrame(float* re, float* im, uint32_t count) {
  // Taken and cleared in one step, before the configuration, so a change
  // made meanwhile raises the flag again for the next frame.
  if (Settings.SettingsChanged.Take()) ConfigureWaveDevice();
  RecordFrame();
  if (Settings.Monitor == 1) PlayFrame();

  // The buffers hold kMaxFrame samples; a larger count never leaves them.
  if (count > kMaxFrame) count = kMaxFrame;

  // Samples recorded under another rate or length than the frame's would be
  // drawn against the wrong axis: until a recording under the current ones
  // arrives, the frame is silent.
  if (!PcmBufferMatches(Settings.Fa, count)) {
    for (uint32_t k = 0; k < count; ++k) {
      re[k] = 0.0f;
      im[k] = 0.0f;
    }
    Settings.InputLevel = 0;
    Settings.InputClipped = 0;
    SignalRecorded = false;
    SignalClipped = false;
    return;
  }
  SignalRecorded = true;

  // Two samples per 32-bit little-endian word: sample k low, sample k + 1 high.
  const auto* pcm = reinterpret_cast<const unsigned char*>(PcmBuffer);
  for (uint32_t k = 0; k < count; k += 2) {
    const unsigned char* b = pcm + 2 * k;
    const uint32_t word = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                          static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    im[k] = 0.0f;
    im[k + 1] = 0.0f;
    re[k] = static_cast<float>(static_cast<int16_t>(word & 0xFFFFu));
    re[k + 1] = static_cast<float>(static_cast<int16_t>(word >> 16));
  }

  // Largest positive sample; negative ones do not count. The frame clipped
  // where a sample stood at full scale as recorded (a gain below 1 scales it
  // down afterwards) or after the gain.
  double peak = 0.0;
  bool clipped = PcmBufferClippedBeforeGain();
  for (uint32_t k = 0; k < count; ++k) {
    if (re[k] > peak) peak = re[k];
    if (AtFullScale(static_cast<int32_t>(re[k]))) clipped = true;
  }
  SignalClipped = clipped;
  Settings.InputClipped = clipped ? 1 : 0;
  Settings.InputLevel = static_cast<uint16_t>(peak * kLevelFactor);
}
