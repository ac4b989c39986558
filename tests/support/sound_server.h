// A real sound server of the test's own, on one of the three paths SPEKO
// meets on desktops: PipeWire through its own ALSA plugin, PipeWire's
// pipewire-pulse through ALSA's pulse plugin, and PulseAudio through the
// pulse plugin. Everything lives in a private directory: the server's runtime
// directory and sockets, its session bus (PipeWire), and the HOME whose
// .asoundrc makes ALSA's "default" the server. Nothing of the machine's sound
// setup is used or changed, so tests may run in parallel.
//
// The server has a null sink whose monitor is the default source, fed by
// `pacat --playback` with a sine of the test's choosing at the real rate:
// what a recording hears is that tone.
//
// Make the server before the process's first ALSA use: ALSA reads HOME once.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

extern char** environ;

namespace soundtest {

using Clock = std::chrono::steady_clock;

enum class Path { PipeWireAlsa, PipeWirePulse, PulseAudio };

inline const char* PathName(Path p) {
  switch (p) {
    case Path::PipeWireAlsa: return "PipeWireAlsa";
    case Path::PipeWirePulse: return "PipeWirePulse";
    default: return "PulseAudio";
  }
}

// A path, and whether SPEKO talks to its server through libpulse (its
// standard input where a pulse server answers) or through ALSA.
struct Route {
  Path path;
  bool libpulse = false;
};

inline std::string RouteName(const Route& r) { return std::string(PathName(r.path)) + (r.libpulse ? "_libpulse" : ""); }

// Where scripts/fetch-pipewire-alsa.sh unpacks PipeWire's ALSA plugin (the
// package itself is not installed: it would change the machine's ALSA
// default and conflicts with pulseaudio).
inline std::string PipeWirePluginPath() {
  const char* cache = std::getenv("SPEKO_CACHE_DIR");
  std::string dir;
  if (cache != nullptr && cache[0] != '\0') {
    dir = cache;
  } else {
    const char* home = std::getenv("HOME");
    dir = std::string(home != nullptr ? home : "/root") + "/.cache/speko";
  }
  return dir + "/pipewire-alsa/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_pipewire.so";
}

// One process the server consists of (or a helper such as pacat).
class Child {
 public:
  Child() = default;
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
        int stdinFd = -1, const std::string& workDir = {}) {
    std::vector<char*> args, envp;
    std::vector<std::string> a = argv, e = env;
    for (auto& s : a) args.push_back(s.data());
    args.push_back(nullptr);
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    if (stdinFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    } else {
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Child(Child&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
  Child& operator=(Child&& o) noexcept {
    if (this != &o) {
      End();
      pid_ = o.pid_;
      o.pid_ = -1;
    }
    return *this;
  }
  ~Child() { End(); }

  pid_t pid() const { return pid_; }
  // For a process reaped elsewhere.
  void Forget() { pid_ = -1; }
  bool Alive() const {
    int st = 0;
    return pid_ > 0 && waitpid(pid_, &st, WNOHANG) == 0;
  }
  void Signal(int sig) const {
    if (pid_ > 0) kill(pid_, sig);
  }
  // The exit status once the process has ended by itself (128 + signal for a
  // signal), -1 if it has not within `bound`.
  int WaitExit(std::chrono::milliseconds bound) {
    const auto end = Clock::now() + bound;
    while (pid_ > 0) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      if (Clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
  }
  // Kills the process (it may be stopped) and reaps it.
  void End() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    kill(pid_, SIGCONT);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Runs a program to its end and returns what it printed (empty on failure
// to start). Bounded: a program that does not end is killed.
inline std::string RunCapture(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                              int* status = nullptr, std::chrono::seconds bound = std::chrono::seconds(20)) {
  char pattern[] = "/tmp/speko-out-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) return {};
  close(fd);
  int st = -1;
  {
    Child c(argv, env, pattern);
    const auto end = Clock::now() + bound;
    while (c.pid() > 0) {
      const pid_t r = waitpid(c.pid(), &st, WNOHANG);
      if (r == c.pid()) {
        c.Forget();  // reaped here
        break;
      }
      if (Clock::now() > end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::string out = testsupport::Slurp(pattern);
  unlink(pattern);
  return out;
}

// The samples of a raw S16_LE file (a RecordSource recording).
inline std::vector<int16_t> ReadRaw(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

class SoundServer {
 public:
  explicit SoundServer(Path path) : path_(path) {
    plugin_ = PipeWirePluginPath();  // from the real HOME, before it changes
    std::string pattern = "/tmp/speko-server-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    chmod(dir_.c_str(), 0700);
    home_ = dir_ + "/home";
    std::filesystem::create_directories(home_ + "/.config/pulse");
    std::ofstream(home_ + "/.config/pulse/client.conf") << "autospawn = no\n";
    std::ofstream rc(home_ + "/.asoundrc");
    if (path_ == Path::PipeWireAlsa) {
      rc << "pcm_type.pipewire { lib \"" << plugin_ << "\" }\npcm.!default { type pipewire }\n";
    } else {
      rc << "pcm.!default { type pulse server \"unix:" << Socket() << "\" }\n";
    }
    rc.close();
    // This process, and the program under test, reach the server through
    // ALSA only.
    setenv("HOME", home_.c_str(), 1);
    setenv("PIPEWIRE_RUNTIME_DIR", dir_.c_str(), 1);
    setenv("PULSE_CLIENTCONFIG", (home_ + "/.config/pulse/client.conf").c_str(), 1);
    unsetenv("PULSE_SERVER");
  }
  ~SoundServer() {
    StopTone();
    Kill();
    dbus_.End();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // Why this path cannot be tested here, or empty.
  std::string Missing() const {
    std::vector<std::pair<std::string, std::string>> needed = {
        {"pactl", "pulseaudio-utils"}, {"pacat", "pulseaudio-utils"}, {"parec", "pulseaudio-utils"}};
    if (path_ == Path::PulseAudio) {
      needed.push_back({"pulseaudio", "pulseaudio"});
    } else {
      needed.push_back({"pipewire", "pipewire-bin"});
      needed.push_back({"wireplumber", "wireplumber"});
      needed.push_back({"pipewire-pulse", "pipewire-pulse"});
      needed.push_back({"dbus-daemon", "dbus"});
      needed.push_back({"pw-dump", "pipewire-bin"});
    }
    for (const auto& [program, package] : needed)
      if (testsupport::FindInPath(program).empty())
        return "SKIPPED: " + program + " is not installed (package " + package + "; scripts/deps.sh)";
    if (path_ != Path::PipeWireAlsa && !std::filesystem::exists("/usr/lib/x86_64-linux-gnu/alsa-lib/libasound_module_pcm_pulse.so"))
      return "SKIPPED: ALSA's pulse plugin is not installed (package libasound2-plugins; scripts/deps.sh)";
    if (path_ == Path::PipeWireAlsa && !std::filesystem::exists(plugin_))
      return "SKIPPED: PipeWire's ALSA plugin is not at " + plugin_ + " (scripts/fetch-pipewire-alsa.sh)";
    return {};
  }

  Path path() const { return path_; }
  const std::string& dir() const { return dir_; }
  const std::string& home() const { return home_; }
  std::string Socket() const {
    return path_ == Path::PulseAudio ? dir_ + "/native" : dir_ + "/pulse/native";
  }

  // Makes libpulse in this process (and the programs it starts) find the
  // server: without it libpulse finds none (the test's runtime directory
  // holds none), and SPEKO's standard input is ALSA's "default".
  void OfferToLibpulse() const { setenv("PULSE_SERVER", ("unix:" + Socket()).c_str(), 1); }

  // The environment for a client of the server's pulse interface (pactl,
  // pacat) and of PipeWire.
  std::vector<std::string> ServerEnv() const {
    std::vector<std::string> env = {"HOME=" + home_,
                                    "XDG_RUNTIME_DIR=" + dir_,
                                    "PIPEWIRE_RUNTIME_DIR=" + dir_,
                                    "PULSE_SERVER=unix:" + Socket(),
                                    "PULSE_CLIENTCONFIG=" + home_ + "/.config/pulse/client.conf",
                                    "DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir_ + "/bus",
                                    "PATH=/usr/bin:/bin"};
    return env;
  }

  // Starts the server, with the tone playing into its null sink, and waits
  // until the sink's monitor is the default source and delivers (deadline
  // 30 s a step, generous for a loaded machine).
  bool Start(double toneHz) {
    const std::string log = dir_ + "/server.log";
    const auto env = ServerEnv();
    if (path_ == Path::PulseAudio) {
      std::ofstream conf(dir_ + "/pulse.pa");
      conf << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << Socket() << "\n";
      conf.close();
      processes_.emplace_back(std::vector<std::string>{testsupport::FindInPath("pulseaudio"), "-n", "-F",
                                                       dir_ + "/pulse.pa", "--exit-idle-time=-1",
                                                       "--daemonize=no", "--use-pid-file=no", "--log-target=stderr"},
                              env, log);
    } else {
      if (dbus_.pid() <= 0) {
        dbus_ = Child({testsupport::FindInPath("dbus-daemon"), "--session", "--address=unix:path=" + dir_ + "/bus",
                       "--nofork", "--nopidfile"},
                      env, dir_ + "/dbus.log");
        if (!WaitFor([&] { return std::filesystem::exists(dir_ + "/bus"); })) return false;
      }
      processes_.emplace_back(std::vector<std::string>{testsupport::FindInPath("pipewire")}, env, log);
      if (!WaitFor([&] { return std::filesystem::exists(dir_ + "/pipewire-0"); })) return false;
      processes_.emplace_back(std::vector<std::string>{testsupport::FindInPath("wireplumber")}, env, log);
      processes_.emplace_back(std::vector<std::string>{testsupport::FindInPath("pipewire-pulse")}, env, log);
    }
    // The server answers, has the sink, and its monitor is the default.
    if (!WaitFor([&] { return Pactl({"info"}).find("Server Name") != std::string::npos; })) return false;
    if (!WaitFor([&] {
          return Pactl({"list", "short", "sinks"}).find("speko_null") != std::string::npos ||
                 (Pactl({"load-module", "module-null-sink", "sink_name=speko_null"}), false);
        }))
      return false;
    if (!WaitFor([&] {
          return Pactl({"info"}).find("Default Source: speko_null.monitor") != std::string::npos ||
                 (Pactl({"set-default-source", "speko_null.monitor"}), false);
        }))
      return false;
    return PlayTone(toneHz) && Delivering();
  }

  // Waits until the null sink's monitor delivers: a fresh null sink, and on
  // PulseAudio one whose tone was started anew, holds its first samples for
  // up to two seconds, whoever records.
  bool Delivering() {
    const auto env = ServerEnv();
    const std::string heard = dir_ + "/parec.raw";
    std::error_code ignored;
    std::filesystem::remove(heard, ignored);
    Child parec({testsupport::FindInPath("parec"), "--raw", "--format=s16le", "--rate=44100", "--channels=1",
                 "--latency-msec=10", "--device=speko_null.monitor"},
                env, heard);
    return WaitFor([&] { return std::filesystem::file_size(heard, ignored) >= 4096; });
  }

  // A second null sink, "speko_out", made the default sink: playback goes
  // there (not into the recorded sink), and its monitor hears it.
  // The tone is started again: a server may move the streams that play to
  // the old default. PulseAudio makes the new sink's monitor the default
  // source too: the tone's sink's monitor is made the default again.
  bool AddPlaybackSink() {
    return WaitFor([&] {
             return Pactl({"info"}).find("Default Sink: speko_out") != std::string::npos ||
                    ((Pactl({"list", "short", "sinks"}).find("speko_out") != std::string::npos ||
                      (Pactl({"load-module", "module-null-sink", "sink_name=speko_out"}), false)) &&
                     (Pactl({"set-default-sink", "speko_out"}), false));
           }) &&
           WaitFor([&] {
             return Pactl({"info"}).find("Default Source: speko_null.monitor") != std::string::npos ||
                    (Pactl({"set-default-source", "speko_null.monitor"}), false);
           }) &&
           PlayTone(tone_);
  }

  // Ends every server process at once, as a crash does.
  void Kill() {
    for (Child& c : processes_) c.End();
    processes_.clear();
    // A dead server leaves its sockets behind; the next start makes new ones.
    std::error_code ignored;
    for (const char* name : {"native", "pulse/native", "pipewire-0", "pipewire-0.lock", "pipewire-0-manager",
                             "pipewire-0-manager.lock"})
      std::filesystem::remove(dir_ + "/" + name, ignored);
  }
  // Stops and continues every server process, as a stalled server.
  void Pause() {
    for (Child& c : processes_) c.Signal(SIGSTOP);
  }
  void Resume() {
    for (Child& c : processes_) c.Signal(SIGCONT);
  }
  std::vector<pid_t> Pids() const {
    std::vector<pid_t> pids;
    for (const Child& c : processes_) pids.push_back(c.pid());
    return pids;
  }

  std::string Pactl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {testsupport::FindInPath("pactl")};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCapture(argv, ServerEnv());
  }

  // Plays a sine of `hz` (amplitude 10000 of 32767, 44100 Hz) into the null
  // sink, continuously and at the real rate, until StopTone. Each sample is
  // computed from its own index, so the tone goes on seamlessly however long
  // it plays (a tone on a bin centre, k * 44100 / 2^m Hz, is exact in double).
  // pacat keeps 100 ms ahead, so a feeder that falls behind for a moment on
  // a loaded machine leaves no gap; SetTone changes the frequency within
  // about that, the pipe to pacat holding one page.
  bool PlayTone(double hz) { return PlayTones(hz, 0.0); }
  // The same in stereo: `left` on the left channel, `right` on the right
  // (0: a mono tone of `left`).
  bool PlayTones(double left, double right) {
    StopTone();
    tone_ = left;
    const bool stereo = right > 0.0;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    pacat_ = Child({testsupport::FindInPath("pacat"), "--playback", "--raw", "--format=s16le", "--rate=44100",
                    stereo ? "--channels=2" : "--channels=1", "--latency-msec=100", "--device=speko_null",
                    "--client-name=speko-test-tone"},
                   ServerEnv(), dir_ + "/pacat.log", fds[0]);
    close(fds[0]);
    feeding_ = true;
    feeder_ = std::thread([this, fd = fds[1], right, stereo] {
      signal(SIGPIPE, SIG_IGN);
      uint64_t index = 0;
      double playing = -1.0;
      int16_t block[2 * 441];
      const size_t channels = stereo ? 2 : 1;
      const auto sample = [](double hz, uint64_t i) {
        const double turns = std::fmod(hz * static_cast<double>(i), 44100.0) / 44100.0;
        return static_cast<int16_t>(std::lround(10000.0 * std::sin(2.0 * M_PI * turns)));
      };
      while (feeding_) {
        const double hz = tone_.load();
        if (hz != playing) {
          playing = hz;
          index = 0;
        }
        for (size_t i = 0; i < 441; ++i, ++index) {
          block[channels * i] = sample(hz, index);
          if (stereo) block[2 * i + 1] = sample(right, index);
        }
        const auto bytes = static_cast<ssize_t>(channels * 441 * sizeof(int16_t));
        if (write(fd, block, static_cast<size_t>(bytes)) != bytes) {
          // pacat went away with its server: wait to be told what to do.
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
      }
      close(fd);
    });
    return pacat_.pid() > 0;
  }
  // Plays `seconds` of a sine of `hz` (amplitude 10000, 44100 Hz, each
  // sample from its own index) into `sink` from a file, beside the tone of
  // PlayTone; ends with the returned process.
  Child PlayToneInto(const std::string& sink, double hz, int seconds) const {
    const std::string file = dir_ + "/" + sink + ".raw";
    std::vector<int16_t> tone(static_cast<size_t>(seconds) * 44100);
    for (size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<int16_t>(
          std::lround(10000.0 * std::sin(2.0 * M_PI * std::fmod(hz * static_cast<double>(i), 44100.0) / 44100.0)));
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * sizeof(int16_t)));
    return Child({testsupport::FindInPath("pacat"), "--playback", "--raw", "--format=s16le", "--rate=44100",
                  "--channels=1", "--device=" + sink, file},
                 ServerEnv(), dir_ + "/" + sink + ".log");
  }
  // Records `source` (a monitor) at 44100 Hz, mono, raw S16_LE into `file`
  // until the returned process ends: a reference of what the server had.
  Child RecordSource(const std::string& source, const std::string& file) const {
    return Child({testsupport::FindInPath("parec"), "--raw", "--format=s16le", "--rate=44100", "--channels=1",
                  "--latency-msec=20", "--device=" + source},
                 ServerEnv(), file);
  }
  void SetTone(double hz) { tone_ = hz; }
  void StopTone() {
    feeding_ = false;
    pacat_.End();
    if (feeder_.joinable()) feeder_.join();
  }

  // Whether a capture stream of the program named `program` (as its ALSA
  // plugin names the client: "... [program]"; libpulse names the program's
  // binary) is running on the server, that is listed and not corked.
  bool CaptureRunning(const std::string& program) const {
    if (path_ != Path::PulseAudio) return NodeRunning("Stream/Input/Audio", program);
    return StreamRunning("source-outputs", "Source Output #", program);
  }
  // Whether the server lists one at all, corked or not.
  bool CaptureListed(const std::string& program) const {
    if (path_ != Path::PulseAudio) return NodeRunning("Stream/Input/Audio", program, false);
    return StreamRunning("source-outputs", "Source Output #", program, false);
  }
  // The same for its playback streams.
  bool PlaybackRunning(const std::string& program) const {
    if (path_ != Path::PulseAudio) return NodeRunning("Stream/Output/Audio", program);
    return StreamRunning("sink-inputs", "Sink Input #", program);
  }
  // Waits up to `bound` for the program's capture stream to stop running:
  // how long it took, or a negative value when it still runs.
  double WaitCaptureStopped(const std::string& program, std::chrono::seconds bound) const {
    const auto start = Clock::now();
    while (Clock::now() - start < bound) {
      if (!CaptureRunning(program)) return std::chrono::duration<double>(Clock::now() - start).count();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1.0;
  }
  // What the server lists of its streams, for messages.
  std::string Streams() const {
    if (path_ != Path::PulseAudio) return RunCapture({testsupport::FindInPath("pw-dump")}, ServerEnv());
    return Pactl({"list", "source-outputs"}) + Pactl({"list", "sink-inputs"});
  }

 private:
  // PipeWire: a node of the program's in the state "running" (pipewire-pulse
  // shows a node that was never started as not corked, though it is
  // suspended).
  bool NodeRunning(const std::string& mediaClass, const std::string& program, bool running = true) const {
    const std::string dump = RunCapture({testsupport::FindInPath("pw-dump")}, ServerEnv());
    const std::string start = "\n  {\n";
    for (size_t at = dump.find(start); at != std::string::npos;) {
      const size_t next = dump.find(start, at + 1);
      const std::string object = dump.substr(at, next == std::string::npos ? std::string::npos : next - at);
      if (object.find("\"PipeWire:Interface:Node\"") != std::string::npos &&
          object.find("\"media.class\": \"" + mediaClass + "\"") != std::string::npos &&
          (object.find("[" + program + "]") != std::string::npos ||
           object.find("\"application.process.binary\": \"" + program + "\"") != std::string::npos) &&
          (!running || object.find("\"state\": \"running\"") != std::string::npos))
        return true;
      at = next;
    }
    return false;
  }

  bool StreamRunning(const char* kind, const char* heading, const std::string& program, bool running = true) const {
    const std::string list = Pactl({"list", kind});
    std::stringstream in(list);
    std::string line;
    bool corked = true, ours = false, any = false;
    auto finish = [&] { any = any || (ours && (!corked || !running)); };
    while (std::getline(in, line)) {
      if (line.rfind(heading, 0) == 0) {
        finish();
        corked = true;
        ours = false;
      } else if (line.find("Corked: no") != std::string::npos) {
        corked = false;
      } else if ((line.find("application.name = ") != std::string::npos &&
                  line.find("[" + program + "]") != std::string::npos) ||
                 line.find("application.process.binary = \"" + program + "\"") != std::string::npos) {
        ours = true;
      }
    }
    finish();
    return any;
  }

 public:
  const std::string& Log() const {
    static std::string text;
    text = testsupport::Slurp(dir_ + "/server.log");
    return text;
  }

 private:
  template <typename Pred>
  static bool WaitFor(Pred pred, std::chrono::seconds bound = std::chrono::seconds(30)) {
    const auto end = Clock::now() + bound;
    while (Clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  Path path_;
  std::string plugin_;
  std::string dir_;
  std::string home_;
  Child dbus_;
  std::vector<Child> processes_;
  Child pacat_;
  std::thread feeder_;
  std::atomic<bool> feeding_{false};
  std::atomic<double> tone_{1000.0};
};

}  // namespace soundtest
