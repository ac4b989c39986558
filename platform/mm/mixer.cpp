// The wave-audio device's amplifier-mixer: its settings and the scaling of
// recorded samples (mm/mixer.h).
#include "mm/mixer.h"

#include <cmath>
#include <string>

#include "base/full_scale.h"
#include "mm/mm_internal.h"

namespace plat::mm {
namespace {

// Beyond this every non-zero sample saturates anyway.
constexpr ULONG kMaxGain = 16 * 30;

}  // namespace

// Every check comes before the one assignment, so a refused command leaves the mixer as it was.
// `p` is read only once the flags have passed, and must then point to a valid block.
ULONG SetMixer(Mixer& m, ULONG flags, const MCI_AMP_SET_PARMS* p) {
  if (ULONG rc = UnsupportedFlags("amplifier-mixer", flags,
                                  MCI_SET_ITEM | MCI_SET_ON | MCI_SET_OFF | MCI_AMP_SET_INPUT | MCI_AMP_SET_GAIN))
    return rc;
  const bool item = flags & MCI_SET_ITEM;
  const bool gain = flags & MCI_AMP_SET_GAIN;
  // Equal means both were given or neither.
  if (item == gain)
    return Fail(MCIERR_UNSUPPORTED_FLAG,
                    "The amplifier-mixer command failed: it sets either an item or the gain, one per command.");
  if (gain) {
    if (!(flags & MCI_AMP_SET_INPUT) || (flags & (MCI_SET_ON | MCI_SET_OFF)))
      return Fail(MCIERR_UNSUPPORTED_FLAG,
                      "The amplifier-mixer command failed: the gain is set on the input (MCI_AMP_SET_INPUT) as a value.");
    // Stored without a bound: MixerFactor caps it at each use, so 1000 stays 1000 here but counts
    // as 480.
    m.gain = p->ulValue;
    return 0;
  }
  if (flags & MCI_AMP_SET_INPUT)
    return Fail(MCIERR_UNSUPPORTED_FLAG, "The amplifier-mixer command failed: MCI_AMP_SET_INPUT belongs to the gain.");
  const bool on = flags & MCI_SET_ON;
  const bool off = flags & MCI_SET_OFF;
  switch (p->ulItem) {
    case MCI_AMP_ITEM_AUDIO:
      // Catches both flags together as well as neither.
      if (on == off)
        return Fail(MCIERR_UNSUPPORTED_FLAG,
                        "The amplifier-mixer command failed: its audio is switched either on or off.");
      m.audioOn = on;
      return 0;
    case MCI_AMP_ITEM_LEVEL: {
      if (on || off)
        return Fail(MCIERR_UNSUPPORTED_FLAG,
                        "The amplifier-mixer command failed: a level is a value, not on or off.");
      // ULONG has no negative values, so only the top needs a bound: 150 is stored as 100.
      const ULONG level = p->ulValue < 100 ? p->ulValue : 100;
      // The level goes to the connector the command names, which need not be the selected one.
      if (p->ulConnector == MCI_MICROPHONE_CONNECTOR) {
        m.micLevel = level;
      } else if (p->ulConnector == MCI_LINE_IN_CONNECTOR) {
        m.lineLevel = level;
      } else {
        return Fail(MCIERR_INVALID_CONNECTOR, "The amplifier-mixer command failed: it has no input connector of type " +
                                                      std::to_string(p->ulConnector) + ".");
      }
      return 0;
    }
    default:
      return Fail(MCIERR_INVALID_ITEM,
                      "The amplifier-mixer command failed: it has no item " + std::to_string(p->ulItem) + ".");
  }
}

double MixerFactor(const Mixer& m) {
  // Any selection other than the microphone takes the line level.
  const ULONG level = m.selected == MCI_MICROPHONE_CONNECTOR ? m.micLevel : m.lineLevel;
  const ULONG gain = m.gain < kMaxGain ? m.gain : kMaxGain;
  // Level 50 with gain 30 gives 0.5 * 2 = 1.0, which ScaleSamples then skips. Dividing by 30.0
  // keeps the steps between whole doublings.
  return m.audioOn ? (static_cast<double>(level) / 100.0) * std::pow(2.0, gain / 30.0) : 0.0;
}

void ScaleSamples(int16_t* samples, std::size_t count, double factor) {
  if (factor == 1.0) return;
  for (std::size_t i = 0; i < count; ++i) {
    double v = std::trunc(samples[i] * factor);
    // Bounded while still a double, because converting an out-of-range value to int16_t is
    // undefined: 20000 * 2 becomes 32767.
    if (v > 32767.0) v = 32767.0;
    if (v < -32768.0) v = -32768.0;
    samples[i] = static_cast<int16_t>(v);
  }
}

// Must run before ScaleSamples, which overwrites the recorded values in place. With no samples the
// answer is false.
bool ClippedBeforeScaling(const int16_t* samples, std::size_t count, double factor) {
  if (factor == 0.0) return false;
  for (std::size_t i = 0; i < count; ++i)
    if (AtFullScale(samples[i])) return true;
  return false;
}

}  // namespace plat::mm
