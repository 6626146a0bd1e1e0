// KTWindow over the headless window layer: the creation message, painting from the back picture,
// the class style's clicks and a handler's error.
#include "graphics/kt_window.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/kt_error_box.h"
#include "foundation/kt_exception.h"
#include "platform/testing/scripted_message_boxes.h"
#include "platform/window/message_loop.h"
#include "platform/window/window_backend.h"

namespace {

using namespace platform;

class RecordingWindow : public KTWindow {
 public:
  intptr_t windowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    messages.push_back(message);
    if (message == WM_CREATE) createdBeforeReturn = !handle;
    return KTWindow::windowProc(window, message, wParam, lParam);
  }
  intptr_t onKeyDown(uintptr_t wParam, intptr_t) override {
    if (wParam == 'X') throw KTErrorException(0x1234, "key failed");
    return 7;
  }
  intptr_t onLButtonDown(uintptr_t, intptr_t) override {
    ++downs;
    return 0;
  }
  intptr_t onLButtonDblClk(uintptr_t, intptr_t) override {
    ++doubles;
    return 0;
  }
  const char* className() const override { return "RecordingWindow"; }

  std::vector<uint32_t> messages;
  bool createdBeforeReturn = false;
  int downs = 0;
  int doubles = 0;
};

void drain() {
  Message m;
  while (peekMessage(m, nullptr, 0, 0, PM_REMOVE)) dispatchMessage(m);
}

// The object gets WM_CREATE through its windowProc while create runs, and the window is shown
// with a back picture of its size that WM_PAINT copies into the window.
TEST(KTWindowTest, CreateReachesWindowProcAndPaintCopiesTheBackPicture) {
  RecordingWindow w;
  KTString title("title", 5);
  ASSERT_TRUE(w.create(title, nullptr, 10, 20, 64, 48));
  EXPECT_TRUE(w.createdBeforeReturn);
  EXPECT_EQ(windowText(w.handle), "title");
  EXPECT_TRUE(isWindowVisible(w.handle));
  EXPECT_EQ(getWindowLong(w.handle, GWL_STYLE) & ~WS_VISIBLE, intptr_t{KTWindow::kWindowStyle});
  EXPECT_EQ(w.backPicture.width(), 64);
  EXPECT_EQ(w.backPicture.height(), 48);

  w.backPicture.fill(nullptr, 0x00336699);  // 0x00BBGGRR
  invalidateRect(w.handle, nullptr, false);
  updateWindow(w.handle);
  const PixelRect client = clientRect(w.handle);
  const FrameSnapshot frame = frameBufferOf(w.handle)->snapshot();
  ASSERT_GT(client.width(), 0);
  const uint8_t* pixel = frame.row(client.height() - 1) + (client.width() - 1) * 3;
  EXPECT_EQ(pixel[0], 0x33);  // blue, green, red
  EXPECT_EQ(pixel[1], 0x66);
  EXPECT_EQ(pixel[2], 0x99);

  destroyWindow(w.handle);
  w.destroy();
  EXPECT_FALSE(w.handle);
  // The class went with its last window: it can be registered anew.
  EXPECT_TRUE(registerClass({"RecordingWindow", 0, defWindowProc, std::nullopt}));
  unregisterClass("RecordingWindow");
}

// Without the double-click bit two quick clicks are two button-downs.
TEST(KTWindowTest, AQuickSecondClickIsAPlainButtonDown) {
  RecordingWindow w;
  ASSERT_TRUE(w.create(KTString("c", 1), nullptr, 0, 0, 100, 100));
  input::forgetLastClick();
  for (int i = 0; i < 2; ++i) {
    input::mouseButton(w.handle, input::Button::kLeft, true, {5, 5});
    input::mouseButton(w.handle, input::Button::kLeft, false, {5, 5});
  }
  drain();
  EXPECT_EQ(w.downs, 2);
  EXPECT_EQ(w.doubles, 0);
  destroyWindow(w.handle);
  w.destroy();
}

// A KTErrorException from a key handler gives one error box, -1, and WM_DESTROY posted to the
// window; the next key is handled as usual.
TEST(KTWindowTest, AHandlersErrorShowsOneBoxAndPostsTheDestruction) {
  ScriptedMessageBoxes boxes;
  RecordingWindow w;
  ASSERT_TRUE(w.create(KTString("e", 1), nullptr, 0, 0, 100, 100));
  drain();
  EXPECT_EQ(sendMessage(w.handle, WM_KEYDOWN, 'X', 0), -1);
  ASSERT_EQ(boxes.requests().size(), 1u);
  EXPECT_EQ(boxes.requests()[0].text, std::string(errorBoxText(0x1234, "key failed").view()));
  Message m;
  ASSERT_TRUE(peekMessage(m, w.handle, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_DESTROY);
  EXPECT_FALSE(peekMessage(m, w.handle, 0, 0, PM_REMOVE));
  EXPECT_EQ(sendMessage(w.handle, WM_KEYDOWN, 'A', 0), 7);
  EXPECT_EQ(boxes.requests().size(), 1u);
  destroyWindow(w.handle);
  w.destroy();
}

}  // namespace
