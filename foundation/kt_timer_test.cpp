#include "foundation/kt_timer.h"

#include <gtest/gtest.h>

#include <optional>

#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"
#include "platform/time/timer_resolution.h"

namespace {

TEST(KTTimer, NestedTimersRaiseAndLowerThePeriodInPairs) {
  platform::TestClock clock(777);
  platform::TimeCaps caps{};
  platform::timeGetDevCaps(caps);
  uint32_t before = platform::timerPeriodsOutstanding(caps.periodMin);
  {
    KTTimer outer;
    EXPECT_EQ(KTTimer::minimumPeriod.load(), caps.periodMin);
    EXPECT_EQ(outer.startTime, 777u);
    EXPECT_EQ(outer.lastTime, 777u);
    EXPECT_EQ(platform::timerPeriodsOutstanding(caps.periodMin), before + 1);
    clock.advance(20);
    std::optional<KTTimer> inner(std::in_place);
    EXPECT_EQ(inner->startTime, 797u);
    EXPECT_EQ(platform::timerPeriodsOutstanding(caps.periodMin), before + 2);
    inner.reset();
    EXPECT_EQ(platform::timerPeriodsOutstanding(caps.periodMin), before + 1);
  }
  EXPECT_EQ(platform::timerPeriodsOutstanding(caps.periodMin), before);
}

}  // namespace
