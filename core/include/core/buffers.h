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
// The frame's largest magnitude before its normalisation (ComputeMagnitudes'
// result), kept beside the normalised spectrum in SignalRe under the same
// lock; 0 for a silent frame.
extern float SignalPeak;
// Counts the frames computed into SignalRe, under the same lock: a reader
// tells a new frame from one it has seen.
extern uint64_t SignalSerial;
// Whether the frame in SignalRe was made from samples: false while a sound
// source has no recording at the current rate and length yet (the frame is
// then all zero). Written and read under FFTDATA.
extern bool SignalRecorded;
// Whether a sample of the recording the frame in SignalRe came from stood at
// full scale (32767 or -32768: the sound device or the gain saturated it).
// False for a test signal. Written and read under FFTDATA.
extern bool SignalClipped;
