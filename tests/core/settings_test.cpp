#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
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

TEST(Settings, TakingTheChangeFlagClearsOnlyARaisedFlag) {
  Settings.SettingsChanged = 0;
  EXPECT_FALSE(Settings.SettingsChanged.Take());
  Settings.SettingsChanged.Raise();
  EXPECT_EQ(static_cast<uint32_t>(Settings.SettingsChanged), 1u);
  EXPECT_TRUE(Settings.SettingsChanged.Take());
  EXPECT_EQ(static_cast<uint32_t>(Settings.SettingsChanged), 0u);
  EXPECT_FALSE(Settings.SettingsChanged.Take());
  Settings.SettingsChanged = 2;  // only 1 means raised
  EXPECT_FALSE(Settings.SettingsChanged.Take());
  EXPECT_EQ(static_cast<uint32_t>(Settings.SettingsChanged), 2u);
  Settings.SettingsChanged = 0;
}

// A dialog writes N, then raises the flag, twice in quick succession, while
// the analysis thread takes the flag and reads N as its configuration does.
// Once both are quiet, the reader must have read the last N: a raise that
// landed while the flag was being taken is either taken or still raised.
TEST(Settings, NoRaiseIsLostWhileTheReaderTakesTheFlag) {
  Settings.SettingsChanged = 0;
  const uint32_t savedN = Settings.N;
  std::atomic<bool> done{false};
  std::atomic<uint32_t> configured{0};
  std::atomic<uint64_t> takes{0};
  std::thread reader([&] {
    while (!done.load()) {
      if (Settings.SettingsChanged.Take()) configured.store(Settings.N, std::memory_order_relaxed);
      takes.fetch_add(1);
    }
  });
  int lost = 0;
  for (uint32_t round = 1; round <= 20000; ++round) {
    Settings.N = 2 * round;
    Settings.SettingsChanged.Raise();
    Settings.N = 2 * round + 1;
    Settings.SettingsChanged.Raise();
    // Quiet: the flag is taken and the reader has passed its loop once more.
    while (Settings.SettingsChanged != 0u) std::this_thread::yield();
    const uint64_t seen = takes.load();
    while (takes.load() < seen + 2) std::this_thread::yield();
    lost += configured.load(std::memory_order_relaxed) != 2 * round + 1;
  }
  done = true;
  reader.join();
  EXPECT_EQ(lost, 0);
  Settings.N = savedN;
}

TEST(Settings, LanguageIsTheBuildOption) {
  static_assert(SettingsRecord::Language == SPEKO_CONFIGURED_LANGUAGE);
  static_assert(SettingsRecord::Language == 0 || SettingsRecord::Language == 1);
  EXPECT_EQ(Settings.Language, static_cast<uint32_t>(SPEKO_CONFIGURED_LANGUAGE));
}

}  // namespace
