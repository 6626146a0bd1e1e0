/*
 * Checks the generator through its first values and its range, drawing on fresh threads so each
 * starts from the untouched state 1.
 */
#include "platform/random/random.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform {
namespace {

// The sequence every unseeded thread starts with.
const std::vector<int32_t> kFirstValues = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};

std::vector<int32_t> draw(size_t n) {
  std::vector<int32_t> values;
  for (size_t i = 0; i < n; ++i) values.push_back(rand());
  return values;
}

TEST(Random, EachThreadStartsTheSameUnseededSequence) {
  std::vector<int32_t> a, b;
  // Each thread has its own state starting at 1, so both draw the same values: 1 * 214013 +
  // 2531011 = 2745024, whose bits from 16 up give 41.
  std::thread first([&] { a = draw(kFirstValues.size()); });
  std::thread second([&] { b = draw(kFirstValues.size()); });
  first.join();
  second.join();
  EXPECT_EQ(a, kFirstValues);
  EXPECT_EQ(b, kFirstValues);
}

TEST(Random, ValuesStayWithinFifteenBits) {
  std::thread worker([] {
    for (int i = 0; i < 100000; ++i) {
      int32_t v = rand();
      ASSERT_GE(v, 0);
      ASSERT_LE(v, kRandMax);
    }
  });
  worker.join();
}

}  // namespace
}  // namespace platform
