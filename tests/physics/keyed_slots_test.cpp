#include "physics/keyed_slots.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quorvel::client::physics {
namespace {

// Keys that share a home slot, keys past many growths, and a table cleared
// and filled again: each key finds its own value, and a cleared table finds
// none of the last fill's.
TEST(KeyedSlotsTest, EachKeyFindsItsOwnValueUntilCleared) {
  KeyedSlots<std::uint64_t> table;
  // Multiples of 2^32 share their home slot while the table is small.
  const auto key_of = [](std::uint64_t n) { return n % 3 == 0 ? (n << 32) : n * 7 + 1; };
  for (int fill = 0; fill < 3; ++fill) {
    SCOPED_TRACE(fill);
    const std::uint64_t count = 200 + 150 * static_cast<std::uint64_t>(fill);
    for (std::uint64_t n = 0; n < count; ++n) {
      const auto [value, added] = table.Find(key_of(n));
      ASSERT_TRUE(added) << n;
      EXPECT_EQ(*value, 0u);
      *value = n + 1000 * static_cast<std::uint64_t>(fill);
    }
    EXPECT_EQ(table.size(), count);
    for (std::uint64_t n = 0; n < count; ++n) {
      const auto [value, added] = table.Find(key_of(n));
      EXPECT_FALSE(added) << n;
      EXPECT_EQ(*value, n + 1000 * static_cast<std::uint64_t>(fill)) << n;
    }
    table.Clear();
    EXPECT_EQ(table.size(), 0u);
  }
}

}  // namespace
}  // namespace quorvel::client::physics
