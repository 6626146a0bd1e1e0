#include "platform/sync/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>

#include "platform/error/last_error.h"
#include "platform/sync/event.h"

namespace platform {
namespace {

TEST(Thread, RunsAtOnceAndReportsItsExitCode) {
  std::atomic<uint32_t> idInside{0};
  auto thread = Thread::start([&] {
    idInside = currentThreadId();
    return 7u;
  }, true);
  ASSERT_TRUE(thread);
  thread->join();
  EXPECT_FALSE(thread->stillActive());
  EXPECT_EQ(thread->exitCode(), 7u);
  EXPECT_EQ(idInside.load(), thread->id());
  EXPECT_NE(currentThreadId(), thread->id());
  EXPECT_NE(currentThreadId(), 0u);
  EXPECT_EQ(waitForSingleObject(*thread, 0), kWaitObject0);
}

TEST(Thread, AnExceptionFromTheEntryEndsOnlyTheThread) {
  auto thread = Thread::start([]() -> uint32_t { throw 1; }, true);
  ASSERT_TRUE(thread);
  EXPECT_EQ(waitForSingleObject(*thread, 10000), kWaitObject0);
  EXPECT_EQ(thread->exitCode(), Thread::kUncaughtExitCode);
}

TEST(Thread, AHeldThreadRunsOnlyAfterResume) {
  std::atomic<bool> ran{false};
  auto thread = Thread::start([&] {
    ran = true;
    return 0u;
  }, false);
  ASSERT_TRUE(thread);
  EXPECT_TRUE(thread->stillActive());
  EXPECT_EQ(thread->exitCode(), kStillActive);
  EXPECT_EQ(waitForSingleObject(*thread, 0), kWaitTimeout);
  EXPECT_FALSE(ran.load());
  EXPECT_TRUE(thread->resume());
  thread->join();
  EXPECT_TRUE(ran.load());
  EXPECT_FALSE(thread->resume());
}

TEST(Thread, AnExitCodeOf259DoesNotLookActive) {
  auto thread = Thread::start([] { return kStillActive; }, true);
  thread->join();
  EXPECT_EQ(thread->exitCode(), kStillActive);
  EXPECT_FALSE(thread->stillActive());
}

TEST(Thread, TerminateEndsAHeldThreadButOnlyLogsForARunningOne) {
  std::atomic<bool> ran{false};
  auto held = Thread::start([&] {
    ran = true;
    return 0u;
  }, false);
  EXPECT_TRUE(held->terminate(42));
  held->join();
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(held->exitCode(), 42u);

  Event go(true, false);
  auto running = Thread::start([&] {
    waitForSingleObject(go, kInfinite);
    return 5u;
  }, true);
  setLastError(0);
  EXPECT_FALSE(running->terminate(0));
  EXPECT_EQ(lastError(), kErrorNotSupported);
  EXPECT_TRUE(running->stillActive());
  go.set();
  running->join();
  EXPECT_EQ(running->exitCode(), 5u);
}

TEST(Thread, DroppingTheLastHandleLeavesTheThreadRunning) {
  Event go(true, false);
  Event done(true, false);
  auto thread = Thread::start([&] {
    waitForSingleObject(go, kInfinite);
    done.set();
    return 0u;
  }, true);
  thread.reset();
  go.set();
  EXPECT_EQ(waitForSingleObject(done, kInfinite), kWaitObject0);
}

TEST(Thread, AThreadEndingIsSeenBesideEvents) {
  Event exit(true, false);
  auto thread = Thread::start([] { return 0u; }, true);
  std::array<Waitable*, 2> handles{&exit, thread.get()};
  EXPECT_EQ(waitForMultipleObjects(handles, kInfinite), kWaitObject0 + 1);
}

TEST(Thread, BelowNormalIsOneNiceLevelDown) {
  errno = 0;
  int base = getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  if (base >= 19) GTEST_SKIP() << "already at the lowest priority";
  for (bool runNow : {false, true}) {
    Event go(true, false);
    std::atomic<int> nice{-100};
    auto thread = Thread::start([&] {
      waitForSingleObject(go, kInfinite);
      nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
      return 0u;
    }, runNow);
    EXPECT_TRUE(thread->setPriority(ThreadPriority::kBelowNormal));
    EXPECT_EQ(thread->priority(), ThreadPriority::kBelowNormal);
    go.set();
    if (!runNow) thread->resume();
    thread->join();
    EXPECT_EQ(nice.load(), base + 1) << (runNow ? "running" : "held");
  }
}

TEST(Thread, AnEmptyEntryIsRefused) {
  errno = 0;
  EXPECT_FALSE(Thread::start(Thread::Entry{}, true));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(lastError(), kErrorInvalidParameter);
}

}  // namespace
}  // namespace platform
