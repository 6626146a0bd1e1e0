#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kt_exception.h"
#include "graphics/alpha_surface.h"
#include "graphics/dib_surface.h"
#include "graphics/screen_compositor.h"
#include "platform/sync/wait.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/testing/scripted_message_boxes.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"
#include "platform/window/message_loop.h"
#include "platform/window/window.h"

namespace {

using namespace std::chrono_literals;

// Counts the ticks whose callbacks ran; the test waits for them in real time.
class Ticks {
 public:
  void ran() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  bool waitFor(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// A started compositor driven by a test clock (installed before the timer thread starts),
// past its first tick: the timer thread sleeps until 1100.
class TimerTest : public ::testing::Test {
 public:
  TimerTest() : clock(1000) {
    EXPECT_TRUE(backBuffer.create(8, 8, 24));
    compositor.start(nullptr, &backBuffer);
    EXPECT_TRUE(clock.waitForTimedWaits(1));
  }
  ~TimerTest() override { compositor.stop(); }

  // Advances by ms and waits for the callbacks of the tick that follows, then for the timer to
  // sleep again.
  void tick(uint32_t ms, int expectedCount) {
    clock.advance(ms);
    ASSERT_TRUE(ticks.waitFor(expectedCount));
    ASSERT_TRUE(clock.waitForTimedWaits(1));
  }
  static void count(void* self) { static_cast<TimerTest*>(self)->ticks.ran(); }

  platform::TestClock clock;
  DibSurface backBuffer;
  ScreenCompositor compositor;
  Ticks ticks;
};

struct SlotLog {
  ScreenCompositor* compositor;
  Ticks* ticks;
  std::vector<int> calls;  // written under the compositor lock
  bool allUnderLock = true;
};
template <int N>
void logSlot(void* argument) {
  auto* log = static_cast<SlotLog*>(argument);
  log->calls.push_back(N);
  log->allUnderLock &= log->compositor->lock.heldByCurrentThread();
  // The lock is re-entrant: a callback changes sprites as any other user does.
  log->compositor->moveSpriteBy(1, 1, 0);
  if (N == 5) log->ticks->ran();
}

TEST_F(TimerTest, CallsTheSlotsInOrderEveryTickUnderTheLock) {
  ASSERT_NE(compositor.timerThread(), nullptr);
  EXPECT_EQ(compositor.timerThread()->handle()->priority(), platform::ThreadPriority::kBelowNormal);
  AlphaSurface picture;
  compositor.addSprite(1, &picture, -2, 0, false);
  SlotLog log{&compositor, &ticks, {}, true};
  compositor.setTimerCallback(5, &logSlot<5>, &log);
  compositor.setTimerCallback(3, &logSlot<3>, &log);
  compositor.setTimerCallback(0, &logSlot<0>, &log);
  compositor.setTimerCallback(6, &logSlot<6>, &log);  // no such slot
  compositor.setTimerCallback(-1, &logSlot<6>, &log);

  tick(100, 1);
  {
    KTScopedLock guard(compositor.lock);
    EXPECT_EQ(log.calls, (std::vector<int>{0, 3, 5}));
    EXPECT_TRUE(log.allUnderLock);
    EXPECT_EQ(compositor.findSprite(1)->rect.left, 3);
    log.calls.clear();
  }
  compositor.clearTimerCallback(3);
  tick(100, 2);
  {
    KTScopedLock guard(compositor.lock);
    EXPECT_EQ(log.calls, (std::vector<int>{0, 5}));
  }
  compositor.clearTimerCallbacks();
  compositor.setTimerCallback(2, &count, this);
  tick(100, 3);
  EXPECT_EQ(ticks.count(), 3);
}

TEST_F(TimerTest, ALateTickSkipsTheCallbacksOfTheNext) {
  struct Slow {
    TimerTest* test;
    int calls = 0;
  } slow{this};
  compositor.setTimerCallback(0, [](void* p) {
    auto* s = static_cast<Slow*>(p);
    // The first call takes 150 ms, past its deadline at 1200.
    if (++s->calls == 1) s->test->clock.advance(150);
    s->test->ticks.ran();
  }, &slow);

  tick(100, 1);  // at 1100; the next tick (at 1250) is skipped, the timer sleeps to 1300
  EXPECT_EQ(clock.now(), 1250u);
  EXPECT_EQ(ticks.count(), 1);
  tick(50, 2);  // at 1300 on time again
  tick(100, 3);
  EXPECT_EQ(ticks.count(), 3);
}

TEST_F(TimerTest, APauseLetsTheMissedTicksPassWithoutCallbacks) {
  compositor.setTimerCallback(4, &count, this);
  tick(100, 1);  // at 1100; sleeping to 1200
  compositor.pauseTimer();
  clock.advance(1050);  // at 2150: ticks missed while paused
  compositor.resumeTimer();
  // The tick after the pause was on time and calls; the schedule, never reset, then catches up
  // to 2200 without calling and keeps its phase.
  ASSERT_TRUE(ticks.waitFor(2));
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  EXPECT_EQ(ticks.count(), 2);
  tick(50, 3);  // at 2200
  tick(100, 4);
  EXPECT_EQ(ticks.count(), 4);
}

TEST_F(TimerTest, PauseReturnsOnlyOnceTheRunningTickHasFinished) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;
    std::atomic<bool> finished{false};
  } gate;
  compositor.setTimerCallback(1, [](void* p) {
    auto* g = static_cast<Gate*>(p);
    std::unique_lock lock(g->mutex);
    g->entered = true;
    g->cv.notify_all();
    g->cv.wait(lock, [&] { return g->open; });
    g->finished = true;
  }, &gate);
  clock.advance(100);
  {
    std::unique_lock lock(gate.mutex);
    ASSERT_TRUE(gate.cv.wait_for(lock, 10s, [&] { return gate.entered; }));
  }

  std::atomic<bool> paused{false};
  bool finishedWhenPaused = false;
  std::thread pauser([&] {
    compositor.pauseTimer();
    finishedWhenPaused = gate.finished.load();
    paused = true;
  });
  // The pauser now waits for the lock that the tick holds.
  auto until = std::chrono::steady_clock::now() + 10s;
  while (compositor.lock.holderCount() < 2 && !paused && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  EXPECT_FALSE(paused.load());
  {
    std::lock_guard lock(gate.mutex);
    gate.open = true;
    gate.cv.notify_all();
  }
  pauser.join();
  EXPECT_TRUE(finishedWhenPaused);
}

// Notes, under the compositor lock, that pauseTimer has returned: a callback that finds the
// mark ran after the pause.
struct PauseWatch {
  Ticks* ticks;
  bool paused = false;  // under the lock
  int callsWhilePaused = 0;
};
void watchPause(void* argument) {
  auto* watch = static_cast<PauseWatch*>(argument);
  if (watch->paused) ++watch->callsWhilePaused;
  watch->ticks->ran();
}

// Holding the lock across the call, so that no tick can slip in between the return and the mark.
void pauseAndMark(ScreenCompositor& compositor, PauseWatch& watch) {
  KTScopedLock guard(compositor.lock);
  compositor.pauseTimer();
  watch.paused = true;
}

// Until n threads hold or wait for the lock; false after 10 s.
bool waitForHolders(KTCriticalSection& section, int32_t n) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (section.holderCount() < n) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST_F(TimerTest, APauseWhileTheTickWaitsForTheLockCallsNothing) {
  PauseWatch watch{&ticks};
  compositor.setTimerCallback(2, &watchPause, &watch);
  {
    KTScopedLock guard(compositor.lock);
    clock.advance(100);  // the tick at 1100 has seen the run event and waits for the lock
    ASSERT_TRUE(waitForHolders(compositor.lock, 2));
    compositor.pauseTimer();
    watch.paused = true;
  }
  // The tick passes without callbacks and the timer sleeps out its 100 ms.
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  {
    KTScopedLock guard(compositor.lock);
    EXPECT_EQ(watch.callsWhilePaused, 0);
    EXPECT_EQ(ticks.count(), 0);
    watch.paused = false;
  }
  compositor.resumeTimer();
  tick(100, 1);
}

TEST_F(TimerTest, NoCallbackRunsAfterAPauseAtAnyPointOfTheTick) {
  PauseWatch watch{&ticks};
  for (int offset = 0; offset < 300; ++offset) {
    compositor.stop();
    compositor.start(nullptr, &backBuffer);
    compositor.setTimerCallback(2, &watchPause, &watch);
    ASSERT_TRUE(clock.waitForTimedWaits(1));
    clock.advance(100);
    for (int i = 0; i < offset % 100 * (offset / 100 + 1); ++i) std::this_thread::yield();
    pauseAndMark(compositor, watch);
    // Stop waits for the timer thread, which ends at its next wait: a tick that was about to run
    // has run by then.
    compositor.stop();
    ASSERT_EQ(watch.callsWhilePaused, 0) << "pause at offset " << offset;
    watch.paused = false;
  }
}

TEST_F(TimerTest, StopEndsTheTimerWhileItSleepsOrIsPaused) {
  compositor.stop();  // sleeping until 1100: not woken by the clock
  EXPECT_EQ(compositor.timerThread(), nullptr);

  compositor.start(nullptr, &backBuffer);
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  compositor.pauseTimer();
  clock.advance(100);  // the timer now waits for the run event
  compositor.stop();
  EXPECT_EQ(compositor.timerThread(), nullptr);
  EXPECT_FALSE(backBuffer.lock.heldByCurrentThread());
}

TEST_F(TimerTest, PauseAndResumeDuringAndAfterStopDoNothing) {
  compositor.setTimerCallback(0, &count, this);
  std::atomic<bool> stopped{false};
  std::thread engine([&] {
    // Some calls fall before stop, some during it, the last ones after it.
    for (int i = 0; i < 2000 || !stopped; ++i) {
      compositor.pauseTimer();
      compositor.resumeTimer();
    }
  });
  compositor.stop();
  stopped = true;
  engine.join();
  compositor.pauseTimer();
  compositor.resumeTimer();
  EXPECT_EQ(compositor.timerThread(), nullptr);

  // A new start runs as before, its callbacks cleared.
  compositor.start(nullptr, &backBuffer);
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  compositor.setTimerCallback(0, &count, this);
  tick(100, 1);
}

// The timer's callbacks, another thread and the presenter all draw or read at once; every
// drawing goes through the compositor lock and every read of the window through its own.
TEST_F(TimerTest, DrawingFromTheTimerAndOtherThreadsIsSerialised) {
  platform::Window window(64, 48);
  compositor.stop();
  DibSurface screen;
  ASSERT_TRUE(screen.create(64, 48, 24));
  compositor.start(window.handle(), &screen);
  ASSERT_TRUE(clock.waitForTimedWaits(1));

  AlphaSurface background, mark;
  ASSERT_TRUE(background.create(64, 48, 24));
  background.fill(nullptr, 0x204060);
  ASSERT_TRUE(mark.create(8, 8, 24));
  mark.fill(nullptr, 0xFFFFFF);
  compositor.addSprite(0, &background, -2, 0, true);
  compositor.addSprite(1, &mark, -2, 0, true);
  compositor.addSprite(2, &mark, -2, 0, true);
  compositor.setTimerCallback(3, [](void* p) {
    auto* test = static_cast<TimerTest*>(p);
    test->compositor.moveSpriteBy(1, 3, 1);
    if (test->compositor.findSprite(1)->rect.left > 56) test->compositor.moveSpriteTo(1, 0, 0);
    test->compositor.redraw();
    test->ticks.ran();
  }, this);

  std::atomic<bool> done{false};
  std::thread engine([&] {
    for (int i = 0; !done; ++i) {
      compositor.moveSpriteTo(2, i % 56, 40 - i % 40);
      if (i % 3 == 0) compositor.transition(ScreenCompositor::kCrossFade, 128, nullptr);
      compositor.redraw();
    }
  });
  std::thread presenter([&] {
    while (!done) platform::FrameBuffer::Access(window.frameBuffer()).takeDirty();
  });
  for (int i = 1; i <= 30; ++i) tick(100, i);
  done = true;
  engine.join();
  presenter.join();

  compositor.invalidate(KTRect(0, 0, 64, 48), true);
  platform::FrameSnapshot shown = window.frameBuffer().snapshot();
  {
    KTScopedLock guard(compositor.lock);
    for (int32_t y = 0; y < 48; ++y) {
      EXPECT_TRUE(std::equal(shown.row(y), shown.row(y) + 64 * 3, screen.pixelAddress(0, y))) << y;
    }
  }
  compositor.stop();  // before its back buffer goes
}

TEST_F(TimerTest, AnExceptionInACallbackEndsTheTimerWithItsBox) {
  platform::ScriptedMessageBoxes boxes;
  struct Case {
    ScreenCompositor::TimerCallback callback;
    std::string code;  // the box's line after "エラーが発生しました。"
  };
  const Case cases[] = {
      {[](void*) { throw KTErrorException(0x57, "bad"); }, "\nCode 0x57 :bad"},
      // Picture memory that cannot be committed raises its status bare.
      {[](void*) { throw kStatusNoMemory; }, "\nCode 0xc0000017 :"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    compositor.stop();
    compositor.start(nullptr, &backBuffer);
    ASSERT_TRUE(clock.waitForTimedWaits(1));
    compositor.setTimerCallback(0, cases[i].callback, nullptr);
    clock.advance(100);
    ASSERT_TRUE(boxes.waitForRequests(i + 1, 10s));
    platform::Thread* thread = compositor.timerThread()->handle();
    platform::waitForSingleObject(*thread, platform::kInfinite);
    EXPECT_FALSE(thread->stillActive());
    EXPECT_EQ(thread->exitCode(), 0u);
    const platform::MessageBoxRequest box = boxes.requests()[i];
    EXPECT_EQ(box.text, "\x83\x47\x83\x89\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42" + cases[i].code);
    EXPECT_TRUE(box.flags & platform::MB_TOPMOST);
    // The lock was released on the way out.
    KTScopedLock guard(compositor.lock);
    EXPECT_EQ(compositor.lock.holderCount(), 1);
  }
}

}  // namespace

namespace {

// With a window, the timer's error box is followed by WM_DESTROY posted to the window.
TEST(TimerWindowTest, AnErrorInACallbackPostsTheWindowsDestruction) {
  platform::ScriptedMessageBoxes boxes;
  platform::TestClock clock(1000);
  platform::Window window(8, 8);
  DibSurface backBuffer;
  ASSERT_TRUE(backBuffer.create(8, 8, 24));
  ScreenCompositor compositor;
  compositor.start(window.handle(), &backBuffer);
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  compositor.setTimerCallback(0, [](void*) { throw KTErrorException(0x57, "bad"); }, nullptr);
  clock.advance(100);
  ASSERT_TRUE(boxes.waitForRequests(1, 10s));
  platform::Thread* thread = compositor.timerThread()->handle();
  platform::waitForSingleObject(*thread, platform::kInfinite);
  EXPECT_EQ(boxes.requests().size(), 1u);
  platform::Message m;
  ASSERT_TRUE(platform::peekMessage(m, window.handle(), platform::WM_DESTROY, platform::WM_DESTROY, platform::PM_REMOVE));
  compositor.stop();
}

// A box that is up on the window's thread when the window closes is released by the
// compositor's stop, which then returns, and nothing more is posted.
TEST(TimerWindowTest, StopReleasesTheErrorBoxThatIsUp) {
  platform::ScriptedDialogs dialogs;
  platform::TestClock clock(1000);
  platform::Window window(64, 64);
  DibSurface backBuffer;
  ASSERT_TRUE(backBuffer.create(64, 64, 24));
  ScreenCompositor compositor;
  compositor.start(window.handle(), &backBuffer);
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  bool stopped = false;
  dialogs.onDialog(platform::kMessageBoxTemplate, [&](platform::DialogDriver&) {
    // The user closes the game while the box is up: the shutdown stops the compositor.
    compositor.stop();
    stopped = true;
    platform::postMessage(window.handle(), platform::WM_NULL, 0, 0);
  });
  compositor.setTimerCallback(0, [](void*) { throw KTErrorException(0x57, "bad"); }, nullptr);
  clock.advance(100);
  // This thread owns the window: it serves the box, whose script stops the compositor. The
  // watchdog's bound is real time, as the test clock owns the layer's timed waits.
  std::atomic<bool> expired{false};
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, 10s, [&] { return finished; })) {
      expired = true;
      platform::postMessage(window.handle(), platform::WM_NULL, 0, 0);
    }
  });
  platform::runModalLoop([&] { return stopped || expired.load(); });
  {
    std::lock_guard lock(mutex);
    finished = true;
  }
  done.notify_all();
  watchdog.join();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(dialogs.dialogsShown(), std::vector<int32_t>{platform::kMessageBoxTemplate});
  platform::Message m;
  EXPECT_FALSE(platform::peekMessage(m, window.handle(), platform::WM_DESTROY, platform::WM_DESTROY, platform::PM_REMOVE));
}

}  // namespace
