// The whole engine without a window, for scenario tests and benchmarks: a Game on its real
// parts (compositor drawing into an 800 x 600 back buffer, message windows, widget group), an
// owner that answers the window's requests as the application window does (the popup menu
// returns its pick when its tracking ends, a movie is not played), and input written into the mailbox as the window's
// handlers write it. The game folder is the current folder. Free of the test framework, so
// benchmarks use it too.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/game.h"
#include "core/game_parts.h"
#include "foundation/ini_reader.h"
#include "foundation/kt_critical_section.h"
#include "graphics/dib_surface.h"
#include "graphics/screen_compositor.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"
#include "scenario/engine_owner.h"

namespace headless {

// The window that owns the engine. Sends of the popup menu are answered with menuChoice (-1:
// closed without a pick); every request is recorded.
class Owner : public EngineOwner {
 public:
  explicit Owner(KTWorkerThread& engine) : engine_(engine) {}
  platform::WindowHandle windowHandle() const override { return nullptr; }
  void postMessage(uint32_t message, uintptr_t wParam, intptr_t) override {
    note("post " + std::to_string(message) + " " + std::to_string(wParam));
    // Without a window no movie plays: the engine goes on at once, as with movies off.
    if (message == kMessageEngineRequest && wParam == kRequestMovie) engine_.resume();
  }
  intptr_t sendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, platform::Waitable&) override {
    note("send " + std::to_string(message) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
    if (message == kMessageEngineRequest && wParam == kRequestPopupMenu) {
      engine_.pendingMenuCommand = menuChoice.load();
      engine_.menuReplyEvent.set();
    }
    return 0;
  }
  void hide() override { note("hide"); }
  void warpCursor(int32_t x, int32_t y) override { note("warp " + std::to_string(x) + "," + std::to_string(y)); }
  int32_t messageBox(const KTString&, const KTString&, uint32_t) override {
    note("box");
    return platform::IDNO;
  }

  std::vector<std::string> requests() {
    std::lock_guard guard(mutex_);
    return requests_;
  }

  std::atomic<int32_t> menuChoice{-1};

 private:
  void note(std::string request) {
    std::lock_guard guard(mutex_);
    requests_.push_back(std::move(request));
  }
  KTWorkerThread& engine_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

// A compositor whose timer ticks only when asked: tick() runs the installed callbacks once on
// the timer thread, under the lock, and returns when they have run.
class SteppedCompositor : public ScreenCompositor {
 public:
  SteppedCompositor() { step_.create(false, false); }
  ~SteppedCompositor() override { stop(); }

  // False when the timer thread did not tick within realMs (it has ended, or hangs).
  bool tick(uint32_t realMs = 10000) {
    std::unique_lock guard(mutex_);
    const uint64_t wanted = ticks_ + 1;
    step_.set();
    return ticked_.wait_for(guard, std::chrono::milliseconds(realMs), [&] { return ticks_ >= wanted; });
  }

 protected:
  void run() override {
    platform::Waitable* const wakeups[] = {stopEvent(), step_.handle()};
    while (platform::waitForMultipleObjects(wakeups, platform::kInfinite) != platform::kWaitObject0) {
      runTimerCallbacks();
      std::lock_guard guard(mutex_);
      ++ticks_;
      ticked_.notify_all();
    }
  }

 private:
  KTEvent step_;  // auto-reset: one tick per set
  std::mutex mutex_;
  std::condition_variable ticked_;
  uint64_t ticks_ = 0;
};

// The links with the screens set.
inline GameLinks withScreens(GameLinks links, ScreenControl* screens) {
  links.screens = screens;
  return links;
}

enum class Timer {
  kReal,     // the compositor's own timer thread, every 100 ms of the clock
  kStepped,  // ticks run by play and tick, between moves of a test clock
};

class Player {
 public:
  static constexpr int32_t kWidth = 800;
  static constexpr int32_t kHeight = 600;

  // The screens are the caller's (null: none).
  explicit Player(Timer timer = Timer::kReal, ScreenControl* screens = nullptr)
      : screenOwner_(timer == Timer::kStepped ? std::make_unique<SteppedCompositor>()
                                              : std::make_unique<ScreenCompositor>()),
        screen(*screenOwner_),
        parts(screen),
        game(withScreens(parts.links(), screens)),
        owner(game) {
    backBuffer.create(kWidth, kHeight, 24);
  }
  ~Player() {
    game.stop();
    screen.stop();
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // The start-up of the game in the current folder: its name and first script from "game.ini",
  // the layouts, the windows, then the engine thread, running. With a window the compositor
  // also blits each composed frame into it.
  void start(platform::WindowHandle window = nullptr) {
    // "設定"
    const char* section = "\x90\xdd\x92\xe8";
    readIniString(section, "Name", game.profile().name, "game.ini");
    KTString first;
    readIniString(section, "start", first, "game.ini");
    KTString menu;
    readIniString(section, "menu", menu, "game.ini");
    game.profile().titleScript.assign(menu.isEmpty() ? first : menu);
    readTextBoxStyles("TEXTBOX.INI", game.profile().boxStyles);
    readChoiceBoxStyles("CHOICE.INI", game.profile().choiceBoxStyles);
    screen.start(window, &backBuffer);
    parts.bind(game);
    game.loadEvent.create(true, false);
    game.start(&owner);
    if (!first.isEmpty()) game.jumpScript(first);
    game.resetTextWindows();
    game.resume();
  }

  // Returns once the engine waits for input in a select loop (true), or its thread has ended
  // (false); polls in real time for at most realMs.
  bool waitForInput(uint32_t realMs = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (std::chrono::steady_clock::now() < until) {
      if (waitsForInput()) return true;
      if (ended()) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }
  // Runs the game on the test clock, with a stepped timer, until it waits for the user (true)
  // or its thread ends (false). Whenever a thread waits on the clock and nothing else runs, the
  // clock moves on to the earliest deadline, the timer's ticks due by then (one per 100 ms of
  // the clock) running first, so every timed step comes on time and the frames are the same on
  // every run. stop, when given, is asked at each such moment and ends the run (true) once it
  // holds. Polls in real time, for at most realMs.
  bool play(platform::TestClock& clock, const std::function<bool()>& stop = nullptr, uint32_t realMs = 60000) {
    auto* stepped = dynamic_cast<SteppedCompositor*>(&screen);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    if (!nextTickSet_) {
      nextTick_ = uint64_t{clock.now()} + ScreenCompositor::kTickMs;
      nextTickSet_ = true;
    }
    while (std::chrono::steady_clock::now() < until) {
      if (waitsForInput()) return true;
      if (ended()) return false;
      // The clock moves on only while the engine itself waits on it: in a select with a
      // time-out the timed wait is the widget group's timer thread's, which begins before the
      // engine waits for the input, and is no reason to move the clock. A wait that an advance
      // ended counts until it runs again, and then has a new deadline.
      const bool engineWaits = engineWaitsOn(clock);
      const uint32_t ahead = clock.msToEarliestDeadline();
      if (stepped && engineWaits && ahead > 0 && ahead != platform::kInfinite) {
        if (stop && stop()) return true;
        const uint64_t target = uint64_t{clock.now()} + ahead;
        for (; nextTick_ <= target; nextTick_ += ScreenCompositor::kTickMs) {
          if (!stepped->tick()) return false;
        }
        clock.advance(ahead);
        continue;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
  }
  // Moves the test clock on by the ticks, each tick of the stepped timer run as the clock passes it.
  bool tick(platform::TestClock& clock, int ticks = 1) {
    auto* stepped = dynamic_cast<SteppedCompositor*>(&screen);
    for (int i = 0; i < ticks; ++i) {
      if (!stepped || !stepped->tick()) return false;
      clock.advance(ScreenCompositor::kTickMs);
      nextTick_ += ScreenCompositor::kTickMs;
    }
    return true;
  }

  bool ended() const {
    const platform::Thread* thread = game.thread.handle();
    return thread && !thread->stillActive();
  }
  // Waits (at most realMs) for the engine thread to end; its exit code, or -1 if it did not.
  int64_t waitForEnd(uint32_t realMs = 10000) {
    platform::Thread* thread = game.thread.handle();
    if (!thread || platform::waitForSingleObject(*thread, realMs) != platform::kWaitObject0) return -1;
    return thread->exitCode();
  }

  // The window's input handlers.
  void move(int32_t x, int32_t y) {
    game.mouseX = x;
    game.mouseY = y;
    game.inputEvent.set();
  }
  void click(int32_t x, int32_t y) {
    game.inputCode = 1;
    game.mouseX = x;
    game.mouseY = y;
    game.inputEvent.set();
    game.clickEvent.set();
    game.skipping = false;
    game.stopEffectsAtNextCommand = false;
  }
  void rightClick(int32_t x, int32_t y) {
    game.inputCode = 2;
    game.mouseX = x;
    game.mouseY = y;
    game.inputEvent.set();
    game.skipping = false;
    game.stopEffectsAtNextCommand = false;
    game.autoMode = 0;
  }
  void key(int32_t virtualKey) {
    game.inputCode = virtualKey;
    game.inputEvent.set();
    if (virtualKey == 13 || virtualKey == 32) game.clickEvent.set();
    if (virtualKey != 16) {
      game.skipping = false;
      game.stopEffectsAtNextCommand = false;
    }
    if (virtualKey == 27 || virtualKey == 32) game.autoMode = 0;
  }
  // Toward the user (256) or away from the user (512).
  void wheel(bool toward) {
    game.inputCode = toward ? 256 : 512;
    game.inputEvent.set();
  }

  // The screen as the window would show it.
  void frame(DibImage& out) {
    KTScopedLock guard(screen.lock);
    out.create(kWidth, kHeight, 24);
    for (int32_t y = 0; y < kHeight; ++y) {
      const uint8_t* from = backBuffer.pixelAddress(0, y);
      std::copy_n(from, static_cast<size_t>(kWidth) * 3, out.pixelAddress(0, y));
    }
  }

  // The engine thread is blocked in a timed wait on the clock.
  bool engineWaitsOn(const platform::TestClock& clock) const {
    const platform::Thread* thread = game.thread.handle();
    return thread && clock.threadWaits(thread->kernelId());
  }
  // The engine waits in a select loop for the user. The event is read before its waiters: an
  // input set and then taken and cleared by the engine has left the wait that was there when it
  // was set, so a waiter seen after the clear is a new wait, never the one the input ended.
  bool waitsForInput() const {
    const platform::Event* input = game.inputEvent.handle();
    return !input->isSet() && input->waiterCount() > 0;
  }

 private:
  std::unique_ptr<ScreenCompositor> screenOwner_;
  uint64_t nextTick_ = 0;
  bool nextTickSet_ = false;

 public:
  DibSurface backBuffer;
  ScreenCompositor& screen;
  GameParts parts;
  Game game;
  Owner owner;
};

}  // namespace headless
