// The one process-wide settings record. The user-interface thread writes it,
// the workers read it at the moment they need a value; no lock guards it.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/swp.h"
#include "core/frequency_axis.h"

#ifndef SPEKO_LANGUAGE
#define SPEKO_LANGUAGE 0
#endif

// A field that another thread reads: one lock-free atomic word, accessed with
// relaxed order, so a reader sees the old or the new value, never a mixture.
template <typename T>
class SharedField {
 public:
  constexpr SharedField(T v = T{}) noexcept : value_(v) {}
  SharedField(const SharedField&) = delete;
  SharedField& operator=(const SharedField&) = delete;

  operator T() const noexcept { return value_.load(std::memory_order_relaxed); }
  SharedField& operator=(T v) noexcept {
    value_.store(v, std::memory_order_relaxed);
    return *this;
  }

 private:
  std::atomic<T> value_;
  static_assert(std::atomic<T>::is_always_lock_free, "settings fields must be lock-free");
};

// A text that another thread reads: copied whole under a lock of its own,
// so a reader sees the old or the new text, never a mixture. Read only where
// a setting is applied, never per frame.
class SharedText {
 public:
  SharedText() = default;
  SharedText(const SharedText&) = delete;
  SharedText& operator=(const SharedText&) = delete;

  operator std::string() const {
    std::lock_guard<std::mutex> hold(m_);
    return value_;
  }
  SharedText& operator=(std::string v) {
    std::lock_guard<std::mutex> hold(m_);
    value_ = std::move(v);
    return *this;
  }

 private:
  mutable std::mutex m_;
  std::string value_;
};

// The flag that asks the analysis thread to configure the device anew. A
// writer sets the fields first and raises the flag last, with release order;
// the reader takes it, testing and clearing it in one atomic step with
// acquire order. So a reader that sees the flag also sees the fields written
// before it, and a raise that lands while the flag is being taken is never
// lost: it is either taken now or still raised afterwards.
//
// Seam::FlagRead() runs when a take has read the flag, before it returns:
// a test puts a writer there to land a raise at that very instant. The flag
// of the settings record has the empty seam, which compiles to nothing.
struct NoFlagSeam {
  static constexpr void FlagRead() noexcept {}
};

template <typename Seam = NoFlagSeam>
class BasicChangeFlag {
 public:
  constexpr BasicChangeFlag() noexcept = default;
  BasicChangeFlag(const BasicChangeFlag&) = delete;
  BasicChangeFlag& operator=(const BasicChangeFlag&) = delete;

  operator uint32_t() const noexcept { return value_.load(std::memory_order_acquire); }
  BasicChangeFlag& operator=(uint32_t v) noexcept {
    value_.store(v, std::memory_order_release);
    return *this;
  }
  void Raise() noexcept { value_.store(1, std::memory_order_release); }
  // True when the flag was 1; it is 0 then. Any other value is left alone.
  bool Take() noexcept {
    uint32_t raised = 1;
    const bool taken =
        value_.compare_exchange_strong(raised, 0, std::memory_order_acquire, std::memory_order_relaxed);
    Seam::FlagRead();
    return taken;
  }

 private:
  std::atomic<uint32_t> value_{0};
  static_assert(std::atomic<uint32_t>::is_always_lock_free);
};
using ChangeFlag = BasicChangeFlag<>;

// The window function, Settings.Fenster_Funktion; the values are what the
// profile stores.
enum WindowKind : uint32_t {
  kWindowRectangle = 0,
  kWindowHamming = 1,
  kWindowBartlett = 2,
  kWindowBlackman = 3,
};

// The source of the frames, Settings.InputFn: the four test signals, then the
// two sound inputs; the values are what the profile stores.
enum InputSource : uint32_t {
  kInputSquare = 1,
  kInputPulse = 2,
  kInputTriangle = 3,
  kInputSawtooth = 4,
  kInputLine = 5,
  kInputMicrophone = 6,
};

// What a frame takes of a stereo source, Settings.Channel (the frame is
// mono); the values are what the profile stores.
enum SourceChannel : uint32_t {
  kChannelMean = 0,
  kChannelLeft = 1,
  kChannelRight = 2,
};

struct SettingsRecord {
  ChangeFlag SettingsChanged;                // 1: the device must be configured anew
  SharedField<uint32_t> DisplayDelay{1000};  // hold-off after each frame, ms
  SharedField<uint32_t> Fa{44100};           // sample rate, Hz
  SharedField<uint32_t> N{512};              // samples per frame
  SharedField<uint32_t> Gain{50};            // amplifier-mixer gain value
  SharedField<uint32_t> Volume{80};          // amplifier-mixer volume value
  SharedField<uint32_t> Fenster_Funktion{1}; // 0 rectangle, 1 Hamming, 2 Bartlett, 3 Blackman
  SharedField<uint32_t> InputFn{1};          // 1..4 test signals, 5 line input, 6 microphone
  static constexpr uint32_t Language = SPEKO_LANGUAGE;  // 0 German, 1 English; fixed at build time
  SharedField<uint32_t> Monitor{0};          // 1: play every captured frame back
  SharedField<uint32_t> Log{0};              // 1: logarithmic amplitude axis
  ::SWP SWP{};                               // main frame's position; user-interface thread only
  SharedField<uint16_t> InputLevel{0};       // peak of the last captured frame, percent
  SharedField<uint16_t> InputClipped{0};     // 1: a sample of the last captured frame stood at full scale
  // The views, each off by default and stored under a key of its own.
  SharedField<uint32_t> PeakHold{0};         // 1: a trace of each bin's largest level
  SharedField<uint32_t> Average{0};          // 2 .. 64: power average of that many frames; 0 off
  SharedField<uint32_t> Spectrogram{0};      // 1: the spectrogram window is open
  ::SWP SpectrogramSWP{};                    // its position; user-interface thread only
  SharedField<uint32_t> LogFrequency{0};     // 1: logarithmic frequency axis
  SharedField<uint32_t> FrequencyLow{0};     // the range shown, Hz (the zoom);
  SharedField<uint32_t> FrequencyHigh{0};    //   0 and 0: 0 Hz to half the rate
  // The spectrogram's colour scale in dBFS, int32 values in the words: the
  // brightest colour's level and the darkest's (core/waterfall.h, DbRange).
  SharedField<uint32_t> SpectrogramTop{0};
  SharedField<uint32_t> SpectrogramFloor{static_cast<uint32_t>(-120)};
  SharedField<uint32_t> PeakReadout{0};      // 1: the tallest line's interpolated frequency and level in the plot
  SharedField<uint32_t> Channel{0};          // of a stereo source: 0 the mean, 1 left, 2 right
  // The input the sound adapter's sources record from, by the stable name
  // the multimedia layer gives it; empty: the standard input.
  SharedText InputDevice;
};

// The longest input name the profile and the device take, in bytes.
inline constexpr size_t kInputNameMax = 255;

extern SettingsRecord Settings;

// The fields that the profile stores as one word each, under the key that is
// the field's name, in the order they are stored (the position SWP follows).
struct NamedField {
  const char* name;
  SharedField<uint32_t> SettingsRecord::*field;
};
inline constexpr std::array<NamedField, 9> kProfileFields{{
    {"DisplayDelay", &SettingsRecord::DisplayDelay},
    {"Fa", &SettingsRecord::Fa},
    {"N", &SettingsRecord::N},
    {"Gain", &SettingsRecord::Gain},
    {"Volume", &SettingsRecord::Volume},
    {"Fenster_Funktion", &SettingsRecord::Fenster_Funktion},
    {"InputFn", &SettingsRecord::InputFn},
    {"Monitor", &SettingsRecord::Monitor},
    {"Log", &SettingsRecord::Log},
}};

// The views' fields and the channel of a stereo source, stored one word each
// under their names like the fields above; a profile without them (written
// before they existed) is complete all the same, and each one missing keeps
// its default (the channel's: the mean, what SPEKO always recorded).
inline constexpr std::array<NamedField, 10> kViewFields{{
    {"PeakHold", &SettingsRecord::PeakHold},
    {"Average", &SettingsRecord::Average},
    {"Spectrogram", &SettingsRecord::Spectrogram},
    {"LogFrequency", &SettingsRecord::LogFrequency},
    {"FrequencyLow", &SettingsRecord::FrequencyLow},
    {"FrequencyHigh", &SettingsRecord::FrequencyHigh},
    {"SpectrogramTop", &SettingsRecord::SpectrogramTop},
    {"SpectrogramFloor", &SettingsRecord::SpectrogramFloor},
    {"PeakReadout", &SettingsRecord::PeakReadout},
    {"Channel", &SettingsRecord::Channel},
}};

// The frequency axis's scale and range as the settings hold them now.
FrequencyView FrequencyViewNow();

// A frame length the analysis can work with: a power of two from 64 to 8192.
constexpr bool IsTransformLength(uint32_t n) { return n >= 64 && n <= 8192 && (n & (n - 1)) == 0; }

// The sample rates: 4000 to 44100 Hz (the Sample Rate dialog's slider gives
// them in steps of 100; a profile may hold any of them), and the rates of
// interfaces and servers above it.
inline constexpr uint32_t kSliderRateMin = 4000;
inline constexpr uint32_t kSliderRateMax = 44100;
inline constexpr std::array<uint32_t, 3> kHighRates{48000, 88200, 96000};
inline constexpr uint32_t kHighestRate = kHighRates.back();
constexpr bool IsHighRate(uint32_t fa) {
  for (uint32_t r : kHighRates)
    if (fa == r) return true;
  return false;
}
constexpr bool IsSampleRate(uint32_t fa) { return (fa >= kSliderRateMin && fa <= kSliderRateMax) || IsHighRate(fa); }
