// The wave-audio device's back-ends: what the commands (mm/mci.cpp) ask of
// a stream, whichever library records and plays it. A back-end makes
// streams; a stream is opaque to the commands: they probe it, let it record
// or play a number of samples within a deadline, stop it when no recording
// needs it for now, and close it. Every call of a stream runs on the sound
// worker (mm/worker.h), one at a time; the worker owns its streams.
//
// Both back-ends keep their capture stream running between recordings that
// follow each other within kCaptureRunOn; after a longer pause libpulse's
// stream is corked after each recording and an ALSA stream that can pause is
// paused, while one that cannot (the pulse plugin's, whose every start is a
// new stream on the server) runs on. Each recording first drops what arrived since the
// last one, and of the first samples that come after its command began,
// those recorded before it, so a frame holds contiguous samples recorded
// after its command began. A stream that has just been started or resumed
// gives its first samples a lead that is dropped too: on PipeWire they are
// not yet a clean continuation of the input. A capture stream left alone for
// kCaptureIdle is stopped by the worker itself (Stream::Stop), so a test
// signal leaves the server idle.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::mm {

using Clock = std::chrono::steady_clock;

// Bounds of the waits, beyond the time the samples themselves take.
constexpr auto kOpenBound = std::chrono::milliseconds(3000);
constexpr auto kCloseBound = std::chrono::milliseconds(500);
constexpr auto kTransferSlack = std::chrono::milliseconds(1500);
// A running capture stream that no recording has read for this long is
// stopped.
constexpr auto kCaptureIdle = std::chrono::milliseconds(1500);
// A playback stream is stopped this long after its last playback (Stream::Stop),
// once the server has surely played all of it.
constexpr auto kPlaybackRest = std::chrono::milliseconds(200);
// Recordings that follow each other within this keep the capture stream
// running between them; after a longer pause a stream that can pause is
// paused after each recording (a running stream costs the server and SPEKO
// a wake-up per period, which long hold-offs do not repay).
constexpr auto kCaptureRunOn = std::chrono::milliseconds(400);

// A stream that failed is opened again at the next use: soon at first, then
// less often, never more often than the first interval.
constexpr auto kReopenFirst = std::chrono::milliseconds(100);
constexpr auto kReopenLater = std::chrono::milliseconds(250);
constexpr int kReopenSoonAttempts = 10;
// How long after a failure a stream that failed `failures` times in a row
// (counted up to kReopenSoonAttempts) is not opened again.
inline Clock::duration ReopenDelayAfter(int failures) {
  return failures < kReopenSoonAttempts ? Clock::duration(kReopenFirst) : Clock::duration(kReopenLater);
}

// What a stream's call reports back: 0 or a negative error number with its
// text.
struct Outcome {
  int err = 0;
  std::string text;
  bool unavailable = false;  // the stream is not open and was not tried again yet
  bool refused = false;      // the device opened, but refused the format
};

enum class Direction { Capture, Playback };

// What a frame takes of a stereo source; the frame is mono. The mean is the
// stream the server or plugin mixes down to one channel, as SPEKO has always
// recorded; left and right record both channels and keep one (a source of
// one channel gives its one).
enum class SourceChannel : uint8_t { Mean = 0, Left = 1, Right = 2 };

class Backend;

// One direction of one device. Called only from the worker that owns it.
class Stream {
 public:
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  virtual ~Stream() = default;

  // Opens and sets up the stream and closes it again: whether the device
  // takes `rate`. A failure other than a refused format counts as the
  // stream's failure (it holds off the next open for a while).
  virtual Outcome Probe(unsigned rate) = 0;
  // Records `frames` samples at `rate` into Samples(): contiguous, all
  // recorded after this call began.
  virtual Outcome Capture(unsigned rate, std::size_t frames, Clock::time_point deadline) = 0;
  // Plays the first `frames` samples of Samples() at `rate`; returns once
  // they have been played.
  virtual Outcome Play(unsigned rate, std::size_t frames, Clock::time_point deadline) = 0;
  // A stream that no transfer needs for now, so the server is idle: a
  // capture stream gives up whatever the server delivered and is closed; a
  // playback stream that does not stop by itself after its samples rests.
  virtual void Stop() = 0;
  // Closes the stream; with `forgetFailures` the next use opens it at once
  // even after a failure (the device's close).
  virtual void Close(bool forgetFailures) = 0;
  // Whether its last open succeeded and it did not break since.
  virtual bool Works() const = 0;

  const Backend& backend() const { return backend_; }
  const std::string& device() const { return device_; }
  Direction direction() const { return direction_; }
  // The channel the next recordings take (the worker sets it before a
  // capture).
  SourceChannel channel() const { return channel_; }
  void SetChannel(SourceChannel channel) { channel_ = channel; }
  // The stream's own block of samples: a recording's, or what a playback
  // plays. Only the worker and callers while the worker is idle touch it.
  std::vector<int16_t>& Samples() { return samples_; }

 protected:
  Stream(const Backend& backend, Direction direction, std::string device)
      : backend_(backend), direction_(direction), device_(std::move(device)) {}
  std::vector<int16_t> samples_;

 private:
  const Backend& backend_;
  const Direction direction_;
  const std::string device_;
  SourceChannel channel_ = SourceChannel::Mean;
};

// A device a back-end offers.
struct DeviceEntry {
  std::string name;         // stable: what the profile keeps
  std::string description;  // shown to the user
  bool monitor = false;     // the monitor of an output
  std::string output;       // for a monitor: the output it hears, where playback goes
  std::string outputDescription;  // for a monitor: that output's description
  bool hardware = false;    // a sound card's capture device (ALSA's), not a server's source
};

class Backend {
 public:
  virtual ~Backend() = default;
  // A stream of `device` ("" for the back-end's default) in `direction`,
  // not open yet.
  virtual std::unique_ptr<Stream> NewStream(Direction direction, const std::string& device) const = 0;
  // The capture devices it offers now.
  virtual std::vector<DeviceEntry> ListDevices() const = 0;
};

// ALSA's PCMs ("default" or a device by name): mm/alsa_backend.cpp.
const Backend& AlsaBackend();

// The client library of PulseAudio and pipewire-pulse: mm/pulse_backend.cpp.
const Backend& PulseBackend();
// Whether a pulse server answers within `deadline` (none is ever started).
bool PulseServerAnswers(Clock::time_point deadline);

// The back-end of a device opened from now on: ALSA's, or the one a test put
// in its place (nullptr: ALSA's again).
const Backend& CurrentBackend();
void UseBackendForTests(const Backend* backend);
// The back-end of the standard input: a test's, else libpulse's where a pulse
// server answers by `deadline`, else ALSA's.
const Backend& StandardBackend(Clock::time_point deadline);

// The deadline of a transfer of `frames` at `rate`: its own duration and a
// margin for the server to start the stream.
Clock::time_point TransferDeadline(std::size_t frames, unsigned rate);

// The time `frames` samples take at `rate`.
Clock::duration Span(std::size_t frames, unsigned rate);

// How often workers have waited for a stream so far, polls and sleeps alike
// (a worker that spins shows as thousands a second).
uint64_t WaitsSoFar();
// Counts one wait (for the back-ends).
void CountWait();

}  // namespace plat::mm
