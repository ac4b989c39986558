// Support for running the whole program in a test: a private working and
// runtime directory, prepared profiles, a reader for the written profile, and
// a session that runs SpekoMain() on the test's main thread while a driver
// thread acts as the user.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/handoff.h"
#include "core/settings.h"
#include "display/paint.h"
#include "platform/testing.h"
#include "platform/win.h"
#include "platform/win_testing.h"
#include "platform/winuser.h"
#include "shell/program.h"
#include "support/test_support.h"

namespace progtest {

using Clock = std::chrono::steady_clock;
// Generous: the suite must pass on a loaded two-core machine and under the
// sanitizers.
constexpr auto kDeadline = std::chrono::seconds(60);

inline const std::vector<std::string> kProfileKeys = {"DisplayDelay", "Fa",      "N",       "Gain", "Volume",
                                                      "Fenster_Funktion", "InputFn", "Monitor", "Log",  "SWP"};
// What a save writes: the keys above, then the views'.
inline const std::vector<std::string> kSavedKeys = [] {
  std::vector<std::string> keys = kProfileKeys;
  for (const char* k : {"PeakHold", "Average", "Spectrogram", "LogFrequency", "FrequencyLow", "FrequencyHigh",
                        "SpectrogramTop", "SpectrogramFloor", "PeakReadout", "Channel", "SpectrogramSWP",
                        "InputDevice"})
    keys.push_back(k);
  return keys;
}();

using testsupport::MakeTempDir;
using testsupport::TempDir;

// One key of a profile: its name and its value's bytes.
using ProfileEntry = std::pair<std::string, std::vector<uint8_t>>;

inline std::vector<uint8_t> Le32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

inline uint32_t FromLe32(const std::vector<uint8_t>& b, size_t at = 0) {
  return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
         static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

inline std::vector<uint8_t> SwpBytes(int32_t x, int32_t y, int32_t cx, int32_t cy, uint32_t fl = 0x0B) {
  std::vector<uint8_t> out;
  for (uint32_t w : {fl, static_cast<uint32_t>(cy), static_cast<uint32_t>(cx), static_cast<uint32_t>(y),
                     static_cast<uint32_t>(x), 3u, 0u, 0u, 0u}) {
    const auto b = Le32(w);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// The ten keys at their built-in defaults, with `changes` put in place.
inline std::vector<ProfileEntry> DefaultProfile(const std::map<std::string, uint32_t>& changes = {},
                                                std::vector<uint8_t> swp = SwpBytes(100, 100, 640, 480)) {
  const std::map<std::string, uint32_t> defaults = {{"DisplayDelay", 1000}, {"Fa", 44100},          {"N", 512},
                                                    {"Gain", 50},           {"Volume", 80},         {"Fenster_Funktion", 1},
                                                    {"InputFn", 1},         {"Monitor", 0},         {"Log", 0}};
  std::vector<ProfileEntry> out;
  for (const std::string& key : kProfileKeys) {
    if (key == "SWP") {
      out.emplace_back(key, swp);
    } else {
      auto it = changes.find(key);
      out.emplace_back(key, Le32(it != changes.end() ? it->second : defaults.at(key)));
    }
  }
  return out;
}

inline void WriteProfile(const std::string& file, const std::vector<ProfileEntry>& entries) {
  std::ofstream out(file, std::ios::trunc);
  out << "[SPEKO]\n";
  for (const auto& [key, bytes] : entries) {
    out << key << '=';
    for (uint8_t b : bytes) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", b);
      out << hex;
    }
    out << '\n';
  }
}

// The keys of the section [SPEKO] in file order; empty when there is no file.
inline std::vector<ProfileEntry> ReadProfile(const std::string& file) {
  std::ifstream in(file);
  std::vector<ProfileEntry> out;
  std::string line;
  bool inSection = false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (line.front() == '[') {
      inSection = line == "[SPEKO]";
      continue;
    }
    if (!inSection) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::vector<uint8_t> bytes;
    const std::string hex = line.substr(eq + 1);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    out.emplace_back(line.substr(0, eq), bytes);
  }
  return out;
}

inline std::vector<std::string> KeysOf(const std::vector<ProfileEntry>& entries) {
  std::vector<std::string> keys;
  for (const auto& e : entries) keys.push_back(e.first);
  return keys;
}

inline const std::vector<uint8_t>* Find(const std::vector<ProfileEntry>& entries, const std::string& key) {
  for (const auto& e : entries) {
    if (e.first == key) return &e.second;
  }
  return nullptr;
}

using testsupport::ResetSettings;
using testsupport::Slurp;


// Pixels of a client image in the program's coordinates: origin lower left.
inline QRgb PixelAt(const QImage& image, int x, int y) {
  return image.pixel(x, image.height() - 1 - y) & 0xFFFFFFu;
}
constexpr QRgb kPaleGray = 0xCCCCCC;
constexpr QRgb kPink = 0xFF00FF;
constexpr QRgb kBlue = 0x0000FF;

// Whether column x holds a blue pixel anywhere from y0 up to y1.
inline bool BlueInColumn(const QImage& image, int x, int y0, int y1) {
  for (int y = y0; y <= y1; ++y) {
    if (PixelAt(image, x, y) == kBlue) return true;
  }
  return false;
}

// One run of SpekoMain() in the current process. The working directory and
// the runtime directory (which holds the program's system-wide names) are
// private to the session, so sessions of parallel test processes never meet.
class Session {
 public:
  using Answer = std::function<ULONG(const MessageBoxRequest&)>;

  explicit Session(const std::string& workDir) : workDir_(workDir), runtime_("runtime") {
    chmod(runtime_.path().c_str(), 0700);
  }

  // Answers every message box; the default presses Enter (or OK).
  void SetAnswer(Answer answer) { answer_ = std::move(answer); }

  // Runs the program until it ends, with `driver` acting from a thread of
  // its own once the first frame has been drawn. Returns SpekoMain's status.
  int Run(std::function<void(Session&)> driver) {
    char previous[4096];
    if (getcwd(previous, sizeof previous) == nullptr) previous[0] = '\0';
    if (chdir(workDir_.c_str()) != 0) ADD_FAILURE() << "cannot enter " << workDir_;
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    ResetSettings();
    frames_ = 0;
    passes_ = 0;
    holdOff_ = {};
    client_ = 0;
    running_ = true;
    PlatformSetMessageBoxHook([this](const MessageBoxRequest& r) {
      {
        std::lock_guard<std::mutex> g(lock_);
        boxes_.push_back(r);
      }
      boxCv_.notify_all();
      return answer_ ? answer_(r) : MBID_ENTER;
    });
    SetPaintObserver(&Session::OnPaint, this);
    SetCycleObserver(&Session::OnCycle, this);

    std::thread actor([this, driver] {
      if (WaitFrames(1)) {
        driver(*this);
      } else {
        ADD_FAILURE() << "no frame was drawn";
      }
      // However the driver ended, the program is asked to end.
      if (running_) WinPostMsg(client_, WM_CLOSE, 0, 0);
    });
    const int status = SpekoMain();
    {
      std::lock_guard<std::mutex> g(lock_);
      running_ = false;
    }
    cv_.notify_all();
    actor.join();

    SetPaintObserver(nullptr, nullptr);
    SetCycleObserver(nullptr, nullptr);
    PlatformSetMessageBoxHook({});
    if (previous[0] != '\0' && chdir(previous) != 0) ADD_FAILURE() << "cannot go back to " << previous;
    return status;
  }

  // --- for the driver ---

  HWND client() const { return client_; }
  bool running() const { return running_; }
  uint64_t frames() const { return frames_; }

  bool WaitFrames(uint64_t count) {
    std::unique_lock<std::mutex> g(lock_);
    return cv_.wait_until(g, Clock::now() + kDeadline, [&] { return frames_ >= count || !running_; }) &&
           frames_ >= count;
  }

  // The client image as the next finished drawing leaves it; with a size
  // given, the next one of that size (to wait for a resize to arrive).
  QImage NextDrawing(int width = 0, int height = 0) {
    const auto end = Clock::now() + kDeadline;
    for (;;) {
      std::unique_lock<std::mutex> g(lock_);
      captureWanted_ = true;
      captured_ = QImage();
      if (!cv_.wait_until(g, end, [&] { return !captured_.isNull() || !running_; }) || captured_.isNull()) {
        captureWanted_ = false;
        return {};
      }
      if ((width == 0 || captured_.width() == width) && (height == 0 || captured_.height() == height)) {
        return captured_;
      }
    }
  }

  // Runs fn on the user-interface thread and waits for it.
  template <typename Fn>
  auto OnUi(Fn fn) -> decltype(fn()) {
    using R = decltype(fn());
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    std::future<R> result = task->get_future();
    plat::RunOnUiThread([task] { (*task)(); });
    if (result.wait_until(Clock::now() + kDeadline) != std::future_status::ready) {
      ADD_FAILURE() << "the user-interface thread did not answer";
      std::abort();
    }
    return result.get();
  }

  // Waits until the program has ended by itself.
  bool WaitEnded() {
    std::unique_lock<std::mutex> g(lock_);
    return cv_.wait_until(g, Clock::now() + kDeadline, [&] { return !running_; });
  }

  // The analysis thread's progress: passes begun, and when the latest
  // hold-off began (Clock's epoch while none has).
  uint64_t passesStarted() const { return passes_; }
  Clock::time_point lastHoldOff() {
    std::lock_guard<std::mutex> g(lock_);
    return holdOff_;
  }
  bool WaitPasses(uint64_t count) {
    std::unique_lock<std::mutex> g(lock_);
    return cv_.wait_until(g, Clock::now() + kDeadline, [&] { return passes_ >= count || !running_; }) &&
           passes_ >= count;
  }
  bool WaitHoldOff() {
    std::unique_lock<std::mutex> g(lock_);
    return cv_.wait_until(g, Clock::now() + kDeadline,
                          [&] { return holdOff_ != Clock::time_point() || !running_; }) &&
           holdOff_ != Clock::time_point();
  }

  // Called on the analysis thread at every step of its cycle (at
  // FrameComputed with FFTDATA held and the magnitudes in SignalRe).
  void SetCycleHook(std::function<void(CycleStep)> hook) {
    std::lock_guard<std::mutex> g(lock_);
    cycleHook_ = std::move(hook);
  }

  bool Post(ULONG msg, MPARAM mp1 = 0, MPARAM mp2 = 0) { return WinPostMsg(client_, msg, mp1, mp2) != FALSE; }

  // The message boxes shown so far.
  std::vector<MessageBoxRequest> Boxes() {
    std::lock_guard<std::mutex> g(lock_);
    return boxes_;
  }
  // Waits until `count` boxes with the id have been shown.
  bool WaitBoxes(ULONG id, size_t count) {
    std::unique_lock<std::mutex> g(lock_);
    return boxCv_.wait_until(g, Clock::now() + kDeadline, [&] { return CountLocked(id) >= count; });
  }
  size_t CountBoxes(ULONG id) {
    std::lock_guard<std::mutex> g(lock_);
    return CountLocked(id);
  }

  // The frame's title, read on the user-interface thread.
  std::string Title() {
    return OnUi([this] {
      char text[128];
      WinQueryWindowText(WinQueryWindow(client_, QW_PARENT), sizeof text, text);
      return std::string(text);
    });
  }

  SWP FramePos() {
    return OnUi([this] {
      SWP swp{};
      WinQueryWindowPos(WinQueryWindow(client_, QW_PARENT), &swp);
      return swp;
    });
  }

  BOOL SetFramePos(LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    return OnUi([=, this] { return WinSetWindowPos(WinQueryWindow(client_, QW_PARENT), HWND_TOP, x, y, cx, cy, fl); });
  }

 private:
  static void OnPaint(PaintStep step, void* context) {
    auto* self = static_cast<Session*>(context);
    if (step != PaintStep::DrawingFinished) return;
    {
      std::lock_guard<std::mutex> g(self->lock_);
      // The paint thread was started after the client's handle was stored.
      self->client_ = MainView().Client();
      if (self->captureWanted_) {
        // The drawing is complete and nothing else draws into the image.
        self->captured_ = plat::GrabClientImage(MainView().Client());
        self->captureWanted_ = self->captured_.isNull();
      }
      ++self->frames_;
    }
    self->cv_.notify_all();
  }

  static void OnCycle(CycleStep step, void* context) {
    auto* self = static_cast<Session*>(context);
    std::function<void(CycleStep)> hook;
    {
      std::lock_guard<std::mutex> g(self->lock_);
      if (step == CycleStep::FrameStarted) ++self->passes_;
      if (step == CycleStep::HoldOffStarted) self->holdOff_ = Clock::now();
      hook = self->cycleHook_;
    }
    if (hook) hook(step);
    self->cv_.notify_all();
  }

  size_t CountLocked(ULONG id) const {
    size_t n = 0;
    for (const auto& b : boxes_) n += b.idWindow == id;
    return n;
  }

  std::string workDir_;
  TempDir runtime_;
  Answer answer_;
  std::mutex lock_;
  std::condition_variable cv_;
  std::condition_variable boxCv_;
  std::vector<MessageBoxRequest> boxes_;
  std::atomic<uint64_t> frames_{0};
  std::function<void(CycleStep)> cycleHook_;
  std::atomic<HWND> client_{0};
  std::atomic<bool> running_{false};
  std::atomic<uint64_t> passes_{0};
  Clock::time_point holdOff_{};
  bool captureWanted_ = false;
  QImage captured_;
};

// The readout's tooltip for the pointer at x = 200, half-way up the plot,
// once a few frames have been drawn; empty when there is none.
inline std::string TipOverThePlot(Session& s) {
  if (!s.WaitFrames(3)) return {};
  const QImage img = s.NextDrawing();
  if (img.isNull()) return {};
  return s.OnUi([&] {
    WinSendMsg(s.client(), WM_MOUSEMOVE, MPFROM2SHORT(200, static_cast<USHORT>(img.height() / 2)), 0);
    return WinQueryTip();
  });
}

// ALSA's "default" device for the whole test process (ALSA reads its
// configuration once): capture from HOME/in.raw through the file plugin,
// playback into HOME/out.raw; or, with withDevice false, a device that
// cannot be opened (a sound card that does not exist).
inline const std::string& SoundHomeForProcess(bool withDevice) {
  static const std::string home = [withDevice] {
    std::string dir = MakeTempDir("home");
    std::ofstream rc(dir + "/.asoundrc");
    if (withDevice) {
      rc << "pcm.!default {\n"
            "  type asym\n"
            "  playback.pcm { type file slave.pcm \"null\" file \""
         << dir << "/out.raw\" format \"raw\" }\n"
                   "  capture.pcm { type file slave.pcm \"null\" file \"/dev/null\" infile \""
         << dir << "/in.raw\" format \"raw\" }\n"
                   "}\n";
      std::ofstream(dir + "/in.raw", std::ios::binary);
    } else {
      rc << "pcm.!default { type hw card 63 }\nctl.!default { type hw card 63 }\n";
    }
    setenv("HOME", dir.c_str(), 1);
    return dir;
  }();
  return home;
}

}  // namespace progtest
