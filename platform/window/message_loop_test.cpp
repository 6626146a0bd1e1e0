#include "platform/window/message_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"
#include "platform/window/window_backend.h"

namespace platform {
namespace {

constexpr uint32_t kBounded = 10000;  // ms: no test wait is unbounded

// What the test windows' procedure saw, from any thread.
struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }
};

Log gLog;

std::string name(WindowHandle window) {
  const std::string text = windowText(window);
  return text.empty() ? "?" : text;
}

intptr_t logProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_NCCREATE:
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CreateStruct*>(lParam);
      gLog.add(std::string(message == WM_CREATE ? "create " : "nccreate ") + std::string(create->title) + " " +
               std::to_string(create->param));
      if (message == WM_CREATE && create->param == -1) return -1;
      return message == WM_NCCREATE ? 1 : 0;
    }
    case WM_DESTROY:
      gLog.add("destroy " + name(window));
      return 0;
    case WM_NCDESTROY:
      gLog.add("ncdestroy " + name(window));
      return 0;
    case WM_PAINT: {
      PaintStruct paint = beginPaint(window);
      gLog.add("paint " + name(window) + " " + std::to_string(paint.paint.width()) + "x" +
               std::to_string(paint.paint.height()));
      endPaint(window, paint);
      return 0;
    }
    case WM_USER:
      gLog.add("user " + name(window) + " " + std::to_string(wParam));
      return static_cast<intptr_t>(wParam) * 10;
    case WM_USER + 1:
      throw std::runtime_error("handler failed");
    default:
      if (message >= WM_MOUSEMOVE && message <= WM_MBUTTONUP) {
        gLog.add("mouse " + name(window) + " " + std::to_string(message) + " " + std::to_string(xOfLParam(lParam)) + "," +
                 std::to_string(yOfLParam(lParam)));
        return 0;
      }
      return defWindowProc(window, message, wParam, lParam);
  }
}

struct Classes {
  Classes() {
    registerClass({"LogWindow", 0, logProc, std::nullopt});
    registerClass({"LogWindowDouble", CS_DBLCLKS, logProc, std::nullopt});
  }
};

WindowHandle make(const char* title, WindowHandle parent = nullptr, uint32_t style = WS_POPUP, intptr_t param = 0,
                  PixelRect rect = {0, 0, 100, 80}, const char* cls = "LogWindow") {
  static Classes classes;
  CreateWindowParams p;
  p.className = cls;
  p.title = title;
  p.style = style;
  p.parent = parent;
  p.param = param;
  p.x = rect.left;
  p.y = rect.top;
  p.width = rect.width();
  p.height = rect.height();
  return createWindow(p);
}

// Dispatches what is waiting, without blocking.
void drain() {
  Message m;
  while (peekMessage(m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) break;
    dispatchMessage(m);
  }
}

// Waits (bounded) until a send or call from another thread has been served here.
bool serveSend() {
  if (waitForSingleObject(currentIncomingSends(), kBounded) != kWaitObject0) return false;
  return serveIncomingSends();
}

TEST(WindowTest, CreationMessagesReachTheProcedureBeforeCreateReturns) {
  gLog.take();
  WindowHandle w = make("main", nullptr, WS_POPUP, 42);
  ASSERT_TRUE(w);
  EXPECT_EQ(gLog.take(), (std::vector<std::string>{"nccreate main 42", "create main 42"}));
  EXPECT_EQ(w.threadId(), currentThreadId());

  // WM_CREATE answering -1 leaves no window.
  EXPECT_FALSE(make("refused", nullptr, WS_POPUP, -1));
  EXPECT_EQ(gLog.take(), (std::vector<std::string>{"nccreate refused -1", "create refused -1", "destroy refused",
                                                   "ncdestroy refused"}));
  EXPECT_TRUE(destroyWindow(w));
}

TEST(WindowTest, AFreedHandleNeverNamesAnotherWindow) {
  std::vector<WindowHandle> gone;
  for (int i = 0; i < 50; ++i) {
    WindowHandle w = make("w");
    gone.push_back(w);
    ASSERT_TRUE(destroyWindow(w));
  }
  WindowHandle alive = make("alive");
  for (WindowHandle old : gone) {
    EXPECT_FALSE(isWindow(old));
    EXPECT_NE(old, alive);
    EXPECT_FALSE(postMessage(old, WM_USER, 0, 0));
    EXPECT_EQ(sendMessage(old, WM_USER, 1, 0), 0);
  }
  // A handle made up from a live one's slot with another generation names nothing.
  EXPECT_FALSE(isWindow(WindowHandle::make(alive.threadId(), alive.generation() + 1, alive.slot())));
  destroyWindow(alive);
}

TEST(WindowTest, DestructionReachesParentsBeforeChildrenAndOwnedPopupsFirst) {
  WindowHandle top = make("top");
  WindowHandle child = make("child", top, WS_CHILD);
  make("grandchild", child, WS_CHILD);
  make("popup", top, WS_POPUP);
  gLog.take();
  // Only the owning thread destroys.
  bool fromOther = true;
  std::thread([&] { fromOther = destroyWindow(top); }).join();
  EXPECT_FALSE(fromOther);
  ASSERT_TRUE(destroyWindow(top));
  EXPECT_EQ(gLog.take(), (std::vector<std::string>{"destroy popup", "ncdestroy popup", "destroy top", "destroy child",
                                                   "destroy grandchild", "ncdestroy grandchild", "ncdestroy child",
                                                   "ncdestroy top"}));
  EXPECT_FALSE(isWindow(child));
}

TEST(MessageLoopTest, EachQueueKeepsItsOrderSendsFirstThenPostsThenPaintsThenQuit) {
  WindowHandle a = make("a");
  WindowHandle b = make("b");
  showWindow(a, SW_SHOW);
  drain();
  gLog.take();
  invalidateRect(a, nullptr, false);
  postQuitMessage(3);
  for (uintptr_t i = 1; i <= 3; ++i) {
    postMessage(a, WM_USER, i, 0);
    postMessage(b, WM_USER, i + 10, 0);
  }
  // A send from another thread jumps ahead of everything posted.
  std::thread sender([&] { sendMessage(b, WM_USER, 99, 0); });
  ASSERT_TRUE(serveSend());
  sender.join();
  Message m;
  std::vector<std::string> order;
  int32_t got;
  while ((got = getMessage(m)) == 1) dispatchMessage(m);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(gLog.take(), (std::vector<std::string>{"user b 99", "user a 1", "user b 11", "user a 2", "user b 12",
                                                   "user a 3", "user b 13"}));
  // The paint was left for after the quit here; it comes once asked for again.
  ASSERT_TRUE(peekMessage(m, nullptr, 0, 0, PM_REMOVE));
  dispatchMessage(m);
  EXPECT_EQ(gLog.take(), (std::vector<std::string>{"paint a 100x80"}));
  EXPECT_FALSE(peekMessage(m, nullptr, 0, 0, PM_REMOVE));
  destroyWindow(a);
  destroyWindow(b);
}

TEST(MessageLoopTest, SendCallsAtOnceOnTheOwnerAndWaitsForTheReplyElsewhere) {
  WindowHandle w = make("w");
  gLog.take();
  EXPECT_EQ(sendMessage(w, WM_USER, 4, 0), 40);  // same thread: called at once
  EXPECT_EQ(gLog.take(), (std::vector<std::string>{"user w 4"}));

  std::atomic<intptr_t> reply{0};
  std::thread sender([&] { reply = sendMessage(w, WM_USER, 7, 0); });
  ASSERT_TRUE(serveSend());
  sender.join();
  EXPECT_EQ(reply.load(), 70);
  // An exception in the procedure comes out of the sender's call.
  bool thrown = false;
  std::thread failing([&] {
    try {
      sendMessage(w, WM_USER + 1, 0, 0);
    } catch (const std::runtime_error&) {
      thrown = true;
    }
  });
  ASSERT_TRUE(serveSend());
  failing.join();
  EXPECT_TRUE(thrown);
  destroyWindow(w);
}

TEST(MessageLoopTest, TwoThreadsSendingToEachOtherServeEachOther) {
  WindowHandle here = make("here");
  std::atomic<intptr_t> fromThere{0}, fromHere{0};
  Event started(true, false), answered(true, false), finished(true, false);
  std::atomic<WindowHandle> there{nullptr};
  std::thread other([&] {
    WindowHandle mine = make("there");
    there = mine;
    started.set();
    // Sends to the main thread while the main thread sends here: each serves the other.
    fromThere = sendMessage(here, WM_USER, 2, 0);
    finished.set();
    // Serves on until the main thread has its answer.
    Waitable* const wakeups[] = {&answered, &currentQueue()};
    while (waitForMultipleObjects(wakeups, kBounded) == kWaitObject0 + 1) drain();
    destroyWindow(mine);
  });
  ASSERT_EQ(waitForSingleObject(started, kBounded), kWaitObject0);
  fromHere = sendMessage(there.load(), WM_USER, 3, 0);
  answered.set();
  // A send that came in after the reply waits for this thread's next wait on its queue.
  Waitable* const wakeups[] = {&finished, &currentQueue()};
  while (waitForMultipleObjects(wakeups, kBounded) == kWaitObject0 + 1) drain();
  other.join();
  EXPECT_EQ(fromHere.load(), 30);
  EXPECT_EQ(fromThere.load(), 20);
  destroyWindow(here);
}

TEST(MessageLoopTest, ACancelledSendReturnsZeroAndNeverRuns) {
  WindowHandle w = make("w");
  gLog.take();
  Event cancel(true, false);
  std::atomic<intptr_t> reply{-5};
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    reply = sendMessage(w, WM_USER, 5, 0, &cancel);
    returned = true;
  });
  // The owner is busy elsewhere and never gets to the send; the cancel releases it.
  ASSERT_EQ(waitForSingleObject(currentQueue(), kBounded), kWaitObject0);
  cancel.set();
  sender.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(reply.load(), 0);
  drain();
  EXPECT_TRUE(gLog.take().empty());
  // Once cancelled, every later send returns 0 at once, also the ones the thread names for itself.
  std::thread again([&] {
    ScopedCancelEvent scoped(cancel);
    reply = sendMessage(w, WM_USER, 6, 0);
  });
  again.join();
  EXPECT_EQ(reply.load(), 0);
  destroyWindow(w);
}

// The owner runs a modal loop (as a dialog or a menu does): sends reach it there, and once their
// sender gives up, a loop running inside that send ends.
TEST(MessageLoopTest, AModalLoopServesSendsAndEndsWhenItsSendIsGivenUp) {
  static std::atomic<int> served{0};
  static Event* cancelPtr;
  struct Modal {
    static intptr_t proc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
      if (message == WM_USER + 5) {
        // A modal loop that never ends by itself.
        return runModalLoop([] { return false; }) ? 1 : 2;
      }
      if (message == WM_USER + 6) {
        ++served;
        return 6;
      }
      return defWindowProc(window, message, wParam, lParam);
    }
  };
  served = 0;
  registerClass({"ModalWindow", 0, Modal::proc, std::nullopt});
  CreateWindowParams p;
  p.className = "ModalWindow";
  p.style = WS_POPUP;
  WindowHandle w = createWindow(p);
  Event cancel(true, false);
  cancelPtr = &cancel;
  std::atomic<intptr_t> outer{-1}, inner{-1};
  std::thread engine([&] {
    outer = sendMessage(w, WM_USER + 5, 0, 0, &cancel);
  });
  std::thread second([&] {
    // Sent while the owner sits in the modal loop.
    inner = sendMessage(w, WM_USER + 6, 0, 0);
    cancelPtr->set();
  });
  // The owner serves the first send, whose modal loop serves the second, whose sender then
  // cancels the first: the loop ends and the owner comes back here.
  ASSERT_TRUE(serveSend());
  engine.join();
  second.join();
  EXPECT_EQ(inner.load(), 6);
  EXPECT_EQ(outer.load(), 0);
  EXPECT_EQ(served.load(), 1);
  destroyWindow(w);
}

TEST(MessageLoopTest, SendsToAThreadThatEndsAreReleased) {
  std::atomic<WindowHandle> w{nullptr};
  Event made(true, false), leave(true, false);
  std::thread owner([&] {
    w = make("doomed");
    made.set();
    waitForSingleObject(leave, kBounded);  // never serves
  });
  ASSERT_EQ(waitForSingleObject(made, kBounded), kWaitObject0);
  std::atomic<intptr_t> reply{-1};
  std::thread sender([&] { reply = sendMessage(w.load(), WM_USER, 1, 0); });
  leave.set();
  owner.join();
  sender.join();
  EXPECT_EQ(reply.load(), 0);
  EXPECT_FALSE(isWindow(w.load()));
}

TEST(MessageLoopTest, CallsRunOnTheWindowsThread) {
  WindowHandle w = make("w");
  std::atomic<uint32_t> ranOn{0};
  std::atomic<intptr_t> result{0};
  std::thread caller([&] {
    result = callOnWindowThread(w, [&] {
      ranOn = currentThreadId();
      return intptr_t{17};
    });
  });
  ASSERT_TRUE(serveSend());
  caller.join();
  EXPECT_EQ(ranOn.load(), currentThreadId());
  EXPECT_EQ(result.load(), 17);
  destroyWindow(w);
}

TEST(PaintTest, InvalidatedShownWindowsArePaintedOnceWithTheirErase) {
  static std::vector<std::string> seen;
  struct Erasing {
    static intptr_t proc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
      if (message == WM_ERASEBKGND) {
        seen.push_back("erase");
        return 1;
      }
      if (message == WM_PAINT) {
        PaintStruct paint = beginPaint(window);
        seen.push_back("paint " + std::to_string(paint.paint.left) + "," + std::to_string(paint.paint.top) + " " +
                       std::to_string(paint.paint.width()) + "x" + std::to_string(paint.paint.height()) +
                       (paint.erase ? " erase-left" : ""));
        endPaint(window, paint);
        return 0;
      }
      return defWindowProc(window, message, wParam, lParam);
    }
  };
  seen.clear();
  registerClass({"Erasing", 0, Erasing::proc, std::nullopt});
  CreateWindowParams p;
  p.className = "Erasing";
  p.style = WS_POPUP;
  p.width = 50;
  p.height = 40;
  WindowHandle w = createWindow(p);
  drain();
  EXPECT_TRUE(seen.empty());  // hidden: nothing to paint
  invalidateRect(w, nullptr, false);
  drain();
  EXPECT_TRUE(seen.empty());
  showWindow(w, SW_SHOW);  // shown windows are painted whole, erased
  drain();
  EXPECT_EQ(seen, (std::vector<std::string>{"erase", "paint 0,0 50x40"}));
  seen.clear();
  const PixelRect a{5, 5, 10, 10}, b{20, 1, 30, 2};
  invalidateRect(w, &a, false);
  invalidateRect(w, &b, false);
  drain();
  EXPECT_EQ(seen, (std::vector<std::string>{"paint 5,1 25x9"}));
  destroyWindow(w);
}

TEST(InputTest, MouseGoesToTheEnabledWindowUnderThePointerOrTheCapture) {
  WindowHandle top = make("top", nullptr, WS_POPUP, 0, {100, 100, 300, 250});
  make("child", top, WS_CHILD | WS_VISIBLE, 0, {10, 20, 60, 70});
  showWindow(top, SW_SHOW);
  drain();
  gLog.take();
  input::mouseButton(top, input::Button::kLeft, true, {15, 25});
  input::mouseButton(top, input::Button::kLeft, false, {100, 100});
  drain();
  EXPECT_EQ(gLog.take(), (std::vector<std::string>{"mouse child 513 5,5", "mouse top 514 100,100"}));
  EXPECT_EQ(getCursorPos(), (PixelPoint{200, 200}));
  // The window is found when the message is taken: the capture's then, and a disabled window
  // gets nothing.
  setCapture(top);
  input::mouseMove(top, {12, 22});
  drain();
  releaseCapture();
  input::mouseMove(top, {1, 1});
  enableWindow(top, false);
  drain();
  EXPECT_EQ(gLog.take(), (std::vector<std::string>{"mouse top 512 12,22"}));
  destroyWindow(top);
}

// A fast second click is a double click only for a class that asks for them.
TEST(InputTest, DoubleClicksOnlyForClassesThatAskForThem) {
  TestClock clock;
  WindowHandle plain = make("plain", nullptr, WS_POPUP | WS_VISIBLE, 0, {0, 0, 50, 50});
  WindowHandle dbl = make("dbl", nullptr, WS_POPUP | WS_VISIBLE, 0, {0, 0, 50, 50}, "LogWindowDouble");
  drain();
  gLog.take();
  for (WindowHandle w : {plain, dbl}) {
    input::forgetLastClick();
    for (int i = 0; i < 2; ++i) {
      input::mouseButton(w, input::Button::kLeft, true, {3, 3});
      input::mouseButton(w, input::Button::kLeft, false, {3, 3});
      clock.advance(100);
    }
    drain();
  }
  EXPECT_EQ(gLog.take(), (std::vector<std::string>{"mouse plain 513 3,3", "mouse plain 514 3,3", "mouse plain 513 3,3",
                                                   "mouse plain 514 3,3", "mouse dbl 513 3,3", "mouse dbl 514 3,3",
                                                   "mouse dbl 515 3,3", "mouse dbl 514 3,3"}));
  destroyWindow(plain);
  destroyWindow(dbl);
}

TEST(InputTest, SettingTheCursorTellsTheWindowUnderIt) {
  WindowHandle top = make("top", nullptr, WS_POPUP | WS_VISIBLE, 0, {40, 30, 140, 130});
  drain();
  gLog.take();
  setCursorPos(90, 60);
  drain();
  EXPECT_EQ(getCursorPos(), (PixelPoint{90, 60}));
  EXPECT_EQ(gLog.take(), (std::vector<std::string>{"mouse top 512 50,30"}));
  EXPECT_EQ(clientToScreen(top, {1, 2}), (PixelPoint{41, 32}));
  EXPECT_EQ(screenToClient(top, {41, 32}), (PixelPoint{1, 2}));
  destroyWindow(top);
}

}  // namespace
}  // namespace platform
