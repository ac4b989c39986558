// The ALSA back-end of the wave-audio device (mm/backend.h): a PCM per
// stream, "default" or a device by name, non-blocking, its descriptors
// polled beside the stop request's.
#include <alsa/asoundlib.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <thread>

#include "mm/backend.h"
#include "mm/capture_rules.h"
#include "mm/mm_internal.h"
#include "mm/playback_rules.h"
#include "platform/dos.h"

namespace plat::mm {
namespace {

// The ALSA buffer must hold the longest frame: a read larger than the buffer
// is not reliable.
constexpr snd_pcm_uframes_t kWantedBufferFrames = 16384;
// A capture stream's period follows the capture rules (CapturePeriod in
// mm/capture_rules.h); playback takes the shortest.
// A stream is opened anew for another period only when the one it has is
// this far off (a factor).
constexpr double kPeriodSlack = 1.5;

// A PCM of the back-end and what the worker knows of it.
struct Pcm {
  explicit Pcm(snd_pcm_stream_t dir, std::string name) : direction(dir), device(std::move(name)) {}
  const snd_pcm_stream_t direction;
  const std::string device;          // the PCM's name
  snd_pcm_t* pcm = nullptr;          // null: not open (never, or lost)
  unsigned rate = 0;                 // of the open PCM
  unsigned channels = 1;             // of the open PCM
  unsigned channelsAsked = 1;        // what it was opened for
  Clock::time_point lastFailure{};   // when it last failed to open, or broke
  int failures = 0;                  // opens failed in a row since it last worked
  bool works = false;                // its last open succeeded and it did not break since
  snd_pcm_uframes_t period = 0;      // of the open PCM, in samples
  Clock::duration periodAsked{};     // the period it was opened for
  bool canPause = false;             // whether the open PCM can pause
  bool lateWakes = false;            // its descriptors slept while samples had come
  std::vector<int16_t> spare;        // for samples beyond the frame
};

// Sets S16_LE at `rate`, with two channels where `channels` is 2 and the
// device has them, else one (*channels says which), with a buffer of at least kWantedBufferFrames
// and short periods, once on a freshly opened PCM: some plugins (PipeWire's)
// stop delivering after a second hw_params on the same PCM, so a new format
// means a new PCM. On failure *what names the setting the device refused.
int ApplyFormat(snd_pcm_t* pcm, unsigned rate, unsigned* channels, unsigned periodMicroseconds, bool* canPause,
                const char** what) {
  snd_pcm_hw_params_t* hw = nullptr;
  int err = snd_pcm_hw_params_malloc(&hw);
  if (err < 0) {
    *what = "no memory for the hardware parameters";
    return err;
  }
  snd_pcm_uframes_t buffer = kWantedBufferFrames;
  unsigned period = periodMicroseconds;
  int dir = 0;
  if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0) {
    *what = "the sound device reports no configurations";
  } else if ((err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) {
    *what = "the sound device does not take interleaved reads and writes";
  } else if ((err = snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16_LE)) < 0) {
    *what = "the sound device does not take signed 16-bit samples";
  } else if ((*channels = *channels == 2 && snd_pcm_hw_params_test_channels(pcm, hw, 2) == 0 ? 2 : 1),
             (err = snd_pcm_hw_params_set_channels(pcm, hw, *channels)) < 0) {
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
  *canPause = err >= 0 && snd_pcm_hw_params_can_pause(hw) != 0;
  snd_pcm_hw_params_free(hw);
  return err;
}

// The least samples a poll waits for; on failure the default (a period)
// stays.
void SetAvailMin(snd_pcm_t* pcm, snd_pcm_uframes_t frames) {
  snd_pcm_sw_params_t* sw = nullptr;
  if (snd_pcm_sw_params_malloc(&sw) < 0) return;
  if (snd_pcm_sw_params_current(pcm, sw) >= 0 && snd_pcm_sw_params_set_avail_min(pcm, sw, frames) >= 0)
    snd_pcm_sw_params(pcm, sw);
  snd_pcm_sw_params_free(sw);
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
// a while (ReopenDelay).
void CloseStream(Pcm& s, bool broken = false) {
  if (broken) {
    s.lastFailure = Clock::now();
    s.works = false;
  }
  if (s.pcm == nullptr) return;
  snd_pcm_close(s.pcm);  // stops the stream, without waiting for the server
  s.pcm = nullptr;
  s.rate = 0;
  s.channels = s.channelsAsked = 1;
  s.period = 0;
  s.periodAsked = {};
  s.canPause = false;
  s.lateWakes = false;
}

// How long after its last failure a stream is not opened again: soon at
// first, then less often.
Clock::duration ReopenDelay(const Pcm& s) { return ReopenDelayAfter(s.failures); }

void Failed(Pcm& s) {
  s.lastFailure = Clock::now();
  s.works = false;
  if (s.failures < kReopenSoonAttempts) ++s.failures;
}

// Opens the PCM anew (closing an open one), sets the format with a period
// of about `period` and `channels` (1 or 2; see ApplyFormat) and leaves the
// stream stopped.
Outcome OpenStream(Pcm& s, unsigned rate, Clock::duration period, unsigned channels = 1) {
  CloseStream(s);
  InstallAlsaErrorHandler();
  ClearAlsaMessage();
  const bool capture = s.direction == SND_PCM_STREAM_CAPTURE;
  int err = snd_pcm_open(&s.pcm, s.device.c_str(), s.direction, SND_PCM_NONBLOCK);
  if (err < 0) {
    s.pcm = nullptr;
    Failed(s);
    return {err, std::string(capture ? "The wave-audio device could not be opened: "
                                     : "The wave-audio device could not be opened for playback: ") +
                     OpenCause(err) + " " + AlsaReason(err)};
  }
  const char* what = "";
  bool canPause = false;
  const auto asked = static_cast<unsigned>(std::chrono::duration_cast<std::chrono::microseconds>(period).count());
  unsigned gotChannels = channels;
  if ((err = ApplyFormat(s.pcm, rate, &gotChannels, asked, &canPause, &what)) < 0) {
    Outcome failed{err, std::string("The wave-audio device could not be set up: ") + what + " " + AlsaReason(err)};
    failed.refused = true;
    CloseStream(s);
    Failed(s);
    return failed;
  }
  snd_pcm_uframes_t buffer = 0, got = 0;
  if (snd_pcm_get_params(s.pcm, &buffer, &got) < 0 || got == 0) got = rate / 100;
  // A capture stream's poll says ready as soon as anything has come, not
  // only a whole period: a plugin may hand on less than its period at a
  // time (PipeWire's a cycle of its graph), and a short frame need not wait
  // for more.
  if (capture) SetAvailMin(s.pcm, 1);
  s.period = got;
  s.periodAsked = period;
  s.canPause = canPause;
  snd_pcm_drop(s.pcm);
  s.rate = rate;
  s.channels = gotChannels;
  s.channelsAsked = channels;
  s.works = true;
  s.failures = 0;
  return {};
}

Outcome ProbeStream(Pcm& s, unsigned rate) {
  const auto lastFailure = s.lastFailure;
  const bool works = s.works;
  const int failures = s.failures;
  Outcome o = OpenStream(s, rate, kShortestPeriod);
  CloseStream(s);
  if (o.refused) {  // the device is fine, only not at this rate
    s.lastFailure = lastFailure;
    s.works = works;
    s.failures = failures;
  }
  return o;
}

// Whether an open stream's period is too far off `wanted` to keep.
bool PeriodOff(const Pcm& s, Clock::duration wanted) {
  const double asked = std::chrono::duration<double>(s.periodAsked).count();
  const double want = std::chrono::duration<double>(wanted).count();
  return asked > want * kPeriodSlack || asked * kPeriodSlack < want;
}

// The stream ready for a transfer at `rate`: opened when it is not open
// (after a failure not before ReopenDelay), or when its rate differs or its
// period is far off `period`.
Outcome EnsureStream(Pcm& s, unsigned rate, Clock::duration period, const char* failed, unsigned channels = 1) {
  // A stream whose server went away reports an xrun; it must not be
  // prepared again (PipeWire's plugin never returns from that), only closed.
  // An overrun of a running capture stream that nobody read looks the same:
  // it is opened again at once.
  if (s.pcm != nullptr && (snd_pcm_state(s.pcm) == SND_PCM_STATE_XRUN || snd_pcm_avail_update(s.pcm) == -EPIPE))
    CloseStream(s);
  if (s.pcm != nullptr && s.rate == rate && s.channelsAsked == channels && !PeriodOff(s, period)) return {};
  if (s.pcm == nullptr && Clock::now() - s.lastFailure < ReopenDelay(s))
    return {-ENODEV, "The wave-audio device is not available at the moment: it is opened again shortly.", true};
  Outcome opened = OpenStream(s, rate, period, channels);
  if (opened.err < 0 && !opened.text.empty()) {
    opened.text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(opened.text[0])));
    opened.text = failed + opened.text;
  }
  return opened;
}

// Waits until one of the PCM's descriptors or the stop descriptor is ready,
// at most until `deadline` and at most `longest`. Ready: the poll did not
// sleep, for one of the PCM's descriptors woke it; the transfer may still
// find nothing. The pulse plugin's descriptor stays readable while its
// stream has less than a period for the reader (after a start, until the
// server's first delivery), so a poll returns at once and the PCM makes
// nothing of it: a caller that finds nothing after Ready sleeps before it
// polls again, or it would spin.

// The PCM's descriptors into fds (room for 16, one left over for the
// caller); their count, 0 for none.
int PcmDescriptors(snd_pcm_t* pcm, pollfd* fds) {
  int count = snd_pcm_poll_descriptors_count(pcm);
  if (count <= 0 || count > 15) return 0;
  count = snd_pcm_poll_descriptors(pcm, fds, static_cast<unsigned>(count));
  return count < 0 ? 0 : count;
}

// What the PCM makes of the events poll() reported on its descriptors.
unsigned short PcmEvents(snd_pcm_t* pcm, pollfd* fds, int count) {
  unsigned short revents = 0;
  snd_pcm_poll_descriptors_revents(pcm, fds, static_cast<unsigned>(count), &revents);
  return revents;
}

Wait PollStream(snd_pcm_t* pcm, Clock::time_point deadline, Clock::duration longest) {
  CountWait();
  pollfd fds[16];
  const int count = PcmDescriptors(pcm, fds);
  const int stop = PlatformStopDescriptor();
  fds[count] = {stop, POLLIN, 0};
  const auto now = Clock::now();
  if (PlatformStopRequested()) return Wait::Stopped;
  if (now >= deadline) return Wait::TimedOut;
  // A plugin without descriptors is looked at again after a short slice.
  const auto slice =
      std::min<Clock::duration>({deadline - now, longest, count > 0 ? longest : std::chrono::milliseconds(5)});
  const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(slice).count()) + 1;
  Wait w = Wait::Quiet;
  if (poll(fds, static_cast<nfds_t>(count + (stop >= 0 ? 1 : 0)), ms) > 0 &&
      std::any_of(fds, fds + count, [](const pollfd& fd) { return fd.revents != 0; })) {
    w = Wait::Ready;
    PcmEvents(pcm, fds, count);  // the plugin takes in what woke it
  }
  return PlatformStopRequested() ? Wait::Stopped : w;
}

// Whether the PCM's descriptors say ready now, without waiting.
bool DescriptorsReady(snd_pcm_t* pcm) {
  pollfd fds[16];
  const int count = PcmDescriptors(pcm, fds);
  return count > 0 && poll(fds, static_cast<nfds_t>(count), 0) > 0 && (PcmEvents(pcm, fds, count) & POLLIN) != 0;
}

// Sleeps for `span` (at most until `deadline`), woken only by a stop request.
Wait Nap(Clock::duration span, Clock::time_point deadline) {
  CountWait();
  const auto now = Clock::now();
  if (PlatformStopRequested()) return Wait::Stopped;
  if (now >= deadline) return Wait::TimedOut;
  const auto slice = std::min<Clock::duration>(deadline - now, span);
  const int ms = std::max(1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(slice).count()));
  pollfd fd{PlatformStopDescriptor(), POLLIN, 0};
  poll(&fd, fd.fd >= 0 ? 1 : 0, ms);
  return PlatformStopRequested() ? Wait::Stopped : Wait::Quiet;
}

// A poll that says ready while the transfer finds nothing is not trusted
// again before this (or a period, or the missing samples' time, whichever is
// shortest).
constexpr auto kDistrustedPoll = std::chrono::milliseconds(10);
// Samples still missing from a read that take longer than this to come are
// slept for, not polled for.
constexpr auto kSleptFor = std::chrono::milliseconds(5);

// How long a poll waits before the worker looks at what has come anyway,
// for a transfer of `frames`. Descriptors may wait for a whole period
// (PipeWire's plugin's do, whatever avail_min says) while samples come a
// graph cycle at a time, which a frame shorter than a period need not wait
// for: on such a stream a short frame looks every 4 ms. Until a stream has
// shown that, a short frame trusts its descriptors for a period (the pulse
// plugin's wake for every delivery); longer frames and playback wait for
// them.
bool ShortFrame(const Pcm& s, snd_pcm_uframes_t frames) {
  return s.direction == SND_PCM_STREAM_CAPTURE && frames < s.period;
}

Clock::duration LookAgain(const Pcm& s, snd_pcm_uframes_t frames) {
  if (!ShortFrame(s, frames)) return std::chrono::milliseconds(100);
  if (s.lateWakes) return std::chrono::milliseconds(4);
  return std::min<Clock::duration>(Span(s.period, s.rate), std::chrono::milliseconds(100));
}

// Polls as PollStream does, and notes descriptors that sleep while samples
// come: a short frame's poll that waited its time out, after which samples
// are there and the descriptors still say nothing of them.
Wait PollLearning(Pcm& s, snd_pcm_uframes_t frames, Clock::time_point deadline) {
  const Wait w = PollStream(s.pcm, deadline, LookAgain(s, frames));
  if (w == Wait::Quiet && !s.lateWakes && ShortFrame(s, frames) && snd_pcm_avail_update(s.pcm) > 0 &&
      !DescriptorsReady(s.pcm))
    s.lateWakes = true;
  return w;
}

// The sleep after a poll that said ready while the transfer found nothing,
// with `missing` samples still to come.
Wait NapAfterEmpty(const Pcm& s, snd_pcm_uframes_t missing, Clock::time_point deadline) {
  const auto period = Span(s.period ? s.period : s.rate / 100, s.rate);
  return Nap(std::min<Clock::duration>(
                 {period, kDistrustedPoll, std::max<Clock::duration>(Span(missing, s.rate), std::chrono::milliseconds(1))}),
             deadline);
}

// Waits for samples to read (or room to write) without spinning: when the
// poll says ready and the transfer still finds nothing, as the pulse
// plugin's descriptors do right after a start, the worker sleeps instead.
// With `sleepMissing`, samples that cannot all have been recorded yet are
// slept for (less a margin) before the poll: one wake-up instead of one a
// period.
Wait AwaitStream(Pcm& s, snd_pcm_uframes_t frames, bool emptyAfterReady, snd_pcm_uframes_t missing,
                 bool sleepMissing, Clock::time_point deadline) {
  const auto missingSpan = Span(missing, s.rate);
  if (emptyAfterReady) return NapAfterEmpty(s, missing, deadline);
  if (sleepMissing && missingSpan > kSleptFor) return Nap(missingSpan - kSleptFor / 2, deadline);
  return PollLearning(s, frames, deadline);
}

// Reads `frames` samples into `to` (or, with `to` null, reads and drops
// them); 0, a negative ALSA error, -ETIMEDOUT or -EINTR. `followedBy`
// samples that the caller reads next are slept for too: dropped samples
// and the frame after them come with one wake-up.
int ReadFrames(Pcm& s, int16_t* to, snd_pcm_uframes_t frames, Clock::time_point deadline,
               snd_pcm_uframes_t* done, snd_pcm_uframes_t followedBy = 0) {
  if (s.spare.size() < 8192) s.spare.resize(8192);
  bool emptyAfterReady = false, slept = false;
  *done = 0;
  while (*done < frames) {
    const snd_pcm_uframes_t want =
        to ? frames - *done : std::min<snd_pcm_uframes_t>(frames - *done, s.spare.size() / s.channels);
    const snd_pcm_sframes_t got = snd_pcm_readi(s.pcm, to ? to + *done * s.channels : s.spare.data(), want);
    if (got > 0) {
      *done += static_cast<snd_pcm_uframes_t>(got);
      emptyAfterReady = false;
      continue;
    }
    if (got == 0 || got == -EAGAIN) {
      const bool sleepMissing = !slept && !emptyAfterReady;
      const Wait w = AwaitStream(s, frames + followedBy, emptyAfterReady, frames - *done + followedBy, sleepMissing,
                                 deadline);
      if (w == Wait::Stopped) return -EINTR;
      if (w == Wait::TimedOut) return -ETIMEDOUT;
      slept = slept || sleepMissing;
      emptyAfterReady = w == Wait::Ready;
      continue;
    }
    return static_cast<int>(got);
  }
  return 0;
}

// Reads and drops what the stream holds now; 0 or a negative ALSA error.
int DropAvailable(Pcm& s) {
  if (s.spare.size() < 8192) s.spare.resize(8192);
  for (int rounds = 0; rounds < 64; ++rounds) {
    const snd_pcm_sframes_t avail = snd_pcm_avail(s.pcm);
    if (avail < 0) return static_cast<int>(avail);
    if (avail == 0) return 0;
    const snd_pcm_sframes_t got =
        snd_pcm_readi(s.pcm, s.spare.data(), std::min<snd_pcm_uframes_t>(s.spare.size() / s.channels, avail));
    if (got == -EAGAIN || got == 0) return 0;
    if (got < 0) return static_cast<int>(got);
  }
  return 0;
}


// The capture rules' primitives on a PCM (mm/capture_rules.h).
class AlsaCapture final : public CaptureSource {
 public:
  explicit AlsaCapture(Pcm& s) : s_(s) {}

  Outcome Prepare(unsigned rate, std::size_t frames, Clock::duration gap) override {
    ClearAlsaMessage();
    return EnsureStream(s_, rate, CapturePeriod(frames, rate, gap), "Recording failed: ",
                        channel == SourceChannel::Mean ? 1 : 2);
  }
  unsigned Channels() const override { return s_.channels; }
  bool Paced() const override { return snd_pcm_type(s_.pcm) != SND_PCM_TYPE_FILE; }
  bool Running() const override { return snd_pcm_state(s_.pcm) == SND_PCM_STATE_RUNNING; }
  int DropHeld() override { return DropAvailable(s_); }
  // Paused: it goes on where it was, with what it held dropped; else it is
  // started.
  int Begin() override {
    if (snd_pcm_state(s_.pcm) == SND_PCM_STATE_PAUSED && snd_pcm_pause(s_.pcm, 0) >= 0) return DropAvailable(s_);
    if (snd_pcm_state(s_.pcm) == SND_PCM_STATE_PAUSED) snd_pcm_drop(s_.pcm);
    const int err = snd_pcm_state(s_.pcm) == SND_PCM_STATE_PREPARED ? 0 : snd_pcm_prepare(s_.pcm);
    return err < 0 ? err : snd_pcm_start(s_.pcm);
  }
  long Held() override { return snd_pcm_avail(s_.pcm); }
  Wait AwaitSome(std::size_t frames, bool distrust, Clock::time_point deadline) override {
    return distrust ? NapAfterEmpty(s_, frames, deadline) : PollLearning(s_, frames, deadline);
  }
  int Read(int16_t* to, std::size_t frames, Clock::time_point deadline, std::size_t* done,
           std::size_t followedBy) override {
    snd_pcm_uframes_t got = 0;
    const int err = ReadFrames(s_, to, frames, deadline, &got, followedBy);
    *done = got;
    return err;
  }
  // After a long pause the next one is likely long too: a stream that can
  // pause waits paused, with nothing of the server's held. One that cannot
  // (the pulse plugin) runs on: a stop would make the next recording's start
  // a new stream on the server, which costs more than the periods in
  // between.
  void Rest(bool runOn) override {
    if (runOn || !s_.canPause) return;
    DropAvailable(s_);
    if (snd_pcm_pause(s_.pcm, 1) < 0) snd_pcm_drop(s_.pcm);
  }
  void Shut(bool broken) override {
    CloseStream(s_, broken);
    if (broken) Failed(s_);
  }
  std::string Reason(int err) override { return AlsaReason(err); }

 private:
  Pcm& s_;
};

void StopCapture(Pcm& s) {
  if (s.pcm == nullptr) return;
  if (snd_pcm_state(s.pcm) == SND_PCM_STATE_RUNNING) DropAvailable(s);
  CloseStream(s);
}

// The playback rules' primitives on a PCM (mm/playback_rules.h).
class AlsaPlayback final : public PlaybackSink {
 public:
  explicit AlsaPlayback(Pcm& s) : s_(s) {}
  long Write(const int16_t* from, std::size_t frames) override {
    const snd_pcm_sframes_t put = snd_pcm_writei(s_.pcm, from, frames);
    return put == -EAGAIN ? 0 : static_cast<long>(put);
  }
  Wait AwaitRoom(std::size_t missing, bool distrust, Clock::time_point deadline) override {
    return AwaitStream(s_, missing, distrust, missing, false, deadline);
  }
  // A stream still prepared after the last write (it took fewer samples
  // than its start threshold) is started. An underrun (everything written
  // has left the buffer) is the end of the samples, not a fault: the
  // stream's delay still says what the server holds, or, where it does
  // not, there is none.
  int Look(bool* playing, long* delay) override {
    snd_pcm_state_t state = snd_pcm_state(s_.pcm);
    if (state == SND_PCM_STATE_DISCONNECTED) return -ENODEV;  // unplugged: nothing was heard
    if (state == SND_PCM_STATE_PREPARED) {
      if (const int err = snd_pcm_start(s_.pcm); err < 0) return err;
      state = snd_pcm_state(s_.pcm);
    }
    *playing = state == SND_PCM_STATE_RUNNING || state == SND_PCM_STATE_DRAINING;
    snd_pcm_sframes_t held = 0;
    const int err = snd_pcm_delay(s_.pcm, &held);
    if (err == -EPIPE || (err < 0 && !*playing)) {
      *playing = false;
      held = 0;
    } else if (err < 0) {
      return err;
    }
    *delay = static_cast<long>(held);
    return 0;
  }
  Wait Sleep(Clock::duration span, Clock::time_point deadline) override { return Nap(span, deadline); }
  long Floor() const override { return static_cast<long>(s_.period ? s_.period : s_.rate / 100); }

 private:
  Pcm& s_;
};

// Plays the samples and returns once they have been played (the playback
// rules), with the PCM kept open and stopped for the next frame, which
// starts it afresh from its first sample.
Outcome PlaySamples(Pcm& s, const std::vector<int16_t>& samples, unsigned rate, snd_pcm_uframes_t frames,
                    Clock::time_point deadline) {
  ClearAlsaMessage();
  Outcome ready = EnsureStream(s, rate, kShortestPeriod, "Playback failed: ");
  if (ready.err < 0) return ready;
  auto lost = [&](int e, const char* what) {
    Outcome failed{e, std::string("Playback failed: ") + what + " " + AlsaReason(e)};
    CloseStream(s, true);
    Failed(s);
    return failed;
  };
  if (snd_pcm_state(s.pcm) != SND_PCM_STATE_PREPARED) {
    if (const int err = snd_pcm_prepare(s.pcm); err < 0)
      return lost(err, "the playback stream could not be started");
  }
  AlsaPlayback sink(s);
  const PlayEnd end = PlayWhole(sink, samples.data(), rate, frames, deadline);
  if (end.err == -EINTR) {
    snd_pcm_drop(s.pcm);
    return {-EINTR, "Playback failed: it was stopped."};
  }
  if (end.err == -ETIMEDOUT) {
    CloseStream(s, true);
    Failed(s);
    return {-ETIMEDOUT, "Playback failed: the sound device did not play the samples in time."};
  }
  if (end.err < 0)
    return lost(end.err, end.writing ? "writing to the sound device failed" : "the sound device did not finish playing");
  // Everything has been heard: nothing is cut off.
  snd_pcm_drop(s.pcm);
  return {};
}

// ---------------------------------------------------------------- the back-end

class AlsaStream final : public Stream {
 public:
  AlsaStream(const Backend& backend, Direction direction, const std::string& device)
      : Stream(backend, direction, device),
        pcm_(direction == Direction::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
             device.empty() ? "default" : device) {}
  ~AlsaStream() override { CloseStream(pcm_); }

  Outcome Probe(unsigned rate) override { return ProbeStream(pcm_, rate); }
  Outcome Capture(unsigned rate, std::size_t frames, Clock::time_point deadline) override {
    return CaptureFresh(capture_, samples_, rate, frames, deadline, channel());
  }
  Outcome Play(unsigned rate, std::size_t frames, Clock::time_point deadline) override {
    return PlaySamples(pcm_, samples_, rate, frames, deadline);
  }
  // A playback stream stops by itself once its samples have been played.
  void Stop() override {
    if (direction() == Direction::Capture) StopCapture(pcm_);
  }
  void Close(bool forgetFailures) override {
    CloseStream(pcm_);
    if (forgetFailures) pcm_.lastFailure = Clock::time_point{};
  }
  bool Works() const override { return pcm_.works; }

 private:
  Pcm pcm_;
  AlsaCapture capture_{pcm_};
};

class Alsa final : public Backend {
 public:
  std::unique_ptr<Stream> NewStream(Direction direction, const std::string& device) const override {
    return std::make_unique<AlsaStream>(*this, direction, device);
  }
  // The hardware capture devices, by card id and device number (a card's
  // id stays when cards are added or removed; its index need not), through
  // the plug layer, which converts to SPEKO's format where the card cannot.
  std::vector<DeviceEntry> ListDevices() const override {
    std::vector<DeviceEntry> devices;
    InstallAlsaErrorHandler();
    snd_pcm_info_t* info = nullptr;
    if (snd_pcm_info_malloc(&info) < 0) return devices;
    for (int card = -1; snd_card_next(&card) >= 0 && card >= 0;) {
      snd_ctl_t* ctl = nullptr;
      if (snd_ctl_open(&ctl, ("hw:" + std::to_string(card)).c_str(), SND_CTL_NONBLOCK) < 0) continue;
      snd_ctl_card_info_t* cardInfo = nullptr;
      if (snd_ctl_card_info_malloc(&cardInfo) >= 0 && snd_ctl_card_info(ctl, cardInfo) >= 0) {
        const std::string id = snd_ctl_card_info_get_id(cardInfo), name = snd_ctl_card_info_get_name(cardInfo);
        for (int dev = -1; snd_ctl_pcm_next_device(ctl, &dev) >= 0 && dev >= 0;) {
          snd_pcm_info_set_device(info, static_cast<unsigned>(dev));
          snd_pcm_info_set_subdevice(info, 0);
          snd_pcm_info_set_stream(info, SND_PCM_STREAM_CAPTURE);
          if (snd_ctl_pcm_info(ctl, info) < 0) continue;  // no capture on this device
          devices.push_back({"plughw:CARD=" + id + ",DEV=" + std::to_string(dev),
                             name + ": " + snd_pcm_info_get_name(info), false, {}, {}, true});
        }
      }
      snd_ctl_card_info_free(cardInfo);
      snd_ctl_close(ctl);
    }
    snd_pcm_info_free(info);
    return devices;
  }
};

}  // namespace

const Backend& AlsaBackend() {
  static const Alsa alsa;
  return alsa;
}

}  // namespace plat::mm
