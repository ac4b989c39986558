#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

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

// A flag whose next take runs `writer` on a thread of its own the moment it
// has read the flag, as if the user-interface thread were scheduled at that
// very instant.
struct WriterWhileTaking {
  static inline std::function<void()> writer;
  static void FlagRead() {
    if (!writer) return;
    std::thread(std::exchange(writer, nullptr)).join();
  }
};

// A dialog writes N and raises the flag while the analysis thread takes it
// and configures from N. Forced first: a raise that lands once a take has
// read the flag was not seen by that take, and nothing orders the N written
// before it ahead of the configuration that follows; so it must still be
// raised afterwards, for one more configuration, exactly as a raise after
// the take. Then free-running: twice in quick succession, while the reader
// takes and configures in a loop; once both are quiet, the reader must have
// read the last N.
TEST(Settings, NoRaiseIsLostWhileTheReaderTakesTheFlag) {
  enum class Lands { BeforeTheTake, OnceTheTakeHasRead, AfterTheTake };
  struct Case {
    const char* name;
    Lands lands;
    bool raisedAfterTheTake;
    int configurations;
  };
  const Case cases[] = {
      {"before the take", Lands::BeforeTheTake, false, 1},
      {"once the take has read the flag", Lands::OnceTheTakeHasRead, true, 2},
      {"after the take", Lands::AfterTheTake, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BasicChangeFlag<WriterWhileTaking> flag;
    SharedField<uint32_t> n{0};
    uint32_t configured = 0;
    int configurations = 0;
    const auto write = [&](uint32_t v) {
      n = v;
      flag.Raise();
    };
    const auto configure = [&] {
      if (!flag.Take()) return false;
      configured = n;
      ++configurations;
      return true;
    };
    write(1);
    if (c.lands == Lands::BeforeTheTake) write(2);
    if (c.lands == Lands::OnceTheTakeHasRead) WriterWhileTaking::writer = [&] { write(2); };
    ASSERT_TRUE(configure());
    if (c.lands == Lands::AfterTheTake) write(2);
    EXPECT_EQ(flag == 1u, c.raisedAfterTheTake);
    while (configure()) {
    }
    EXPECT_EQ(configured, 2u);
    EXPECT_EQ(configurations, c.configurations);
  }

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
  // Up to 20000 rounds, within two seconds: on a loaded machine every round
  // waits for the reader to be scheduled.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (uint32_t round = 1; round <= 20000 && std::chrono::steady_clock::now() < end; ++round) {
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
  EXPECT_EQ(Settings.Language, static_cast<uint32_t>(SPEKO_CONFIGURED_LANGUAGE));
}

}  // namespace
