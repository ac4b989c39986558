// The wave-audio device's amplifier-mixer (mm/mixer.cpp): the levels of the
// two input connectors, the input gain and the audio switch, applied to the
// samples of a recording. Plain C++: no ALSA, no Qt.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/mci.h"

namespace plat::mm {

struct Mixer {
  ULONG selected = MCI_LINE_IN_CONNECTOR;  // the connector enabled last
  bool audioOn = true;
  ULONG micLevel = 100;   // 0 .. 100
  ULONG lineLevel = 100;  // 0 .. 100
  ULONG gain = 0;
};

// The mixer's setting command (MCI_SET to the amplifier-mixer): an item (the
// audio on or off, a connector's level) or the input gain. 0, or the failure
// with its text set.
ULONG SetMixer(Mixer& m, ULONG flags, const MCI_AMP_SET_PARMS* p);

// The factor the mixer scales by: 0 with the audio off, else the selected
// connector's level / 100 times 2^(gain / 30), the gain taken as 480 at most
// (beyond it every non-zero sample saturates anyway).
double MixerFactor(const Mixer& m);

// Each sample times `factor`, cut toward zero and saturated to 16 bits; a
// factor of 1 leaves the samples alone.
void ScaleSamples(int16_t* samples, std::size_t count, double factor);

// Whether a sample as recorded, before `factor` scales it, stood at full
// scale (AtFullScale). A factor of 0 (audio off, level 0) lets nothing of
// the input through, so nothing of it clipped.
bool ClippedBeforeScaling(const int16_t* samples, std::size_t count, double factor);

}  // namespace plat::mm
