// A fake sound server behind the back-end interface (mm/backend.h), for
// tests that pin what live servers cannot show deterministically. Its
// capture stream gives the real capture rules (mm/capture_rules.h) their
// primitives on a clock of its own, which moves only when the rules wait or
// the test lets time pass: sample i of the input is recorded at i / rate
// after the clock's start and is worth i % 32768, so a frame tells exactly
// when each of its samples was recorded. A running stream delivers whole
// periods, each once its last sample is recorded; the first kDirty samples
// after a start or resume are -1 (not yet a clean continuation of the
// input). A stereo server delivers two channels whatever the recording asks
// for: the left is worth i % 32768, the right its negative. Playback keeps
// what it was given and plays it on the same clock, from its first write
// on, a sample every 1 / rate, in the way the playback's `sink` says.
#pragma once
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mm/backend.h"
#include "mm/capture_rules.h"
#include "mm/playback_rules.h"

namespace fakesound {

using plat::mm::Clock;

class FakeServer;

class FakeBackend final : public plat::mm::Backend {
 public:
  explicit FakeBackend(FakeServer& server) : server_(server) {}
  std::unique_ptr<plat::mm::Stream> NewStream(plat::mm::Direction direction, const std::string& device) const override;
  std::vector<plat::mm::DeviceEntry> ListDevices() const override;

 private:
  FakeServer& server_;
};

class FakeServer {
 public:
  static constexpr long kDirty = 300;

  // The clock's start: sample 0 of the input.
  const Clock::time_point origin{std::chrono::hours(1)};

  std::mutex m;
  Clock::time_point now = origin;
  long period = 2205;         // samples a delivery holds
  bool canPause = true;       // the stream pauses after a recording that follows a long pause
  long failReadAt = -1;       // a read fails once the input has reached this sample (-1: never)
  bool stereo = false;        // delivers two channels
  std::vector<unsigned> refused;                // rates a probe is refused at
  std::vector<plat::mm::DeviceEntry> devices;  // what the back-end lists
  // What happened, for the tests.
  int opens = 0, starts = 0, closes = 0;
  std::vector<int16_t> played;
  std::vector<std::string> recordedOn, playedOn;  // the device of each recording and playback

  // How a playback stream tells what it still holds, beside the samples
  // its buffer still has to hand on (`playLatency` more are on their way
  // in the server, heard after them):
  enum class Sink {
    Underruns,     // its buffer runs empty: no longer playing, the delay frozen at the server's latency
    KeepsLatency,  // it plays on, its delay never below the server's latency (which is never heard)
    CountsDown,    // it plays on, its delay running down to 0
    Instant,       // a file: written is played, the delay 0 at once
    Stalls,        // the server plays nothing
  };
  Sink sink = Sink::Underruns;
  long playLatency = 0;

  // The sample the input records at the clock's time now, at `rate`.
  long IndexNow(unsigned rate) {
    std::lock_guard<std::mutex> hold(m);
    return static_cast<long>(std::chrono::duration<double>(now - origin).count() * rate);
  }
  int Closes() {
    std::lock_guard<std::mutex> hold(m);
    return closes;
  }
  void Pass(std::chrono::microseconds span) {
    std::lock_guard<std::mutex> hold(m);
    now += span;
  }

  long IndexAt(Clock::time_point t) const {
    return static_cast<long>(std::chrono::duration<double>(t - origin).count() * rate_);
  }
  unsigned rate_ = 44100;

  FakeBackend backend{*this};
};

// The capture rules' primitives on the fake server.
class FakeCapture final : public plat::mm::CaptureSource {
 public:
  explicit FakeCapture(FakeServer& server) : s_(server) {}

  Clock::time_point Now() const override {
    std::lock_guard<std::mutex> hold(s_.m);
    return s_.now;
  }
  plat::mm::Outcome Prepare(unsigned rate, std::size_t, Clock::duration) override {
    std::lock_guard<std::mutex> hold(s_.m);
    if (open_ && rate == s_.rate_) return {};
    open_ = true;
    running_ = paused_ = false;
    s_.rate_ = rate;
    ++s_.opens;
    return {};
  }
  unsigned Channels() const override { return s_.stereo ? 2 : 1; }
  bool Paced() const override { return true; }
  bool Running() const override { return running_; }
  int DropHeld() override {
    std::lock_guard<std::mutex> hold(s_.m);
    read_ = Delivered();
    return 0;
  }
  int Begin() override {
    std::lock_guard<std::mutex> hold(s_.m);
    ++s_.starts;
    running_ = true;
    paused_ = false;
    first_ = read_ = s_.IndexAt(s_.now);
    return 0;
  }
  long Held() override {
    std::lock_guard<std::mutex> hold(s_.m);
    return Delivered() - read_;
  }
  plat::mm::Wait AwaitSome(std::size_t, bool, Clock::time_point) override {
    std::lock_guard<std::mutex> hold(s_.m);
    NextDelivery();
    return plat::mm::Wait::Ready;
  }
  int Read(int16_t* to, std::size_t frames, Clock::time_point, std::size_t* done, std::size_t) override {
    std::lock_guard<std::mutex> hold(s_.m);
    *done = 0;
    while (*done < frames) {
      if (s_.failReadAt >= 0 && read_ >= s_.failReadAt) return -EIO;
      if (Delivered() == read_) {
        NextDelivery();
        continue;
      }
      if (to != nullptr && s_.stereo) {
        to[2 * *done] = Value(read_);
        to[2 * *done + 1] = static_cast<int16_t>(-Value(read_));
      } else if (to != nullptr) {
        to[*done] = Value(read_);
      }
      ++read_;
      ++*done;
    }
    return 0;
  }
  void Rest(bool runOn) override {
    if (runOn || !s_.canPause) return;
    running_ = false;
    paused_ = true;
  }
  void Shut(bool) override {
    if (!open_) return;
    std::lock_guard<std::mutex> hold(s_.m);
    open_ = running_ = paused_ = false;
    ++s_.closes;
  }
  std::string Reason(int err) override { return "(fake: " + std::to_string(err) + ")"; }

 private:
  // Samples delivered so far (whole periods since the start).
  long Delivered() const {
    if (!running_) return read_;
    const long recorded = s_.IndexAt(s_.now);
    return std::max(read_, recorded - recorded % s_.period);
  }
  void NextDelivery() {
    const long recorded = s_.IndexAt(s_.now);
    const long next = recorded - recorded % s_.period + s_.period;
    s_.now = s_.origin + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double>((static_cast<double>(next) + 0.5) / s_.rate_));
  }
  int16_t Value(long index) const {
    if (index < first_ + FakeServer::kDirty) return -1;
    return static_cast<int16_t>(index % 32768);
  }

  FakeServer& s_;
  bool open_ = false, running_ = false, paused_ = false;
  long first_ = 0, read_ = 0;
};

// The playback rules' primitives on the fake server: one playback's
// stream, started by its first write.
class FakePlayback final : public plat::mm::PlaybackSink {
 public:
  FakePlayback(FakeServer& server, unsigned rate) : s_(server), rate_(rate) {}
  Clock::time_point Now() const override {
    std::lock_guard<std::mutex> hold(s_.m);
    return s_.now;
  }
  long Write(const int16_t* from, std::size_t frames) override {
    std::lock_guard<std::mutex> hold(s_.m);
    if (written_ == 0) start_ = s_.now;
    const auto take = static_cast<long>(std::min<std::size_t>(frames, 4096));  // its buffer's room at a time
    s_.played.insert(s_.played.end(), from, from + take);
    written_ += take;
    return take;
  }
  plat::mm::Wait AwaitRoom(std::size_t, bool, Clock::time_point) override { return plat::mm::Wait::Ready; }
  int Look(bool* playing, long* delay) override {
    std::lock_guard<std::mutex> hold(s_.m);
    const long sent = s_.sink == FakeServer::Sink::Stalls ? 0 : std::min(written_, Sent());
    const long left = written_ - sent;
    *playing = true;
    switch (s_.sink) {
      case FakeServer::Sink::Underruns:
        *playing = left > 0;
        *delay = left + s_.playLatency;
        break;
      case FakeServer::Sink::KeepsLatency: *delay = left + s_.playLatency; break;
      case FakeServer::Sink::CountsDown: *delay = std::max(0L, written_ + s_.playLatency - Sent()); break;
      case FakeServer::Sink::Instant:
        *playing = false;
        *delay = 0;
        break;
      case FakeServer::Sink::Stalls: *delay = left + s_.playLatency; break;
    }
    return 0;
  }
  plat::mm::Wait Sleep(Clock::duration span, Clock::time_point deadline) override {
    std::lock_guard<std::mutex> hold(s_.m);
    if (s_.now >= deadline) return plat::mm::Wait::TimedOut;
    s_.now = std::min(s_.now + span, deadline);
    return plat::mm::Wait::Quiet;
  }
  long Floor() const override { return 960; }

  // When the last sample written is heard (its time passed through the
  // server's latency; a latency kept for ever is never heard), to the
  // microsecond.
  Clock::time_point HeardEnd() const {
    const long heard = written_ + (s_.sink == FakeServer::Sink::KeepsLatency ? 0 : s_.playLatency);
    return start_ + plat::mm::Span(static_cast<std::size_t>(heard), rate_);
  }

 private:
  // Samples handed on by the buffer so far.
  long Sent() const { return static_cast<long>(std::chrono::duration<double>(s_.now - start_).count() * rate_); }

  FakeServer& s_;
  const unsigned rate_;
  long written_ = 0;
  Clock::time_point start_{};
};

class FakeStream final : public plat::mm::Stream {
 public:
  FakeStream(const plat::mm::Backend& backend, plat::mm::Direction direction, const std::string& device,
             FakeServer& server)
      : Stream(backend, direction, device), server_(server), capture_(server) {}
  plat::mm::Outcome Probe(unsigned rate) override {
    std::lock_guard<std::mutex> hold(server_.m);
    if (std::find(server_.refused.begin(), server_.refused.end(), rate) == server_.refused.end()) return {};
    plat::mm::Outcome o{-EINVAL, "The wave-audio device could not be set up: the sound device does not take this sample rate"};
    o.refused = true;
    return o;
  }
  plat::mm::Outcome Capture(unsigned rate, std::size_t frames, Clock::time_point deadline) override {
    {
      std::lock_guard<std::mutex> hold(server_.m);
      server_.recordedOn.push_back(device());
    }
    return plat::mm::CaptureFresh(capture_, samples_, rate, frames, deadline, channel());
  }
  plat::mm::Outcome Play(unsigned rate, std::size_t frames, Clock::time_point deadline) override {
    {
      std::lock_guard<std::mutex> hold(server_.m);
      server_.playedOn.push_back(device());
    }
    FakePlayback sink(server_, rate);
    const plat::mm::PlayEnd end = plat::mm::PlayWhole(sink, samples_.data(), rate, frames, deadline);
    return {end.err, end.err < 0 ? "(fake: the playback failed)" : ""};
  }
  void Stop() override { capture_.Shut(false); }
  void Close(bool) override { capture_.Shut(false); }
  bool Works() const override { return true; }

 private:
  FakeServer& server_;
  FakeCapture capture_;
};

inline std::vector<plat::mm::DeviceEntry> FakeBackend::ListDevices() const {
  std::lock_guard<std::mutex> hold(server_.m);
  return server_.devices;
}

inline std::unique_ptr<plat::mm::Stream> FakeBackend::NewStream(plat::mm::Direction direction,
                                                                const std::string& device) const {
  return std::make_unique<FakeStream>(*this, direction, device, server_);
}

}  // namespace fakesound
