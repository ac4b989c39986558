// The libpulse back-end of the wave-audio device (mm/backend.h): the client
// library that PulseAudio and pipewire-pulse both serve, on a main loop of a
// thread of its own (pa_threaded_mainloop), never starting a server itself.
//
// The worker never blocks inside libpulse: it issues a call under the main
// loop's lock and waits for its effect on a condition variable of its own,
// which the main loop's callbacks and a stop request wake, always with a
// bound. A server that stalls only lets the waits run out; one that dies
// fails the context, and the next use connects anew (at the pace of the
// reopening), so a restarted server is used again by itself.
//
// A capture stream is corked between frames that do not follow each other
// closely: for each frame it is uncorked, its lead dropped (the first
// samples after an uncork are not yet a clean continuation of the source),
// N contiguous samples read, then corked and flushed. A corked stream costs
// neither SPEKO nor the server a wake-up. Between close recordings it runs
// on, as ALSA's streams do, under the same capture rules.
// A playback returns once the server has played the frame: its samples read
// from the stream (the server reports the underflow) and the sink's latency
// passed, without a drain.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "mm/backend.h"
#include "mm/capture_rules.h"
#include "platform/dos.h"

namespace plat::mm {
namespace {

// A capture stream corked between frames asks for fragments of a whole
// frame with its lead: every delivery wakes SPEKO's main-loop thread, the
// worker and the server, and the frame is complete with its last sample
// however it is cut, so one delivery a frame costs least and keeps no frame
// waiting longer. One that runs on between close recordings takes the
// capture rules' period, as ALSA's do (CapturePeriod): its frame begins
// anywhere in a fragment. A probe's stream, which delivers nothing, takes
// the shortest.
constexpr auto kShortestFragment = std::chrono::milliseconds(10);
// The longest a cork and flush may take before the next frame goes on.
constexpr auto kRestBound = std::chrono::milliseconds(300);

// The connection to the server, shared by every stream: its main loop's
// thread runs for the process's life once started.
class Pulse {
 public:
  static Pulse& Get() {
    static Pulse* pulse = new Pulse;  // never destroyed: its thread may run to the end
    return *pulse;
  }

  void Lock() { pa_threaded_mainloop_lock(loop_); }
  void Unlock() { pa_threaded_mainloop_unlock(loop_); }

  // From the main loop's callbacks (and a stop request): waiters look again.
  void Notify() {
    {
      std::lock_guard<std::mutex> hold(m_);
      ++generation_;
    }
    cv_.notify_all();
  }

  // Waits until `ready()` (called under the main loop's lock) holds, the
  // deadline passes or a stop is requested.
  template <typename Ready>
  Wait Until(Ready ready, Clock::time_point deadline, Clock::duration slice = std::chrono::hours(1)) {
    for (;;) {
      uint64_t seen = 0;
      {
        std::lock_guard<std::mutex> hold(m_);
        seen = generation_;
      }
      Lock();
      const bool done = ready();
      Unlock();
      if (done) return Wait::Ready;
      if (PlatformStopRequested()) return Wait::Stopped;
      if (Clock::now() >= deadline) return Wait::TimedOut;
      CountWait();
      std::unique_lock<std::mutex> lk(m_);
      // Woken by a callback or the stop; what no callback tells (the
      // playback's time) is looked at again after `slice`.
      cv_.wait_until(lk, std::min(deadline, Clock::now() + slice),
                     [&] { return generation_ != seen || PlatformStopRequested(); });
    }
  }

  // The context, connected, or null with the reason in *why: a context
  // that failed is replaced; the connection is waited for until `deadline`.
  // Call without the lock; the context is used under it.
  pa_context* Context(Clock::time_point deadline, std::string* why) {
    if (loop_ == nullptr) {
      *why = "the sound server's client library could not start";
      return nullptr;
    }
    Lock();
    if (ctx_ != nullptr) {
      const pa_context_state_t st = pa_context_get_state(ctx_);
      if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) {
        pa_context_disconnect(ctx_);
        pa_context_unref(ctx_);
        ctx_ = nullptr;
      }
    }
    if (ctx_ == nullptr) {
      pa_proplist* props = pa_proplist_new();
      pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "SPEKO");
      pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "speko");
      ctx_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "SPEKO", props);
      pa_proplist_free(props);
      if (ctx_ != nullptr) {
        pa_context_set_state_callback(ctx_, [](pa_context*, void* self) { static_cast<Pulse*>(self)->Notify(); }, this);
        if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
          lastError_ = pa_context_errno(ctx_);
          pa_context_unref(ctx_);
          ctx_ = nullptr;
        }
      }
    }
    pa_context* ctx = ctx_;
    Unlock();
    if (ctx == nullptr) {
      *why = "the sound server is not running " + Reason(lastError_);
      return nullptr;
    }
    const Wait w = Until(
        [&] {
          const pa_context_state_t st = pa_context_get_state(ctx);
          return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
        },
        deadline);
    Lock();
    const pa_context_state_t st = pa_context_get_state(ctx);
    const int err = pa_context_errno(ctx);
    Unlock();
    if (st == PA_CONTEXT_READY) return ctx;
    if (w == Wait::TimedOut) {
      *why = "the sound server did not answer in time";
    } else if (w == Wait::Stopped) {
      *why = "it was stopped";
    } else {
      *why = "the sound server is not running " + Reason(err);
    }
    return nullptr;
  }

  // Gives up `ctx`, whose server did not answer a request in time: a
  // stalled server is sent nothing more on it (a flood of requests waiting
  // for it when it comes back is what brought pipewire-pulse down), and the
  // next use connects anew, which waits for the server once.
  void Drop(pa_context* ctx) {
    Lock();
    if (ctx_ == ctx && ctx_ != nullptr) {
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
      ctx_ = nullptr;
    }
    Unlock();
  }

  // Whether a server answers within `deadline`.
  bool Answers(Clock::time_point deadline) {
    std::string why;
    return Context(deadline, &why) != nullptr;
  }

  static std::string Reason(int err) { return std::string("(PulseAudio: ") + pa_strerror(err) + ")"; }

  // The server's sources, or none when it does not answer in time; a
  // monitor carries the description of the output it hears.
  std::vector<DeviceEntry> Sources() {
    std::lock_guard<std::mutex> one(listingCall_);
    std::string why;
    const auto deadline = Clock::now() + kOpenBound;  // for the whole listing
    pa_context* ctx = Context(deadline, &why);
    if (ctx == nullptr) return {};
    std::vector<DeviceEntry> sources, sinks;
    if (!List<pa_source_info>(ctx, pa_context_get_source_info_list, deadline, &sources)) return {};
    if (!List<pa_sink_info>(ctx, pa_context_get_sink_info_list, deadline, &sinks)) return {};
    for (DeviceEntry& e : sources) {
      if (!e.monitor) continue;
      const auto sink = std::find_if(sinks.begin(), sinks.end(), [&](const DeviceEntry& k) { return k.name == e.output; });
      e.outputDescription = sink != sinks.end() ? sink->description : e.output;
    }
    return sources;
  }

 private:
  static void Fill(const pa_source_info* info, DeviceEntry* e) {
    e->name = info->name;
    e->description = info->description != nullptr ? info->description : info->name;
    e->monitor = info->monitor_of_sink != PA_INVALID_INDEX;
    if (e->monitor && info->monitor_of_sink_name != nullptr) e->output = info->monitor_of_sink_name;
  }
  static void Fill(const pa_sink_info* info, DeviceEntry* e) {
    e->name = info->name;
    e->description = info->description != nullptr ? info->description : info->name;
  }

  // One listing of the server's records of a kind (sources or sinks) into
  // *out: false when the server did not give it whole by `deadline`. The loop's
  // callbacks fill the connection's own record under its own lock, tagged
  // with the listing's number, so a callback of a listing given up on
  // changes nothing.
  template <typename Info>
  bool List(pa_context* ctx, pa_operation* (*start)(pa_context*, void (*)(pa_context*, const Info*, int, void*), void*),
            Clock::time_point deadline, std::vector<DeviceEntry>* out) {
    uintptr_t serial = 0;
    {
      std::lock_guard<std::mutex> hold(listingM_);
      serial = ++listingSerial_;
      listing_.clear();
      listingDone_ = false;
    }
    Lock();
    pa_operation* op = start(
        ctx,
        [](pa_context*, const Info* info, int eol, void* tag) {
          Pulse& p = Get();
          {
            std::lock_guard<std::mutex> hold(p.listingM_);
            if (reinterpret_cast<uintptr_t>(tag) != p.listingSerial_) return;
            if (eol != 0) {
              p.listingDone_ = true;
            } else {
              DeviceEntry e;
              Fill(info, &e);
              p.listing_.push_back(std::move(e));
            }
          }
          if (eol != 0) p.Notify();
        },
        reinterpret_cast<void*>(serial));
    Unlock();
    if (op == nullptr) return false;
    Until(
        [&] {
          std::lock_guard<std::mutex> hold(listingM_);
          return listingDone_ || pa_operation_get_state(op) != PA_OPERATION_RUNNING;
        },
        deadline);
    Lock();
    pa_operation_cancel(op);
    pa_operation_unref(op);
    Unlock();
    std::lock_guard<std::mutex> hold(listingM_);
    ++listingSerial_;  // late callbacks of this listing change nothing
    if (!listingDone_) return false;
    *out = std::move(listing_);
    return true;
  }

  Pulse() {
    // A server's own clients' settings may say otherwise: SPEKO never
    // starts a server.
    loop_ = pa_threaded_mainloop_new();
    if (loop_ != nullptr) pa_threaded_mainloop_set_name(loop_, "speko-pulse");
    if (loop_ != nullptr && pa_threaded_mainloop_start(loop_) < 0) {
      pa_threaded_mainloop_free(loop_);
      loop_ = nullptr;
    }
    PlatformAddStopListener([] { Get().Notify(); });
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;  // under the loop's lock
  // The listing of the sources (Sources), made before the loop's thread.
  std::mutex listingCall_, listingM_;
  std::vector<DeviceEntry> listing_;
  bool listingDone_ = false;
  uintptr_t listingSerial_ = 0;
  int lastError_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  uint64_t generation_ = 0;
};

// Bytes of `frames` 16-bit mono samples.
uint32_t Bytes(std::size_t frames) { return static_cast<uint32_t>(frames * sizeof(int16_t)); }

// A stream on the server and what the worker knows of it.
struct PaStream {
  pa_stream* stream = nullptr;  // null: not open; used under the loop's lock
  unsigned rate = 0;
  unsigned channels = 1;         // interleaved in each sample (capture: 1 or 2)
  Clock::time_point lastFailure{};
  int failures = 0;
  bool works = false;
  bool running = false;          // uncorked
  // Playback: the server has read all it was given, and when (set by the
  // loop's callback).
  std::atomic<bool> underflow{false};
  std::atomic<Clock::rep> underflowAt{0};
  // Capture: what is left of the last fragment read in part, and how much
  // of it is read. A fragment is never held peeked while the lock is let go:
  // when the connection breaks, the main loop's thread waits, holding the
  // lock, until every peeked block of the server's is given back, which
  // the reader can only do under that lock.
  std::vector<char> rest;
  std::size_t offset = 0;
  // Capture: the readable bytes at which a delivery wakes the worker (0:
  // every delivery). A reader waits for the whole of what it lacks, not
  // for each of the server's blocks.
  std::atomic<std::size_t> wanted{0};
  Clock::duration fragment{};    // asked for (capture), the buffer's length (playback)
};

bool Good(pa_stream* s) { return s != nullptr && PA_STREAM_IS_GOOD(pa_stream_get_state(s)); }

void Disconnect(PaStream& s) {
  if (s.stream == nullptr) return;
  Pulse& p = Pulse::Get();
  p.Lock();
  pa_stream_set_state_callback(s.stream, nullptr, nullptr);
  pa_stream_set_read_callback(s.stream, nullptr, nullptr);
  pa_stream_set_write_callback(s.stream, nullptr, nullptr);
  pa_stream_set_underflow_callback(s.stream, nullptr, nullptr);
  pa_stream_disconnect(s.stream);
  pa_stream_unref(s.stream);
  p.Unlock();
  s.stream = nullptr;
  s.rate = 0;
  s.channels = 1;
  s.running = false;
  s.rest.clear();
  s.offset = 0;
}

// Capture: the bytes recorded and not yet read, readable and left over.
std::size_t Unread(const PaStream& s) {
  const size_t readable = pa_stream_readable_size(s.stream);
  return (readable == static_cast<size_t>(-1) ? 0 : readable) + (s.rest.size() - s.offset);
}

// The next block the server has recorded, under the main loop's lock: 1 with
// its *data (nullptr for a hole) and *bytes, 0 when none has come, -EIO when
// the stream is gone.
int PeekBlock(pa_stream* stream, const void** data, size_t* bytes) {
  *data = nullptr;
  *bytes = 0;
  if (!Good(stream) || pa_stream_peek(stream, data, bytes) < 0) return -EIO;
  return *bytes == 0 ? 0 : 1;
}

void Failed(PaStream& s) {
  s.lastFailure = Clock::now();
  s.works = false;
  if (s.failures < kReopenSoonAttempts) ++s.failures;
}

// Connects a stream of `device` (null: the server's default) at `rate`,
// corked, with `channels` (the server mixes the source's to them), and
// waits until it is ready.
Outcome Connect(PaStream& s, bool capture, const std::string& device, unsigned rate, Clock::duration fragment,
                Clock::time_point deadline, unsigned channels = 1) {
  Disconnect(s);
  Pulse& p = Pulse::Get();
  const char* failed = capture ? "The wave-audio device could not be opened: "
                               : "The wave-audio device could not be opened for playback: ";
  std::string why;
  pa_context* ctx = p.Context(std::min(deadline, Clock::now() + kOpenBound), &why);
  if (ctx == nullptr) {
    Failed(s);
    return {-ENODEV, failed + why + "."};
  }
  const pa_sample_spec format{PA_SAMPLE_S16LE, rate, static_cast<uint8_t>(channels)};
  if (!pa_sample_spec_valid(&format)) {
    Outcome refused{-EINVAL, "The wave-audio device could not be set up: the sound server does not take this sample rate."};
    refused.refused = true;
    return refused;
  }
  p.Lock();
  s.stream = pa_stream_new(ctx, capture ? "SPEKO input" : "SPEKO monitor", &format, nullptr);
  int err = 0;
  if (s.stream != nullptr) {
    auto notify = [](pa_stream*, void* self) { static_cast<Pulse*>(self)->Notify(); };
    auto notifySized = [](pa_stream*, size_t, void* self) { static_cast<Pulse*>(self)->Notify(); };
    pa_stream_set_state_callback(s.stream, notify, &p);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    // Playback follows the server's clock between its timing updates;
    // capture needs no timing at all (no updates, no wake-ups).
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
        (capture ? 0 : PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE));
    const char* dev = device.empty() ? nullptr : device.c_str();
    if (capture) {
      s.wanted = 0;
      pa_stream_set_read_callback(
          s.stream,
          [](pa_stream*, size_t readable, void* self) {
            if (readable >= static_cast<PaStream*>(self)->wanted) Pulse::Get().Notify();
          },
          &s);
      // Rounded up: a fragment one sample short of the frame would keep it
      // waiting for a whole second delivery.
      attr.fragsize =
          channels * Bytes(static_cast<std::size_t>(std::ceil(std::chrono::duration<double>(fragment).count() * rate)));
      err = pa_stream_connect_record(s.stream, dev, &attr, flags);
    } else {
      pa_stream_set_write_callback(s.stream, notifySized, &p);
      pa_stream_set_underflow_callback(
          s.stream,
          [](pa_stream*, void* self) {
            auto* played = static_cast<PaStream*>(self);
            played->underflowAt = Clock::now().time_since_epoch().count();
            played->underflow = true;
            Pulse::Get().Notify();
          },
          &s);
      // The buffer the frame: more makes pipewire-pulse play it at a rate
      // of its own choosing (stretched or squeezed by a few per cent).
      attr.tlength = Bytes(static_cast<std::size_t>(std::chrono::duration<double>(fragment).count() * rate));
      err = pa_stream_connect_playback(s.stream, dev, &attr, flags, nullptr, nullptr);
    }
    if (err < 0) err = pa_context_errno(ctx);
  } else {
    err = pa_context_errno(ctx);
  }
  p.Unlock();
  if (s.stream == nullptr || err != 0) {
    Disconnect(s);
    Failed(s);
    return {-EIO, failed + std::string("the sound server refused the stream ") + Pulse::Reason(err) + "."};
  }
  pa_stream* stream = s.stream;
  const Wait w = p.Until([&] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; }, deadline);
  p.Lock();
  const bool ready = pa_stream_get_state(stream) == PA_STREAM_READY;
  err = pa_context_errno(ctx);
  p.Unlock();
  if (!ready) {
    Disconnect(s);
    if (w == Wait::Stopped) return {-EINTR, failed + std::string("it was stopped.")};
    Failed(s);
    if (w == Wait::TimedOut) {
      p.Drop(ctx);
      return {-ETIMEDOUT, failed + std::string("the sound server did not answer in time.")};
    }
    if (device.empty() || err != PA_ERR_NOENTITY)
      return {-EIO, failed + std::string("the sound server refused the stream ") + Pulse::Reason(err) + "."};
    return {-ENODEV, failed + std::string("the sound server has no device \"") + device + "\"."};
  }
  s.rate = rate;
  s.channels = channels;
  s.fragment = fragment;
  s.works = true;
  s.failures = 0;
  return {};
}

// The stream ready at `rate` (opened when it is not, after a failure not
// before the reopening's delay).
Outcome Ensure(PaStream& s, bool capture, const std::string& device, unsigned rate, Clock::duration fragment,
               Clock::time_point deadline, const char* failed, unsigned channels = 1) {
  Pulse& p = Pulse::Get();
  p.Lock();
  const bool good = Good(s.stream);
  p.Unlock();
  if (!good) Disconnect(s);
  // Opened anew for another rate, or a fragment (a buffer) far off.
  const double asked = std::chrono::duration<double>(s.fragment).count();
  const double want = std::chrono::duration<double>(fragment).count();
  if (s.stream != nullptr && s.rate == rate && s.channels == channels && asked <= want * 1.5 &&
      asked * 1.5 >= want)
    return {};
  if (s.stream == nullptr && Clock::now() - s.lastFailure < ReopenDelayAfter(s.failures))
    return {-ENODEV, "The wave-audio device is not available at the moment: it is opened again shortly.", true};
  Outcome o = Connect(s, capture, device, rate, fragment, deadline, channels);
  if (o.err < 0 && !o.text.empty() && !o.refused) {
    o.text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(o.text[0])));
    o.text = failed + o.text;
  }
  return o;
}

// Waits for the server's reply to `op` (taken), within `deadline`.
void Await(pa_operation* op, Clock::time_point deadline) {
  if (op == nullptr) return;
  Pulse& p = Pulse::Get();
  p.Until([&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, deadline);
  p.Lock();
  pa_operation_unref(op);
  p.Unlock();
}

void NotifyDone(pa_stream*, int, void* self) { static_cast<Pulse*>(self)->Notify(); }

// The capture rules' primitives on a pulse record stream.
class PulseCapture final : public CaptureSource {
 public:
  explicit PulseCapture(const std::string& device) : device_(device) {}
  ~PulseCapture() override { Disconnect(s_); }

  Outcome Prepare(unsigned rate, std::size_t frames, Clock::duration gap) override {
    const auto fragment = gap <= kCaptureRunOn
                              ? CapturePeriod(frames, rate, gap)
                              : std::max<Clock::duration>(Span(LeadFrames(rate) + frames, rate), kShortestFragment);
    return Ensure(s_, true, device_, rate, fragment, Clock::now() + kOpenBound, "Recording failed: ",
                  channel == SourceChannel::Mean ? 1 : 2);
  }
  unsigned Channels() const override { return s_.channels; }
  bool Paced() const override { return true; }
  bool Running() const override { return s_.running; }
  int DropHeld() override {
    Pulse& p = Pulse::Get();
    p.Lock();
    int err = 0;
    for (int rounds = 0; rounds < 256; ++rounds) {
      const void* data;
      size_t bytes;
      const int got = PeekBlock(s_.stream, &data, &bytes);
      if (got <= 0) {
        err = got;
        break;
      }
      pa_stream_drop(s_.stream);
    }
    p.Unlock();
    s_.rest.clear();
    s_.offset = 0;
    return err;
  }
  int Begin() override {
    if (const int err = DropHeld(); err < 0) return err;
    Pulse& p = Pulse::Get();
    p.Lock();
    pa_operation* op = pa_stream_cork(s_.stream, 0, nullptr, nullptr);
    if (op != nullptr) pa_operation_unref(op);
    p.Unlock();
    if (op == nullptr) return -EIO;
    s_.running = true;
    return 0;
  }
  long Held() override {
    Pulse& p = Pulse::Get();
    p.Lock();
    long held = -EIO;
    if (Good(s_.stream)) {
      const size_t readable = pa_stream_readable_size(s_.stream);
      if (readable != static_cast<size_t>(-1)) held = static_cast<long>(Unread(s_) / (2 * s_.channels));
    }
    p.Unlock();
    return held;
  }
  Wait AwaitSome(std::size_t, bool, Clock::time_point deadline) override {
    return Pulse::Get().Until([&] { return !Good(s_.stream) || Unread(s_) > 0; },
                              deadline);
  }
  // Waits until the samples still missing, and the `followedBy` read next,
  // have all come (woken once, not by every block the server sends), then
  // takes them under one lock: the blocks it gives back go to the server
  // together.
  int Read(int16_t* to, std::size_t frames, Clock::time_point deadline, std::size_t* done,
           std::size_t followedBy) override {
    Pulse& p = Pulse::Get();
    const std::size_t sample = 2 * s_.channels;  // bytes
    *done = 0;
    while (*done < frames) {
      const std::size_t missing = (frames - *done + followedBy) * sample;
      const std::size_t left = s_.rest.size() - s_.offset;
      s_.wanted = missing - std::min(missing, left);
      const Wait w = p.Until([&] { return !Good(s_.stream) || Unread(s_) >= missing; }, deadline);
      s_.wanted = 0;
      if (w == Wait::Stopped) return -EINTR;
      p.Lock();
      int err = 0;
      while (err == 0 && *done < frames) {
        if (s_.offset < s_.rest.size()) {  // the last fragment's rest first
          const std::size_t take = std::min((s_.rest.size() - s_.offset) / sample, frames - *done);
          if (to != nullptr) std::memcpy(to + *done * s_.channels, s_.rest.data() + s_.offset, take * sample);
          *done += take;
          s_.offset += take * sample;
          if (s_.offset + sample > s_.rest.size()) {
            s_.rest.clear();
            s_.offset = 0;
          }
          continue;
        }
        const void* data;
        size_t bytes;
        const int got = PeekBlock(s_.stream, &data, &bytes);
        if (got < 0) {
          err = got;
        } else if (got == 0) {
          break;
        } else if (data == nullptr) {
          err = -EPIPE;  // a hole: the frame would have a gap
          pa_stream_drop(s_.stream);
        } else {
          const char* from = static_cast<const char*>(data);
          const std::size_t take = std::min(bytes / sample, frames - *done);
          if (to != nullptr) std::memcpy(to + *done * s_.channels, from, take * sample);
          *done += take;
          // What this frame does not take is kept for the next: the block
          // goes back to the server now.
          if (take * sample + sample <= bytes) s_.rest.assign(from + take * sample, from + bytes);
          pa_stream_drop(s_.stream);
        }
      }
      p.Unlock();
      if (err < 0) return err;
      if (*done < frames && w == Wait::TimedOut) return -ETIMEDOUT;
    }
    return 0;
  }
  // Between close recordings the stream runs on (what comes between them is
  // dropped by the next one): on pipewire-pulse a cork and uncork costs the
  // server more than the deliveries of a short pause (at N 8192 and 100 ms
  // the server's extra load fell from 0.8-1.0 % to 0.03-0.2 %). After a
  // longer pause it is corked and flushed, so nothing runs until the next
  // frame; the flush's reply comes after every delivery the server made
  // before it.
  void Rest(bool runOn) override {
    if (runOn) return;
    Pulse& p = Pulse::Get();
    p.Lock();
    pa_operation* cork = pa_stream_cork(s_.stream, 1, nullptr, nullptr);
    if (cork != nullptr) pa_operation_unref(cork);
    pa_operation* flush = pa_stream_flush(s_.stream, NotifyDone, &p);
    p.Unlock();
    Await(flush, Clock::now() + kRestBound);
    DropHeld();
    s_.running = false;
  }
  void Shut(bool broken) override {
    Disconnect(s_);
    if (broken) Failed(s_);
  }
  std::string Reason(int) override {
    Pulse& p = Pulse::Get();
    p.Lock();
    const int err = s_.stream != nullptr ? pa_context_errno(pa_stream_get_context(s_.stream)) : PA_ERR_CONNECTIONTERMINATED;
    p.Unlock();
    return Pulse::Reason(err);
  }

  bool Works() const { return s_.works; }
  void Forget() { s_.lastFailure = {}; }
  // A probe's outcome counts as the stream's own, a refused rate apart.
  void Probed(const Outcome& o) {
    if (o.refused) return;
    if (o.err < 0) {
      Failed(s_);
    } else {
      s_.works = true;
    }
  }

 private:
  const std::string device_;
  PaStream s_;
};

// The output a playback goes to: a monitor's own sink, else the default.
std::string OutputOf(const std::string& device) {
  const std::string suffix = ".monitor";
  if (device.size() > suffix.size() && device.compare(device.size() - suffix.size(), suffix.size(), suffix) == 0)
    return device.substr(0, device.size() - suffix.size());
  return {};
}

class PulseStream final : public Stream {
 public:
  PulseStream(const Backend& backend, Direction direction, const std::string& device)
      : Stream(backend, direction, device), capture_(device) {}
  ~PulseStream() override { Disconnect(play_); }

  Outcome Probe(unsigned rate) override {
    PaStream probe;
    if (direction() == Direction::Capture) {
      Outcome o = Connect(probe, true, device(), rate, kShortestFragment, Clock::now() + kOpenBound);
      Disconnect(probe);
      capture_.Probed(o);
      return o;
    }
    Outcome o = Connect(probe, false, OutputOf(device()), rate, kShortestFragment, Clock::now() + kOpenBound);
    Disconnect(probe);
    return o;
  }
  Outcome Capture(unsigned rate, std::size_t frames, Clock::time_point deadline) override {
    return CaptureFresh(capture_, samples_, rate, frames, deadline, channel());
  }
  Outcome Play(unsigned rate, std::size_t frames, Clock::time_point deadline) override;
  // Closed, so nothing of it stays on the server.
  void Stop() override {
    capture_.Shut(false);
    Disconnect(play_);
  }
  void Close(bool forgetFailures) override {
    capture_.Shut(false);
    Disconnect(play_);
    if (forgetFailures) {
      capture_.Forget();
      play_.lastFailure = {};
    }
  }
  bool Works() const override { return direction() == Direction::Capture ? capture_.Works() : play_.works; }

 private:
  PulseCapture capture_;
  PaStream play_;
};

Outcome PulseStream::Play(unsigned rate, std::size_t frames, Clock::time_point deadline) {
  // A fresh stream for every frame: pipewire-pulse plays a stream that was
  // corked and uncorked again at a rate of its own for a while (frames
  // heard 3 % longer or shorter); a new one plays its samples as they are.
  Disconnect(play_);
  Outcome ready = Ensure(play_, false, OutputOf(device()), rate, Span(frames, rate), deadline, "Playback failed: ");
  if (ready.err < 0) return ready;
  Pulse& p = Pulse::Get();
  pa_stream* s = play_.stream;
  auto lost = [&](const char* what) {
    Disconnect(play_);
    Failed(play_);
    return Outcome{-EIO, std::string("Playback failed: ") + what + "."};
  };
  // Written whole (the stream's buffer holds the longest frame), then
  // uncorked: the server plays it from its first sample on.
  p.Lock();
  play_.underflow = false;
  int err = pa_stream_write(s, samples_.data(), Bytes(frames), nullptr, 0, PA_SEEK_RELATIVE);
  pa_operation* uncork = err == 0 ? pa_stream_cork(s, 0, nullptr, nullptr) : nullptr;
  if (uncork != nullptr) pa_operation_unref(uncork);
  // A frame shorter than the buffer's prebuffering would wait for more.
  pa_operation* trigger = err == 0 ? pa_stream_trigger(s, nullptr, nullptr) : nullptr;
  if (trigger != nullptr) pa_operation_unref(trigger);
  p.Unlock();
  if (err != 0) return lost("the sound server did not take the samples");
  const auto started = Clock::now();
  // Played once the server has read every sample (it reports the stream's
  // underflow) and the sink's latency has passed since, and never before
  // the samples' own time. The stream goes only later (Stop): one that goes
  // while the server still holds samples of it takes them back.
  const Wait w = p.Until(
      [&] {
        if (!Good(s)) return true;
        const auto now = Clock::now();
        if (now - started < Span(frames, rate) || !play_.underflow) return false;
        const pa_timing_info* ti = pa_stream_get_timing_info(s);
        const auto sink = std::chrono::microseconds(ti != nullptr ? ti->sink_usec : 0);
        return now - Clock::time_point(Clock::duration(play_.underflowAt.load())) >= sink;
      },
      deadline, std::chrono::milliseconds(5));
  p.Lock();
  const bool good = Good(s);
  p.Unlock();
  if (!good) return lost("the sound server went away");
  if (w == Wait::Stopped) return {-EINTR, "Playback failed: it was stopped."};
  if (w == Wait::TimedOut) {
    Disconnect(play_);
    Failed(play_);
    return {-ETIMEDOUT, "Playback failed: the sound device did not play the samples in time."};
  }
  return {};
}

class PulseBackendImpl final : public Backend {
 public:
  std::unique_ptr<Stream> NewStream(Direction direction, const std::string& device) const override {
    return std::make_unique<PulseStream>(*this, direction, device);
  }
  std::vector<DeviceEntry> ListDevices() const override;
};

std::vector<DeviceEntry> PulseBackendImpl::ListDevices() const { return Pulse::Get().Sources(); }

}  // namespace

const Backend& PulseBackend() {
  static const PulseBackendImpl pulse;
  return pulse;
}

bool PulseServerAnswers(Clock::time_point deadline) { return Pulse::Get().Answers(deadline); }

}  // namespace plat::mm
