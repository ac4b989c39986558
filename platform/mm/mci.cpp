// The wave-audio device on ALSA and the layer's own amplifier-mixer.
//
// The default wave-audio device is ALSA's "default" PCM, opened for capture
// and playback. A recording restarts the capture stream and reads the
// playlist's data blocks full of S16_LE mono samples at the set rate, then
// the mixer scales them: the level of the connector enabled last (0..100, a
// factor level / 100) and the gain (2^(gain / 30): 0, 30, 60, 90 give 1, 2,
// 4, 8 times), saturated to 16 bits. A playback writes the same blocks and
// drains. Commands run one at a time under one lock, so a close waits for a
// recording in progress.
#include <alsa/asoundlib.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "mm/mm_internal.h"
#include "platform/mci.h"
#include "platform/mci_testing.h"

namespace {

constexpr unsigned kDefaultRate = 44100;
// The ALSA buffer must hold the longest frame: a read larger than the buffer
// is not reliable.
constexpr snd_pcm_uframes_t kMinBufferFrames = 8192;
constexpr snd_pcm_uframes_t kWantedBufferFrames = 16384;
// Beyond this every non-zero sample saturates anyway.
constexpr ULONG kMaxGain = 16 * 30;
constexpr size_t kMaxSegments = 16;

struct Segment {
  int16_t* samples;
  snd_pcm_uframes_t frames;
};

struct WaveDevice {
  USHORT id = 0;
  USHORT mixerId = 0;
  bool ready = false;  // false: the open failed; only a close is taken
  snd_pcm_t* capture = nullptr;
  snd_pcm_t* playback = nullptr;
  ULONG playlist = 0;
  unsigned rate = kDefaultRate;
  // Amplifier-mixer
  ULONG selected = MCI_LINE_IN_CONNECTOR;
  bool audioOn = true;
  ULONG micLevel = 100;
  ULONG lineLevel = 100;
  ULONG gain = 0;
};

std::mutex g_lock;  // held for every command
std::optional<WaveDevice> g_device;
USHORT g_nextId = 1;

std::mutex g_observerLock;
MciObserver g_observer;

USHORT NewId() {
  if (g_nextId == 0) g_nextId = 1;
  return g_nextId++;
}

size_t RecordSize(USHORT device, USHORT message) {
  switch (message) {
    case MCI_OPEN: return sizeof(MCI_OPEN_PARMS);
    case MCI_CLOSE: return sizeof(MCI_GENERIC_PARMS);
    case MCI_PLAY: return sizeof(MCI_PLAY_PARMS);
    case MCI_RECORD: return sizeof(MCI_RECORD_PARMS);
    case MCI_CONNECTOR: return sizeof(MCI_CONNECTOR_PARMS);
    case MCI_CONNECTION: return sizeof(MCI_CONNECTION_PARMS);
    case MCI_SET: {
      std::lock_guard<std::mutex> hold(g_lock);
      if (g_device && g_device->mixerId == device) return sizeof(MCI_AMP_SET_PARMS);
      return sizeof(MCI_WAVE_SET_PARMS);
    }
    default: return 0;
  }
}

std::string Hex(ULONG v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(v));
  return text;
}

ULONG UnsupportedFlags(const char* command, ULONG flags, ULONG allowed) {
  if (flags & MCI_NOTIFY)
    return plat::mm::Fail(MCIERR_UNSUPPORTED_FLAG, std::string("The ") + command +
                                                 " command failed: notifications are not supported, "
                                                 "only waiting commands.");
  const ULONG extra = flags & ~(allowed | MCI_WAIT);
  if (extra == 0) return 0;
  return plat::mm::Fail(MCIERR_UNSUPPORTED_FLAG,
                  std::string("The ") + command + " command failed: it does not support the flags " + Hex(extra) + ".");
}

// ---------------------------------------------------------------- ALSA streams

// Sets S16_LE mono at `rate` with a buffer of at least kMinBufferFrames.
// On failure *what names the setting the device refused.
int ApplyFormat(snd_pcm_t* pcm, unsigned rate, const char** what) {
  snd_pcm_hw_params_t* hw = nullptr;
  int err = snd_pcm_hw_params_malloc(&hw);
  if (err < 0) {
    *what = "no memory for the hardware parameters";
    return err;
  }
  snd_pcm_drop(pcm);
  snd_pcm_uframes_t buffer = kWantedBufferFrames;
  if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0) {
    *what = "the sound device reports no configurations";
  } else if ((err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) {
    *what = "the sound device does not take interleaved reads and writes";
  } else if ((err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE)) < 0) {
    *what = "the sound device does not take signed 16-bit samples";
  } else if ((err = snd_pcm_hw_params_set_channels(pcm, hw, 1)) < 0) {
    *what = "the sound device does not take one channel";
  } else if ((err = snd_pcm_hw_params_set_rate_resample(pcm, hw, 1)) < 0 ||
             (err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0) {
    *what = "the sound device does not take this sample rate";
  } else if ((err = snd_pcm_hw_params_set_buffer_size_min(pcm, hw, &buffer)) < 0 ||
             (buffer = kWantedBufferFrames, err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer)) < 0) {
    *what = "the sound device cannot buffer 8192 samples";
  } else if ((err = snd_pcm_hw_params(pcm, hw)) < 0) {
    *what = "the sound device refused the format";
  }
  snd_pcm_hw_params_free(hw);
  return err;
}

void CloseStreams(WaveDevice& d) {
  if (d.capture) snd_pcm_close(d.capture);
  if (d.playback) snd_pcm_close(d.playback);
  d.capture = nullptr;
  d.playback = nullptr;
}

const char* OpenCause(int err) {
  switch (-err) {
    case ENOENT: return "no sound device is configured";
    case EBUSY: return "it is in use by another program";
    case EACCES:
    case EPERM: return "access to the sound device is denied";
    case ENODEV:
    case ENXIO: return "the sound device is not present";
    default: return "ALSA refused it";
  }
}

// ---------------------------------------------------------------- playlist

// The data blocks of the playlist, as its instructions stand now.
ULONG ReadPlaylist(const WaveDevice& d, const char* command, Segment* segments, size_t* count) {
  const std::string what = std::string("The ") + command + " command failed: ";
  size_t size = 0;
  auto* words = static_cast<const ULONG*>(plat::mm::ResolveAddress(d.playlist, &size));
  if (words == nullptr) return plat::mm::Fail(MCIERR_INVALID_PLAYLIST, what + "the playlist's address is not known.");
  *count = 0;
  snd_pcm_uframes_t total = 0;
  for (size_t i = 0; (i + 1) * 4 * sizeof(ULONG) <= size; ++i) {
    const ULONG* instr = words + 4 * i;
    if (instr[0] == EXIT_OPERATION) break;
    if (instr[0] != DATA_OPERATION)
      return plat::mm::Fail(MCIERR_INVALID_PLAYLIST, what + "playlist instruction " + std::to_string(i) +
                                                   " has the unsupported operation " + std::to_string(instr[0]) + ".");
    const ULONG length = instr[2];
    if (length == 0) continue;
    size_t blockSize = 0;
    void* block = plat::mm::ResolveAddress(instr[1], &blockSize);
    if (block == nullptr)
      return plat::mm::Fail(MCIERR_INVALID_PLAYLIST,
                      what + "the data address of playlist instruction " + std::to_string(i) + " is not known.");
    if (length > blockSize)
      return plat::mm::Fail(MCIERR_INVALID_PLAYLIST, what + "playlist instruction " + std::to_string(i) + " asks for " +
                                                   std::to_string(length) + " bytes of a block of " +
                                                   std::to_string(blockSize) + ".");
    if (length % 2 != 0)
      return plat::mm::Fail(MCIERR_INVALID_PLAYLIST, what + "playlist instruction " + std::to_string(i) +
                                                   " has an odd length; samples are 2 bytes.");
    if (*count == kMaxSegments)
      return plat::mm::Fail(MCIERR_INVALID_PLAYLIST, what + "the playlist has too many data instructions.");
    segments[(*count)++] = {static_cast<int16_t*>(block), length / 2};
    total += length / 2;
  }
  if (total == 0) return plat::mm::Fail(MCIERR_INVALID_PLAYLIST, what + "the playlist holds no data.");
  return 0;
}

// ---------------------------------------------------------------- mixer

void ApplyMixer(const WaveDevice& d, int16_t* samples, snd_pcm_uframes_t frames) {
  const ULONG level = d.selected == MCI_MICROPHONE_CONNECTOR ? d.micLevel : d.lineLevel;
  const ULONG gain = d.gain < kMaxGain ? d.gain : kMaxGain;
  const double factor = d.audioOn ? (static_cast<double>(level) / 100.0) * std::pow(2.0, gain / 30.0) : 0.0;
  if (factor == 1.0) return;
  for (snd_pcm_uframes_t i = 0; i < frames; ++i) {
    double v = std::trunc(samples[i] * factor);
    if (v > 32767.0) v = 32767.0;
    if (v < -32768.0) v = -32768.0;
    samples[i] = static_cast<int16_t>(v);
  }
}

// ---------------------------------------------------------------- commands

ULONG Open(MCI_OPEN_PARMS* p, ULONG flags) {
  if (ULONG rc = UnsupportedFlags("open", flags, MCI_OPEN_PLAYLIST | MCI_OPEN_TYPE_ID | MCI_OPEN_SHAREABLE))
    return rc;
  if (!(flags & MCI_OPEN_TYPE_ID))
    return plat::mm::Fail(MCIERR_DEVICE_TYPE, "The open command failed: devices are opened by type only (MCI_OPEN_TYPE_ID).");
  if (!(flags & MCI_OPEN_PLAYLIST))
    return plat::mm::Fail(MCIERR_INVALID_PLAYLIST, "The open command failed: the device needs a memory playlist.");
  const ULONG type = p->ulDeviceType & 0xFFFFu;
  const ULONG ordinal = p->ulDeviceType >> 16;
  if (type != MCI_DEVTYPE_WAVEFORM_AUDIO || ordinal != 0)
    return plat::mm::Fail(MCIERR_DEVICE_TYPE, "The open command failed: there is no device of type " +
                                            std::to_string(type) + " number " + std::to_string(ordinal) +
                                            "; only the default wave-audio device exists.");
  size_t size = 0;
  if (plat::mm::ResolveAddress(p->ulElementName, &size) == nullptr)
    return plat::mm::Fail(MCIERR_INVALID_PLAYLIST, "The open command failed: the playlist's address is not known.");
  if (g_device)
    return plat::mm::Fail(MCIERR_DEVICE_LOCKED, "The wave-audio device could not be opened: it is already open (device " +
                                              std::to_string(g_device->id) + ").");

  WaveDevice d;
  d.id = NewId();
  d.mixerId = NewId();
  d.playlist = p->ulElementName;
  p->usDeviceID = d.id;  // also when ALSA fails below: later commands report why

  plat::mm::InstallAlsaErrorHandler();
  plat::mm::ClearAlsaMessage();
  int err = snd_pcm_open(&d.capture, "default", SND_PCM_STREAM_CAPTURE, 0);
  std::string failure;
  if (err < 0) {
    d.capture = nullptr;
    failure = std::string("The wave-audio device could not be opened: ") + OpenCause(err) + " " + plat::mm::AlsaReason(err);
  } else if ((err = snd_pcm_open(&d.playback, "default", SND_PCM_STREAM_PLAYBACK, 0)) < 0) {
    d.playback = nullptr;
    failure = std::string("The wave-audio device could not be opened for playback: ") + OpenCause(err) + " " +
              plat::mm::AlsaReason(err);
  } else {
    const char* what = "";
    if ((err = ApplyFormat(d.capture, d.rate, &what)) < 0 || (err = ApplyFormat(d.playback, d.rate, &what)) < 0)
      failure = std::string("The wave-audio device could not be set up: ") + what + " " + plat::mm::AlsaReason(err);
  }
  if (!failure.empty()) {
    CloseStreams(d);
    d.ready = false;
    g_device = d;
    return plat::mm::Fail(MCIERR_OPEN_FAILED, failure);
  }
  d.ready = true;
  g_device = d;
  return 0;
}

ULONG NotReady(const char* command) {
  return plat::mm::Fail(MCIERR_DEVICE_NOT_READY, std::string("The ") + command +
                                               " command failed: the wave-audio device is not available, "
                                               "because opening it failed.");
}

ULONG Close(WaveDevice& d, ULONG flags) {
  if (ULONG rc = UnsupportedFlags("close", flags, 0)) return rc;
  plat::mm::ClearAlsaMessage();
  int err = 0;
  if (d.capture) {
    const int e = snd_pcm_close(d.capture);
    if (e < 0) err = e;
  }
  if (d.playback) {
    snd_pcm_drop(d.playback);
    const int e = snd_pcm_close(d.playback);
    if (e < 0 && err == 0) err = e;
  }
  g_device.reset();
  if (err < 0)
    return plat::mm::Fail(MCIERR_CLOSE_FAILED,
                    "The wave-audio device was closed, but ALSA reported an error " + plat::mm::AlsaReason(err));
  return 0;
}

ULONG SetWave(WaveDevice& d, ULONG flags, const MCI_WAVE_SET_PARMS* p) {
  if (ULONG rc = UnsupportedFlags("wave format", flags,
                                  MCI_WAVE_SET_SAMPLESPERSEC | MCI_WAVE_SET_CHANNELS | MCI_WAVE_SET_BITSPERSAMPLE))
    return rc;
  if ((flags & MCI_WAVE_SET_CHANNELS) && p->usChannels != 1)
    return plat::mm::Fail(MCIERR_WAVE_FORMAT, "The wave format could not be set: only one channel is supported, not " +
                                            std::to_string(p->usChannels) + ".");
  if ((flags & MCI_WAVE_SET_BITSPERSAMPLE) && p->usBitsPerSample != 16)
    return plat::mm::Fail(MCIERR_WAVE_FORMAT, "The wave format could not be set: only 16 bits per sample are supported, not " +
                                            std::to_string(p->usBitsPerSample) + ".");
  if (!(flags & MCI_WAVE_SET_SAMPLESPERSEC)) return 0;
  const unsigned rate = p->ulSamplesPerSec;
  plat::mm::ClearAlsaMessage();
  const char* what = "";
  int err = ApplyFormat(d.capture, rate, &what);
  if (err >= 0) err = ApplyFormat(d.playback, rate, &what);
  if (err < 0) {
    const std::string text = "The wave format could not be set to " + std::to_string(rate) +
                             " samples per second: " + what + " " + plat::mm::AlsaReason(err);
    // Keep recording with the previous format.
    const char* ignored = "";
    ApplyFormat(d.capture, d.rate, &ignored);
    ApplyFormat(d.playback, d.rate, &ignored);
    return plat::mm::Fail(MCIERR_WAVE_FORMAT, text);
  }
  d.rate = rate;
  return 0;
}

ULONG Connector(WaveDevice& d, ULONG flags, MCI_CONNECTOR_PARMS* p) {
  if (ULONG rc = UnsupportedFlags("connector", flags, MCI_ENABLE_CONNECTOR | MCI_CONNECTOR_TYPE)) return rc;
  if (!(flags & MCI_CONNECTOR_TYPE) || !(flags & MCI_ENABLE_CONNECTOR))
    return plat::mm::Fail(MCIERR_UNSUPPORTED_FLAG,
                    "The connector command failed: it can only enable a connector given by type.");
  if (p->ulConnectorType != MCI_MICROPHONE_CONNECTOR && p->ulConnectorType != MCI_LINE_IN_CONNECTOR)
    return plat::mm::Fail(MCIERR_INVALID_CONNECTOR, "The connector command failed: the wave-audio device has no input connector of type " +
                                                  std::to_string(p->ulConnectorType) + ".");
  d.selected = p->ulConnectorType;
  p->ulReturn = 1;
  return 0;
}

ULONG Connection(const WaveDevice& d, ULONG flags, MCI_CONNECTION_PARMS* p) {
  if (ULONG rc = UnsupportedFlags("connection", flags, MCI_CONNECTOR_TYPE | MCI_QUERY_CONNECTION)) return rc;
  if (!(flags & MCI_CONNECTOR_TYPE) || !(flags & MCI_QUERY_CONNECTION))
    return plat::mm::Fail(MCIERR_UNSUPPORTED_FLAG,
                    "The connection command failed: it can only query the connection of a connector given by type.");
  if (p->ulConnectorType != MCI_WAVE_STREAM_CONNECTOR)
    return plat::mm::Fail(MCIERR_INVALID_CONNECTOR, "The connection command failed: nothing is connected to connector type " +
                                                  std::to_string(p->ulConnectorType) + ".");
  p->usToDeviceID = d.mixerId;
  return 0;
}

ULONG SetMixer(WaveDevice& d, ULONG flags, const MCI_AMP_SET_PARMS* p) {
  if (ULONG rc = UnsupportedFlags("amplifier-mixer", flags,
                                  MCI_SET_ITEM | MCI_SET_ON | MCI_SET_OFF | MCI_AMP_SET_INPUT | MCI_AMP_SET_GAIN))
    return rc;
  const bool item = flags & MCI_SET_ITEM;
  const bool gain = flags & MCI_AMP_SET_GAIN;
  if (item == gain)
    return plat::mm::Fail(MCIERR_UNSUPPORTED_FLAG,
                    "The amplifier-mixer command failed: it sets either an item or the gain, one per command.");
  if (gain) {
    if (!(flags & MCI_AMP_SET_INPUT) || (flags & (MCI_SET_ON | MCI_SET_OFF)))
      return plat::mm::Fail(MCIERR_UNSUPPORTED_FLAG,
                      "The amplifier-mixer command failed: the gain is set on the input (MCI_AMP_SET_INPUT) as a value.");
    d.gain = p->ulValue;
    return 0;
  }
  if (flags & MCI_AMP_SET_INPUT)
    return plat::mm::Fail(MCIERR_UNSUPPORTED_FLAG, "The amplifier-mixer command failed: MCI_AMP_SET_INPUT belongs to the gain.");
  const bool on = flags & MCI_SET_ON;
  const bool off = flags & MCI_SET_OFF;
  switch (p->ulItem) {
    case MCI_AMP_ITEM_AUDIO:
      if (on == off)
        return plat::mm::Fail(MCIERR_UNSUPPORTED_FLAG,
                        "The amplifier-mixer command failed: its audio is switched either on or off.");
      d.audioOn = on;
      return 0;
    case MCI_AMP_ITEM_LEVEL: {
      if (on || off)
        return plat::mm::Fail(MCIERR_UNSUPPORTED_FLAG,
                        "The amplifier-mixer command failed: a level is a value, not on or off.");
      const ULONG level = p->ulValue < 100 ? p->ulValue : 100;
      if (p->ulConnector == MCI_MICROPHONE_CONNECTOR) {
        d.micLevel = level;
      } else if (p->ulConnector == MCI_LINE_IN_CONNECTOR) {
        d.lineLevel = level;
      } else {
        return plat::mm::Fail(MCIERR_INVALID_CONNECTOR, "The amplifier-mixer command failed: it has no input connector of type " +
                                                      std::to_string(p->ulConnector) + ".");
      }
      return 0;
    }
    default:
      return plat::mm::Fail(MCIERR_INVALID_ITEM,
                      "The amplifier-mixer command failed: it has no item " + std::to_string(p->ulItem) + ".");
  }
}

ULONG FromPosition(const char* command, ULONG flags, ULONG from) {
  if ((flags & MCI_FROM) && from != 0)
    return plat::mm::Fail(MCIERR_OUTOFRANGE, std::string("The ") + command +
                                           " command failed: the playlist is always used from position 0, not " +
                                           std::to_string(from) + ".");
  return 0;
}

ULONG Record(WaveDevice& d, ULONG flags, const MCI_RECORD_PARMS* p) {
  if (ULONG rc = UnsupportedFlags("record", flags, MCI_FROM | MCI_RECORD_OVERWRITE)) return rc;
  if (ULONG rc = FromPosition("record", flags, p->ulFrom)) return rc;
  Segment segments[kMaxSegments];
  size_t count = 0;
  if (ULONG rc = ReadPlaylist(d, "record", segments, &count)) return rc;

  plat::mm::ClearAlsaMessage();
  snd_pcm_drop(d.capture);
  int err = snd_pcm_prepare(d.capture);
  if (err < 0)
    return plat::mm::Fail(MCIERR_RECORD_FAILED, "Recording failed: the capture stream could not be restarted " +
                                              plat::mm::AlsaReason(err));
  for (size_t s = 0; s < count; ++s) {
    snd_pcm_uframes_t done = 0;
    while (done < segments[s].frames) {
      const snd_pcm_sframes_t got = snd_pcm_readi(d.capture, segments[s].samples + done, segments[s].frames - done);
      if (got >= 0) {
        done += static_cast<snd_pcm_uframes_t>(got);
        continue;
      }
      err = snd_pcm_recover(d.capture, static_cast<int>(got), 1);  // overrun, suspend, interruption
      if (err < 0)
        return plat::mm::Fail(MCIERR_RECORD_FAILED, "Recording failed: reading from the sound device failed " +
                                                  plat::mm::AlsaReason(static_cast<int>(got)));
    }
    ApplyMixer(d, segments[s].samples, segments[s].frames);
  }
  snd_pcm_drop(d.capture);
  return 0;
}

ULONG Play(WaveDevice& d, ULONG flags, const MCI_PLAY_PARMS* p) {
  if (ULONG rc = UnsupportedFlags("play", flags, MCI_FROM)) return rc;
  if (ULONG rc = FromPosition("play", flags, p->ulFrom)) return rc;
  Segment segments[kMaxSegments];
  size_t count = 0;
  if (ULONG rc = ReadPlaylist(d, "play", segments, &count)) return rc;

  plat::mm::ClearAlsaMessage();
  snd_pcm_drop(d.playback);
  int err = snd_pcm_prepare(d.playback);
  if (err < 0)
    return plat::mm::Fail(MCIERR_PLAY_FAILED, "Playback failed: the playback stream could not be started " +
                                            plat::mm::AlsaReason(err));
  for (size_t s = 0; s < count; ++s) {
    snd_pcm_uframes_t done = 0;
    while (done < segments[s].frames) {
      const snd_pcm_sframes_t put = snd_pcm_writei(d.playback, segments[s].samples + done, segments[s].frames - done);
      if (put >= 0) {
        done += static_cast<snd_pcm_uframes_t>(put);
        continue;
      }
      err = snd_pcm_recover(d.playback, static_cast<int>(put), 1);  // underrun, suspend, interruption
      if (err < 0)
        return plat::mm::Fail(MCIERR_PLAY_FAILED, "Playback failed: writing to the sound device failed " +
                                                plat::mm::AlsaReason(static_cast<int>(put)));
    }
  }
  err = snd_pcm_drain(d.playback);
  if (err < 0)
    return plat::mm::Fail(MCIERR_PLAY_FAILED, "Playback failed: the sound device did not finish playing " +
                                            plat::mm::AlsaReason(err));
  return 0;
}

ULONG Dispatch(USHORT device, USHORT message, ULONG flags, PVOID params) {
  if (message == MCI_OPEN) return Open(static_cast<MCI_OPEN_PARMS*>(params), flags);

  if (!g_device || (device != g_device->id && device != g_device->mixerId))
    return plat::mm::Fail(MCIERR_INVALID_DEVICE_ID,
                    "The command went to device " + std::to_string(device) + ", which is not open.");
  WaveDevice& d = *g_device;

  if (device == d.mixerId) {
    if (message != MCI_SET)
      return plat::mm::Fail(MCIERR_UNRECOGNIZED_COMMAND, "The amplifier-mixer does not know command " +
                                                       std::to_string(message) + "; it takes only settings.");
    return SetMixer(d, flags, static_cast<const MCI_AMP_SET_PARMS*>(params));
  }

  if (message == MCI_CLOSE) return Close(d, flags);
  switch (message) {
    case MCI_SET:
    case MCI_CONNECTOR:
    case MCI_CONNECTION:
    case MCI_RECORD:
    case MCI_PLAY:
      break;
    default:
      return plat::mm::Fail(MCIERR_UNRECOGNIZED_COMMAND,
                      "The wave-audio device does not know command " + std::to_string(message) + ".");
  }
  if (!d.ready) {
    switch (message) {
      case MCI_SET: return NotReady("wave format");
      case MCI_CONNECTOR: return NotReady("connector");
      case MCI_CONNECTION: return NotReady("connection");
      case MCI_RECORD: return NotReady("record");
      default: return NotReady("play");
    }
  }
  switch (message) {
    case MCI_SET: return SetWave(d, flags, static_cast<const MCI_WAVE_SET_PARMS*>(params));
    case MCI_CONNECTOR: return Connector(d, flags, static_cast<MCI_CONNECTOR_PARMS*>(params));
    case MCI_CONNECTION: return Connection(d, flags, static_cast<MCI_CONNECTION_PARMS*>(params));
    case MCI_RECORD: return Record(d, flags, static_cast<const MCI_RECORD_PARMS*>(params));
    default: return Play(d, flags, static_cast<const MCI_PLAY_PARMS*>(params));
  }
}

}  // namespace

void MciSetObserver(MciObserver observer) {
  std::lock_guard<std::mutex> hold(g_observerLock);
  g_observer = std::move(observer);
}

ULONG mciSendCommand(USHORT deviceId, USHORT message, ULONG flags, PVOID params, USHORT user) {
  (void)user;
  MciObserver observer;
  {
    std::lock_guard<std::mutex> hold(g_observerLock);
    observer = g_observer;
  }
  if (observer) {
    const ULONG injected = observer(deviceId, message, flags, params, params ? RecordSize(deviceId, message) : 0);
    if (injected != 0) return injected;
  }
  if (params == nullptr)
    return plat::mm::Fail(MCIERR_MISSING_PARAMETER,
                    "Command " + std::to_string(message) + " failed: it was sent without its parameter record.");
  std::lock_guard<std::mutex> hold(g_lock);
  return Dispatch(deviceId, message, flags, params);
}
