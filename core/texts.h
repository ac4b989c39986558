// The interface texts in German and English (UTF-8), one row per use; the
// column is chosen by the build's language.
#pragma once
#include <cstdint>

#include "core/settings.h"

constexpr unsigned kTextRows = 46;
extern const char* const TextTable[kTextRows][2];

// The text of `row` in the build's language.
inline const char* Text(unsigned row) { return TextTable[row][SettingsRecord::Language]; }
