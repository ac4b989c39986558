#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <type_traits>

#include "core/core.h"

namespace {

// Fields the workers read while the user-interface thread writes them must be
// single lock-free words, so a reader never sees half a value.
template <typename T>
void ExpectSharedWord() {
  static_assert(std::atomic<T>::is_always_lock_free);
  static_assert(sizeof(SharedField<T>) == sizeof(T));
  static_assert(alignof(SharedField<T>) == alignof(T));
}

TEST(Settings, FreshProcessHoldsTheDefaults) {
  struct Case {
    const char* name;
    uint32_t value;
    uint32_t expected;
  };
  const Case cases[] = {
      {"SettingsChanged", Settings.SettingsChanged, 0},
      {"DisplayDelay", Settings.DisplayDelay, 1000},
      {"Fa", Settings.Fa, 44100},
      {"N", Settings.N, 512},
      {"Gain", Settings.Gain, 50},
      {"Volume", Settings.Volume, 80},
      {"Fenster_Funktion", Settings.Fenster_Funktion, 1},
      {"InputFn", Settings.InputFn, 1},
      {"Monitor", Settings.Monitor, 0},
      {"Log", Settings.Log, 0},
      {"InputLevel", static_cast<uint16_t>(Settings.InputLevel), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;

  const SWP zero{};
  EXPECT_EQ(std::memcmp(&Settings.SWP, &zero, sizeof zero), 0) << "SWP starts all zero";
}

TEST(Settings, SharedFieldsAreLockFreeWords) {
  ExpectSharedWord<uint32_t>();
  ExpectSharedWord<uint16_t>();
  static_assert(std::is_same_v<decltype(Settings.InputLevel), SharedField<uint16_t>>);
  static_assert(std::is_same_v<decltype(Settings.N), SharedField<uint32_t>>);
  static_assert(sizeof(Settings.SWP) == 36);
}

TEST(Settings, FieldsReadBackWhatWasWritten) {
  const uint32_t saved = Settings.DisplayDelay;
  Settings.DisplayDelay = 10100;
  EXPECT_EQ(static_cast<uint32_t>(Settings.DisplayDelay), 10100u);
  Settings.DisplayDelay = saved;
  const uint16_t level = Settings.InputLevel;
  Settings.InputLevel = 100;
  EXPECT_EQ(static_cast<uint16_t>(Settings.InputLevel), 100u);
  Settings.InputLevel = level;
}

TEST(Settings, LanguageIsTheBuildOption) {
  static_assert(SettingsRecord::Language == SPEKO_CONFIGURED_LANGUAGE);
  static_assert(SettingsRecord::Language == 0 || SettingsRecord::Language == 1);
  EXPECT_EQ(Settings.Language, static_cast<uint32_t>(SPEKO_CONFIGURED_LANGUAGE));
}

}  // namespace
