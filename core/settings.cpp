/*
 * Defines the one settings record that the other files read.
 */
#include "core/settings.h"

SettingsRecord Settings;
