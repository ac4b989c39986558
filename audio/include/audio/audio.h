// Sound input: the wave-audio device, its memory playlist over PcmBuffer, and
// the conversion of a captured frame with its input level.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

extern USHORT WaveDeviceId;        // 0 until the device is opened
extern ULONG WavePlaylist[2][4];   // data instruction over PcmBuffer, then exit

ULONG OpenWaveDevice();
// 0, or the code of the step that failed. The input named by
// Settings.InputDevice is selected first; when it is not there the standard
// input records, the rest goes on, and its code is the result unless a
// later step failed.
ULONG ConfigureWaveDevice();

// An input the sound adapter's sources can record from, as the multimedia
// layer lists it: kind MCI_INPUT_*, the stable name the settings keep, the
// description, and for a monitor the description of the output it hears.
struct WaveInput {
  ULONG kind = 0;
  std::string name, description, output;
};
// The inputs there are now (the standard input not among them); none when
// the listing fails. Waits at most about a second for a sound server.
std::vector<WaveInput> ListWaveInputs();
// Whether the input `name` is there now; the standard input ("") always is.
bool WaveInputPresent(const std::string& name);
ULONG RecordFrame();               // 2 * N bytes into PcmBuffer
// Whether PcmBuffer holds a recording made at `fa` samples per second with
// `n` samples: the format and length of the configuration in force at its
// last successful recording. False before the first one.
bool PcmBufferMatches(uint32_t fa, uint32_t n);
// Whether a sample of PcmBuffer's recording stood at full scale before the
// mixer's gain scaled it (the multimedia layer's MciRecordingClipped, taken
// with the recording). False before the first one.
bool PcmBufferClippedBeforeGain();
ULONG PlayFrame();
ULONG CloseWaveDevice();
void ShowDeviceError(ULONG code);  // the multimedia system's text in a message box, in the build's language
// A text of the multimedia layer (English) in the build's language: each
// piece of it the German build knows in German, the rest (numbers, names,
// the sound library's own messages) as it stands.
std::string DeviceErrorInBuildLanguage(std::string text);

// The window that owns the device error box: the main client window. The
// program sets it before the first ShowDeviceError (0 until then).
void SetDeviceErrorOwner(HWND owner);

// Brings the device up to date when SettingsChanged is 1, records one frame,
// plays it back when Monitor is 1, converts `count` samples into re and im and
// updates InputLevel. When PcmBuffer was not recorded at the current Fa with
// `count` samples, the frame is all zeros and InputLevel 0 instead. Analysis
// thread, FFTDATA held.
void CaptureFrame(float* re, float* im, uint32_t count);
