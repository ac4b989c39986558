// Writing and reading the files the command's tests use: 16-bit PCM WAV,
// the command's CSV blocks, and running the command.
#pragma once
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace wavtest {

using testsupport::TempDir;

inline void Put32(std::ofstream& f, uint32_t v) {
  const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
  f.write(b, 4);
}
inline void Put16(std::ofstream& f, uint16_t v) {
  const char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
  f.write(b, 2);
}

// Interleaved samples of `channels` channels at `rate`.
inline void WriteWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate,
                     uint16_t channels = 1) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  f.write("RIFF", 4);
  Put32(f, 36 + bytes);
  f.write("WAVEfmt ", 8);
  Put32(f, 16);
  Put16(f, 1);
  Put16(f, channels);
  Put32(f, rate);
  Put32(f, rate * channels * 2);
  Put16(f, static_cast<uint16_t>(channels * 2));
  Put16(f, 16);
  f.write("data", 4);
  Put32(f, bytes);
  for (int16_t s : samples) Put16(f, static_cast<uint16_t>(s));
}

// A mono WAV of raw sample bytes: format 1 (integer PCM) or 3 (IEEE float),
// `bits` per sample.
inline void WriteRawWav(const std::string& path, const std::string& data, uint16_t format, uint16_t bits,
                        uint32_t rate) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  const uint16_t block = bits / 8;
  f.write("RIFF", 4);
  Put32(f, 36 + static_cast<uint32_t>(data.size()));
  f.write("WAVEfmt ", 8);
  Put32(f, 16);
  Put16(f, format);
  Put16(f, 1);
  Put32(f, rate);
  Put32(f, rate * block);
  Put16(f, block);
  Put16(f, bits);
  f.write("data", 4);
  Put32(f, static_cast<uint32_t>(data.size()));
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Reproducible noise with a tone in it, so that every frame differs.
inline std::vector<int16_t> Noise(size_t count, uint32_t seed) {
  std::vector<int16_t> out(count);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < count; ++i) {
    x = x * 1664525u + 1013904223u;
    const int tone = static_cast<int>(((i / 7) % 64) * 300) - 9600;
    out[i] = static_cast<int16_t>(tone + static_cast<int>(x >> 20) - 2048);
  }
  return out;
}

struct Block {
  std::string header;  // the '#' lines and the header row
  uint64_t frame = 0;  // the frame column's value, 0 without one
  std::string level;   // the frame_level_dbfs column's text, empty without one
  std::string rows;    // bin,frequency_hz,magnitude,level_db rows
  std::string peak;    // the peak_hz and peak_dbfs columns' text ("HZ,DBFS"), empty without them
};

// The frames of a CSV text: a file of one frame (header row "bin,...") is
// one block; a file of many (header row "frame,frame_level_dbfs,bin,...")
// one block per frame, its rows without the frame's columns (its two at the
// start, its peak's two at the end). A row whose frame columns differ from
// its frame's first row's starts a block of its own.
inline std::vector<Block> Blocks(const std::string& csv) {
  std::vector<Block> out;
  std::istringstream in(csv);
  std::string line, head;
  bool named = false, framed = false, peaked = false;
  const std::string peakColumns = ",peak_hz,peak_dbfs";
  while (std::getline(in, line)) {
    if (!named) {
      head += line + "\n";
      if (!line.empty() && line[0] == '#') continue;
      named = true;
      framed = line.rfind("frame,frame_level_dbfs,", 0) == 0;
      peaked = line.size() > peakColumns.size() &&
               line.compare(line.size() - peakColumns.size(), peakColumns.size(), peakColumns) == 0;
      if (!framed) out.push_back({head, 0, {}, {}, {}});
      continue;
    }
    if (!framed) {
      out.back().rows += line + "\n";
      continue;
    }
    const size_t comma = line.find(',');
    const size_t second = line.find(',', comma + 1);
    size_t end = line.size();
    std::string peak;
    if (peaked) {
      end = line.rfind(',', line.rfind(',') - 1);
      peak = line.substr(end + 1);
    }
    const uint64_t frame = std::stoull(line.substr(0, comma));
    std::string level = line.substr(comma + 1, second - comma - 1);
    if (out.empty() || out.back().frame != frame || out.back().level != level || out.back().peak != peak)
      out.push_back({head, frame, std::move(level), {}, std::move(peak)});
    out.back().rows += line.substr(second + 1, end - second - 1) + "\n";
  }
  return out;
}

struct Result {
  int status = -1;
  std::string out, err;
};

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program with the arguments; its output is kept in dir.
inline Result RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& dir) {
  std::string cmd = Quote(program);
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " > " + Quote(dir + "/run.out") + " 2> " + Quote(dir + "/run.err");
  Result r;
  const int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = ReadAll(dir + "/run.out");
  r.err = ReadAll(dir + "/run.err");
  return r;
}

}  // namespace wavtest
