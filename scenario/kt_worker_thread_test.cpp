// The engine thread's end against its owner window on the headless window layer.
#include "scenario/kt_worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "foundation/kt_exception.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/window/message_loop.h"
#include "platform/window/window.h"

namespace {

using namespace platform;

class FailingEngine : public KTWorkerThread {
 public:
  int32_t run() override { throw KTErrorException(0x21, "engine failed"); }
};

// The owner's boxes are the window layer's, over the test's window.
class BoxOwner : public EngineOwner {
 public:
  explicit BoxOwner(WindowHandle window) : window_(window) {}
  WindowHandle windowHandle() const override { return window_; }
  void postMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    platform::postMessage(window_, message, wParam, lParam);
  }
  intptr_t sendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, Waitable& cancel) override {
    return platform::sendMessage(window_, message, wParam, lParam, &cancel);
  }
  void hide() override {}
  void warpCursor(int32_t, int32_t) override {}
  int32_t messageBox(const KTString& text, const KTString& caption, uint32_t flags) override {
    return platform::messageBox(window_, std::string(text.view()), std::string(caption.view()), flags);
  }

 private:
  WindowHandle window_;
};

// The engine's error box is up on the window's thread when the window closes: setting exit
// releases it, the engine thread ends, and stop returns without waiting for the box.
TEST(KTWorkerThreadTest, ExitReleasesTheEnginesErrorBoxThatIsUp) {
  Window window(64, 64);
  BoxOwner owner(window.handle());
  FailingEngine engine;
  ScriptedDialogs dialogs;
  std::atomic<bool> done{false};
  bool ended = false;
  dialogs.onDialog(kMessageBoxTemplate, [&](DialogDriver& box) {
    // The user closes the game while the box is up.
    engine.exitEvent.set();
    ended = waitForSingleObject(*engine.thread.handle(), 10000) == kWaitObject0;
    if (ended) {
      engine.stop();
    } else {
      box.key(VK_RETURN);  // the fault: only an answer ends the box
    }
    done = true;
    platform::postMessage(window.handle(), WM_NULL, 0, 0);
  });
  engine.start(&owner);
  engine.resume();
  // This thread owns the window: it serves the box. Bounded by a message the watchdog posts.
  Event finished(true, false);
  std::thread watchdog([&] {
    if (waitForSingleObject(finished, 10000) != kWaitObject0) {
      done = true;
      platform::postMessage(window.handle(), WM_NULL, 0, 0);
    }
  });
  runModalLoop([&] { return done.load(); });
  finished.set();
  watchdog.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(dialogs.dialogsShown(), std::vector<int32_t>{kMessageBoxTemplate});
  EXPECT_EQ(engine.owner.load(), nullptr);
  engine.stop();
}

}  // namespace
