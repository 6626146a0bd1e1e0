#include "platform/msgbox/message_box.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/testing/dialog_test_support.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/testing/scripted_message_boxes.h"

namespace platform {
namespace {

// "読み込みエラー" and "ファイル a.txt が開けません。"
const std::string kCaption = "\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x83\x47\x83\x89\x81\x5B";
const std::string kText =
    "\x83\x74\x83\x40\x83\x43\x83\x8B a.txt "
    "\x82\xAA\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82\xF1\x81\x42";

TEST(MessageBox, DefaultButtonFollowsButtonsAndDefaultFlags) {
  struct Case {
    uint32_t flags;
    int result;
  };
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_ABORTRETRYIGNORE, IDABORT},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_ICONERROR, IDIGNORE},
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION | MB_TOPMOST, IDNO},
      {MB_YESNO | MB_DEFBUTTON3, IDYES},  // beyond the buttons: the first
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_RETRYCANCEL, IDRETRY},
  };
  for (const Case& c : cases)
    EXPECT_EQ(defaultButtonResult(c.flags), c.result) << std::hex << c.flags;
}

TEST(MessageBox, ScriptedResponderAnswersInOrderAndRecords) {
  ScriptedMessageBoxes boxes;
  boxes.answer(IDRETRY);
  boxes.answer(IDIGNORE);
  const WindowHandle owner = WindowHandle::fromValue(0x100000001);
  EXPECT_EQ(messageBox(owner, kText, kCaption, MB_ABORTRETRYIGNORE | MB_TOPMOST), IDRETRY);
  EXPECT_EQ(messageBox(nullptr, "b", "c", MB_ABORTRETRYIGNORE), IDIGNORE);
  // Nothing queued: the default button.
  EXPECT_EQ(messageBox(nullptr, "d", "e", MB_YESNO | MB_DEFBUTTON2), IDNO);

  const std::vector<MessageBoxRequest> seen = boxes.requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].owner, owner);
  EXPECT_EQ(seen[0].text, kText);
  EXPECT_EQ(seen[0].caption, kCaption);
  EXPECT_EQ(seen[0].flags, MB_ABORTRETRYIGNORE | MB_TOPMOST);
  EXPECT_EQ(seen[2].text, "d");
}

TEST(MessageBox, ResponderRestoresTheOneBeforeIt) {
  ScriptedMessageBoxes outer;
  {
    ScriptedMessageBoxes inner;
    inner.answer(IDNO);
    EXPECT_EQ(messageBox(nullptr, "inner", "", MB_YESNO), IDNO);
    EXPECT_EQ(inner.requests().size(), 1u);
  }
  outer.answer(IDCANCEL);
  EXPECT_EQ(messageBox(nullptr, "outer", "", MB_OKCANCEL), IDCANCEL);
  ASSERT_EQ(outer.requests().size(), 1u);
  EXPECT_EQ(outer.requests()[0].text, "outer");
}

TEST(MessageBox, FallbackWritesTheBoxAsUtf8AndTakesTheDefault) {
  testing::internal::CaptureStderr();
  const int result = messageBox(nullptr, kText, kCaption, MB_ABORTRETRYIGNORE | MB_DEFBUTTON2);
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, IDRETRY);
  EXPECT_EQ(written,
            "[読み込みエラー]\nファイル a.txt が開けません。\nAbort [Retry] Ignore -> Retry\n");
}

TEST(MessageBox, ResponderServesBoxesOfOtherThreads) {
  ScriptedMessageBoxes boxes;
  boxes.answer(IDYES);
  int result = 0;
  std::thread engine([&] { result = messageBox(nullptr, "q", "t", MB_YESNO | MB_DEFBUTTON2); });
  EXPECT_TRUE(boxes.waitForRequests(1, std::chrono::seconds(10)));
  engine.join();
  EXPECT_EQ(result, IDYES);
  EXPECT_FALSE(boxes.waitForRequests(2, std::chrono::milliseconds(1)));
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

using dialog_test::DialogTest;
using dialog_test::kBounded;

// A box with an owner is a modal dialog over the owner's root: its text, its caption, its
// buttons by result, the default one focused.
TEST_F(DialogTest, ABoxIsADialogWithItsTextAndButtons) {
  ScriptedDialogs dialogs;
  std::string text, caption;
  bool noFocused = false;
  dialogs.onDialog(kMessageBoxTemplate, [&](DialogDriver& d) {
    text = getDlgItemText(d.dialog(), kMessageBoxTextId, 1000);
    caption = windowText(d.dialog());
    noFocused = getFocus() == getDlgItem(d.dialog(), IDNO);
    d.key(VK_ESCAPE);  // a Yes/No box cannot be cancelled: it stays
    EXPECT_TRUE(isWindowVisible(d.dialog()));
    d.key(VK_RETURN);  // the default button
  });
  EXPECT_EQ(messageBox(game, kText, kCaption, MB_YESNO | MB_DEFBUTTON2 | MB_TOPMOST), IDNO);
  EXPECT_EQ(text, kText);
  EXPECT_EQ(caption, kCaption);
  EXPECT_TRUE(noFocused);
  EXPECT_TRUE(isWindowEnabled(game));

  dialogs.onDialog(kMessageBoxTemplate, [](DialogDriver& d) { d.press(IDRETRY); });
  EXPECT_EQ(messageBox(game, "t", "", MB_ABORTRETRYIGNORE), IDRETRY);
  dialogs.onDialog(kMessageBoxTemplate, [](DialogDriver& d) { d.close(); });
  EXPECT_EQ(messageBox(game, "t", "", MB_OK), IDOK);  // an OK box closes with OK
}

// A box is as wide as its widest line: each line of its text shows whole on a line of its own,
// a long one with blanks to break at included (the refusal of a debugging library).
TEST_F(DialogTest, EveryLineOfABoxShowsWholeOnALineOfItsOwn) {
  const std::string text =
      "debug.dll \x82\xc9\x8a\xd6\x90\x94 createDebugWindow \x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42\n"
      "\x83\x66\x83\x6f\x83\x62\x83\x4f\x8b\x40\x94\x5c\x82\xf0\x8e\x67\x82\xed\x82\xb8\x82\xc9\x91\xb1\x82\xaf"
      "\x82\xdc\x82\xb7\x81\x42";
  ScriptedDialogs dialogs;
  FrameSnapshot shot;
  PixelRect area;
  dialogs.onDialog(kMessageBoxTemplate, [&](DialogDriver& d) {
    const PixelPoint origin = clientToScreen(rootOf(d.dialog()), {0, 0});
    area = screenRect(getDlgItem(d.dialog(), kMessageBoxTextId)).offset(-origin.x, -origin.y);
    shot = d.screenshot();
    d.key(VK_RETURN);
  });
  EXPECT_EQ(messageBox(game, text, "debug.dll", MB_OK | MB_ICONWARNING), IDOK);
  ASSERT_GT(shot.width, 0);
  // The rows that hold ink (the text is black on the box's light grey): two lines, and none cut
  // off at the bottom of the text's place, as a wrapped third line would be.
  auto inkIn = [&](int32_t y) {
    for (int32_t x = area.left; x < area.right; ++x) {
      const uint8_t* p = shot.row(y) + x * 3;
      if (p[0] < 0x80 && p[1] < 0x80 && p[2] < 0x80) return true;
    }
    return false;
  };
  int32_t lastInk = -1;
  for (int32_t y = area.top; y < area.bottom; ++y) {
    if (inkIn(y)) lastInk = y;
  }
  EXPECT_GT(lastInk, area.top + area.height() / 2) << "no second line";
  EXPECT_LT(lastInk, area.bottom - 3) << "a line is cut off";
}

// A box asked for on another thread is shown on the owner's thread; once the asking thread's
// cancel is set it is released with 0 and taken down, so nothing waits for it.
TEST_F(DialogTest, ABoxOfAnotherThreadIsReleasedByItsCancel) {
  ScriptedDialogs dialogs;
  std::atomic<WindowHandle> box{nullptr};
  dialogs.onDialog(kMessageBoxTemplate, [&](DialogDriver& d) { box = d.dialog(); });  // left up
  Event cancel(true, false);
  std::atomic<int> answer{-1};
  std::thread engine([&] {
    ScopedCancelEvent scoped(cancel);
    answer = messageBox(game, "error", "", MB_OK | MB_TOPMOST);
    postMessage(game, WM_NULL, 0, 0);
  });
  std::thread stopper([&] {
    ASSERT_TRUE(dialogs.waitForDialogs(1, std::chrono::milliseconds(kBounded)));
    cancel.set();
  });
  EXPECT_TRUE(runUntil([&] { return answer.load() != -1 && box.load() && !isWindow(box.load()); }));
  engine.join();
  stopper.join();
  EXPECT_EQ(answer.load(), 0);
  EXPECT_FALSE(isWindow(box.load()));
}

}  // namespace
}  // namespace platform
