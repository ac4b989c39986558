// The wave-audio device: open, configuration from Settings, recording into
// PcmBuffer through the memory playlist, monitor playback, close, and the
// device error box.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "audio/audio.h"
#include "core/buffers.h"
#include "core/settings.h"
#include "core/texts.h"
#include "platform/mci.h"
#include "platform/win.h"

USHORT WaveDeviceId = 0;

// Stays at this address for the life of the process: the device reads it at
// every recording and playback. Words 1 and 2 of the data instruction are
// filled by ConfigureWaveDevice.
ULONG WavePlaylist[2][4] = {
    {DATA_OPERATION, 0, 0, 0},
    {EXIT_OPERATION, 0, 0, 0},
};

namespace {
std::atomic<HWND> g_errorOwner{NULLHANDLE};

// Analysis thread after start-up. The device's rate as the last successful
// format step set it (0: not known), and what PcmBuffer's recording was made
// with.
uint32_t g_deviceFa = 0;
uint32_t g_recordedFa = 0;
uint32_t g_recordedN = 0;
bool g_recordedClipped = false;
}

void SetDeviceErrorOwner(HWND owner) { g_errorOwner.store(owner, std::memory_order_relaxed); }

ULONG OpenWaveDevice() {
  MCI_OPEN_PARMS open;
  std::memset(&open, 0, sizeof open);
  open.usDeviceID = 0;
  open.ulDeviceType = MCI_DEVTYPE_WAVEFORM_AUDIO;  // ordinal 0 in the high half: the default device
  open.ulElementName = MciRegisterAddress(WavePlaylist, sizeof WavePlaylist);
  const ULONG rc = mciSendCommand(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_PLAYLIST | MCI_OPEN_TYPE_ID, &open, 0);
  WaveDeviceId = open.usDeviceID;  // kept whatever the result
  return rc;
}

ULONG ConfigureWaveDevice() {
  // Step 0, before any command: the playlist follows N even when a later
  // step fails.
  WavePlaylist[0][1] = MciRegisterAddress(PcmBuffer, kPcmBufferBytes);
  WavePlaylist[0][2] = 2 * static_cast<uint32_t>(Settings.N);

  // The input first, then its format. One that is not there leaves the
  // standard input recording, configured like any.
  MCI_INPUTS_PARMS input;
  std::memset(&input, 0, sizeof input);
  const std::string name = Settings.InputDevice;
  std::snprintf(input.szName, sizeof input.szName, "%s", name.size() < sizeof input.szName ? name.c_str() : "");
  const ULONG inputRc = mciSendCommand(WaveDeviceId, MCI_INPUTS, MCI_WAIT | MCI_INPUTS_SELECT, &input, 0);
  if (inputRc != 0 && inputRc != MCIERR_NO_SUCH_INPUT) return inputRc;

  const bool microphone = Settings.InputFn == kInputMicrophone;
  const ULONG selected = microphone ? MCI_MICROPHONE_CONNECTOR : MCI_LINE_IN_CONNECTOR;
  const ULONG other = microphone ? MCI_LINE_IN_CONNECTOR : MCI_MICROPHONE_CONNECTOR;

  MCI_WAVE_SET_PARMS format;
  std::memset(&format, 0, sizeof format);
  format.usChannels = 1;
  format.ulSamplesPerSec = Settings.Fa;
  format.usBitsPerSample = 16;
  format.usSourceChannel = static_cast<USHORT>(Settings.Channel);  // the same values
  ULONG rc = mciSendCommand(WaveDeviceId, MCI_SET,
                            MCI_WAIT | MCI_WAVE_SET_SAMPLESPERSEC | MCI_WAVE_SET_CHANNELS |
                                MCI_WAVE_SET_BITSPERSAMPLE | MCI_WAVE_SET_SOURCE_CHANNEL,
                            &format, 0);
  // A failed step leaves the device's rate unknown: it may have kept the old
  // one or not.
  g_deviceFa = rc == 0 ? format.ulSamplesPerSec : 0;
  if (rc != 0) return rc;

  MCI_CONNECTOR_PARMS connector;
  std::memset(&connector, 0, sizeof connector);
  connector.ulConnectorType = selected;
  rc = mciSendCommand(WaveDeviceId, MCI_CONNECTOR, MCI_WAIT | MCI_ENABLE_CONNECTOR | MCI_CONNECTOR_TYPE,
                      &connector, 0);
  if (rc != 0) return rc;

  MCI_CONNECTION_PARMS connection;
  std::memset(&connection, 0, sizeof connection);
  connection.ulConnectorType = MCI_WAVE_STREAM_CONNECTOR;
  rc = mciSendCommand(WaveDeviceId, MCI_CONNECTION, MCI_WAIT | MCI_CONNECTOR_TYPE | MCI_QUERY_CONNECTION,
                      &connection, 0);
  if (rc != 0) return rc;
  const USHORT mixer = connection.usToDeviceID;

  // One record for all four commands; each changes only its own words.
  MCI_AMP_SET_PARMS amp;
  std::memset(&amp, 0, sizeof amp);

  amp.ulItem = MCI_AMP_ITEM_AUDIO;
  rc = mciSendCommand(mixer, MCI_SET, MCI_WAIT | MCI_SET_ITEM | MCI_SET_ON, &amp, 0);
  if (rc != 0) return rc;

  amp.ulChannels = MCI_AMP_CHANNELS_ALL;
  amp.ulValue = Settings.Volume;
  amp.ulItem = MCI_AMP_ITEM_LEVEL;
  amp.ulConnector = selected;
  rc = mciSendCommand(mixer, MCI_SET, MCI_WAIT | MCI_SET_ITEM, &amp, 0);
  if (rc != 0) return rc;

  amp.ulValue = 0;
  amp.ulConnector = other;
  rc = mciSendCommand(mixer, MCI_SET, MCI_WAIT | MCI_SET_ITEM, &amp, 0);
  if (rc != 0) return rc;

  amp.ulChannels = 0;
  amp.ulValue = Settings.Gain;
  rc = mciSendCommand(mixer, MCI_SET, MCI_WAIT | MCI_AMP_SET_INPUT | MCI_AMP_SET_GAIN, &amp, 0);
  return rc != 0 ? rc : inputRc;
}

std::vector<WaveInput> ListWaveInputs() {
  std::vector<WaveInput> inputs;
  MCI_INPUTS_PARMS p;
  std::memset(&p, 0, sizeof p);
  if (mciSendCommand(0, MCI_INPUTS, MCI_WAIT | MCI_INPUTS_LIST, &p, 0) != 0) return inputs;
  const ULONG count = p.ulCount;
  for (ULONG i = 0; i < count; ++i) {
    std::memset(&p, 0, sizeof p);
    p.ulIndex = i;
    if (mciSendCommand(0, MCI_INPUTS, MCI_WAIT | MCI_INPUTS_ITEM, &p, 0) != 0) break;
    inputs.push_back({p.ulKind, p.szName, p.szDescription, p.szOutput});
  }
  return inputs;
}

bool WaveInputPresent(const std::string& name) {
  if (name.empty()) return true;
  for (const WaveInput& in : ListWaveInputs())
    if (in.name == name) return true;
  return false;
}

ULONG RecordFrame() {
  MCI_RECORD_PARMS record;
  std::memset(&record, 0, sizeof record);
  record.ulFrom = 0;
  const ULONG rc = mciSendCommand(WaveDeviceId, MCI_RECORD, MCI_WAIT | MCI_FROM | MCI_RECORD_OVERWRITE, &record, 0);
  // A failed recording leaves PcmBuffer, and so what it was recorded with.
  if (rc == 0) {
    g_recordedFa = g_deviceFa;
    g_recordedN = WavePlaylist[0][2] / 2;
    g_recordedClipped = MciRecordingClipped(WaveDeviceId) != FALSE;
  }
  return rc;
}

bool PcmBufferMatches(uint32_t fa, uint32_t n) { return g_recordedFa != 0 && g_recordedFa == fa && g_recordedN == n; }

bool PcmBufferClippedBeforeGain() { return g_recordedClipped; }

ULONG PlayFrame() {
  MCI_PLAY_PARMS play;
  std::memset(&play, 0, sizeof play);
  play.ulFrom = 0;
  return mciSendCommand(WaveDeviceId, MCI_PLAY, MCI_WAIT | MCI_FROM, &play, 0);
}

ULONG CloseWaveDevice() {
  MCI_GENERIC_PARMS generic;
  std::memset(&generic, 0, sizeof generic);
  return mciSendCommand(WaveDeviceId, MCI_CLOSE, MCI_WAIT, &generic, 0);
}

void ShowDeviceError(ULONG code) {
  char english[128];
  english[0] = '\0';
  mciGetErrorString(code, english, sizeof english);
  const std::string text = DeviceErrorInBuildLanguage(english);
  WinMessageBox(HWND_DESKTOP, g_errorOwner.load(std::memory_order_relaxed), text.c_str(),
                Text(TextRow::DeviceErrorTitle), 0, MB_MOVEABLE);
}
