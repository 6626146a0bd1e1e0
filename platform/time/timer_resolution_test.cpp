#include "platform/time/timer_resolution.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TimerResolution, RaisesAreCountedPerPeriodUntilLowered) {
  TimeCaps caps{};
  ASSERT_EQ(timeGetDevCaps(caps), kTimerNoError);
  EXPECT_EQ(caps.periodMin, 1u);
  EXPECT_GE(caps.periodMax, caps.periodMin);

  uint32_t before = timerPeriodsOutstanding();
  EXPECT_EQ(timeBeginPeriod(caps.periodMin), kTimerNoError);
  EXPECT_EQ(timeBeginPeriod(caps.periodMin), kTimerNoError);  // raises nest
  EXPECT_EQ(timeBeginPeriod(5), kTimerNoError);
  EXPECT_EQ(timerPeriodsOutstanding(), before + 3);
  EXPECT_EQ(timerPeriodsOutstanding(caps.periodMin), 2u);

  // Lowering a period that was never raised is refused and leaves the counts alone.
  EXPECT_EQ(timeEndPeriod(7), kTimerNoCanDo);
  EXPECT_EQ(timerPeriodsOutstanding(), before + 3);

  EXPECT_EQ(timeEndPeriod(5), kTimerNoError);
  EXPECT_EQ(timeEndPeriod(5), kTimerNoCanDo);
  EXPECT_EQ(timeEndPeriod(caps.periodMin), kTimerNoError);
  EXPECT_EQ(timeEndPeriod(caps.periodMin), kTimerNoError);
  EXPECT_EQ(timerPeriodsOutstanding(), before);
}

TEST(TimerResolution, PeriodsOutsideTheDeviceRangeAreRefused) {
  TimeCaps caps{};
  timeGetDevCaps(caps);
  uint32_t before = timerPeriodsOutstanding();
  EXPECT_EQ(timeBeginPeriod(0), kTimerNoCanDo);
  EXPECT_EQ(timeBeginPeriod(caps.periodMax + 1), kTimerNoCanDo);
  EXPECT_EQ(timerPeriodsOutstanding(), before);
}

}  // namespace
}  // namespace platform
