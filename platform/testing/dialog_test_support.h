// Test support for dialogs: a visible root window standing for the game window, the module
// resources of the tests, and a bounded message loop on the calling thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/dialog/dialog.h"
#include "platform/dialog/resources.h"
#include "platform/sync/event.h"
#include "platform/window/message_loop.h"

namespace platform::dialog_test {

inline constexpr uint32_t kBounded = 10000;

// "名前を入力してください", "姓", "名", "デフォルト" and friends are written in UTF-8 here; the
// resources are code page 932 once read.
inline constexpr char kResources[] = R"(
dialog 113
  size 134 60
  caption "名前を入力してください"
  font 9 "ＭＳ Ｐゴシック"
  style popup caption modalframe setfont
  defbutton 1 76 41 50 14 "OK"
  static -1 15 7 20 8 "姓"
  static -1 69 7 20 8 "名"
  edit 1006 15 19 49 12 "" autohscroll
  edit 1007 69 19 49 12 "" autohscroll
  button 1008 22 41 50 14 "デフォルト"
end
dialog 200
  size 200 120
  caption "Controls"
  font 9 "ＭＳ Ｐゴシック"
  style popup caption sysmenu modalframe
  checkbox 10 5 5 80 10 "check"
  radio 11 5 20 40 10 "a" group
  radio 12 50 20 40 10 "b"
  trackbar 13 5 35 100 15 ""
  scrollbar 14 180 5 10 100 "" vertical
  tab 15 5 55 120 40 ""
  ownerdraw 16 130 60 40 20 ""
  button 2 140 100 50 14 "Cancel"
end
dialog 202
  size 120 80
  style popup caption sysmenu modalframe
  listbox 17 5 5 80 60 ""
  button 2 90 60 25 14 "Cancel"
end
)";

inline intptr_t gameProc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) { return defWindowProc(w, m, wp, lp); }

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    std::shared_ptr<const Resources> resources = parseResources(kResources, &error);
    ASSERT_TRUE(resources) << error;
    setModuleResources(resources);
    registerClass({"GameWindow", 0, gameProc, 0x000000});
    CreateWindowParams p;
    p.className = "GameWindow";
    p.style = WS_POPUP | WS_VISIBLE;
    p.width = 640;
    p.height = 480;
    game = createWindow(p);
  }
  void TearDown() override {
    destroyWindow(game);
    setModuleResources(nullptr);
  }

  // Runs this thread's message loop until done() holds; false when 10 s passed first.
  bool runUntil(const std::function<bool()>& done) {
    std::atomic<bool> expired{false};
    Event finished(true, false);
    std::thread watchdog([&] {
      if (waitForSingleObject(finished, kBounded) != kWaitObject0) {
        expired = true;
        postMessage(game, WM_NULL, 0, 0);
      }
    });
    const bool ended = runModalLoop([&] { return done() || expired.load(); });
    finished.set();
    watchdog.join();
    return ended && !expired.load();
  }

  WindowHandle game;
};

}  // namespace platform::dialog_test
