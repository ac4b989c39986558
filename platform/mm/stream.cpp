// The wave-audio device's streams on ALSA and the worker that makes every
// ALSA call for them (mm/stream.h).
#include "mm/stream.h"

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <exception>
#include <thread>

#include "mm/mm_internal.h"
#include "platform/dos.h"

namespace plat::mm {
namespace {

// The ALSA buffer must hold the longest frame: a read larger than the buffer
// is not reliable.
constexpr snd_pcm_uframes_t kWantedBufferFrames = 16384;
// Short periods: the sound servers' plugins hand samples on a period at a
// time, so the period bounds the delay of a short frame.
constexpr unsigned kPeriodMicroseconds = 10000;
// A stream that failed is opened again at the next use, at most this often.
constexpr auto kReopenInterval = std::chrono::milliseconds(1000);
// A task this late is taken as never coming back.
constexpr auto kOverdue = std::chrono::milliseconds(1000);
constexpr int kMaxWorkers = 5;

}  // namespace

// ---------------------------------------------------------------- sound worker

template <typename Ready>
bool Worker::WaitLocked(std::unique_lock<std::mutex>& lk, Clock::time_point deadline, bool interruptible,
                        Ready ready) {
  while (!ready()) {
    if (interruptible && PlatformStopRequested()) return false;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    // Slices, so that a stop request is seen within milliseconds.
    cv_.wait_until(lk, std::min(deadline, now + std::chrono::milliseconds(10)));
  }
  return true;
}

bool Worker::Overdue() {
  std::lock_guard<std::mutex> hold(m_);
  return busy_ && Clock::now() > dueBy_;
}

bool Worker::NoThread() {
  std::lock_guard<std::mutex> hold(m_);
  return noThread_;
}

bool Worker::WaitIdle(Clock::time_point deadline, bool interruptible) {
  std::unique_lock<std::mutex> lk(m_);
  return WaitLocked(lk, deadline, interruptible, [&] { return !busy_; });
}

bool Worker::Run(std::function<void()> task, Clock::time_point deadline, bool interruptible,
                 std::function<void()> after) {
  std::unique_lock<std::mutex> lk(m_);
  if (!WaitLocked(lk, deadline, interruptible, [&] { return !busy_; })) return false;
  if (!thread_) {
    try {
      std::thread([this] { Loop(); }).detach();
    } catch (const std::exception&) {  // no thread, or no memory for its start
      noThread_ = true;
      return false;
    }
    thread_ = true;
  }
  noThread_ = false;
  task_ = std::move(task);
  after_ = std::move(after);
  busy_ = true;
  dueBy_ = deadline + kOverdue;
  const uint64_t mine = ++started_;
  cv_.notify_all();
  if (!WaitLocked(lk, deadline, interruptible, [&] { return finished_ >= mine; })) return false;
  if (threw_ == mine) {
    noThread_ = true;
    return false;
  }
  return true;
}

void Worker::Loop() {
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
    // A task short of memory has failed: it reports back as one that did
    // not end in time.
    bool threw = false;
    try {
      task();
    } catch (const std::exception&) {
      threw = true;
    }
    {
      std::lock_guard<std::mutex> hold(m_);
      ++finished_;
      if (threw) threw_ = finished_;
    }
    cv_.notify_all();
    if (after) {
      {
        std::lock_guard<std::mutex> hold(m_);
        dueBy_ = Clock::now() + kOverdue;
      }
      try {
        after();
      } catch (const std::exception&) {
      }
    }
    {
      std::lock_guard<std::mutex> hold(m_);
      busy_ = false;
    }
    cv_.notify_all();
  }
}

namespace {

Worker* g_worker = nullptr;
int g_workers = 0;

}  // namespace

Worker& TheWorker() {
  if (g_worker == nullptr || (g_worker->Overdue() && g_workers < kMaxWorkers)) {
    g_worker = new Worker;  // the old one is left to its task, never destroyed
    ++g_workers;
  }
  return *g_worker;
}

// ---------------------------------------------------------------- ALSA streams

namespace {

enum class Wait { Done, TimedOut, Stopped };

// Sets S16_LE mono at `rate` with a buffer of at least kWantedBufferFrames
// and short periods, once on a freshly opened PCM: some plugins (PipeWire's)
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

}  // namespace

// Closes the PCM; `broken` when it failed, which holds off the next open for
// kReopenInterval.
void CloseStream(Stream& s, bool broken) {
  if (broken) {
    s.lastFailure = Clock::now();
    s.works = false;
  }
  if (s.pcm == nullptr) return;
  snd_pcm_close(s.pcm);  // stops the stream, without waiting for the server
  s.pcm = nullptr;
  s.rate = 0;
}

namespace {

// Opens the PCM anew (closing an open one), sets the format and leaves the
// stream stopped.
Outcome OpenStream(Stream& s, unsigned rate) {
  CloseStream(s);
  InstallAlsaErrorHandler();
  ClearAlsaMessage();
  const bool capture = s.direction == SND_PCM_STREAM_CAPTURE;
  int err = snd_pcm_open(&s.pcm, "default", s.direction, SND_PCM_NONBLOCK);
  if (err < 0) {
    s.pcm = nullptr;
    s.lastFailure = Clock::now();
    s.works = false;
    return {err, std::string(capture ? "The wave-audio device could not be opened: "
                                     : "The wave-audio device could not be opened for playback: ") +
                     OpenCause(err) + " " + AlsaReason(err)};
  }
  const char* what = "";
  if ((err = ApplyFormat(s.pcm, rate, &what)) < 0) {
    Outcome failed{err, std::string("The wave-audio device could not be set up: ") + what + " " + AlsaReason(err)};
    failed.refused = true;
    CloseStream(s, true);
    return failed;
  }
  snd_pcm_drop(s.pcm);
  s.rate = rate;
  s.works = true;
  return {};
}

}  // namespace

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

namespace {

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

}  // namespace

// Records `frames` samples into s.samples. The stream runs only for this.
Outcome CaptureSamples(Stream& s, unsigned rate, snd_pcm_uframes_t frames, Clock::time_point deadline) {
  ClearAlsaMessage();
  if (s.samples.size() < frames) s.samples.resize(frames);
  Outcome ready = EnsureStream(s, rate, "Recording failed: ");
  if (ready.err < 0) return ready;
  snd_pcm_t* pcm = s.pcm;
  int err = snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED ? 0 : snd_pcm_prepare(pcm);
  if (err >= 0) err = snd_pcm_start(pcm);
  if (err < 0) {
    Outcome failed{err, "Recording failed: the capture stream could not be started " + AlsaReason(err)};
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
                   "Recording failed: reading from the sound device failed " + AlsaReason(static_cast<int>(got))};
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
  ClearAlsaMessage();
  Outcome ready = EnsureStream(s, rate, "Playback failed: ");
  if (ready.err < 0) return ready;
  snd_pcm_t* pcm = s.pcm;
  int err = snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED ? 0 : snd_pcm_prepare(pcm);
  if (err < 0) {
    Outcome failed{err, "Playback failed: the playback stream could not be started " + AlsaReason(err)};
    CloseStream(s, true);
    return failed;
  }
  auto lost = [&](int e, const char* what) {
    Outcome failed{e, std::string("Playback failed: ") + what + " " + AlsaReason(e)};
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

}  // namespace plat::mm
