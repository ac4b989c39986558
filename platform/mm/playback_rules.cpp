// The rules of a playback over a back-end's playback stream
// (mm/playback_rules.h).
#include "mm/playback_rules.h"

#include <algorithm>
#include <cerrno>

namespace plat::mm {

namespace {

PlayEnd Ended(Wait w) { return {w == Wait::Stopped ? -EINTR : -ETIMEDOUT, false}; }

}  // namespace

PlayEnd PlayWhole(PlaybackSink& s, const int16_t* from, unsigned rate, std::size_t frames,
                  Clock::time_point deadline) {
  const Clock::time_point started = s.Now();
  bool distrust = false;
  for (std::size_t done = 0; done < frames;) {
    const long put = s.Write(from + done, frames - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
      distrust = false;
      continue;
    }
    if (put < 0 && put != -EAGAIN) return {static_cast<int>(put), true};
    const Wait w = s.AwaitRoom(frames - done, distrust, deadline);
    if (w == Wait::Stopped || w == Wait::TimedOut) return Ended(w);
    distrust = w == Wait::Ready;
  }
  // No sample can have been heard before the first was written.
  const Clock::time_point own = started + Span(frames, rate);
  const long floor = std::max(0L, s.Floor());
  auto span = [rate](long samples) { return Span(static_cast<std::size_t>(std::max(samples, 0L)), rate); };
  bool looked = false;
  long lastDelay = 0, stuckDelay = 0;
  Clock::time_point lastLook{}, stuckSince{};
  Clock::time_point tailEnds{};  // once the buffer ran empty: when what it handed on has been heard
  for (;;) {
    bool playing = true;
    long delay = 0;
    if (const int err = s.Look(&playing, &delay); err < 0) return {err, false};
    const Clock::time_point now = s.Now();
    Clock::duration left;
    if (!playing) {
      // The last sample has left the stream's buffer; the server holds
      // what the delay says (within a period), or what the last look while
      // it played said would have been heard by now.
      if (tailEnds == Clock::time_point{}) {
        tailEnds = now + span(std::min(delay, floor));
        if (looked) tailEnds = std::min(tailEnds, lastLook + span(lastDelay));
      }
      if (now >= own && now >= tailEnds) return {};
      left = std::max(own, tailEnds) - now;
    } else {
      // Played once the delay has run out, or has stayed within the floor
      // without going down for kStuckLatency.
      if (!looked || delay < stuckDelay) {
        stuckDelay = delay;
        stuckSince = now;
      }
      if (now >= own && (delay <= 0 || (delay <= floor && now - stuckSince >= kStuckLatency))) return {};
      // Sleeps until the delay should be down to the floor, then looks
      // every kPlayedLook.
      left = std::max<Clock::duration>(own - now, delay > floor ? span(delay - floor) : kPlayedLook);
      left = std::min<Clock::duration>(left, kPlayingLook);
    }
    looked = true;
    lastDelay = delay;
    lastLook = now;
    if (const Wait w = s.Sleep(std::max<Clock::duration>(left, std::chrono::milliseconds(1)), deadline);
        w == Wait::Stopped || w == Wait::TimedOut)
      return Ended(w);
  }
}

}  // namespace plat::mm
