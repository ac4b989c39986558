// A frame's spectrum as text and the arithmetic that turns recorded samples
// into it: shared by the live program's "Save spectrum" and speko-analyse,
// so both write the same rows for the same samples.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Turns n 16-bit samples into a frame exactly as a recording is turned into
// one (each sample's value as a float, im 0), then weights it with window
// `kind`, transforms it and reduces it to normalised magnitudes in
// re[0 .. n/2-1]. re and im hold at least n entries. Returns the frame's
// largest magnitude before the normalisation (ComputeMagnitudes).
float AnalyseSamples(const int16_t* samples, uint32_t n, uint32_t kind, float* re, float* im);

// The window's name as the text formats use it: "rectangle", "hamming",
// "bartlett", "blackman"; "none" for any other kind.
const char* WindowName(uint32_t kind);
// The kind of a window name (as above, in any case), or -1.
int WindowKindByName(const std::string& name);

// Appends one row per bin k = 0 .. n/2-1 of magnitudes:
//   k,frequency,magnitude,level
// frequency k*fa/n in Hz, magnitude the stored float in the fewest digits
// that read back to the same float, level 20*log10(magnitude) in dB ("-inf"
// for 0), each number in its shortest round-trip form, lines ending in '\n'.
void AppendSpectrumRows(std::string& out, const float* magnitudes, uint32_t n, uint32_t fa);

// The same rows for many frames of one N and Fa: the text of each row's bin
// and frequency, the same for every frame, is formatted once. `lead`, when
// given, starts every row (a frame's number and its comma), `tail` ends
// every row before its '\n' (a frame's columns after the bin's, each with
// its comma before it).
class SpectrumRows {
 public:
  SpectrumRows(uint32_t n, uint32_t fa);
  void Append(std::string& out, const float* magnitudes, std::string_view lead = {},
              std::string_view tail = {}) const;

 private:
  uint32_t half_;
  std::string prefixes_;             // "k,frequency," of every bin, one after another
  std::vector<uint32_t> offsets_;    // start of bin k's prefix; one more at the end
};

// The head of a one-frame file: a comment line "# N=512, Fa=44100 Hz,
// window=hamming, source=..., time=..., view=..., level_dbfs=-6.02\n", then
// the column names "bin,frequency_hz,magnitude,level_db\n", so that a
// spreadsheet or a CSV reader told to skip '#' lines gets the names. view
// names what the rows show when they are not the frame's own spectrum
// ("peak hold", "average of 8 frames"); level_dbfs, the frame's tallest
// line in dB relative to full scale (LevelDbfs, core/views.h, as LevelText
// writes it). Each is left out when not given.
//
// After them, when given: peak_hz and peak_dbfs, the tallest line's
// frequency and level between the bins (EstimatePeak, core/views.h), and
// clipped=yes for a frame whose recording reached full scale.
struct PeakReading;
std::string SpectrumHeader(uint32_t n, uint32_t fa, uint32_t kind, const std::string& source,
                           const std::string& time, std::optional<double> levelDbfs = std::nullopt,
                           const std::string& view = {}, const PeakReading* peak = nullptr, bool clipped = false);

// The header's name of the view the rows show: "peak hold" (the trace of
// the bins' largest levels), "average of K frames", or empty for the
// frame's own spectrum.
std::string ViewName(bool peakHold, uint32_t average);

// A RIFF WAVE file of n signed 16-bit mono samples at fa samples per second,
// little-endian whatever the machine: the form in which a recording is
// saved and read back by speko-analyse.
std::string WaveFileBytes(const int16_t* samples, uint32_t n, uint32_t fa);

// The head of a file of many frames of one source, taken every `hop`
// samples: comment lines with N, Fa, the window, the source, the view and
// where each frame lies, then
// "frame,frame_level_dbfs,bin,frequency_hz,magnitude,level_db,peak_hz,peak_dbfs\n".
// Each row then begins with its frame's number and level (SpectrumRows'
// lead) and ends with its frame's peak (PeakColumns, the tail): the columns
// of the file of one frame keep their places after the frame's two, and
// the peak's two come last, so a reader of the older files, by place or by
// name, reads these too.
std::string SpectraHeader(uint32_t n, uint32_t fa, uint32_t kind, const std::string& source, uint64_t hop,
                          const std::string& view = {});

// A frame's peak as the last two columns of its rows, into *out (its room
// kept from frame to frame): ",HZ,DBFS" in the shortest round-trip form
// (LevelText); ",,-inf" for a silent frame, which has no peak frequency.
void PeakColumns(const PeakReading& peak, std::string* out);

// A level in dB in its shortest round-trip form, "-inf" for minus infinity.
std::string LevelText(double dbfs);

// A name as it may stand in a comment line: control characters (C0, DEL and
// C1) escaped as \n, \r, \t, \xHH or \u00HH, and the backslash doubled, so
// that no name can end the line or be read two ways.
std::string EscapedName(std::string_view name);
