// The effects of the stage on a real compositor under the test clock: every direct redraw
// recorded with the places, visibility and opacity of the watched sprites, the timer hooks kept
// for the test to run, and an engine thread whose waits the test steps through one by one.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/screen_compositor_link.h"
#include "core/testing/game_test_support.h"
#include "foundation/game_settings.h"
#include "graphics/dib_surface.h"
#include "graphics/screen_compositor.h"
#include "graphics/testing/painted_picture.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"
#include "platform/time/timer_resolution.h"

namespace effect_test {

using namespace std::chrono_literals;

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;

// A compositor whose timer thread ends at once: the only timed waits are the engine's.
class QuietCompositor : public ScreenCompositor {
 protected:
  void run() override {}
};

struct Place {
  int32_t x, y;
  bool operator==(const Place&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Place& p) { return os << "(" << p.x << ", " << p.y << ")"; }

// What a direct redraw showed: when, and where the watched sprites stood, whether they were
// shown and how opaque.
struct Shot {
  uint32_t time;
  std::map<int32_t, Place> places;
  std::map<int32_t, bool> visible;
  std::map<int32_t, int32_t> opacity;
};

// The real compositor, with every direct redraw recorded and the timer hooks kept so that the
// test can run them as the timer thread would.
class ShotRecorder : public ScreenCompositorLink {
 public:
  explicit ShotRecorder(ScreenCompositor& screen) : ScreenCompositorLink(screen), screen_(screen) {}

  void redrawDirect() override {
    ScreenCompositorLink::redrawDirect();
    Shot shot{platform::timeGetTime(), {}, {}, {}};
    {
      KTScopedLock guard(screen_.lock);
      for (int32_t z : watched) {
        if (const Sprite* s = screen_.findSprite(z)) {
          shot.places[z] = {s->rect.left, s->rect.top};
          shot.visible[z] = s->visible != 0;
          shot.opacity[z] = s->opacity;
        }
      }
    }
    std::lock_guard lock(mutex_);
    shots_.push_back(shot);
    ++progress;
  }
  void moveSpriteTo(int32_t z, int32_t x, int32_t y) override {
    ScreenCompositorLink::moveSpriteTo(z, x, y);
    ++progress;
  }
  void moveSpriteBy(int32_t z, int32_t dx, int32_t dy) override {
    ScreenCompositorLink::moveSpriteBy(z, dx, dy);
    ++progress;
  }
  void redraw() override {
    ScreenCompositorLink::redraw();
    ++redraws;
  }
  void setTimerCallback(int32_t slot, void (*callback)(void*), void* argument) override {
    ScreenCompositorLink::setTimerCallback(slot, callback, argument);
    std::lock_guard lock(mutex_);
    hooks[slot] = {callback, argument};
    effects.erase(slot);
  }
  void clearTimerCallback(int32_t slot) override {
    ScreenCompositorLink::clearTimerCallback(slot);
    std::lock_guard lock(mutex_);
    hooks.erase(slot);
    effects.erase(slot);
  }
  void setScreenEffect(int32_t slot, ScreenEffect effect) override {
    ScreenCompositorLink::setScreenEffect(slot, effect);
    std::lock_guard lock(mutex_);
    effects[slot] = effect;
    hooks.erase(slot);
  }
  // One tick of the timer for slot, under the compositor's lock.
  void runHook(int32_t slot) {
    std::pair<void (*)(void*), void*> hook;
    {
      std::lock_guard lock(mutex_);
      hook = hooks.at(slot);
    }
    KTScopedLock guard(screen_.lock);
    hook.first(hook.second);
  }

  std::vector<Shot> shots() {
    std::lock_guard lock(mutex_);
    return shots_;
  }
  std::vector<std::map<int32_t, Place>> places() {
    std::vector<std::map<int32_t, Place>> out;
    for (const Shot& s : shots()) out.push_back(s.places);
    return out;
  }
  std::vector<uint32_t> times(uint32_t from) {
    std::vector<uint32_t> out;
    for (const Shot& s : shots()) out.push_back(s.time - from);
    return out;
  }
  void clearShots() {
    std::lock_guard lock(mutex_);
    shots_.clear();
  }

  std::vector<int32_t> watched;
  std::atomic<int> progress{0};
  std::atomic<int> redraws{0};
  std::map<int32_t, std::pair<void (*)(void*), void*>> hooks;
  std::map<int32_t, ScreenEffect> effects;

 private:
  ScreenCompositor& screen_;
  std::mutex mutex_;
  std::vector<Shot> shots_;
};

// A game folder with a Game on the recording compositor, the main message window, the skip
// indicator and the sound stand-in; the clock starts at 1000 ms.
class EngineEffectTest : public ScriptFolderTest {
 protected:
  EngineEffectTest()
      : clock(1000),
        recorder(screen),
        mainWindow(log, "main"),
        skipIndicator(log, "skip"),
        sound(log),
        game(log, GameLinks{nullptr, &mainWindow, &skipIndicator, &sound, &recorder, nullptr}) {}

  void SetUp() override {
    ScriptFolderTest::SetUp();
    ASSERT_TRUE(backBuffer.create(kWidth, kHeight, 24));
    screen.start(nullptr, &backBuffer);
    game.createEvents();
    game.loadEvent.create(true, false);
    periodsBefore = platform::timerPeriodsOutstanding();
  }
  void TearDown() override {
    GameSettings::SkipEffect = 0;
    screen.stop();
    ScriptFolderTest::TearDown();
  }

  Place placeOf(int32_t z) {
    KTScopedLock guard(screen.lock);
    const Sprite* s = screen.findSprite(z);
    return s ? Place{s->rect.left, s->rect.top} : Place{-9999, -9999};
  }
  bool visible(int32_t z) {
    KTScopedLock guard(screen.lock);
    const Sprite* s = screen.findSprite(z);
    return s && s->visible;
  }
  bool hasSprite(int32_t z) {
    KTScopedLock guard(screen.lock);
    return screen.findSprite(z) != nullptr;
  }

  // Runs body on an engine thread of its own. Whenever it waits on the clock after moving or
  // drawing something new, atWait(k) runs for the k-th such wait, then the clock moves on by
  // steps[k]; a wait beyond the steps fails the test. What body throws lands in error.
  void runOnEngine(const std::string& what, const std::function<void()>& body, const std::vector<uint32_t>& steps,
                   const std::function<void(size_t)>& atWait = nullptr) {
    std::atomic<bool> done{false};
    error = nullptr;
    int seen = recorder.progress;
    uint32_t seenDeadline = clock.now();
    std::thread engine([&] {
      try {
        body();
      } catch (...) {
        error = std::current_exception();
      }
      done = true;
    });
    size_t waits = 0;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!done) {
      if (std::chrono::steady_clock::now() > until) {
        ADD_FAILURE() << what << " did not end after " << waits << " waits";
        game.exitEvent.set();
        break;
      }
      // A wait counts once the engine holds still in it and it is a new one: the engine has
      // moved on since the last, or it ends at another time (a wait that an event ended may
      // still count as blocked for a moment). The count of blocked waits drops only when a woken
      // wait gets to run.
      const int progress = recorder.progress;
      const uint32_t ahead = clock.msToEarliestDeadline();
      const uint32_t deadline = clock.now() + ahead;
      if (clock.timedWaits() >= 1 && (progress > seen || (ahead > 0 && deadline != seenDeadline)) &&
          recorder.progress == progress) {
        seen = progress;
        seenDeadline = deadline;
        if (waits >= steps.size()) {
          ADD_FAILURE() << what << " waits more than " << steps.size() << " times";
          game.exitEvent.set();
          break;
        }
        if (atWait) atWait(waits);
        clock.advance(steps[waits++]);
      } else {
        std::this_thread::sleep_for(100us);
      }
    }
    engine.join();
    EXPECT_EQ(waits, steps.size()) << what;
    EXPECT_EQ(platform::timerPeriodsOutstanding(), periodsBefore) << what;
  }

  platform::TestClock clock;
  DibSurface backBuffer;
  QuietCompositor screen;
  ShotRecorder recorder;
  CallLog log;
  RecordingWindow mainWindow;
  RecordingWindow skipIndicator;
  RecordingSound sound;
  FlowGame game;
  uint32_t periodsBefore = 0;
  std::exception_ptr error;
};

}  // namespace effect_test
