// The three sample buffers of the process, allocated once at their largest
// size when the main window is created and freed when it is destroyed.
#pragma once
#include <cstdint>

constexpr uint32_t kMaxFrame = 8192;                      // largest N
constexpr uint32_t kPcmBufferBytes = 2 * kMaxFrame;       // 16384
constexpr uint32_t kSignalBufferBytes = 4 * kMaxFrame;    // 32768

extern int16_t* PcmBuffer;  // signed 16-bit mono samples of the last recording
extern float* SignalRe;     // the frame, then its normalised magnitudes
extern float* SignalIm;
// Whether the frame in SignalRe was made from samples: false while a sound
// source has no recording at the current rate and length yet (the frame is
// then all zero). Written and read under FFTDATA.
extern bool SignalRecorded;
