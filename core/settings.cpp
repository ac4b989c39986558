/*
 * Holds the shared settings and reads the current frequency view from them.
 */
#include "core/settings.h"

SettingsRecord Settings;

FrequencyView FrequencyViewNow() {
  return FrequencyView{Settings.LogFrequency == 1 ? kScaleLog : kScaleLinear, Settings.FrequencyLow,
                       Settings.FrequencyHigh};
}
