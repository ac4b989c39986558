// The amplifier-mixer's arithmetic alone: the factor its settings give and
// the scaling of samples by it (cut toward zero, saturated to 16 bits).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "mm/mixer.h"

namespace {

using plat::mm::Mixer;

// Sets the five fields that the table below varies and leaves the rest of the Mixer at its
// defaults. The first four arguments share one type, so a swapped level and gain would still
// compile; keep the order selected, line, mic, gain.
Mixer With(ULONG selected, ULONG line, ULONG mic, ULONG gain, bool audioOn) {
  Mixer m;
  m.selected = selected;
  m.lineLevel = line;
  m.micLevel = mic;
  m.gain = gain;
  m.audioOn = audioOn;
  return m;
}

TEST(Mixer, FactorOfLevelGainAndAudio) {
  constexpr ULONG kLine = MCI_LINE_IN_CONNECTOR;
  constexpr ULONG kMic = MCI_MICROPHONE_CONNECTOR;
  struct Case {
    const char* name;
    Mixer mixer;
    double factor;
  };
  // The factor is level / 100 times 2^(gain / 30), with the level taken from the selected
  // connector. Level 25 with gain 60 gives 0.25 * 4 = 1, and the cap of 480 gives 2^16 = 65536.
  const Case cases[] = {
      {"fresh mixer: unity", Mixer{}, 1.0},
      {"line level 50", With(kLine, 50, 100, 0, true), 0.5},
      {"line selected: the microphone's level does not count", With(kLine, 100, 0, 0, true), 1.0},
      {"microphone selected: its level", With(kMic, 100, 20, 0, true), 0.2},
      {"gain 30 doubles", With(kLine, 100, 100, 30, true), 2.0},
      {"gain 90: eight times", With(kLine, 100, 100, 90, true), 8.0},
      {"gain 45: 2^1.5", With(kLine, 100, 100, 45, true), std::pow(2.0, 1.5)},
      {"level 25 and gain 60 cancel", With(kLine, 25, 100, 60, true), 1.0},
      {"gain 480: the largest", With(kLine, 100, 100, 480, true), 65536.0},
      {"gain beyond 480 counts as 480", With(kLine, 100, 100, 100000, true), 65536.0},
      {"level 0 silences any gain", With(kLine, 0, 100, 90, true), 0.0},
      {"audio off silences", With(kLine, 100, 100, 30, false), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The comparison is exact, without a tolerance, so even the 2^1.5 case must match std::pow to
    // the last bit.
    EXPECT_EQ(plat::mm::MixerFactor(c.mixer), c.factor);
  }
}

TEST(Mixer, ScalingCutsTowardZeroAndSaturates) {
  // Odd negative values tell cutting from flooring: -101 * 0.5 is -50.5 and must give -50, not
  // -51. Doubling 16384 passes the maximum by one, while -16384 just fits.
  const std::vector<int16_t> input = {0, 1, -1, 3, -3, 101, -101, 16384, -16384, 32767, -32768};
  struct Case {
    const char* name;
    double factor;
    std::vector<int16_t> expected;
  };
  const Case cases[] = {
      {"unity leaves the samples", 1.0, input},
      {"half: toward zero", 0.5, {0, 0, 0, 1, -1, 50, -50, 8192, -8192, 16383, -16384}},
      {"double: saturated at both ends", 2.0, {0, 2, -2, 6, -6, 202, -202, 32767, -32768, 32767, -32768}},
      {"the largest gain: every non-zero sample saturates", 65536.0,
       {0, 32767, -32768, 32767, -32768, 32767, -32768, 32767, -32768, 32767, -32768}},
      {"zero silences", 0.0, std::vector<int16_t>(input.size(), 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ScaleSamples works in place, so each case needs a fresh copy of the input.
    std::vector<int16_t> samples = input;
    plat::mm::ScaleSamples(samples.data(), samples.size(), c.factor);
    EXPECT_EQ(samples, c.expected);
  }
}

}  // namespace
