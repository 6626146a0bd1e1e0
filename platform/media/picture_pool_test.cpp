#include "platform/media/picture_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace platform {
namespace {

TEST(PicturePool, KeepsTheBlocksOfTheLastSizeWithinItsBound) {
  PicturePool pool(3 * 1000);
  uint8_t* a = pool.take(1000);
  uint8_t* b = pool.take(1000);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
  std::memset(a, 1, 1000);  // the whole block is the taker's
  pool.give(a);
  pool.give(b);
  EXPECT_EQ(pool.blocksKept(), 2u);
  // Taken again rather than made.
  uint8_t* again = pool.take(1000);
  EXPECT_TRUE(again == a || again == b);
  EXPECT_EQ(pool.blocksMade(), 2u);
  // A new size frees what was kept; a block of the old size coming back is freed too.
  uint8_t* other = pool.take(2000);
  EXPECT_EQ(pool.blocksKept(), 0u);
  pool.give(again);
  EXPECT_EQ(pool.blocksKept(), 0u);
  pool.give(other);
  EXPECT_EQ(pool.blocksKept(), 1u);
  // No more kept than the bound allows: two of 2000 bytes pass 3000.
  uint8_t* second = pool.take(2000);
  uint8_t* third = pool.take(2000);
  pool.give(second);
  pool.give(third);
  EXPECT_EQ(pool.blocksKept(), 1u);
  EXPECT_EQ(pool.take(0), nullptr);
}

}  // namespace
}  // namespace platform
