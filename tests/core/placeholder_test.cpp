/*
 * Pins two defaults, N at 512 and Fa at 44100.
 */
#include <gtest/gtest.h>

#include "core/core.h"

TEST(Settings, Defaults) {
  EXPECT_EQ(static_cast<uint32_t>(Settings.N), 512u);
  EXPECT_EQ(static_cast<uint32_t>(Settings.Fa), 44100u);
}
