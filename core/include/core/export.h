// A frame's spectrum as text and the arithmetic that turns recorded samples
// into it: shared by the live program's "Save spectrum" and speko-analyse,
// so both write the same rows for the same samples.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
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
// and frequency, the same for every frame, is formatted once.
class SpectrumRows {
 public:
  SpectrumRows(uint32_t n, uint32_t fa);
  void Append(std::string& out, const float* magnitudes) const;

 private:
  uint32_t half_;
  std::string prefixes_;             // "k,frequency," of every bin, one after another
  std::vector<uint32_t> offsets_;    // start of bin k's prefix; one more at the end
};

// The header line of a block: "# N=512, Fa=44100 Hz, window=hamming,
// source=..., time=..., view=..., level_dbfs=-6.02, columns=bin,
// frequency_hz,magnitude,level_db\n". view names what the rows show when
// they are not the frame's own spectrum ("peak hold", "average of 8
// frames"); level_dbfs, the frame's tallest line in dB relative to full
// scale (LevelDbfs, core/views.h) in its shortest round-trip form or "-inf".
// Each is left out when not given.
std::string SpectrumHeader(uint32_t n, uint32_t fa, uint32_t kind, const std::string& source,
                           const std::string& time, std::optional<double> levelDbfs = std::nullopt,
                           const std::string& view = {});
