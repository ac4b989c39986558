// The layer's handle table: a handle is never given out while it is in use,
// also once the counter has passed its largest value and starts again.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "common/handle_table.h"

namespace {

TEST(HandleTable, AfterTheCounterWrapsOnlyFreeHandlesAreGivenOut) {
  // A handle type of 255 handles (0 is never one): the counter wraps soon.
  plat::HandleTable<uint8_t, int> table;
  std::lock_guard<std::mutex> g(table.lock);
  std::set<uint8_t> inUse;
  for (int i = 0; i < 200; ++i) {
    const uint8_t h = table.Add(i);
    EXPECT_NE(h, 0);
    EXPECT_TRUE(inUse.insert(h).second) << int(h);
  }
  // Some are given back; the counter goes on past the largest and wraps.
  for (uint8_t h : {3, 50, 51, 199, 200}) {
    ASSERT_TRUE(table.Take(h).has_value());
    inUse.erase(h);
  }
  for (int round = 0; round < 3; ++round) {
    std::set<uint8_t> added;
    while (inUse.size() < 255) {
      const uint8_t h = table.Add(-1);
      ASSERT_NE(h, 0);
      ASSERT_TRUE(inUse.insert(h).second) << "handle " << int(h) << " given out while in use";
      added.insert(h);
    }
    EXPECT_EQ(table.Size(), 255u);
    // Free a few again, among them ones from before the wrap.
    for (uint8_t h : {1, 3, 77, 255}) {
      ASSERT_TRUE(table.Take(h).has_value()) << int(h);
      inUse.erase(h);
    }
  }
  // A table that starts past 1 wraps to its own first handle.
  plat::HandleTable<uint8_t, int> late(250);
  std::lock_guard<std::mutex> g2(late.lock);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(late.Add(i), 250 + i);
  ASSERT_TRUE(late.Take(252).has_value());
  EXPECT_EQ(late.Add(6), 252);
}

}  // namespace
