// A 16-bit sample at full scale: either end of its range, where a converter
// or a gain that saturates leaves it. The one rule for a clipped recording,
// before the mixer's gain (the multimedia layer) and after it (the capture).
#pragma once
#include <cstdint>

constexpr bool AtFullScale(int32_t sample) { return sample >= 32767 || sample <= -32768; }
