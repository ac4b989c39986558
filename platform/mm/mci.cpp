// The wave-audio device on ALSA and the layer's own amplifier-mixer.
//
// The default wave-audio device is ALSA's "default" PCM, opened for capture
// and playback, non-blocking, with the format applied once per opened PCM
// (a new rate opens the PCM anew). A recording reads the samples the
// playlist's data blocks ask for at the set rate, all of them arrived after
// the command began and contiguous, and only then copies them into the
// blocks, where the mixer scales them: the level of the connector enabled
// last (0..100, a factor level / 100) and the gain (2^(gain / 30): 0, 30,
// 60, 90 give 1, 2, 4, 8 times), saturated to 16 bits. The capture stream
// keeps running while recordings follow each other and stops when none has
// come for a while (mm/stream.h). A playback writes the same blocks, returns
// once the last sample has been played, and stops the playback stream.
//
// No command can hang: ALSA is called from a worker thread of the layer's
// own, and every command waits for it with a bound and returns at once on a
// stop request (PlatformRequestStop). A stream that fails (the sound server
// went away, the device was unplugged) is closed and opened again by a later
// recording or playback: soon at first, then less often (never more often
// than every 100 ms). Commands run one at a time
// under one lock, so a close waits for a recording in progress.
//
// This file holds the device and its commands; the worker is mm/worker.cpp,
// the streams are a back-end's (mm/backend.h; ALSA's in mm/alsa_backend.cpp),
// the playlist mm/playlist.cpp, the mixer mm/mixer.cpp.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mm/mixer.h"
#include "mm/mm_internal.h"
#include "mm/playlist.h"
#include "mm/worker.h"
#include "platform/dos.h"
#include "platform/mci.h"
#include "platform/mci_testing.h"

namespace plat::mm {
namespace {

constexpr unsigned kDefaultRate = 44100;

struct WaveDevice {
  USHORT id = 0;
  USHORT mixerId = 0;
  ULONG playlist = 0;
  unsigned rate = kDefaultRate;  // the wave format set; the streams follow it
  Mixer mixer;
  const Backend* backend = nullptr;  // whose streams record and play
  std::string input;                 // the back-end's device, "" for its default
  std::string output;                // where a playback goes: the back-end's device, "" for its default
  const Backend* standard = nullptr; // the standard input's back-end, found at the open
  std::string asked;                 // the input last selected, "" the standard one
  bool found = true;                 // whether it was there
  SourceChannel channel = SourceChannel::Mean;  // what a frame takes of a stereo source
  bool clippedBeforeGain = false;               // the last recording's, before the mixer scaled it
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
    case MCI_INPUTS: return sizeof(MCI_INPUTS_PARMS);
    case MCI_SET: {
      std::lock_guard<std::mutex> hold(g_lock);
      if (g_device && g_device->mixerId == device) return sizeof(MCI_AMP_SET_PARMS);
      return sizeof(MCI_WAVE_SET_PARMS);
    }
    default: return 0;
  }
}

// ---------------------------------------------------------------- commands

ULONG Open(MCI_OPEN_PARMS* p, ULONG flags) {
  if (ULONG rc = UnsupportedFlags("open", flags, MCI_OPEN_PLAYLIST | MCI_OPEN_TYPE_ID | MCI_OPEN_SHAREABLE))
    return rc;
  if (!(flags & MCI_OPEN_TYPE_ID))
    return Fail(MCIERR_DEVICE_TYPE, "The open command failed: devices are opened by type only (MCI_OPEN_TYPE_ID).");
  if (!(flags & MCI_OPEN_PLAYLIST))
    return Fail(MCIERR_INVALID_PLAYLIST, "The open command failed: the device needs a memory playlist.");
  const ULONG type = p->ulDeviceType & 0xFFFFu;
  const ULONG ordinal = p->ulDeviceType >> 16;
  if (type != MCI_DEVTYPE_WAVEFORM_AUDIO || ordinal != 0)
    return Fail(MCIERR_DEVICE_TYPE, "The open command failed: there is no device of type " +
                                            std::to_string(type) + " number " + std::to_string(ordinal) +
                                            "; only the default wave-audio device exists.");
  size_t size = 0;
  if (ResolveAddress(p->ulElementName, &size) == nullptr)
    return Fail(MCIERR_INVALID_PLAYLIST, "The open command failed: the playlist's address is not known.");
  if (g_device)
    return Fail(MCIERR_DEVICE_LOCKED, "The wave-audio device could not be opened: it is already open (device " +
                                              std::to_string(g_device->id) + ").");

  WaveDevice d;
  d.id = NewId();
  d.mixerId = NewId();
  d.playlist = p->ulElementName;
  p->usDeviceID = d.id;  // also when ALSA fails below: later commands report why

  // Both streams tried in the default format; they are opened for good by
  // the first recording and playback.
  // The standard input is the pulse server's default source where a server
  // answers, else ALSA's "default".
  struct Opened {
    Outcome outcome;
    const Backend* backend = nullptr;
  };
  auto opened = std::make_shared<Opened>();
  const unsigned rate = d.rate;
  const std::string input = d.input;
  const auto deadline = Clock::now() + kOpenBound;
  Worker& worker = TheWorker();
  Streams* st = &worker.streams;
  const bool done = worker.Run(
      [opened, rate, st, input, deadline] {
        const Backend* backend = &StandardBackend(deadline - kOpenBound / 2);
        opened->backend = backend;
        opened->outcome = st->Of(Direction::Capture, *backend, input).Probe(rate);
        if (opened->outcome.err >= 0 || opened->outcome.refused) {
          const Outcome played = st->Of(Direction::Playback, *backend, input).Probe(rate);
          if (played.err < 0 && !played.refused) opened->outcome = played;
        }
      },
      deadline, true);
  d.backend = done && opened->backend != nullptr ? opened->backend : &AlsaBackend();
  d.standard = d.backend;
  const Outcome* outcome = &opened->outcome;
  // Also when ALSA failed: the device takes its configuration all the same,
  // for the streams a later recording or playback opens.
  g_device = d;
  if (!done && worker.NoThread())
    return Fail(MCIERR_OPEN_FAILED, "The wave-audio device could not be opened: no thread or memory can be had for it.");
  if (!done)
    return Fail(MCIERR_OPEN_FAILED,
                    "The wave-audio device could not be opened: the sound server did not answer within 3 seconds.");
  // A device that is there but refuses the default rate is open: the
  // configuration asks for the rate it records at, and a refusal of that
  // one is the configuration's failure.
  if (outcome->err < 0 && !outcome->refused) return Fail(MCIERR_OPEN_FAILED, outcome->text);
  return 0;
}

ULONG Close(WaveDevice& d, ULONG flags) {
  if (ULONG rc = UnsupportedFlags("close", flags, 0)) return rc;
  (void)d;
  // Also at shutdown, after the stop request: the close itself is not
  // interrupted, only bounded. A worker stuck in a stalled server keeps its
  // streams until the process ends.
  Worker& worker = TheWorker();
  Streams* st = &worker.streams;
  const bool done = worker.Run([st] { st->Close(true); },
      Clock::now() + kCloseBound, false);
  g_device.reset();
  if (!done)
    return Fail(MCIERR_CLOSE_FAILED,
                    "The wave-audio device was closed, but the sound server did not answer in time.");
  return 0;
}

ULONG SetWave(WaveDevice& d, ULONG flags, const MCI_WAVE_SET_PARMS* p) {
  if (ULONG rc = UnsupportedFlags("wave format", flags,
                                  MCI_WAVE_SET_SAMPLESPERSEC | MCI_WAVE_SET_CHANNELS | MCI_WAVE_SET_BITSPERSAMPLE |
                                      MCI_WAVE_SET_SOURCE_CHANNEL))
    return rc;
  if ((flags & MCI_WAVE_SET_SOURCE_CHANNEL) && p->usSourceChannel > MCI_SOURCE_CHANNEL_RIGHT)
    return Fail(MCIERR_WAVE_FORMAT, "The wave format could not be set: there is no channel " +
                                            std::to_string(p->usSourceChannel) +
                                            " of a source; 0 (the mean), 1 (left) and 2 (right) exist.");
  if ((flags & MCI_WAVE_SET_CHANNELS) && p->usChannels != 1)
    return Fail(MCIERR_WAVE_FORMAT, "The wave format could not be set: only one channel is supported, not " +
                                            std::to_string(p->usChannels) + ".");
  if ((flags & MCI_WAVE_SET_BITSPERSAMPLE) && p->usBitsPerSample != 16)
    return Fail(MCIERR_WAVE_FORMAT, "The wave format could not be set: only 16 bits per sample are supported, not " +
                                            std::to_string(p->usBitsPerSample) + ".");
  // The next recording opens its stream for the channel where it must.
  if (flags & MCI_WAVE_SET_SOURCE_CHANNEL) d.channel = static_cast<SourceChannel>(p->usSourceChannel);
  if (!(flags & MCI_WAVE_SET_SAMPLESPERSEC)) return 0;
  const unsigned rate = p->ulSamplesPerSec;
  if (rate == d.rate) return 0;  // hardware parameters only when they change
  // Open streams are closed, to be opened in the new format by their next
  // transfer. While the device works the new rate is tried first: a rate it
  // refuses leaves the previous one in force. A device that does not work
  // (no server) takes the rate for later.
  auto outcome = std::make_shared<Outcome>();
  Worker& worker = TheWorker();
  Streams* st = &worker.streams;
  const Backend* backend = d.backend;
  const std::string input = d.input;
  const bool done = worker.Run(
      [outcome, rate, st, backend, input] {
        const bool working = st->capture != nullptr && st->capture->Works();
        st->Close(false);
        if (working) *outcome = st->Of(Direction::Capture, *backend, input).Probe(rate);
      },
      Clock::now() + kOpenBound, true);
  if (!done)
    return Fail(MCIERR_WAVE_FORMAT, "The wave format could not be set to " + std::to_string(rate) +
                                            " samples per second: the sound server did not answer in time.");
  if (outcome->err < 0)
    return Fail(MCIERR_WAVE_FORMAT, "The wave format could not be set to " + std::to_string(rate) +
                                            " samples per second: " + outcome->text);
  d.rate = rate;
  return 0;
}

ULONG Connector(WaveDevice& d, ULONG flags, MCI_CONNECTOR_PARMS* p) {
  if (ULONG rc = UnsupportedFlags("connector", flags, MCI_ENABLE_CONNECTOR | MCI_CONNECTOR_TYPE)) return rc;
  if (!(flags & MCI_CONNECTOR_TYPE) || !(flags & MCI_ENABLE_CONNECTOR))
    return Fail(MCIERR_UNSUPPORTED_FLAG,
                    "The connector command failed: it can only enable a connector given by type.");
  if (p->ulConnectorType != MCI_MICROPHONE_CONNECTOR && p->ulConnectorType != MCI_LINE_IN_CONNECTOR)
    return Fail(MCIERR_INVALID_CONNECTOR, "The connector command failed: the wave-audio device has no input connector of type " +
                                                  std::to_string(p->ulConnectorType) + ".");
  d.mixer.selected = p->ulConnectorType;
  p->ulReturn = 1;
  return 0;
}

ULONG Connection(const WaveDevice& d, ULONG flags, MCI_CONNECTION_PARMS* p) {
  if (ULONG rc = UnsupportedFlags("connection", flags, MCI_CONNECTOR_TYPE | MCI_QUERY_CONNECTION)) return rc;
  if (!(flags & MCI_CONNECTOR_TYPE) || !(flags & MCI_QUERY_CONNECTION))
    return Fail(MCIERR_UNSUPPORTED_FLAG,
                    "The connection command failed: it can only query the connection of a connector given by type.");
  if (p->ulConnectorType != MCI_WAVE_STREAM_CONNECTOR)
    return Fail(MCIERR_INVALID_CONNECTOR, "The connection command failed: nothing is connected to connector type " +
                                                  std::to_string(p->ulConnectorType) + ".");
  p->usToDeviceID = d.mixerId;
  return 0;
}

ULONG FromPosition(const char* command, ULONG flags, ULONG from) {
  if ((flags & MCI_FROM) && from != 0)
    return Fail(MCIERR_OUTOFRANGE, std::string("The ") + command +
                                           " command failed: the playlist is always used from position 0, not " +
                                           std::to_string(from) + ".");
  return 0;
}

// The text of a transfer the caller stopped waiting for.
std::string Unfinished(const char* what) {
  return PlatformStopRequested() ? std::string(what) + " failed: it was stopped."
                                 : std::string(what) + " failed: the sound server did not answer in time.";
}

// A recording's or playback's playlist, read, and its bounds.
struct Transfer {
  Segment segments[kMaxSegments];
  size_t count = 0;
  size_t total = 0;  // samples of all segments
  unsigned rate = 0;
  Clock::time_point deadline{};
};

// Checks the flags of `command` (beyond `allowed`) and its position, and
// reads the playlist: 0, or the command's failure.
ULONG BeginTransfer(const WaveDevice& d, const char* command, ULONG flags, ULONG allowed, ULONG from, Transfer* t) {
  if (ULONG rc = UnsupportedFlags(command, flags, allowed)) return rc;
  if (ULONG rc = FromPosition(command, flags, from)) return rc;
  if (ULONG rc = ReadPlaylist(d.playlist, command, t->segments, &t->count)) return rc;
  t->total = TotalFrames(t->segments, t->count);
  t->rate = d.rate;
  t->deadline = TransferDeadline(t->total, t->rate);
  return 0;
}

// 0 when the worker's task ended in time and well; else `code` (or "not
// ready" for a stream not tried again yet) with the text of `what`.
ULONG TransferResult(bool done, const Outcome& outcome, ULONG code, const char* what) {
  if (!done) return Fail(code, Unfinished(what));
  if (outcome.err < 0) return Fail(outcome.unavailable ? MCIERR_DEVICE_NOT_READY : code, outcome.text);
  return 0;
}

ULONG Record(WaveDevice& d, ULONG flags, const MCI_RECORD_PARMS* p) {
  Transfer t;
  if (ULONG rc = BeginTransfer(d, "record", flags, MCI_FROM | MCI_RECORD_OVERWRITE, p->ulFrom, &t)) return rc;

  // The worker records into its own block; the playlist's blocks change
  // only when the whole recording has arrived, so a failure, however far
  // it got, leaves them as they were.
  const size_t total = t.total;
  const unsigned rate = t.rate;
  const Clock::time_point deadline = t.deadline;
  auto outcome = std::make_shared<Outcome>();
  Worker& worker = TheWorker();
  Streams* st = &worker.streams;
  Worker* on = &worker;
  const Backend* backend = d.backend;
  const std::string input = d.input;
  const SourceChannel channel = d.channel;
  const bool done = worker.Run(
      [outcome, rate, total, deadline, st, on, backend, input, channel] {
        Stream& capture = st->Of(Direction::Capture, *backend, input);
        capture.SetChannel(channel);
        *outcome = capture.Capture(rate, total, deadline);
        // Kept running for the next recording, unless none comes soon.
        on->After(Clock::now() + kCaptureIdle, Direction::Capture, [st] {
          if (st->capture != nullptr) st->capture->Stop();
        });
      },
      deadline + kTransferSlack, true);
  if (ULONG rc = TransferResult(done, *outcome, MCIERR_RECORD_FAILED, "Recording")) return rc;
  // The task has ended: the worker's block holds the whole frame.
  const int16_t* from = st->capture->Samples().data();
  const double factor = MixerFactor(d.mixer);
  d.clippedBeforeGain = ClippedBeforeScaling(from, total, factor);
  for (size_t s = 0; s < t.count; ++s) {
    std::memcpy(t.segments[s].samples, from, t.segments[s].frames * sizeof(int16_t));
    from += t.segments[s].frames;
    ScaleSamples(t.segments[s].samples, t.segments[s].frames, factor);
  }
  return 0;
}

ULONG Play(WaveDevice& d, ULONG flags, const MCI_PLAY_PARMS* p) {
  Transfer t;
  if (ULONG rc = BeginTransfer(d, "play", flags, MCI_FROM, p->ulFrom, &t)) return rc;

  const size_t total = t.total;
  const unsigned rate = t.rate;
  const Clock::time_point deadline = t.deadline;
  // The samples travel in a block of the task's own, which the task hands
  // to the stream: a task that ends late reads nothing of the caller's.
  auto block = std::make_shared<std::vector<int16_t>>(total);
  int16_t* to = block->data();
  for (size_t s = 0; s < t.count; ++s) {
    std::memcpy(to, t.segments[s].samples, t.segments[s].frames * sizeof(int16_t));
    to += t.segments[s].frames;
  }
  auto outcome = std::make_shared<Outcome>();
  Worker& worker = TheWorker();
  Streams* st = &worker.streams;
  const Backend* backend = d.backend;
  const std::string output = d.output;
  const bool done = worker.Run(
      [outcome, rate, total, deadline, st, on = &worker, block, backend, output] {
        Stream& playback = st->Of(Direction::Playback, *backend, output);
        playback.Samples().assign(block->begin(), block->end());
        *outcome = playback.Play(rate, total, deadline);
        on->After(Clock::now() + kPlaybackRest, Direction::Playback, [st] {
          if (st->playback != nullptr) st->playback->Stop();
        });
      },
      deadline + kTransferSlack, true);
  return TransferResult(done, *outcome, MCIERR_PLAY_FAILED, "Playback");
}

// ---------------------------------------------------------------- inputs

// An input of a listing and the back-end that records it.
struct Input {
  ULONG kind = MCI_INPUT_SOURCE;
  DeviceEntry entry;
  const Backend* backend = nullptr;
};

// How long a listing waits for a sound server to answer.
constexpr auto kListBound = std::chrono::milliseconds(1000);

std::mutex g_inputsLock;  // the last listing and a test's inputs
std::vector<Input> g_inputs;
std::optional<std::vector<MciTestInput>> g_testInputs;

ULONG KindOf(const DeviceEntry& e) {
  return e.hardware ? MCI_INPUT_HARDWARE : e.monitor ? MCI_INPUT_MONITOR : MCI_INPUT_SOURCE;
}

// The inputs there are now, by kind: the pulse server's sources (where one
// answers), the monitors of its outputs, then ALSA's hardware capture
// devices; with a test's back-end in use its devices, and a test's inputs
// while it sets them. A name too long for the records is left out.
std::vector<Input> ListInputs() {
  std::vector<Input> out;
  const auto add = [&out](const DeviceEntry& e, ULONG kind, const Backend* backend) {
    if (e.name.empty() || e.name.size() >= MCI_INPUT_TEXT) return;
    out.push_back({kind, e, backend});
  };
  const Backend& current = CurrentBackend();
  std::optional<std::vector<MciTestInput>> test;
  {
    std::lock_guard<std::mutex> hold(g_inputsLock);
    test = g_testInputs;
  }
  if (test) {
    for (const MciTestInput& t : *test) {
      DeviceEntry e;
      e.name = t.name;
      e.description = t.description;
      e.monitor = t.kind == MCI_INPUT_MONITOR;
      e.outputDescription = t.output;
      add(e, t.kind, &current);
    }
  } else if (&current != &AlsaBackend()) {
    for (const DeviceEntry& e : current.ListDevices()) add(e, KindOf(e), &current);
  } else {
    if (PulseServerAnswers(Clock::now() + kListBound))
      for (const DeviceEntry& e : PulseBackend().ListDevices()) add(e, KindOf(e), &PulseBackend());
    for (const DeviceEntry& e : AlsaBackend().ListDevices()) add(e, MCI_INPUT_HARDWARE, &AlsaBackend());
  }
  std::stable_sort(out.begin(), out.end(), [](const Input& a, const Input& b) { return a.kind < b.kind; });
  return out;
}

// Copies `text` into a field of MCI_INPUT_TEXT bytes, cut at a character
// boundary.
void PutText(char (&field)[MCI_INPUT_TEXT], const std::string& text) {
  size_t n = std::min(text.size(), MCI_INPUT_TEXT - 1);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Listing and reading entries: no device, no device lock.
ULONG InputsList(USHORT device, ULONG flags, MCI_INPUTS_PARMS* p) {
  if (device != 0)
    return Fail(MCIERR_INVALID_DEVICE_ID, "The inputs are listed by device 0, not by device " +
                                              std::to_string(device) + ".");
  if (flags & MCI_INPUTS_LIST) {
    std::vector<Input> inputs = ListInputs();
    std::lock_guard<std::mutex> hold(g_inputsLock);
    g_inputs = std::move(inputs);
    p->ulCount = static_cast<ULONG>(g_inputs.size());
    return 0;
  }
  std::lock_guard<std::mutex> hold(g_inputsLock);
  if (p->ulIndex >= g_inputs.size())
    return Fail(MCIERR_OUTOFRANGE, "The inputs command failed: the last listing has " +
                                       std::to_string(g_inputs.size()) + " inputs, not one numbered " +
                                       std::to_string(p->ulIndex) + ".");
  const Input& in = g_inputs[p->ulIndex];
  p->ulKind = in.kind;
  PutText(p->szName, in.entry.name);
  PutText(p->szDescription, in.entry.description);
  PutText(p->szOutput, in.kind == MCI_INPUT_MONITOR ? in.entry.outputDescription : std::string());
  return 0;
}

// From the next recording on, the input named in the record records; one
// that is not there leaves the standard input in its place.
ULONG SelectInput(WaveDevice& d, const MCI_INPUTS_PARMS* p) {
  const size_t length = strnlen(p->szName, MCI_INPUT_TEXT);
  if (length == MCI_INPUT_TEXT)
    return Fail(MCIERR_OUTOFRANGE, "The inputs command failed: the input's name is not terminated.");
  const std::string name(p->szName, length);
  if (name == d.asked && d.found) return 0;
  d.asked = name;
  d.found = name.empty();
  d.backend = d.standard != nullptr ? d.standard : &AlsaBackend();
  d.input.clear();
  d.output.clear();
  if (!d.found) {
    for (const Input& in : ListInputs()) {
      if (in.entry.name != name) continue;
      d.found = true;
      d.backend = in.backend;
      d.input = name;
      // A server's source plays to its own output (a monitor's is the
      // output it hears, another's the default one); a card's capture
      // device may have no playback of its own: ALSA's default plays.
      d.output = in.kind == MCI_INPUT_HARDWARE && in.backend == &AlsaBackend() ? std::string() : name;
      break;
    }
  }
  if (!d.found)
    return Fail(MCIERR_NO_SUCH_INPUT,
                "The input \"" + name + "\" is not there: the standard input records instead.");
  return 0;
}

ULONG Dispatch(USHORT device, USHORT message, ULONG flags, PVOID params) {
  if (message == MCI_OPEN) return Open(static_cast<MCI_OPEN_PARMS*>(params), flags);

  if (!g_device || (device != g_device->id && device != g_device->mixerId))
    return Fail(MCIERR_INVALID_DEVICE_ID,
                    "The command went to device " + std::to_string(device) + ", which is not open.");
  WaveDevice& d = *g_device;

  if (device == d.mixerId) {
    if (message != MCI_SET)
      return Fail(MCIERR_UNRECOGNIZED_COMMAND, "The amplifier-mixer does not know command " +
                                                       std::to_string(message) + "; it takes only settings.");
    return SetMixer(d.mixer, flags, static_cast<const MCI_AMP_SET_PARMS*>(params));
  }

  if (message == MCI_CLOSE) return Close(d, flags);
  switch (message) {
    case MCI_SET:
    case MCI_CONNECTOR:
    case MCI_CONNECTION:
    case MCI_RECORD:
    case MCI_PLAY:
    case MCI_INPUTS:
      break;
    default:
      return Fail(MCIERR_UNRECOGNIZED_COMMAND,
                      "The wave-audio device does not know command " + std::to_string(message) + ".");
  }
  // A device whose open failed refuses its configuration (keeping the
  // values for later) until a recording or playback has opened it again.

  switch (message) {
    case MCI_SET: return SetWave(d, flags, static_cast<const MCI_WAVE_SET_PARMS*>(params));
    case MCI_CONNECTOR: return Connector(d, flags, static_cast<MCI_CONNECTOR_PARMS*>(params));
    case MCI_CONNECTION: return Connection(d, flags, static_cast<MCI_CONNECTION_PARMS*>(params));
    case MCI_RECORD: return Record(d, flags, static_cast<const MCI_RECORD_PARMS*>(params));
    case MCI_INPUTS:
      if (ULONG rc = UnsupportedFlags("inputs", flags, MCI_INPUTS_SELECT)) return rc;
      return SelectInput(d, static_cast<const MCI_INPUTS_PARMS*>(params));
    default: return Play(d, flags, static_cast<const MCI_PLAY_PARMS*>(params));
  }
}

}  // namespace
}  // namespace plat::mm

void MciSetObserver(MciObserver observer) {
  std::lock_guard<std::mutex> hold(plat::mm::g_observerLock);
  plat::mm::g_observer = std::move(observer);
}

BOOL MciRecordingClipped(USHORT deviceId) {
  std::lock_guard<std::mutex> hold(plat::mm::g_lock);
  const auto& d = plat::mm::g_device;
  return d && d->id == deviceId && d->clippedBeforeGain ? TRUE : FALSE;
}

ULONG mciSendCommand(USHORT deviceId, USHORT message, ULONG flags, PVOID params, USHORT user) {
  (void)user;
  MciObserver observer;
  {
    std::lock_guard<std::mutex> hold(plat::mm::g_observerLock);
    observer = plat::mm::g_observer;
  }
  if (observer) {
    const ULONG injected = observer(deviceId, message, flags, params, params ? plat::mm::RecordSize(deviceId, message) : 0);
    if (injected != 0) return injected;
  }
  if (params == nullptr)
    return plat::mm::Fail(MCIERR_MISSING_PARAMETER,
                    "Command " + std::to_string(message) + " failed: it was sent without its parameter record.");
  if (message == MCI_INPUTS && !(flags & MCI_INPUTS_SELECT)) {
    if (ULONG rc = plat::mm::UnsupportedFlags("inputs", flags, MCI_INPUTS_LIST | MCI_INPUTS_ITEM)) return rc;
    if (((flags & MCI_INPUTS_LIST) != 0) == ((flags & MCI_INPUTS_ITEM) != 0))
      return plat::mm::Fail(MCIERR_UNSUPPORTED_FLAG,
                            "The inputs command failed: it takes one of listing, reading an entry and selecting.");
    return plat::mm::InputsList(deviceId, flags, static_cast<MCI_INPUTS_PARMS*>(params));
  }
  std::lock_guard<std::mutex> hold(plat::mm::g_lock);
  return plat::mm::Dispatch(deviceId, message, flags, params);
}

void MciSetInputsForTests(std::optional<std::vector<MciTestInput>> inputs) {
  std::lock_guard<std::mutex> hold(plat::mm::g_inputsLock);
  plat::mm::g_testInputs = std::move(inputs);
}
