#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/core.h"

namespace {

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

// The user-interface thread writes a field while a worker reads it: the
// reader sees one of the values written, never a mixture of two (and the
// thread sanitizer sees no race).
template <typename T>
void ExpectWholeValuesAcrossThreads(SharedField<T>& field, T a, T b) {
  const T saved = field;
  field = a;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (unsigned i = 0; !stop.load(); ++i) field = (i & 1) ? b : a;
  });
  // Reads until the writer has been seen at work many times, or for at most
  // ten seconds on a loaded machine.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  unsigned mixtures = 0, changes = 0;
  T last = a;
  for (unsigned reads = 0; changes < 2000 && (reads % 1024 != 0 || std::chrono::steady_clock::now() < end); ++reads) {
    const T v = field;
    if (v != a && v != b) ++mixtures;
    if (v != last) ++changes;
    last = v;
  }
  stop = true;
  writer.join();
  field = saved;
  EXPECT_EQ(mixtures, 0u);
  EXPECT_GT(changes, 0u) << "the reader never saw the writer at work";
}

TEST(Settings, AFieldWrittenOnOneThreadIsReadWholeOnAnother) {
  ExpectWholeValuesAcrossThreads<uint32_t>(Settings.DisplayDelay, 0x00000000u, 0xFFFFFFFFu);
  ExpectWholeValuesAcrossThreads<uint32_t>(Settings.Fa, 0x0000FFFFu, 0xFFFF0000u);
  ExpectWholeValuesAcrossThreads<uint16_t>(Settings.InputLevel, 0x00FF, 0xFF00);
}

TEST(Settings, LanguageIsTheBuildOption) {
  EXPECT_EQ(Settings.Language, static_cast<uint32_t>(SPEKO_CONFIGURED_LANGUAGE));
}

}  // namespace
