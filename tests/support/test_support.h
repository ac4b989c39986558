// Small helpers shared by several test folders.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/settings.h"

namespace testsupport {

inline std::string MakeTempDir(const char* what) {
  std::string pattern = std::string("/tmp/speko-") + what + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

// A directory removed with everything in it at the end of its scope.
class TempDir {
 public:
  explicit TempDir(const char* what) : path_(MakeTempDir(what)) {}
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Every settings field back at its built-in default, as at process start.
inline void ResetSettings() {
  const SettingsRecord d{};
  Settings.SettingsChanged = static_cast<uint32_t>(d.SettingsChanged);
  for (const NamedField& f : kProfileFields) Settings.*f.field = static_cast<uint32_t>(d.*f.field);
  for (const NamedField& f : kViewFields) Settings.*f.field = static_cast<uint32_t>(d.*f.field);
  Settings.SWP = SWP{};
  Settings.SpectrogramSWP = SWP{};
  Settings.InputLevel = static_cast<uint16_t>(d.InputLevel);
  Settings.InputDevice = std::string();
}

inline bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// The full path of a program found on PATH, or empty.
inline std::string FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && Executable(dir + "/" + name)) return dir + "/" + name;
  }
  return {};
}

// xvfb-run's choice of display for a server of this process's own. With -a
// alone, concurrent runs (this suite's tests in parallel, other checkouts'
// suites) all search from the same number and race for it, and now and then
// a program cannot connect to its display (it reaches the other run's
// server, which refuses its cookie). So the search starts at a number of
// this process's own, ten apart from the next process's (processes started
// one after the other have consecutive ids, and a search that steps past a
// busy number must not land on a neighbour's), and -n comes before -a:
// xvfb-run takes its options in order, and -a searches from the number
// given so far.
inline std::string XvfbDisplayOptions() { return "-n " + std::to_string(1000 + getpid() % 6000 * 10) + " -a"; }

// A whole file as text; empty when it cannot be read.
inline std::string Slurp(const std::string& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace testsupport
