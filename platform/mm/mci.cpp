// The wave-audio device on ALSA and the layer's own amplifier-mixer.
//
// The default wave-audio device is ALSA's "default" PCM, opened for capture
// and playback, non-blocking, with the format applied once per opened PCM
// (a new rate opens the PCM anew). A recording starts the capture stream,
// reads the samples the playlist's data blocks ask for at the set rate, stops
// the stream again and only then copies them into the blocks, where the
// mixer scales them: the level of the connector enabled last (0..100, a
// factor level / 100) and the gain (2^(gain / 30): 0, 30, 60, 90 give 1, 2,
// 4, 8 times), saturated to 16 bits. A playback writes the same blocks and
// waits for their end. Between transfers both streams are stopped.
//
// No command can hang: ALSA is called from a worker thread of the layer's
// own, and every command waits for it with a bound and returns at once on a
// stop request (PlatformRequestStop). A stream that fails (the sound server
// went away, the device was unplugged) is closed and opened again by a later
// recording or playback, at most once a second. Commands run one at a time
// under one lock, so a close waits for a recording in progress.
#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mm/mm_internal.h"
#include "platform/dos.h"
#include "platform/mci.h"
#include "platform/mci_testing.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kDefaultRate = 44100;
// The ALSA buffer must hold the longest frame: a read larger than the buffer
// is not reliable.
constexpr snd_pcm_uframes_t kMinBufferFrames = 8192;
constexpr snd_pcm_uframes_t kWantedBufferFrames = 16384;
// Short periods: the sound servers' plugins hand samples on a period at a
// time, so the period bounds the delay of a short frame.
constexpr unsigned kPeriodMicroseconds = 10000;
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
  ULONG playlist = 0;
  unsigned rate = kDefaultRate;  // the wave format set; the streams follow it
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

// ---------------------------------------------------------------- sound worker

// Bounds of the waits, beyond the time the samples themselves take.
constexpr auto kOpenBound = std::chrono::milliseconds(3000);
constexpr auto kCloseBound = std::chrono::milliseconds(500);
constexpr auto kTransferSlack = std::chrono::milliseconds(1500);
// A stream that failed is opened again at the next use, at most this often.
constexpr auto kReopenInterval = std::chrono::milliseconds(1000);
// A task this late is taken as never coming back.
constexpr auto kOverdue = std::chrono::milliseconds(1000);
constexpr int kMaxWorkers = 5;
//
// One thread of the layer's own makes every ALSA call. A command hands it a
// task and waits for the task's end within a bound, and returns at once when
// a stop is requested; a task that outlives its command (a sound server that
// stalls inside a call) goes on alone, and the next command first waits for
// it within its own bound. Tasks touch only the worker's own memory, never a
// caller's block, so a task that ends late cannot write into a buffer that
// has moved on. The worker and its state are never destroyed: a task may
// still be inside ALSA when the process ends.
//
// A task can also never come back: libpulse deadlocks inside the pulse
// plugin when the server dies while the plugin holds a delivery. A worker
// whose task is overdue is then left behind with its streams, and a fresh
// one with streams of its own takes over, a few times per process at most.

// The streams a worker owns.
struct Stream {
  explicit Stream(snd_pcm_stream_t dir) : direction(dir) {}
  const snd_pcm_stream_t direction;
  snd_pcm_t* pcm = nullptr;          // null: not open (never, or lost)
  unsigned rate = 0;                 // of the open PCM
  Clock::time_point lastFailure{};   // when it last failed to open, or broke
  bool works = false;                // its last open succeeded and it did not break since
  std::vector<int16_t> samples;      // the worker's own copy of a frame
  std::vector<int16_t> spare;        // for samples beyond the frame
};

struct Streams {
  Stream capture{SND_PCM_STREAM_CAPTURE};
  Stream playback{SND_PCM_STREAM_PLAYBACK};
};

class Worker {
 public:
  Streams streams;  // the tasks' own; only tasks and idle-time callers touch them

  // Whether a task has run well past the deadline it was given.
  bool Overdue() {
    std::lock_guard<std::mutex> hold(m_);
    return busy_ && Clock::now() > dueBy_;
  }

  // Waits until no task runs: false when the deadline came first or, with
  // `interruptible`, a stop was requested.
  bool WaitIdle(Clock::time_point deadline, bool interruptible) {
    std::unique_lock<std::mutex> lk(m_);
    return WaitLocked(lk, deadline, interruptible, [&] { return !busy_; });
  }

  // Runs `task` on the worker once it is idle, and `after` once the task has
  // ended; true when the task (not `after`) has ended within the deadline.
  // The next command waits for `after` too.
  bool Run(std::function<void()> task, Clock::time_point deadline, bool interruptible,
           std::function<void()> after = {}) {
    std::unique_lock<std::mutex> lk(m_);
    if (!WaitLocked(lk, deadline, interruptible, [&] { return !busy_; })) return false;
    if (!thread_) {
      thread_ = true;
      std::thread([this] { Loop(); }).detach();
    }
    task_ = std::move(task);
    after_ = std::move(after);
    busy_ = true;
    dueBy_ = deadline + kOverdue;
    const uint64_t mine = ++started_;
    cv_.notify_all();
    return WaitLocked(lk, deadline, interruptible, [&] { return finished_ >= mine; });
  }

 private:
  template <typename Ready>
  bool WaitLocked(std::unique_lock<std::mutex>& lk, Clock::time_point deadline, bool interruptible, Ready ready) {
    while (!ready()) {
      if (interruptible && PlatformStopRequested()) return false;
      const auto now = Clock::now();
      if (now >= deadline) return false;
      // Slices, so that a stop request is seen within milliseconds.
      cv_.wait_until(lk, std::min(deadline, now + std::chrono::milliseconds(10)));
    }
    return true;
  }

  void Loop() {
    for (;;) {
      std::function<void()> task, after;
      {
        std::unique_lock<std::mutex> lk(m_);
        cv_.wait(lk, [&] { return task_ != nullptr; });
        task = std::move(task_);
        after = std::move(after_);
        task_ = nullptr;
        after_ = nullptr;
      }
      task();
      {
        std::lock_guard<std::mutex> hold(m_);
        ++finished_;
      }
      cv_.notify_all();
      if (after) {
        {
          std::lock_guard<std::mutex> hold(m_);
          dueBy_ = Clock::now() + kOverdue;
        }
        after();
      }
      {
        std::lock_guard<std::mutex> hold(m_);
        busy_ = false;
      }
      cv_.notify_all();
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::function<void()> task_, after_;
  bool busy_ = false;
  bool thread_ = false;
  uint64_t started_ = 0, finished_ = 0;
  Clock::time_point dueBy_{};  // when the running task should have ended
};

// The worker of the commands (they run under g_lock): replaced once its task
// is overdue, with kMaxWorkers in all.
Worker* g_worker = nullptr;
int g_workers = 0;

Worker& TheWorker() {
  if (g_worker == nullptr || (g_worker->Overdue() && g_workers < kMaxWorkers)) {
    g_worker = new Worker;  // the old one is left to its task, never destroyed
    ++g_workers;
  }
  return *g_worker;
}


// ---------------------------------------------------------------- ALSA streams
// Worker side only (Stream and Streams are above, with the worker).

// What a task reports back: 0 or a negative ALSA error with its text.
struct Outcome {
  int err = 0;
  std::string text;
  bool unavailable = false;  // the stream is not open and was not tried again yet
  bool refused = false;      // the PCM opened, but refused the format
};

enum class Wait { Done, TimedOut, Stopped };

// Sets S16_LE mono at `rate` with a buffer of at least kMinBufferFrames and
// short periods, once on a freshly opened PCM: some plugins (PipeWire's)
// stop delivering after a second hw_params on the same PCM, so a new format
// means a new PCM. On failure *what names the setting the device refused.
int ApplyFormat(snd_pcm_t* pcm, unsigned rate, const char** what) {
  snd_pcm_hw_params_t* hw = nullptr;
  int err = snd_pcm_hw_params_malloc(&hw);
  if (err < 0) {
    *what = "no memory for the hardware parameters";
    return err;
  }
  snd_pcm_uframes_t buffer = kWantedBufferFrames;
  unsigned period = kPeriodMicroseconds;
  int dir = 0;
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
  } else if ((snd_pcm_hw_params_set_period_time_near(pcm, hw, &period, &dir), err = snd_pcm_hw_params(pcm, hw)) <
             0) {
    *what = "the sound device refused the format";
  }
  snd_pcm_hw_params_free(hw);
  return err;
}

const char* OpenCause(int err) {
  switch (-err) {
    case ENOENT: return "no sound device is configured";
    case EBUSY: return "it is in use by another program";
    case EACCES:
    case EPERM: return "access to the sound device is denied";
    case ENODEV:
    case ENXIO: return "the sound device is not present";
    case ECONNREFUSED:
    case EHOSTDOWN: return "the sound server is not running";
    default: return "ALSA refused it";
  }
}

// Closes the PCM; `broken` when it failed, which holds off the next open for
// kReopenInterval.
void CloseStream(Stream& s, bool broken = false) {
  if (broken) {
    s.lastFailure = Clock::now();
    s.works = false;
  }
  if (s.pcm == nullptr) return;
  snd_pcm_close(s.pcm);  // stops the stream, without waiting for the server
  s.pcm = nullptr;
  s.rate = 0;
}

// Opens the PCM anew (closing an open one), sets the format and leaves the
// stream stopped.
Outcome OpenStream(Stream& s, unsigned rate) {
  CloseStream(s);
  plat::mm::InstallAlsaErrorHandler();
  plat::mm::ClearAlsaMessage();
  const bool capture = s.direction == SND_PCM_STREAM_CAPTURE;
  int err = snd_pcm_open(&s.pcm, "default", s.direction, SND_PCM_NONBLOCK);
  if (err < 0) {
    s.pcm = nullptr;
    s.lastFailure = Clock::now();
    s.works = false;
    return {err, std::string(capture ? "The wave-audio device could not be opened: "
                                     : "The wave-audio device could not be opened for playback: ") +
                     OpenCause(err) + " " + plat::mm::AlsaReason(err)};
  }
  const char* what = "";
  if ((err = ApplyFormat(s.pcm, rate, &what)) < 0) {
    Outcome failed{err, std::string("The wave-audio device could not be set up: ") + what + " " + plat::mm::AlsaReason(err)};
    failed.refused = true;
    CloseStream(s, true);
    return failed;
  }
  snd_pcm_drop(s.pcm);
  s.rate = rate;
  s.works = true;
  return {};
}

// Opens and sets up the PCM and closes it again: whether the device takes
// `rate`. A PCM that was never started is not stopped on every plugin (on
// PipeWire's it runs with the graph), so streams are only kept open once
// they have been used.
Outcome ProbeStream(Stream& s, unsigned rate) {
  const auto lastFailure = s.lastFailure;
  const bool works = s.works;
  Outcome o = OpenStream(s, rate);
  CloseStream(s);
  if (o.refused) {  // the device is fine, only not at this rate
    s.lastFailure = lastFailure;
    s.works = works;
  }
  return o;
}

// The stream ready for a transfer at `rate`: opened when it is not open
// (after a failure not before kReopenInterval) or when its rate differs.
Outcome EnsureStream(Stream& s, unsigned rate, const char* failed) {
  // A stopped stream whose server went away reports an xrun; it must not be
  // prepared again (PipeWire's plugin never returns from that), only closed.
  if (s.pcm != nullptr && (snd_pcm_state(s.pcm) == SND_PCM_STATE_XRUN || snd_pcm_avail_update(s.pcm) == -EPIPE))
    CloseStream(s, true);
  if (s.pcm != nullptr && s.rate == rate) return {};
  if (s.pcm == nullptr && Clock::now() - s.lastFailure < kReopenInterval)
    return {-ENODEV,
            "The wave-audio device is not available at the moment: after a failure it is opened again at most once a second.",
            true};
  Outcome opened = OpenStream(s, rate);
  if (opened.err < 0 && !opened.text.empty()) {
    opened.text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(opened.text[0])));
    opened.text = failed + opened.text;
  }
  return opened;
}

// Waits until one of the PCM's descriptors or the stop descriptor is ready,
// at most until `deadline`.
Wait PollStream(snd_pcm_t* pcm, Clock::time_point deadline) {
  pollfd fds[16];
  int count = snd_pcm_poll_descriptors_count(pcm);
  if (count < 0 || count > 15) count = 0;
  if (count > 0) count = snd_pcm_poll_descriptors(pcm, fds, static_cast<unsigned>(count));
  if (count < 0) count = 0;
  const int stop = PlatformStopDescriptor();
  fds[count] = {stop, POLLIN, 0};
  const auto now = Clock::now();
  if (PlatformStopRequested()) return Wait::Stopped;
  if (now >= deadline) return Wait::TimedOut;
  // A plugin without descriptors, or a descriptor that stays quiet, is
  // looked at again after a short slice.
  const auto slice = std::min<Clock::duration>(deadline - now, std::chrono::milliseconds(count > 0 ? 100 : 5));
  const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(slice).count()) + 1;
  if (poll(fds, static_cast<nfds_t>(count + (stop >= 0 ? 1 : 0)), ms) > 0 && count > 0) {
    unsigned short revents = 0;
    snd_pcm_poll_descriptors_revents(pcm, fds, static_cast<unsigned>(count), &revents);
  }
  return PlatformStopRequested() ? Wait::Stopped : Wait::Done;
}

// Records `frames` samples into s.samples. The stream runs only for this.
Outcome CaptureSamples(Stream& s, unsigned rate, snd_pcm_uframes_t frames, Clock::time_point deadline) {
  plat::mm::ClearAlsaMessage();
  if (s.samples.size() < frames) s.samples.resize(frames);
  Outcome ready = EnsureStream(s, rate, "Recording failed: ");
  if (ready.err < 0) return ready;
  snd_pcm_t* pcm = s.pcm;
  int err = snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED ? 0 : snd_pcm_prepare(pcm);
  if (err >= 0) err = snd_pcm_start(pcm);
  if (err < 0) {
    Outcome failed{err, "Recording failed: the capture stream could not be started " + plat::mm::AlsaReason(err)};
    CloseStream(s, true);
    return failed;
  }
  snd_pcm_uframes_t done = 0;
  while (done < frames) {
    const snd_pcm_sframes_t got = snd_pcm_readi(pcm, s.samples.data() + done, frames - done);
    if (got > 0) {
      done += static_cast<snd_pcm_uframes_t>(got);
      continue;
    }
    if (got == 0 || got == -EAGAIN) {
      const Wait w = PollStream(pcm, deadline);
      if (w == Wait::Done) continue;
      if (w == Wait::Stopped) return {-EINTR, "Recording failed: it was stopped."};
      CloseStream(s, true);  // a server that does not deliver is asked again later
      return {-ETIMEDOUT, "Recording failed: the sound device delivered " + std::to_string(done) + " of " +
                              std::to_string(frames) + " samples in time."};
    }
    // Any error, an overrun too, closes the stream: it is opened anew at the
    // next recording. Mending it in place would prepare it again, which
    // never returns on PipeWire's plugin once the server has gone away; and
    // a frame with a gap is no frame.
    Outcome failed{static_cast<int>(got),
                   "Recording failed: reading from the sound device failed " + plat::mm::AlsaReason(static_cast<int>(got))};
    CloseStream(s, true);
    return failed;
  }
  return {};
}

// After a recording: what the server has delivered beyond the frame is read
// and dropped, then the stream is stopped. A delivery the pulse plugin still
// held would deadlock libpulse if the server died before the next recording.
void StopCapture(Stream& s) {
  if (s.pcm == nullptr) return;
  if (s.spare.empty()) s.spare.resize(4096);
  snd_pcm_sframes_t left = snd_pcm_avail(s.pcm);
  while (left > 0) {
    const snd_pcm_sframes_t got =
        snd_pcm_readi(s.pcm, s.spare.data(), std::min<snd_pcm_uframes_t>(s.spare.size(), left));
    if (got <= 0) break;
    left -= got;
  }
  snd_pcm_drop(s.pcm);
}

// Plays the first `frames` samples of s.samples to their end.
Outcome PlaySamples(Stream& s, unsigned rate, snd_pcm_uframes_t frames, Clock::time_point deadline) {
  plat::mm::ClearAlsaMessage();
  Outcome ready = EnsureStream(s, rate, "Playback failed: ");
  if (ready.err < 0) return ready;
  snd_pcm_t* pcm = s.pcm;
  int err = snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED ? 0 : snd_pcm_prepare(pcm);
  if (err < 0) {
    Outcome failed{err, "Playback failed: the playback stream could not be started " + plat::mm::AlsaReason(err)};
    CloseStream(s, true);
    return failed;
  }
  auto lost = [&](int e, const char* what) {
    Outcome failed{e, std::string("Playback failed: ") + what + " " + plat::mm::AlsaReason(e)};
    CloseStream(s, true);
    return failed;
  };
  auto waitFailed = [&](Wait w) -> Outcome {
    if (w == Wait::Stopped) {
      snd_pcm_drop(pcm);
      return {-EINTR, "Playback failed: it was stopped."};
    }
    CloseStream(s, true);
    return {-ETIMEDOUT, "Playback failed: the sound device did not play the samples in time."};
  };
  snd_pcm_uframes_t done = 0;
  while (done < frames) {
    const snd_pcm_sframes_t put = snd_pcm_writei(pcm, s.samples.data() + done, frames - done);
    if (put > 0) {
      done += static_cast<snd_pcm_uframes_t>(put);
      continue;
    }
    if (put == 0 || put == -EAGAIN) {
      if (const Wait w = PollStream(pcm, deadline); w != Wait::Done) return waitFailed(w);
      continue;
    }
    return lost(static_cast<int>(put), "writing to the sound device failed");
  }
  // Without blocking, a drain only starts; the stream leaves the draining
  // state once the last sample has been played.
  err = snd_pcm_drain(pcm);
  if (err < 0 && err != -EAGAIN) return lost(err, "the sound device did not finish playing");
  while (snd_pcm_state(pcm) == SND_PCM_STATE_DRAINING) {
    if (const Wait w = PollStream(pcm, deadline); w != Wait::Done) return waitFailed(w);
  }
  snd_pcm_drop(pcm);
  return {};
}

// The deadline of a transfer of `frames` at `rate`: its own duration and a
// margin for the server to start the stream.
Clock::time_point TransferDeadline(snd_pcm_uframes_t frames, unsigned rate) {
  const auto duration = std::chrono::microseconds(frames * 1000000ull / (rate ? rate : 1));
  return Clock::now() + duration + kTransferSlack;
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

  // Both streams tried in the default format; they are opened for good by
  // the first recording and playback.
  auto outcome = std::make_shared<Outcome>();
  const unsigned rate = d.rate;
  Streams* st = &TheWorker().streams;
  const bool done = TheWorker().Run(
      [outcome, rate, st] {
        *outcome = ProbeStream(st->capture, rate);
        if (outcome->err >= 0) *outcome = ProbeStream(st->playback, rate);
      },
      Clock::now() + kOpenBound, true);
  // Also when ALSA failed: the device takes its configuration all the same,
  // for the streams a later recording or playback opens.
  g_device = d;
  if (!done)
    return plat::mm::Fail(MCIERR_OPEN_FAILED,
                    "The wave-audio device could not be opened: the sound server did not answer within 3 seconds.");
  if (outcome->err < 0) return plat::mm::Fail(MCIERR_OPEN_FAILED, outcome->text);
  return 0;
}

ULONG Close(WaveDevice& d, ULONG flags) {
  if (ULONG rc = UnsupportedFlags("close", flags, 0)) return rc;
  (void)d;
  // Also at shutdown, after the stop request: the close itself is not
  // interrupted, only bounded. A worker stuck in a stalled server keeps its
  // streams until the process ends.
  Streams* st = &TheWorker().streams;
  const bool done = TheWorker().Run(
      [st] {
        CloseStream(st->capture);
        CloseStream(st->playback);
        st->capture.lastFailure = st->playback.lastFailure = Clock::time_point{};
      },
      Clock::now() + kCloseBound, false);
  g_device.reset();
  if (!done)
    return plat::mm::Fail(MCIERR_CLOSE_FAILED,
                    "The wave-audio device was closed, but the sound server did not answer in time.");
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
  if (rate == d.rate) return 0;  // hardware parameters only when they change
  // Open streams are closed, to be opened in the new format by their next
  // transfer. While the device works the new rate is tried first: a rate it
  // refuses leaves the previous one in force. A device that does not work
  // (no server) takes the rate for later.
  auto outcome = std::make_shared<Outcome>();
  Streams* st = &TheWorker().streams;
  const bool done = TheWorker().Run(
      [outcome, rate, st] {
        const bool working = st->capture.works;
        CloseStream(st->capture);
        CloseStream(st->playback);
        if (working) *outcome = ProbeStream(st->capture, rate);
      },
      Clock::now() + kOpenBound, true);
  if (!done)
    return plat::mm::Fail(MCIERR_WAVE_FORMAT, "The wave format could not be set to " + std::to_string(rate) +
                                            " samples per second: the sound server did not answer in time.");
  if (outcome->err < 0)
    return plat::mm::Fail(MCIERR_WAVE_FORMAT, "The wave format could not be set to " + std::to_string(rate) +
                                            " samples per second: " + outcome->text);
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

snd_pcm_uframes_t TotalFrames(const Segment* segments, size_t count) {
  snd_pcm_uframes_t total = 0;
  for (size_t i = 0; i < count; ++i) total += segments[i].frames;
  return total;
}

// The text of a transfer the caller stopped waiting for.
std::string Unfinished(const char* what) {
  return PlatformStopRequested() ? std::string(what) + " failed: it was stopped."
                                 : std::string(what) + " failed: the sound server did not answer in time.";
}

ULONG Record(WaveDevice& d, ULONG flags, const MCI_RECORD_PARMS* p) {
  if (ULONG rc = UnsupportedFlags("record", flags, MCI_FROM | MCI_RECORD_OVERWRITE)) return rc;
  if (ULONG rc = FromPosition("record", flags, p->ulFrom)) return rc;
  Segment segments[kMaxSegments];
  size_t count = 0;
  if (ULONG rc = ReadPlaylist(d, "record", segments, &count)) return rc;

  // The worker records into its own block; the playlist's blocks change
  // only when the whole recording has arrived, so a failure, however far
  // it got, leaves them as they were.
  const snd_pcm_uframes_t total = TotalFrames(segments, count);
  const unsigned rate = d.rate;
  const Clock::time_point deadline = TransferDeadline(total, rate);
  auto outcome = std::make_shared<Outcome>();
  Worker& worker = TheWorker();
  Stream* capture = &worker.streams.capture;
  const bool done = worker.Run(
      [outcome, rate, total, deadline, capture] { *outcome = CaptureSamples(*capture, rate, total, deadline); },
      deadline + kTransferSlack, true, [capture] { StopCapture(*capture); });
  if (!done) return plat::mm::Fail(MCIERR_RECORD_FAILED, Unfinished("Recording"));
  if (outcome->err < 0) return plat::mm::Fail(outcome->unavailable ? MCIERR_DEVICE_NOT_READY : MCIERR_RECORD_FAILED, outcome->text);
  const int16_t* from = capture->samples.data();
  for (size_t s = 0; s < count; ++s) {
    std::memcpy(segments[s].samples, from, segments[s].frames * sizeof(int16_t));
    from += segments[s].frames;
    ApplyMixer(d, segments[s].samples, segments[s].frames);
  }
  return 0;
}

ULONG Play(WaveDevice& d, ULONG flags, const MCI_PLAY_PARMS* p) {
  if (ULONG rc = UnsupportedFlags("play", flags, MCI_FROM)) return rc;
  if (ULONG rc = FromPosition("play", flags, p->ulFrom)) return rc;
  Segment segments[kMaxSegments];
  size_t count = 0;
  if (ULONG rc = ReadPlaylist(d, "play", segments, &count)) return rc;

  const snd_pcm_uframes_t total = TotalFrames(segments, count);
  const unsigned rate = d.rate;
  const Clock::time_point deadline = TransferDeadline(total, rate);
  Worker& worker = TheWorker();
  // The samples are copied into the worker's block while it is idle.
  if (!worker.WaitIdle(deadline, true)) return plat::mm::Fail(MCIERR_PLAY_FAILED, Unfinished("Playback"));
  Stream* playback = &worker.streams.playback;
  std::vector<int16_t>& block = playback->samples;
  if (block.size() < total) block.resize(total);
  int16_t* to = block.data();
  for (size_t s = 0; s < count; ++s) {
    std::memcpy(to, segments[s].samples, segments[s].frames * sizeof(int16_t));
    to += segments[s].frames;
  }
  auto outcome = std::make_shared<Outcome>();
  const bool done = worker.Run(
      [outcome, rate, total, deadline, playback] { *outcome = PlaySamples(*playback, rate, total, deadline); },
      deadline + kTransferSlack, true);
  if (!done) return plat::mm::Fail(MCIERR_PLAY_FAILED, Unfinished("Playback"));
  if (outcome->err < 0) return plat::mm::Fail(outcome->unavailable ? MCIERR_DEVICE_NOT_READY : MCIERR_PLAY_FAILED, outcome->text);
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
  // A device whose open failed refuses its configuration (keeping the
  // values for later) until a recording or playback has opened it again.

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
