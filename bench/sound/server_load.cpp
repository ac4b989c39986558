// SPEKO's own CPU load and the sound server's extra load on its behalf, on
// each path: a private server (as the tests start it, with a tone playing
// into its null sink) alone, then with SPEKO on a test signal and recording
// live at the defaults (44100 Hz, 512 samples, 1 s hold-off), at 8192
// samples with a 100 ms hold-off, and at 64 samples with 100 ms. Load is
// CPU time over wall time, from /proc, in percent of one core; the server's
// extra load is its load with SPEKO less its load alone.
//
// Usage: speko_server_load [seconds per measurement, default 10] [path name]
// Run it in a network namespace of its own (unshare -n), as the tests do, so
// that no other copy of SPEKO meets the one measured.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/sound_server.h"

namespace {

using soundtest::Clock;
using soundtest::Path;

// utime + stime of a process, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0.0;
  std::stringstream rest(text.substr(close + 2));
  std::string field;
  double ticks = 0.0;
  for (int i = 3; rest >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
    if (i == 15) break;
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double CpuSeconds(const std::vector<pid_t>& pids) {
  double sum = 0.0;
  for (pid_t p : pids) sum += CpuSeconds(p);
  return sum;
}

// Percent of one core over `seconds`, for the server and for `other`.
void Measure(const std::vector<pid_t>& server, pid_t other, double seconds, double* serverLoad, double* otherLoad) {
  const double s0 = CpuSeconds(server), o0 = other > 0 ? CpuSeconds(other) : 0.0;
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  *serverLoad = 100.0 * (CpuSeconds(server) - s0) / wall;
  *otherLoad = other > 0 ? 100.0 * (CpuSeconds(other) - o0) / wall : 0.0;
}

std::string MakeDir(const char* what) {
  std::string pattern = std::string("/tmp/speko-load-") + what + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

struct Case {
  const char* name;
  uint32_t inputFn, n, holdOff;
};
constexpr Case kCases[] = {{"test signal", 1, 512, 1000},
                           {"defaults", 5, 512, 1000},
                           {"N 8192, 100 ms", 5, 8192, 100},
                           {"N 64, 100 ms", 5, 64, 100}};

void WriteProfile(const std::string& dir, const Case& c) {
  auto hex = [](uint32_t v) {
    char t[9];
    std::snprintf(t, sizeof t, "%02x%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
    return std::string(t);
  };
  std::ofstream out(dir + "/SPEKO.INI");
  out << "[SPEKO]\nDisplayDelay=" << hex(c.holdOff) << "\nFa=" << hex(44100) << "\nN=" << hex(c.n)
      << "\nGain=" << hex(50) << "\nVolume=" << hex(80) << "\nFenster_Funktion=" << hex(1) << "\nInputFn=" << hex(c.inputFn)
      << "\nMonitor=" << hex(0) << "\nLog=" << hex(0) << "\nSWP=";
  for (uint32_t w : {0x0Bu, 480u, 640u, 100u, 100u, 3u, 0u, 0u, 0u}) out << hex(w);
  out << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  const std::string only = argc > 2 ? argv[2] : "";  // one path by name
  std::printf("%-14s %-16s %12s %12s %12s\n", "path", "case", "SPEKO", "server", "server alone");
  for (Path path : {Path::PipeWireAlsa, Path::PipeWirePulse, Path::PulseAudio}) {
    if (!only.empty() && only != soundtest::PathName(path)) continue;
    soundtest::SoundServer server(path);
    if (const std::string missing = server.Missing(); !missing.empty()) {
      std::printf("%-14s %s\n", soundtest::PathName(path), missing.c_str());
      continue;
    }
    if (!server.Start(1000.0)) {
      std::printf("%-14s the server did not start\n", soundtest::PathName(path));
      continue;
    }
    for (const Case& c : kCases) {
      // The server alone just before each case: its own load drifts.
      double alone = 0, ignored = 0;
      std::this_thread::sleep_for(std::chrono::seconds(1));
      Measure(server.Pids(), -1, seconds, &alone, &ignored);
      const std::string work = MakeDir("work"), runtime = MakeDir("runtime");
      WriteProfile(work, c);
      std::vector<std::string> env;
      for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        if (v.rfind("XDG_RUNTIME_DIR=", 0) != 0 && v.rfind("QT_QPA_PLATFORM=", 0) != 0) env.push_back(v);
      }
      env.push_back("XDG_RUNTIME_DIR=" + runtime);
      env.push_back("QT_QPA_PLATFORM=offscreen");
      soundtest::Child speko({SPEKO_PATH}, env, work + "/log", -1, work);
      std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up and first frames
      double load = 0, own = 0;
      Measure(server.Pids(), speko.pid(), seconds, &load, &own);
      speko.Signal(SIGTERM);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      speko.End();
      std::string cleanup = "rm -rf " + work + " " + runtime;
      if (std::system(cleanup.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", work.c_str());
      std::printf("%-14s %-16s %11.2f%% %+11.2f%% %11.2f%%\n", soundtest::PathName(path), c.name, own, load - alone,
                  alone);
      std::fflush(stdout);
    }
  }
  return 0;
}
