// The rules of a recording over a back-end's capture stream
// (mm/capture_rules.h).
#include "mm/capture_rules.h"

#include <algorithm>
#include <cerrno>

namespace plat::mm {

std::size_t LeadFrames(unsigned rate) {
  const auto timed = static_cast<std::size_t>(rate * std::chrono::duration<double>(kLeadTime).count());
  return std::max(kLeadFrames, timed);
}

Clock::duration CapturePeriod(std::size_t frames, unsigned rate, Clock::duration gap) {
  const Clock::duration cycle = gap > kCaptureRunOn ? std::max(Span(frames, rate), gap) : Span(frames, rate);
  return std::clamp<Clock::duration>(cycle / kPeriodsPerCycle, kShortestPeriod, kLongestPeriod);
}

void MixDown(const int16_t* in, std::size_t frames, unsigned channels, SourceChannel which, int16_t* out) {
  if (channels < 2) {
    std::copy(in, in + frames, out);
    return;
  }
  for (std::size_t i = 0; i < frames; ++i, in += channels) {
    if (which == SourceChannel::Left) {
      out[i] = in[0];
    } else if (which == SourceChannel::Right) {
      out[i] = in[1];
    } else {
      const int sum = in[0] + in[1];
      int mean = sum >> 1;                      // rounded down
      if ((sum & 1) != 0 && (mean & 1) != 0) ++mean;  // a half: to the even neighbour
      out[i] = static_cast<int16_t>(mean);
    }
  }
}

namespace {

// Drops the samples at the head of a running stream that were recorded
// before `began`: it waits for the first samples after the stream was
// emptied; of what has come then, only as many as the time since `began`
// can hold were recorded since (a server hands on a whole period, mostly
// recorded before the command).
int DropRecordedBefore(CaptureSource& s, unsigned rate, std::size_t frames, Clock::time_point began,
                       Clock::time_point deadline) {
  for (bool distrust = false;;) {
    const long avail = s.Held();
    if (avail < 0) return static_cast<int>(avail);
    if (avail > 0) {
      const double since = std::chrono::duration<double>(s.Now() - began).count();
      const auto fresh = static_cast<long>(since * rate) + 1;
      if (avail <= fresh) return 0;
      std::size_t done = 0;
      return s.Read(nullptr, static_cast<std::size_t>(avail - fresh), deadline, &done, 0);
    }
    const Wait w = s.AwaitSome(frames, distrust, deadline);
    if (w == Wait::Stopped) return -EINTR;
    if (w == Wait::TimedOut) return -ETIMEDOUT;
    distrust = w == Wait::Ready;
  }
}

}  // namespace

Outcome CaptureFresh(CaptureSource& s, std::vector<int16_t>& samples, unsigned rate, std::size_t frames,
                     Clock::time_point deadline, SourceChannel which) {
  const auto began = s.Now();
  if (samples.size() < frames) samples.resize(frames);
  s.channel = which;
  const bool recordedBefore = s.lastRecorded != Clock::time_point{};
  const auto gap = recordedBefore ? began - s.lastRecorded : Clock::duration::zero();
  Outcome ready = s.Prepare(rate, frames, gap);
  if (ready.err < 0) return ready;
  // A running stream: what arrived since the last recording is dropped. A
  // stream whose drop fails (an overrun) is opened anew. A file holds no
  // time: what it gives is read in order, and its first samples are the
  // input's.
  const bool paced = s.Paced();
  if (paced && s.Running() && s.DropHeld() < 0) {
    s.Shut(false);
    ready = s.Prepare(rate, frames, gap);
    if (ready.err < 0) return ready;
  }
  std::size_t lead = 0;
  if (!s.Running()) {
    if (const int err = s.Begin(); err < 0) {
      Outcome failed{err, "Recording failed: the capture stream could not be started " + s.Reason(err)};
      s.Shut(true);
      return failed;
    }
    if (paced) lead = LeadFrames(rate);
    deadline += Span(lead, rate);
  }
  std::size_t done = 0;
  int err = 0;
  if (lead > 0) {
    err = s.Read(nullptr, lead, deadline, &done, frames);
  } else if (paced) {
    err = DropRecordedBefore(s, rate, frames, began, deadline);
  }
  done = 0;
  const unsigned channels = s.Channels();
  if (channels > 1 && s.interleaved.size() < frames * channels) s.interleaved.resize(frames * channels);
  if (err == 0) err = s.Read(channels > 1 ? s.interleaved.data() : samples.data(), frames, deadline, &done, 0);
  if (err == 0 && channels > 1) MixDown(s.interleaved.data(), frames, channels, which, samples.data());
  if (err == 0) {
    if (paced) s.Rest(recordedBefore && gap <= kCaptureRunOn);
    s.lastRecorded = s.Now();
    return {};
  }
  // A stop leaves the stream as it is: the close that follows ends it.
  if (err == -EINTR) return {-EINTR, "Recording failed: it was stopped."};
  // Any error, an overrun too, closes the stream: it is opened anew at the
  // next recording. Mending it in place would prepare it again, which never
  // returns on PipeWire's plugin once the server has gone away; and a frame
  // with a gap is no frame.
  s.Shut(true);
  if (err == -ETIMEDOUT)
    return {-ETIMEDOUT, "Recording failed: the sound device delivered " + std::to_string(done) + " of " +
                            std::to_string(frames) + " samples in time."};
  return {err, "Recording failed: reading from the sound device failed " + s.Reason(err)};
}

}  // namespace plat::mm
