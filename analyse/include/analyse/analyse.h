// speko-analyse: SPEKO's analysis of audio files from the command line.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/frequency_axis.h"

namespace analyse {

struct Options {
  std::vector<std::string> files;  // the inputs, in the order given
  std::string file;                // the one being analysed (Run sets it)
  uint32_t n = 512;
  uint32_t window = 1;  // hamming
  bool log = false;
  // The frequency axis of both pictures: --log-frequency and --range-hz.
  FrequencyView frequency{};
  uint32_t channel = 1;  // counted from 1
  // Frames first .. last, both included; all: every whole frame of the file.
  uint64_t first = 0, last = 0;
  bool all = false;
  uint64_t hop = 0;  // 0: N
  std::string csv;   // empty: standard output, unless only pictures are asked for
  std::string png;
  std::string spectrogram;  // the spectrogram's picture (frames default to all)
  std::string outDir;       // outputs per input in DIR, named after it (see outputs)
  // With --out-dir, what each input gets (--write): DIR/NAME.csv,
  // DIR/NAME.png, DIR/NAME.spectrogram.png.
  bool writeCsv = true, writePng = false, writeSpectrogram = false;
  // The spectrogram's colour scale in dBFS (--range TOP:FLOOR).
  int32_t rangeTop = 0, rangeFloor = -120;
  // --size: the client size of --png and the spectrogram's cells; without it
  // each picture has its own default (640x480, 1200x600).
  bool sizeGiven = false;
  int32_t width = 640, height = 480;
  int32_t spectrogramWidth = 1200, spectrogramHeight = 600;
  // The CSV's rows: the frames themselves, or the peak hold or the power
  // average of the last `average` frames up to each frame, as the live
  // views show them.
  bool peakHold = false;
  uint32_t average = 0;  // 0: no average
  unsigned jobs = 0;  // 0: every core
  bool help = false;
  bool quiet = false;  // no progress bar
};

// Parses the command line; false with *error set for a bad option.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

// The text of --help.
const char* HelpText();

// Runs the analysis; returns the process's exit status (0, or 2 with a
// message on standard error).
int Run(const Options& options);

}  // namespace analyse
