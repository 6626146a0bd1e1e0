// The engine's timed waits: what ends them, and how long each step waits on the test clock.
#include "scenario/paced_wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "foundation/kt_exception.h"
#include "platform/testing/test_clock.h"

namespace {

struct Engine : KTWorkerThread {
  Engine() {
    createEvents();
    loadEvent.create(true, false);
  }
};

enum class Outcome { Exit, Load, Click, TimeOut };

Outcome outcomeOf(const std::function<int32_t()>& wait) {
  try {
    return wait() == 1 ? Outcome::Click : Outcome::TimeOut;
  } catch (const exitException&) {
    return Outcome::Exit;
  } catch (const loadException&) {
    return Outcome::Load;
  }
}

// Exit before load before click, whichever rule paces the wait.
TEST(PacedWaitTest, ExitLoadAndClickEndTheWaitInThisOrder) {
  platform::TestClock clock(5000);
  struct Case {
    bool exit, load, click;
    Outcome outcome;
  };
  const Case cases[] = {
      {true, true, true, Outcome::Exit},
      {false, true, true, Outcome::Load},
      {false, false, true, Outcome::Click},
      {false, false, false, Outcome::TimeOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    Engine engine;
    if (c.exit) engine.exitEvent.set();
    if (c.load) engine.loadEvent.set();
    if (c.click) engine.clickEvent.set();
    PacedWait pace(engine);
    KTTimer stepClock;
    EXPECT_EQ(outcomeOf([&] { return pace.waitUntil(0); }), c.outcome);
    EXPECT_EQ(outcomeOf([&] { return pace.waitFor(0, stepClock); }), c.outcome);
    EXPECT_FALSE(pace.failed());
  }

  // Without the load event nothing can be waited for: 0, as at a time-out, and failed.
  KTWorkerThread unmade;
  unmade.createEvents();
  PacedWait pace(unmade);
  EXPECT_EQ(pace.waitUntil(0), 0);
  EXPECT_TRUE(pace.failed());
}

TEST(PacedWaitTest, WaitUntilAdvancesItsDeadlineAndReportsLateness) {
  Engine engine;
  platform::TestClock clock(900);
  PacedWait pace(engine);
  clock.advance(100);

  // A deadline already passed: no waiting, late.
  EXPECT_EQ(pace.waitUntil(50), 0);
  EXPECT_EQ(pace.deadline(), 950u);
  EXPECT_TRUE(pace.late());
  engine.clickEvent.set();
  EXPECT_EQ(pace.waitUntil(50), 1);  // the deadline is now exactly now
  EXPECT_TRUE(pace.late());
  engine.loadEvent.set();
  EXPECT_THROW(pace.waitUntil(0), loadException);
  engine.exitEvent.set();
  EXPECT_THROW(pace.waitUntil(0), exitException);
  for (KTEvent* e : {&engine.exitEvent, &engine.loadEvent, &engine.clickEvent}) e->reset();

  // A deadline ahead, across the wrap of the millisecond counter: not late, and it waits.
  clock.advance(0xFFFFFF00u - clock.now());
  PacedWait ahead(engine);
  std::atomic<int32_t> result{-1};
  std::thread waiter([&] { result = ahead.waitUntil(0x200); });
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  clock.advance(0x1FF);
  EXPECT_EQ(result, -1);
  clock.advance(1);
  waiter.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(ahead.late());
  EXPECT_EQ(ahead.deadline(), 0x100u);
}

TEST(PacedWaitTest, WaitForWaitsTheRestOfThePeriod) {
  Engine engine;
  platform::TestClock clock(500);
  PacedWait pace(engine);
  KTTimer stepClock;
  stepClock.lastTime = 470;  // 30 ms into the period
  std::atomic<int32_t> result{-1};
  std::thread waiter([&] { result = pace.waitFor(100, stepClock); });
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  clock.advance(69);
  EXPECT_EQ(result, -1);
  clock.advance(1);
  waiter.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(stepClock.lastTime, 570u);
  EXPECT_EQ(stepClock.startTime, 570u);

  // The next period starts where this one ended: a step drawn in 20 ms waits 80.
  clock.advance(20);
  result = -1;
  std::thread next([&] { result = pace.waitFor(100, stepClock); });
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  clock.advance(79);
  EXPECT_EQ(result, -1);
  clock.advance(1);
  next.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(stepClock.lastTime, 670u);

  // After a pause longer than the period: no waiting at all.
  clock.advance(1000);
  EXPECT_EQ(pace.waitFor(100, stepClock), 0);
  EXPECT_EQ(stepClock.lastTime, 1670u);
}

}  // namespace
