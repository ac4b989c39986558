// A private HOME for one test process in which ALSA's "default" PCM is the
// file plugin: capture reads raw S16_LE samples from in.raw, playback writes
// them to out.raw. Every process gets its own directory, so tests may run in
// parallel. Make it before the first ALSA use: ALSA reads HOME once.
#pragma once
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class SoundHome {
 public:
  // withDevice false: an empty HOME, so "default" names no device on a
  // machine without a sound card.
  explicit SoundHome(bool withDevice) {
    char pattern[] = "/tmp/speko-sound-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) std::abort();
    dir_ = made;
    if (withDevice) {
      std::ofstream rc(dir_ + "/.asoundrc");
      rc << "pcm.!default {\n"
            "  type asym\n"
            "  playback.pcm { type file slave.pcm \"null\" file \"" << OutPath() << "\" format \"raw\" }\n"
            "  capture.pcm { type file slave.pcm \"null\" file \"/dev/null\" infile \"" << InPath()
         << "\" format \"raw\" }\n"
            "}\n";
      WriteInput({});
    }
    setenv("HOME", dir_.c_str(), 1);
  }
  ~SoundHome() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  SoundHome(const SoundHome&) = delete;
  SoundHome& operator=(const SoundHome&) = delete;

  std::string InPath() const { return dir_ + "/in.raw"; }
  std::string OutPath() const { return dir_ + "/out.raw"; }

  // The samples the next opened device records, from their start.
  void WriteInput(const std::vector<int16_t>& samples) const {
    std::ofstream f(InPath(), std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  }
  // What the device has played since it was opened (complete after close).
  std::vector<int16_t> ReadOutput() const {
    std::ifstream f(OutPath(), std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return samples;
  }

 private:
  std::string dir_;
};
