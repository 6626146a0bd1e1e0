#include "graphics/continuous_effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "graphics/alpha_surface.h"
#include "graphics/dib_surface.h"
#include "graphics/screen_compositor.h"
#include "graphics/sine_table.h"
#include "graphics/testing/golden_picture.h"
#include "graphics/testing/painted_picture.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"
#include "platform/window/window.h"

namespace {

using namespace std::chrono_literals;

// The runtime's generator from its first value, as a thread that has drawn nothing yet sees it.
struct Generator {
  uint32_t state = 1;
  int32_t below(int32_t n) {
    state = state * 214013u + 2531011u;
    const int32_t r = static_cast<int32_t>((state >> 16) & 0x7FFF);
    return n > 0 ? r % n : 0;
  }
};

// Pixel x of row y of `to` := pixel x of row y of `from`, for the pixels inside both rows.
void copyPixels(const DibImage& from, DibImage& to, int32_t y, int32_t sx, int32_t dx, int32_t count) {
  const int32_t w = to.width();
  for (int32_t i = 0; i < count; ++i) {
    if (sx + i < 0 || sx + i >= w || dx + i < 0 || dx + i >= w) continue;
    std::copy_n(from.pixelAddress(sx + i, y), 3, to.pixelAddress(dx + i, y));
  }
}

// The wave written out pixel by pixel from its description.
void modelWave(const DibImage& work, DibImage& back, ContinuousEffectState& s, Generator& g) {
  const int32_t w = back.width(), h = back.height();
  const int32_t threshold = g.below(256);
  if (s.waveDirection == 1) {
    s.wavePhase -= 1;
    if (s.wavePhase < 0) s.waveDirection = 0;
  } else {
    s.wavePhase += 1;
    if (s.wavePhase == 360) s.waveDirection = 1;
  }
  for (int32_t y = 0; y < h; ++y) {
    const int32_t phase = s.wavePhase == -1 ? 359 : s.wavePhase;
    const int32_t sineValue = sineTable[static_cast<size_t>(phase)];
    const int32_t k = g.below(4);
    s.wavePhase = (s.wavePhase + 4) % 360;
    const int32_t offset = static_cast<int32_t>(std::floor(k * sineValue / 1024.0));
    if (g.below(h) > threshold) {
      copyPixels(work, back, y, 0, 0, w);
      continue;
    }
    const int32_t tear = g.below(64);
    const int32_t cut = g.below(w - tear);
    const int32_t d = offset < 0 ? 1 : 0, m = offset < 0 ? 0 : offset, e = offset < 0 ? 1 : offset;
    copyPixels(work, back, y, m, d, cut);
    copyPixels(work, back, y, cut + tear + d, m + cut, tear);
    copyPixels(work, back, y, cut + tear + d, cut + m + tear, w - tear - cut + e);
  }
}

// The shake's offset for this tick, and the picture moved by it.
int32_t modelShake(const DibImage& work, DibImage& back, ContinuousEffectState& s, Generator& g) {
  int32_t a;
  if (s.shakePending) {
    a = -s.shakeOffset;
    s.shakePending = 0;
  } else {
    a = s.shakeOffset = g.below(10);
    s.shakePending = 1;
  }
  for (int32_t y = 0; y < back.height(); ++y) {
    for (int32_t x = 0; x < back.width(); ++x) {
      if (x + a >= 0 && x + a < back.width()) std::copy_n(work.pixelAddress(x + a, y), 3, back.pixelAddress(x, y));
    }
  }
  return a;
}

// Every pixel its own colour, so a shifted piece never matches by chance.
Colour pattern(int x, int y) { return {x & 255, (x >> 8) * 64 + (y & 63), y >> 2}; }

// A compositor started on a window, showing a painted background that a redraw put into the
// work surface; the back buffer then holds something else, as after drawing straight into it.
class EffectScreen {
 public:
  EffectScreen(int32_t w, int32_t h) : window(w, h) {
    EXPECT_TRUE(backBuffer.create(w, h, 24));
    paint(background, w, h, pattern);
    compositor.start(window.handle(), &backBuffer);
    compositor.addSprite(0, &background, -2, 0, true);
    compositor.invalidate(KTRect(0, 0, w, h), true);
    KTRect strip(0, 0, w, h / 3);
    backBuffer.fill(&strip, 0x123456);
  }
  ~EffectScreen() { compositor.stop(); }

  platform::Window window;
  DibSurface backBuffer;
  AlphaSurface background;
  ScreenCompositor compositor;
};

// Runs f on a thread of its own, whose generator starts at its first value.
template <typename F>
void onFreshThread(F f) {
  std::thread(f).join();
}

// The timer's callbacks run on its own thread, started with the compositor: its generator
// starts afresh, so a model of the same sequence draws the same frames.
class TimedEffectTest : public ::testing::Test {
 protected:
  TimedEffectTest() : clock(1000) {
    resetContinuousEffects();
    screen.emplace(800, 600);
    EXPECT_TRUE(clock.waitForTimedWaits(1));  // past the first tick, asleep until 1100
    golden::copy(screen->compositor.workSurface(), work);
    golden::copy(screen->backBuffer, expected);
    screen->compositor.setTimerCallback(5, &TimedEffectTest::ticked, this);
  }
  ~TimedEffectTest() override { screen.reset(); }

  static void ticked(void* self) {
    auto* test = static_cast<TimedEffectTest*>(self);
    std::lock_guard lock(test->mutex);
    ++test->ticks;
    test->changed.notify_all();
  }
  // One tick of the timer, its callbacks done and the timer asleep again.
  void tick() {
    int before;
    {
      std::lock_guard lock(mutex);
      before = ticks;
    }
    clock.advance(100);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return ticks > before; }));
    lock.unlock();
    ASSERT_TRUE(clock.waitForTimedWaits(1));
  }
  void expectScreen(const std::string& name) {
    KTScopedLock guard(screen->compositor.lock);
    EXPECT_TRUE(golden::matches(name + "_back", screen->backBuffer, expected));
    DibImage shown;
    golden::fromFrame(screen->window.frameBuffer().snapshot(), shown);
    EXPECT_TRUE(golden::matches(name + "_window", shown, expected));
  }

  platform::TestClock clock;
  std::optional<EffectScreen> screen;
  DibImage work, expected;
  ContinuousEffectState model;
  Generator generator;
  std::mutex mutex;
  std::condition_variable changed;
  int ticks = 0;
};

TEST_F(TimedEffectTest, TheWaveRedrawsTheScreenFromTheWorkSurfaceEachTick) {
  screen->compositor.setTimerCallback(4, &waveTick, &screen->compositor);
  for (int k = 1; k <= 3; ++k) {
    tick();
    modelWave(work, expected, model, generator);
    expectScreen("wave_tick" + std::to_string(k));
  }
  {
    KTScopedLock guard(screen->compositor.lock);
    EXPECT_EQ(continuousEffectState().wavePhase, model.wavePhase);
  }
  // Cleared, the effect stops and the screen keeps its last frame.
  screen->compositor.clearTimerCallback(4);
  tick();
  expectScreen("wave_cleared");
}

TEST_F(TimedEffectTest, TheShakeSwingsThePictureByPairsOfOffsets) {
  screen->compositor.setTimerCallback(4, &shakeTick, &screen->compositor);
  std::vector<int32_t> offsets;
  for (int k = 1; k <= 4; ++k) {
    tick();
    offsets.push_back(modelShake(work, expected, model, generator));
    expectScreen("shake_tick" + std::to_string(k));
  }
  EXPECT_EQ(offsets[1], -offsets[0]);
  EXPECT_EQ(offsets[3], -offsets[2]);
}

// The phase at its turns (where it reaches -1 or 360 for the first row), and screens too
// narrow for a whole tear.
TEST(WaveStepTest, FollowsTheModelAtThePhaseTurnsAndOnSmallScreens) {
  struct Case {
    int32_t w, h, phase, direction;
  } cases[] = {{800, 600, 0, 1},   {800, 600, 1, 1}, {800, 600, 359, 0},
               {800, 600, 180, 1}, {40, 600, 0, 1},  {1, 3, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " phase " << c.phase << " direction " << c.direction);
    EffectScreen screen(c.w, c.h);
    screen.compositor.pauseTimer();
    DibImage work, expected;
    golden::copy(screen.compositor.workSurface(), work);
    golden::copy(screen.backBuffer, expected);
    ContinuousEffectState model{c.phase, c.direction, 0, 0};
    continuousEffectState() = model;
    Generator generator;
    // Several ticks, so the phase turns and goes on.
    onFreshThread([&] {
      for (int k = 0; k < 4; ++k) waveStep(screen.compositor);
    });
    for (int k = 0; k < 4; ++k) modelWave(work, expected, model, generator);
    EXPECT_TRUE(golden::matches("wave_turn", screen.backBuffer, expected));
    EXPECT_EQ(continuousEffectState().wavePhase, model.wavePhase);
    EXPECT_EQ(continuousEffectState().waveDirection, model.waveDirection);
  }
}

TEST(EffectStepTest, DrawNothingWithoutAStartedScreen) {
  ScreenCompositor compositor;
  resetContinuousEffects();
  waveStep(compositor);
  shakeStep(compositor);
  waveTick(&compositor);
  shakeTick(&compositor);
  EXPECT_EQ(continuousEffectState().wavePhase, 0);
  EXPECT_EQ(continuousEffectState().shakePending, 0);
}

}  // namespace
