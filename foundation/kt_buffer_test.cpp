#include "foundation/kt_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

TEST(KTBuffer, CommitsZeroFilledBlocksAndSignalsFailureByNull) {
  KTBuffer buffer(4096);
  ASSERT_NE(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 4096);
  EXPECT_TRUE(std::all_of(buffer.data(), buffer.data() + 4096, [](uint8_t b) { return b == 0; }));
  std::memset(buffer.data(), 0xAB, 4096);

  buffer.allocate(100);  // the new block is zeroed again
  ASSERT_NE(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 100);
  EXPECT_TRUE(std::all_of(buffer.data(), buffer.data() + 100, [](uint8_t b) { return b == 0; }));

  buffer.release();
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 0);
  for (int32_t bad : {0, -1}) {
    KTBuffer none(bad);
    EXPECT_EQ(none.data(), nullptr) << bad;
    EXPECT_EQ(none.size(), 0) << bad;
  }
}

}  // namespace
