// The whole engine without a window, for scenario tests and benchmarks: a Game on its real
// parts (compositor drawing into an 800 x 600 back buffer, message windows, widget group), an
// owner that answers the window's requests as the application window does (the popup menu
// returns its pick when its tracking ends, a movie is not played), and input written into the mailbox as the window's
// handlers write it. The game folder is the current folder. Free of the test framework, so
// benchmarks use it too.
#pragma once

#include <atomic>
#include <chrono>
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

class Player {
 public:
  static constexpr int32_t kWidth = 800;
  static constexpr int32_t kHeight = 600;

  Player() : parts(screen), game(parts.links()), owner(game) {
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
    readIniString(section, "Name", game.name, "game.ini");
    KTString first;
    readIniString(section, "start", first, "game.ini");
    KTString menu;
    readIniString(section, "menu", menu, "game.ini");
    game.titleScript.assign(menu.isEmpty() ? first : menu);
    readTextBoxStyles("TEXTBOX.INI", game.boxStyles);
    readChoiceBoxStyles("CHOICE.INI", game.choiceBoxStyles);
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
      if (game.inputEvent.handle()->waiterCount() > 0 && !game.inputEvent.handle()->isSet()) return true;
      if (ended()) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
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

  DibSurface backBuffer;
  ScreenCompositor screen;
  GameParts parts;
  Game game;
  Owner owner;
};

}  // namespace headless
