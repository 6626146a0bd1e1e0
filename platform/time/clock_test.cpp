/*
 * Runs the clock against a TestClock: 32-bit wrapping of timeGetTime, deadlines crossing the wrap,
 * an advance ending another thread's sleep, and the release of waits when the clock is destroyed.
 * A last test checks a real sleep.
 */
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>

namespace platform {
namespace {

TEST(TestClock, TimeGetTimeWrapsAt32Bits) {
  // Sixteen ms before 2^32, so advancing by 0x20 wraps the 32-bit reading to 0x10.
  TestClock clock(0xFFFFFFF0u);
  EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
  clock.advance(0x20);
  EXPECT_EQ(clock.now(), 0x10u);
  EXPECT_EQ(timeGetTime(), 0x10u);
}

TEST(TestClock, DeadlinePassesExactlyWhenTheClockReachesIt) {
  // 0xFFFFFFC0 + 100 is 0x100000024; the deadline is 64-bit, so it still lies exactly 100 ms
  // ahead.
  TestClock clock(0xFFFFFFC0u);
  Deadline d = Deadline::after(100);  // crosses the 32-bit wrap
  EXPECT_TRUE(d.onTestClock());
  clock.advance(99);
  EXPECT_FALSE(d.passed());
  clock.advance(1);
  EXPECT_TRUE(d.passed());

  // A zero-length deadline equals now and passes at once.
  EXPECT_TRUE(Deadline::after(0).passed());
  Deadline never = Deadline::after(kInfinite);
  clock.advance(0x7FFFFFFF);
  EXPECT_FALSE(never.passed());
  // after(kInfinite) returns before reading the test clock.
  EXPECT_FALSE(never.onTestClock());
}

TEST(TestClock, AdvanceEndsASleepOnAnotherThread) {
  TestClock clock(1000);
  std::atomic<uint32_t> wokeAt{0};
  std::atomic<int> sleeperId{0};
  std::thread sleeper([&] {
    sleeperId = static_cast<int>(gettid());
    sleep(250);
    wokeAt = timeGetTime();
  });
  // The sleep must fix its deadline at 1000 before the clock moves, or it would end later than
  // 1250.
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  EXPECT_EQ(clock.msToEarliestDeadline(), 250u);
  // The wait is the sleeper's, not this thread's.
  EXPECT_TRUE(clock.threadWaits(sleeperId));
  EXPECT_FALSE(clock.threadWaits(static_cast<int>(gettid())));
  clock.advance(249);
  EXPECT_EQ(clock.timedWaits(), 1u);
  EXPECT_EQ(clock.msToEarliestDeadline(), 1u);
  clock.advance(1);
  sleeper.join();
  // 1000 at the start plus the 250 ms slept.
  EXPECT_EQ(wokeAt.load(), 1250u);
  EXPECT_EQ(clock.timedWaits(), 0u);
  EXPECT_FALSE(clock.threadWaits(sleeperId));
  EXPECT_EQ(clock.msToEarliestDeadline(), kInfinite);
}

TEST(TestClock, DestroyingTheClockReleasesWaitsLeftOnIt) {
  std::optional<TestClock> clock(std::in_place);
  std::thread sleeper([] { sleep(100000); });
  ASSERT_TRUE(clock->waitForTimedWaits(1));
  clock.reset();
  sleeper.join();  // would hang if the sleep were still measured on the gone clock
  // The steady clock is back.
  Deadline d = Deadline::after(5);
  EXPECT_FALSE(d.onTestClock());
}

TEST(RealClock, SleepLastsAtLeastItsTime) {
  auto start = std::chrono::steady_clock::now();
  uint32_t before = timeGetTime();
  sleep(15);
  uint32_t elapsed = timeGetTime() - before;  // unsigned: right across the wrap too
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
  EXPECT_GE(elapsed, 14u);  // the two clocks round to milliseconds apart
}

}  // namespace
}  // namespace platform
