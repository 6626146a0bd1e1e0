#include "platform/sync/wait.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/sync/event.h"
#include "platform/sync/semaphore.h"
#include "platform/testing/test_clock.h"

namespace platform {
namespace {

// Events that tests set by index, and the pointer array a wait takes.
struct EventSet {
  EventSet(size_t n, bool manual) {
    for (size_t i = 0; i < n; ++i) {
      events.push_back(std::make_unique<Event>(manual, false));
      handles.push_back(events.back().get());
    }
  }
  uint32_t wait(uint32_t timeout) { return waitForMultipleObjects(handles, timeout); }
  std::vector<std::unique_ptr<Event>> events;
  std::vector<Waitable*> handles;
};

TEST(Wait, TheLowestSignalledIndexWins) {
  struct Case {
    std::vector<size_t> set;
    uint32_t expected;
  };
  const Case cases[] = {
      {{3}, kWaitObject0 + 3},
      {{2, 3}, kWaitObject0 + 2},
      {{3, 1, 2}, kWaitObject0 + 1},
      {{0, 3}, kWaitObject0},
      {{}, kWaitTimeout},
  };
  for (const Case& c : cases) {
    EventSet set(4, true);
    for (size_t i : c.set) set.events[i]->set();
    EXPECT_EQ(set.wait(0), c.expected) << "set count " << c.set.size();
    // Manual-reset events are not taken by the wait: the same answer again.
    EXPECT_EQ(set.wait(0), c.expected);
  }
}

TEST(Wait, SixtyFourObjectsAtMostAndNoNullOnes) {
  EventSet set(kMaximumWaitObjects, true);
  set.events.back()->set();
  EXPECT_EQ(set.wait(0), kWaitObject0 + 63);

  Event extra(true, true);
  set.handles.push_back(&extra);
  setLastError(0);
  EXPECT_EQ(set.wait(0), kWaitFailed);
  EXPECT_EQ(lastError(), kErrorInvalidParameter);

  EXPECT_EQ(waitForMultipleObjects({}, 0), kWaitFailed);
  EXPECT_EQ(lastError(), kErrorInvalidParameter);

  std::array<Waitable*, 2> withNull{&extra, nullptr};
  EXPECT_EQ(waitForMultipleObjects(withNull, 0), kWaitFailed);
  EXPECT_EQ(lastError(), kErrorInvalidHandle);
}

TEST(Wait, OnlyTheReportedAutoResetObjectIsTaken) {
  Event manual(true, false);
  Event autoA(false, false);
  Event autoB(false, false);
  std::array<Waitable*, 3> handles{&manual, &autoA, &autoB};

  autoA.set();
  autoB.set();
  EXPECT_EQ(waitForMultipleObjects(handles, 0), kWaitObject0 + 1);
  EXPECT_FALSE(autoA.isSet());
  EXPECT_TRUE(autoB.isSet());  // signalled too, but not the one reported
  EXPECT_EQ(waitForMultipleObjects(handles, 0), kWaitObject0 + 2);
  EXPECT_FALSE(autoB.isSet());
  EXPECT_EQ(waitForMultipleObjects(handles, 0), kWaitTimeout);

  // A lower manual-reset event hides a signalled auto-reset one, which stays set.
  manual.set();
  autoB.set();
  EXPECT_EQ(waitForMultipleObjects(handles, 0), kWaitObject0);
  EXPECT_TRUE(autoB.isSet());

  // The same auto-reset event given twice is taken once, at its first index.
  std::array<Waitable*, 2> twice{&autoB, &autoB};
  EXPECT_EQ(waitForMultipleObjects(twice, 0), kWaitObject0);
  EXPECT_EQ(waitForMultipleObjects(twice, 0), kWaitTimeout);
}

TEST(Wait, SemaphoreCountIsTakenOnlyWhenReported) {
  auto sem = createSemaphore(2, 3);
  ASSERT_TRUE(sem);
  Event first(false, true);
  std::array<Waitable*, 2> handles{&first, sem.get()};
  EXPECT_EQ(waitForMultipleObjects(handles, 0), kWaitObject0);
  EXPECT_EQ(sem->count(), 2);
  EXPECT_EQ(waitForMultipleObjects(handles, 0), kWaitObject0 + 1);
  EXPECT_EQ(waitForSingleObject(*sem, 0), kWaitObject0);
  EXPECT_EQ(waitForSingleObject(*sem, 0), kWaitTimeout);

  int32_t previous = -1;
  EXPECT_TRUE(sem->release(3, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(sem->release(1, &previous));  // past the maximum
  EXPECT_EQ(lastError(), kErrorTooManyPosts);
  EXPECT_EQ(sem->count(), 3);

  EXPECT_FALSE(createSemaphore(4, 3));
  EXPECT_FALSE(createSemaphore(-1, 3));
  EXPECT_FALSE(createSemaphore(0, 0));
  EXPECT_EQ(lastError(), kErrorInvalidParameter);
}

TEST(Wait, ASetFromAnotherThreadEndsAWaitWithoutTimeLimit) {
  EventSet set(3, false);
  std::atomic<uint32_t> result{0};
  std::thread waiter([&] { result = set.wait(kInfinite); });
  set.events[2]->set();
  waiter.join();
  EXPECT_EQ(result.load(), kWaitObject0 + 2);
  EXPECT_FALSE(set.events[2]->isSet());

  auto sem = createSemaphore(0, 0x7FFFFFFF);
  std::thread taker([&] { result = waitForSingleObject(*sem, kInfinite); });
  sem->release(1);
  taker.join();
  EXPECT_EQ(result.load(), kWaitObject0);
  EXPECT_EQ(sem->count(), 0);
}

// Timed waits measured on the test clock: nothing sleeps in real time.
class TimedWait : public ::testing::Test {
 protected:
  TestClock clock{5000};
};

TEST_F(TimedWait, TimesOutWhenTheClockReachesTheDeadline) {
  Event event(true, false);
  std::atomic<uint32_t> result{0};
  std::atomic<uint32_t> endedAt{0};
  std::thread waiter([&] {
    result = waitForSingleObject(event, 300);
    endedAt = timeGetTime();
  });
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  clock.advance(300);
  waiter.join();
  EXPECT_EQ(result.load(), kWaitTimeout);
  EXPECT_EQ(endedAt.load(), 5300u);
}

TEST_F(TimedWait, ASignalBeforeTheDeadlineWins) {
  Event event(false, false);
  std::atomic<uint32_t> result{0};
  std::thread waiter([&] { result = waitForSingleObject(event, 300); });
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  clock.advance(299);  // one millisecond short: the wait must still be there
  event.set();
  waiter.join();
  EXPECT_EQ(result.load(), kWaitObject0);
  EXPECT_FALSE(event.isSet());
}

TEST_F(TimedWait, OneSetOfAnAutoResetEventReleasesOneOfTwoWaiters) {
  Event event(false, false);
  std::array<std::atomic<uint32_t>, 2> results{};
  std::vector<std::thread> waiters;
  for (auto& r : results) waiters.emplace_back([&] { r = waitForSingleObject(event, 1000); });
  ASSERT_TRUE(clock.waitForTimedWaits(2));
  event.set();
  clock.advance(1000);
  for (auto& t : waiters) t.join();
  std::multiset<uint32_t> got{results[0].load(), results[1].load()};
  EXPECT_EQ(got, (std::multiset<uint32_t>{kWaitObject0, kWaitTimeout}));
  EXPECT_FALSE(event.isSet());
}

TEST_F(TimedWait, PulseReleasesTheWaitingThreadsAndLeavesTheEventReset) {
  struct Case {
    bool manual;
    std::multiset<uint32_t> expected;
  };
  const Case cases[] = {
      {true, {kWaitObject0, kWaitObject0}},
      {false, {kWaitObject0, kWaitTimeout}},
  };
  for (const Case& c : cases) {
    Event event(c.manual, false);
    std::array<std::atomic<uint32_t>, 2> results{};
    std::vector<std::thread> waiters;
    for (auto& r : results) waiters.emplace_back([&] { r = waitForSingleObject(event, 1000); });
    ASSERT_TRUE(clock.waitForTimedWaits(2));
    event.pulse();
    EXPECT_FALSE(event.isSet());
    clock.advance(1000);
    for (auto& t : waiters) t.join();
    std::multiset<uint32_t> got{results[0].load(), results[1].load()};
    EXPECT_EQ(got, c.expected) << (c.manual ? "manual" : "auto");
  }
  // With nobody waiting a pulse leaves nothing behind.
  Event idle(true, false);
  idle.pulse();
  EXPECT_EQ(waitForSingleObject(idle, 0), kWaitTimeout);
}

TEST(Wait, CountsTheThreadsBlockedOnAnObject) {
  Event event(true, false);
  EXPECT_EQ(event.waiterCount(), 0u);
  EXPECT_FALSE(event.waitForWaiters(1, 0));
  std::thread waiter([&] { waitForSingleObject(event, kInfinite); });
  ASSERT_TRUE(event.waitForWaiters(1));
  EXPECT_EQ(event.waiterCount(), 1u);
  event.set();
  waiter.join();
  EXPECT_EQ(event.waiterCount(), 0u);
}

}  // namespace
}  // namespace platform
