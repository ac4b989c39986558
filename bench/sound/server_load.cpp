// SPEKO's own CPU load and the sound server's extra load on its behalf, on
// each path: a private server (as the tests start it, with a tone playing
// into its null sink) alone, then with SPEKO recording live at the defaults
// (44100 Hz, 512 samples, 1 s hold-off), at 8192 samples with a 100 ms
// hold-off, and at 64 samples with 100 ms, each after SPEKO on a test signal
// at the same settings (what is not sound: the transform and the drawing,
// at the test signal's faster pace, since it waits for no recording). Load
// is CPU time over wall time, from /proc, in percent of one core; the server's
// extra load is its load with SPEKO less its load alone, measured just
// before each case. First it says what a wake-up of a thread costs here.
// Wakes/s: how often SPEKO's threads were put on a core a
// second (for live cases also by thread); where a wake-up is dear (the
// first line says what one costs), SPEKO's load follows them.
//
// Right before each live case, for comparison: parec, the sound server's
// own recorder, on the same monitor with 100 ms fragments, in the SPEKO
// column; the live case's row ends with the ratio of SPEKO's own load and
// the server's extra load for it to parec's own and the server's extra load
// for parec (goals: at most 0.5 at the defaults, at most 2 at N 8192,
// 100 ms). The paths: PipeWire's ALSA plugin, pipewire-pulse and PulseAudio
// through ALSA's pulse plugin, and pipewire-pulse and PulseAudio through
// libpulse (..._libpulse: SPEKO's standard input where a pulse server
// answers).
//
// Usage: speko_server_load [seconds per measurement, default 10]
//                          [path: PipeWireAlsa, PipeWirePulse, PulseAudio, PipeWirePulse_libpulse or
//                           PulseAudio_libpulse; all when empty]
//                          [rounds of each case, default 1]
//                          [another build of SPEKO] [this build, instead of the one built here]
//
// With another build, each live case measures that build too, right after
// this one and beside the same parec figure, and prints its row (marked
// "other") and the ratio of its cost to this build's: before and after a
// change, alternated in one run.
//        speko_server_load --beside-jaaa [seconds, default 60] [rounds, default 3] [program]
//                          [input: alsa (PipeWire's ALSA plugin, the default) or libpulse]
//
// With --beside-jaaa: SPEKO recording live at N 8192, 100 ms hold-off, on
// the logarithmic axis, beside jaaa (a live analyser of Debian's, package
// jaaa, through pw-jack of package pipewire-jack), both reading the same tone
// from one private PipeWire server over the same seconds, each drawing on an
// Xvfb server of its own, SPEKO's plot as many pixels as jaaa's (1080 x 871).
// Prints each one's load alone and with its X server, then the updates a
// second each display shows (bench/x_updates.py, from the X server's damage
// reports, after the loads, so that counting costs them nothing), and the
// CPU per update with the X servers, SPEKO's to jaaa's (goal: at most 0.5).
// `program` is another build of SPEKO to measure instead of this one. With
// libpulse SPEKO finds pipewire-pulse, as on a desktop where it runs, and
// records through it; else through PipeWire's ALSA plugin. Says so
// and measures nothing where jaaa, pw-jack or Xvfb is missing.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/sound_server.h"

namespace {

using soundtest::Clock;
using soundtest::Path;

// The CPU time of a process's threads, in seconds, to the nanosecond (the
// scheduler's own count; /proc's utime and stime come in ticks of 10 ms,
// too coarse for loads of a tenth of a percent), and how often they were
// put on a core (their wake-ups, near enough). Threads that ended are not
// counted: SPEKO's and the servers' threads live as long as they do.
struct Usage {
  double cpu = 0.0;
  double slices = 0.0;
  std::map<std::string, double> slicesByThread;  // by thread name (threads of one name together)
  std::map<std::string, double> cpuByThread;     // seconds, by thread name
  std::map<std::string, int> threadsByName;      // how many threads have the name (a library's
                                                 // threads take the name of the thread that made them)
};

Usage ThreadsUsage(pid_t pid) {
  Usage sum;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return sum;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
    double ns = 0.0, waited = 0.0, slices = 0.0;
    if (in >> ns >> waited >> slices) {
      sum.cpu += ns * 1e-9;
      sum.slices += slices;
      std::string name;
      std::getline(std::ifstream(tasks + "/" + e->d_name + "/comm"), name);
      sum.slicesByThread[name] += slices;
      ++sum.threadsByName[name];
      sum.cpuByThread[name] += ns * 1e-9;
    }
  }
  closedir(dir);
  return sum;
}

// The wake-ups a second and the load (percent of one core) of each of the
// threads, by name, between two readings `wall` seconds apart: what the
// sound costs SPEKO apart from the transform and the drawing (its threads
// named "speko").
std::string ThreadWakes(const Usage& before, const Usage& after, double wall) {
  auto delta = [&](const std::map<std::string, double>& was, const std::map<std::string, double>& is,
                   const std::string& name) {
    const auto b = was.find(name), a = is.find(name);
    return ((a == is.end() ? 0.0 : a->second) - (b == was.end() ? 0.0 : b->second)) / wall;
  };
  std::string out;
  for (const auto& [name, slices] : after.slicesByThread) {
    const double wakes = delta(before.slicesByThread, after.slicesByThread, name);
    const double load = 100.0 * delta(before.cpuByThread, after.cpuByThread, name);
    const auto count = after.threadsByName.find(name);
    const int threads = count == after.threadsByName.end() ? 1 : count->second;
    char item[160];
    if (threads > 1) {
      std::snprintf(item, sizeof item, "%s%s (%d threads) %.1f/s %.3f%%", out.empty() ? "" : ", ", name.c_str(),
                    threads, wakes, load);
    } else {
      std::snprintf(item, sizeof item, "%s%s %.1f/s %.3f%%", out.empty() ? "" : ", ", name.c_str(), wakes, load);
    }
    out += item;
  }
  return out;
}

double CpuSeconds(pid_t pid) { return ThreadsUsage(pid).cpu; }

double CpuSeconds(const std::vector<pid_t>& pids) {
  double sum = 0.0;
  for (pid_t p : pids) sum += CpuSeconds(p);
  return sum;
}

// Percent of one core over `seconds`, for the server and for `other`, and
// `other`'s wake-ups a second.
void Measure(const std::vector<pid_t>& server, pid_t other, double seconds, double* serverLoad, double* otherLoad,
             double* otherWakes = nullptr, std::string* threads = nullptr) {
  const double s0 = CpuSeconds(server);
  const Usage o0 = other > 0 ? ThreadsUsage(other) : Usage{};
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const Usage o1 = other > 0 ? ThreadsUsage(other) : Usage{};
  *serverLoad = 100.0 * (CpuSeconds(server) - s0) / wall;
  *otherLoad = 100.0 * (o1.cpu - o0.cpu) / wall;
  if (otherWakes != nullptr) *otherWakes = (o1.slices - o0.slices) / wall;
  if (threads != nullptr) *threads = ThreadWakes(o0, o1, wall);
}

std::string MakeDir(const char* what) {
  std::string pattern = std::string("/tmp/speko-load-") + what + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// What a measurement's profile sets (44100 Hz, Hamming, gain 50, level 80).
struct Profile {
  uint32_t inputFn, n, holdOff;
  uint32_t log = 0, cx = 640, cy = 480, at = 100;
};

void WriteProfile(const std::string& dir, const Profile& p) {
  auto hex = [](uint32_t v) {
    char t[9];
    std::snprintf(t, sizeof t, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
    return std::string(t);
  };
  std::ofstream out(dir + "/SPEKO.INI");
  out << "[SPEKO]\nDisplayDelay=" << hex(p.holdOff) << "\nFa=" << hex(44100) << "\nN=" << hex(p.n)
      << "\nGain=" << hex(50) << "\nVolume=" << hex(80) << "\nFenster_Funktion=" << hex(1)
      << "\nInputFn=" << hex(p.inputFn) << "\nMonitor=" << hex(0) << "\nLog=" << hex(p.log) << "\nSWP=";
  for (uint32_t w : {0x0Bu, p.cy, p.cx, p.at, p.at, 3u, 0u, 0u, 0u}) out << hex(w);
  out << "\n";
}

struct Case {
  const char* name;
  Profile profile;
};
const Case kCases[] = {{"test signal", {1, 512, 1000}},
                       {"defaults", {5, 512, 1000}},
                       {"test sig. 8192", {1, 8192, 100}},
                       {"N 8192, 100 ms", {5, 8192, 100}},
                       {"test sig. 64", {1, 64, 100}},
                       {"N 64, 100 ms", {5, 64, 100}}};

// SPEKO's command line: in a network namespace of its own where it may, so
// that no other copy of SPEKO meets it (the server's sockets are files,
// reached from any).
std::vector<std::string> SpekoArgv(const std::string& program) {
  std::vector<std::string> argv = {program};
  if (std::system("unshare -n true 2> /dev/null") == 0) argv.insert(argv.begin(), {testsupport::FindInPath("unshare"), "-n"});
  return argv;
}

// SPEKO's environment: this one without its runtime directory and Qt
// platform, with those given.
std::vector<std::string> SpekoEnv(const std::string& runtime, const std::string& platform) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (v.rfind("XDG_RUNTIME_DIR=", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0) env.push_back(v);
  }
  env.push_back("XDG_RUNTIME_DIR=" + runtime);
  env.push_back("QT_QPA_PLATFORM=" + platform);
  return env;
}

int BesideJaaa(double seconds, int rounds, const std::string& program, bool libpulse) {
  for (const char* program : {"jaaa", "pw-jack", "pw-link", "Xvfb"}) {
    if (testsupport::FindInPath(program).empty()) {
      std::printf("beside jaaa: SKIPPED, %s is not installed (packages jaaa, pipewire-jack, pipewire-bin, xvfb)\n",
                  program);
      return 0;
    }
  }
  soundtest::SoundServer server(Path::PipeWireAlsa);
  if (const std::string missing = server.Missing(); !missing.empty()) {
    std::printf("beside jaaa: %s\n", missing.c_str());
    return 0;
  }
  if (!server.Start(1000.0)) {
    std::printf("beside jaaa: the server did not start\n");
    return 1;
  }
  if (libpulse) server.OfferToLibpulse();  // SPEKO's environment is this one's
  // jaaa and SPEKO draw on X displays of their own; jaaa reads the server
  // through PipeWire's JACK interface.
  const std::string work = MakeDir("work"), runtime = MakeDir("runtime");
  const std::string display = ":" + std::to_string(60 + getpid() % 300);
  const std::string spekoDisplay = ":" + std::to_string(360 + getpid() % 300);
  auto startXvfb = [&](const std::string& d) {
    return soundtest::Child({testsupport::FindInPath("Xvfb"), d, "-screen", "0", "1920x1200x24", "-nolisten", "tcp"},
                            server.ServerEnv(), work + "/xvfb" + d.substr(1) + ".log");
  };
  soundtest::Child xvfb = startXvfb(display);
  soundtest::Child spekoXvfb = startXvfb(spekoDisplay);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  std::vector<std::string> jaaaEnv = server.ServerEnv();
  jaaaEnv.push_back("DISPLAY=" + display);
  soundtest::Child jaaa({testsupport::FindInPath("pw-jack"), testsupport::FindInPath("jaaa"), "-J"}, jaaaEnv,
                        work + "/jaaa.log", -1, work);
  // jaaa's first input port takes the null sink's monitor.
  std::string linked;
  for (int i = 0; i < 100 && linked.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::istringstream inputs(soundtest::RunCapture({testsupport::FindInPath("pw-link"), "-i"}, server.ServerEnv()));
    std::string port;
    while (std::getline(inputs, port)) {
      if (port.rfind("jaaa:", 0) == 0) {
        linked = port;
        break;
      }
    }
  }
  if (linked.empty()) {
    std::printf("beside jaaa: jaaa's input port did not appear (see %s/jaaa.log)\n", work.c_str());
    return 1;
  }
  soundtest::RunCapture({testsupport::FindInPath("pw-link"), "speko_null:monitor_FL", linked}, server.ServerEnv());
  soundtest::RunCapture({testsupport::FindInPath("pw-link"), "speko_null:monitor_MONO", linked}, server.ServerEnv());
  // A client of 1140 x 931 holds a plot of 1080 x 871; the frame adds the
  // menu bar (kMenuBar pixels under Xvfb, no window manager, no border).
  constexpr uint32_t kMenuBar = 19;
  WriteProfile(work, {5, 8192, 100, 1, 1140, 931 + kMenuBar, 0});
  std::vector<std::string> spekoEnv = SpekoEnv(runtime, "xcb");
  spekoEnv.push_back("DISPLAY=" + spekoDisplay);
  soundtest::Child speko(SpekoArgv(program), spekoEnv, work + "/log", -1, work);
  std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up and first frames
  if (kill(speko.pid(), 0) != 0 || CpuSeconds(speko.pid()) == 0.0) {
    std::printf("beside jaaa: SPEKO is not running (see %s/log)\n", work.c_str());
    return 1;
  }
  std::printf("beside jaaa (port %s), %.0f s a round: %s live at N 8192, 100 ms, dB, plot 1080 x 871, through %s\n",
              linked.c_str(), seconds, program.c_str(), libpulse ? "libpulse" : "PipeWire's ALSA plugin");
  const pid_t jaaaPid = jaaa.pid();  // pw-jack execs jaaa
  std::vector<double> ratios, withX, spekoLoads, jaaaLoads;
  for (int r = 0; r < rounds; ++r) {
    double own = 0, other = 0, ownX = 0, otherX = 0;
    const double c0[4] = {CpuSeconds(speko.pid()), CpuSeconds(spekoXvfb.pid()), CpuSeconds(jaaaPid),
                          CpuSeconds(xvfb.pid())};
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    own = 100.0 * (CpuSeconds(speko.pid()) - c0[0]) / wall;
    ownX = 100.0 * (CpuSeconds(spekoXvfb.pid()) - c0[1]) / wall;
    other = 100.0 * (CpuSeconds(jaaaPid) - c0[2]) / wall;
    otherX = 100.0 * (CpuSeconds(xvfb.pid()) - c0[3]) / wall;
    ratios.push_back(other > 0 ? own / other : 0.0);
    withX.push_back(other + otherX > 0 ? (own + ownX) / (other + otherX) : 0.0);
    spekoLoads.push_back(own + ownX);
    jaaaLoads.push_back(other + otherX);
    std::printf("  round %d: SPEKO %.2f %% + its X server %.2f %%, jaaa %.2f %% + its X server %.2f %% of one core; "
                "ratio %.3f, with the X servers %.3f\n",
                r + 1, own, ownX, other, otherX, ratios.back(), withX.back());
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("SPEKO / jaaa: median ratio %.3f, with the X servers %.3f\n", median(ratios), median(withX));
  // The updates each display shows, both counted over the same seconds.
  const std::string counter = std::string(SPEKO_SOURCE_DIR) + "/bench/x_updates.py";
  const double countFor = std::min(seconds, 20.0);
  soundtest::Child spekoCount({testsupport::FindInPath("python3"), counter, spekoDisplay, std::to_string(countFor)},
                              server.ServerEnv(), work + "/speko.updates");
  soundtest::Child jaaaCount({testsupport::FindInPath("python3"), counter, display, std::to_string(countFor)},
                             server.ServerEnv(), work + "/jaaa.updates");
  std::this_thread::sleep_for(std::chrono::duration<double>(countFor + 2.0));
  spekoCount.End();
  jaaaCount.End();
  double spekoUps = 0, jaaaUps = 0;
  std::ifstream(work + "/speko.updates") >> spekoUps;
  std::ifstream(work + "/jaaa.updates") >> jaaaUps;
  if (spekoUps > 0 && jaaaUps > 0) {
    // CPU per update in milliseconds: per cent of a core is 10 ms a second.
    const double spekoPer = 10.0 * median(spekoLoads) / spekoUps, jaaaPer = 10.0 * median(jaaaLoads) / jaaaUps;
    std::printf("updates a second: SPEKO %.2f, jaaa %.2f; CPU per update with the X servers: SPEKO %.2f ms, "
                "jaaa %.2f ms, ratio %.3f (goal: at most 0.5)\n",
                spekoUps, jaaaUps, spekoPer, jaaaPer, spekoPer / jaaaPer);
  } else {
    std::printf("updates a second: not counted (see %s/*.updates)\n", work.c_str());
  }
  speko.Signal(SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  speko.End();
  jaaa.End();
  xvfb.End();
  spekoXvfb.End();
  std::string cleanup = "rm -rf " + work + " " + runtime;
  if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", work.c_str());
  return 0;
}

// What a wake-up costs on this machine: a thread that only sleeps, woken 50
// times a second for `seconds`, counted as SPEKO's threads are (the
// scheduler's CPU time over the times the thread was put on a core), in
// microseconds; and, as a check, the same thread's CPU time from its own
// clock over its sleeps. The two agree within a few microseconds; the
// median of three runs is given, since a single one drifts.
struct WakeFigure {
  double schedstat = 0.0, clock = 0.0;
};

WakeFigure WakeCostOnce(double seconds) {
  constexpr int kRate = 50;
  WakeFigure f;
  std::thread sleeper([&] {
    const std::string stat = "/proc/self/task/" + std::to_string(gettid()) + "/schedstat";
    auto read = [&] {
      std::ifstream in(stat);
      double ns = 0.0, waited = 0.0, slices = 0.0;
      in >> ns >> waited >> slices;
      return Usage{ns * 1e-9, slices, {}, {}, {}};
    };
    const Usage u0 = read();
    timespec c0{}, c1{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
    const int count = static_cast<int>(seconds * kRate);
    for (int i = 0; i < count; ++i) {
      timespec nap{0, 1000000000 / kRate};
      nanosleep(&nap, nullptr);
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
    const Usage u1 = read();
    f.schedstat = u1.slices > u0.slices ? 1e6 * (u1.cpu - u0.cpu) / (u1.slices - u0.slices) : 0.0;
    f.clock = 1e6 * (static_cast<double>(c1.tv_sec - c0.tv_sec) + 1e-9 * static_cast<double>(c1.tv_nsec - c0.tv_nsec)) /
              count;
  });
  sleeper.join();
  return f;
}

WakeFigure WakeCost(double seconds) {
  std::vector<WakeFigure> runs;
  for (int i = 0; i < 3; ++i) runs.push_back(WakeCostOnce(seconds / 3));
  auto median = [&](double WakeFigure::*field) {
    std::vector<double> v;
    for (const WakeFigure& f : runs) v.push_back(f.*field);
    std::sort(v.begin(), v.end());
    return v[1];
  };
  return {median(&WakeFigure::schedstat), median(&WakeFigure::clock)};
}

// A live case's cost beside parec's: SPEKO's own load and the server's
// extra load for it, over parec's own and the server's extra load for it.
double CostRatio(double own, double extra, double parecOwn, double parecExtra) {
  const double parec = parecOwn + parecExtra;
  return parec > 0.0 ? (own + extra) / parec : 0.0;
}

// The server's load alone over `seconds`, after a second's rest: measured
// just before each case, since it drifts.
double ServerAlone(const soundtest::SoundServer& server, double seconds) {
  double alone = 0, ignored = 0;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  Measure(server.Pids(), -1, seconds, &alone, &ignored);
  return alone;
}

void PrintRow(const soundtest::Route& route, const char* name, double own, double load, double alone, double wakes,
              double ratio = -1.0) {
  std::printf("%-22s %-16s %11.2f%% %+11.2f%% %11.2f%% %10.1f", soundtest::RouteName(route).c_str(), name, own,
              load - alone, alone, wakes);
  if (ratio >= 0.0) std::printf(" %12.2f", ratio);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // what was measured survives an early end
  if (argc > 1 && std::string(argv[1]) == "--beside-jaaa") {
    return BesideJaaa(argc > 2 ? std::atof(argv[2]) : 60.0, argc > 3 ? std::max(1, std::atoi(argv[3])) : 3,
                      argc > 4 ? argv[4] : SPEKO_PATH, argc > 5 && std::string(argv[5]) == "libpulse");
  }
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const std::string only = argc > 2 ? argv[2] : "";  // one path by name
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
  const std::string other = argc > 4 ? argv[4] : "";
  const std::string self = argc > 5 ? argv[5] : SPEKO_PATH;
  const WakeFigure wake = WakeCost(std::min(seconds, 10.0));
  std::printf("a wake-up costs %.0f us of CPU here (a thread that only sleeps, 50 times a second; %.0f us by its own clock)\n",
              wake.schedstat, wake.clock);
  std::printf("%-22s %-16s %12s %12s %12s %10s %12s\n", "path", "case", "SPEKO", "server", "server alone", "wakes/s",
              "/ parec");
  const soundtest::Route routes[] = {{Path::PipeWireAlsa}, {Path::PipeWirePulse}, {Path::PulseAudio},
                                     {Path::PipeWirePulse, true}, {Path::PulseAudio, true}};
  for (const soundtest::Route& route : routes) {
    if (!only.empty() && only != soundtest::RouteName(route)) continue;
    soundtest::SoundServer server(route.path);
    if (const std::string missing = server.Missing(); !missing.empty()) {
      std::printf("%-22s %s\n", soundtest::RouteName(route).c_str(), missing.c_str());
      continue;
    }
    if (!server.Start(1000.0)) {
      std::printf("%-22s the server did not start\n", soundtest::RouteName(route).c_str());
      continue;
    }
    if (route.libpulse) server.OfferToLibpulse();  // SPEKO's environment is this one's
    std::vector<const Case*> runs;  // each case `rounds` times in a row
    for (const Case& c : kCases) runs.insert(runs.end(), static_cast<size_t>(rounds), &c);
    for (const Case* c : runs) {
      // Before a live case, parec on the same monitor with 100 ms fragments:
      // what any client that holds a capture stream open costs here now.
      const bool live = c->profile.inputFn == 5;
      double parecOwn = 0, parecExtra = 0;
      if (live) {
        const double alone = ServerAlone(server, seconds);
        soundtest::Child recorder({testsupport::FindInPath("parec"), "--raw", "--format=s16le", "--rate=44100",
                                   "--channels=1", "--latency-msec=100", "--device=speko_null.monitor"},
                                  server.ServerEnv(), "/dev/null");
        std::this_thread::sleep_for(std::chrono::seconds(3));
        double load = 0, wakes = 0;
        Measure(server.Pids(), recorder.pid(), seconds, &load, &parecOwn, &wakes);
        recorder.End();
        parecExtra = load - alone;
        PrintRow(route, "parec, 100 ms", parecOwn, load, alone, wakes);
      }
      // This build, then the other one on live cases.
      double first = 0.0;
      for (const std::string& program : {self, other}) {
        if (program.empty() || (program != self && !live)) continue;
        const double alone = ServerAlone(server, seconds);
        const std::string work = MakeDir("work"), runtime = MakeDir("runtime");
        WriteProfile(work, c->profile);
        soundtest::Child speko(SpekoArgv(program), SpekoEnv(runtime, "offscreen"), work + "/log", -1, work);
        std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up and first frames
        double load = 0, own = 0, wakes = 0;
        std::string threads;
        Measure(server.Pids(), speko.pid(), seconds, &load, &own, &wakes, &threads);
        speko.Signal(SIGTERM);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        speko.End();
        std::string cleanup = "rm -rf " + work + " " + runtime;
        if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", work.c_str());
        const double ratio = live ? CostRatio(own, load - alone, parecOwn, parecExtra) : -1.0;
        const bool isOther = program != self;
        PrintRow(route, isOther ? "  other" : c->name, own, load, alone, wakes, ratio);
        if (live) std::printf("%-22s   by thread, wake-ups a second and load: %s\n", "", threads.c_str());
        if (!isOther) first = own + load - alone;
        if (isOther && first > 0.0)
          std::printf("%-22s   the other build's cost over this one's: %.2f\n", "", (own + load - alone) / first);
      }
    }
    unsetenv("PULSE_SERVER");
  }
  return 0;
}
