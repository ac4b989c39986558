// Commands of the media control layer that the device tests share.
#pragma once
#include <cstdio>
#include <string>

#include "platform/mci.h"

namespace devicetest {

// The layer's text for an error code.
inline std::string ErrorText(ULONG code) {
  char text[512];
  mciGetErrorString(code, text, sizeof text);
  return text;
}

// Opens the default wave-audio device with `playlist` made a data
// instruction (filled in later) and an exit instruction; the id comes back in
// *id. Returns the open's result.
inline ULONG OpenDevice(ULONG (&playlist)[2][4], USHORT* id) {
  playlist[0][0] = DATA_OPERATION;
  playlist[1][0] = EXIT_OPERATION;
  MCI_OPEN_PARMS open{};
  open.ulDeviceType = MCI_DEVTYPE_WAVEFORM_AUDIO;
  open.ulElementName = MciRegisterAddress(playlist, sizeof playlist);
  const ULONG rc = mciSendCommand(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_PLAYLIST | MCI_OPEN_TYPE_ID, &open, 0);
  *id = open.usDeviceID;
  return rc;
}

// Makes the input called `name` ("" for the standard input) the one device
// `id` records from. Returns the command's result.
inline ULONG SelectInput(USHORT id, const char* name) {
  MCI_INPUTS_PARMS p{};
  std::snprintf(p.szName, sizeof p.szName, "%s", name);
  return mciSendCommand(id, MCI_INPUTS, MCI_WAIT | MCI_INPUTS_SELECT, &p, 0);
}

}  // namespace devicetest
