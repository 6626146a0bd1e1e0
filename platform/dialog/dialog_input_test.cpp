// Dialogs driven through Dear ImGui's input, as a user at the screen drives them: the pointer and
// the keys go in at the root window, the way a backend hands them over.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dialog/dialog.h"
#include "platform/dialog/dialog_test_support.h"
#include "platform/dialog/scripted_dialogs.h"
#include "platform/sync/event.h"
#include "platform/text/cp932.h"
#include "platform/window/window_backend.h"

namespace platform {
namespace {

using dialog_test::DialogTest;
using dialog_test::kBounded;

struct Entry {
  std::string family;
  Event* focused = nullptr;
  Event* typed = nullptr;
  bool limitInCharacters = false;
  // Set when edit 1007 is told the pointer is over it; it then shows the hand.
  Event* pointedAt = nullptr;
};

WindowProc gEditProc = nullptr;
Event* gPointedAt = nullptr;

intptr_t pointingEditProc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == WM_SETCURSOR) {
    setCursor(IDC_HAND);
    if (gPointedAt) gPointedAt->set();
    return 0;
  }
  return callWindowProc(gEditProc, w, m, wp, lp);
}

Cursor shownCursor() {
  const Cursor now = setCursor(IDC_ARROW);
  setCursor(now);
  return now;
}

intptr_t entryProc(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* entry = reinterpret_cast<Entry*>(getWindowLong(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      setWindowLong(dialog, DWLP_USER, lParam);
      entry = reinterpret_cast<Entry*>(lParam);
      sendDlgItemMessage(dialog, 1006, entry->limitInCharacters ? EM_LIMITCHARACTERS : EM_LIMITTEXT, 6, 0);
      if (entry->pointedAt) {
        gPointedAt = entry->pointedAt;
        gEditProc = reinterpret_cast<WindowProc>(
            setWindowLong(getDlgItem(dialog, 1007), GWLP_WNDPROC, reinterpret_cast<intptr_t>(pointingEditProc)));
      }
      return 1;
    case WM_COMMAND:
      if (loWord(wParam) == 1006 && hiWord(wParam) == EN_SETFOCUS && entry->focused) entry->focused->set();
      if (loWord(wParam) == 1006 && hiWord(wParam) == EN_CHANGE && entry->typed &&
          getDlgItemText(dialog, 1006, 100).size() == 3) {
        entry->typed->set();
      }
      if (loWord(wParam) == 1) {
        entry->family = getDlgItemText(dialog, 1006, 100);
        endDialog(dialog, 1);
      }
      if (loWord(wParam) == 2) endDialog(dialog, 2);
      return 1;
    default:
      return 0;
  }
}

class DialogInputTest : public DialogTest {
 protected:
  // Runs the dialog on this thread while play() acts on another once the dialog has been drawn.
  intptr_t run(Entry& entry, const std::function<void(WindowHandle dialog)>& play, int32_t templateId = 113) {
    ScriptedDialogs dialogs;
    Event shown(true, false);
    std::atomic<WindowHandle> dialog{nullptr};
    dialogs.onDialog(templateId, [&](DialogDriver& d) {
      d.screenshot();  // drawn once before any input
      dialog = d.dialog();
      shown.set();
    });
    std::thread player([&] {
      if (waitForSingleObject(shown, kBounded) == kWaitObject0) play(dialog.load());
    });
    const intptr_t result = dialogBoxParam(templateId, game, entryProc, reinterpret_cast<intptr_t>(&entry));
    player.join();
    return result;
  }

  // A control's centre in the game window's client coordinates.
  PixelPoint centreOf(WindowHandle dialog, intptr_t id) {
    const PixelRect r = screenRect(getDlgItem(dialog, id));
    return screenToClient(game, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
};

TEST_F(DialogInputTest, AClickOnAButtonPressesIt) {
  Entry entry;
  const intptr_t result = run(entry, [&](WindowHandle dialog) {
    const PixelPoint ok = centreOf(dialog, 1);
    input::mouseMove(game, ok);
    input::mouseButton(game, input::Button::kLeft, true, ok);
    input::mouseButton(game, input::Button::kLeft, false, ok);
  });
  EXPECT_EQ(result, 1);
}

TEST_F(DialogInputTest, TypedTextGoesIntoTheClickedEditWithinItsLimit) {
  Event focused(true, false), typed(true, false);
  Entry entry{"", &focused, &typed};
  const intptr_t result = run(entry, [&](WindowHandle dialog) {
    const PixelPoint edit = centreOf(dialog, 1006);
    input::mouseMove(game, edit);
    input::mouseButton(game, input::Button::kLeft, true, edit);
    input::mouseButton(game, input::Button::kLeft, false, edit);
    ASSERT_EQ(waitForSingleObject(focused, kBounded), kWaitObject0);
    input::text(game, "xyz");
    ASSERT_EQ(waitForSingleObject(typed, kBounded), kWaitObject0);
    input::text(game, "0123456");  // past the limit of 6
    input::key(game, VK_RETURN, true, false);
    input::key(game, VK_RETURN, false, false);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(entry.family, "xyz012");
}

TEST_F(DialogInputTest, CommittedJapaneseTextIsCutByCharactersUnderACharacterLimit) {
  Event focused(true, false);
  Entry entry{"", &focused, nullptr, true};
  const intptr_t result = run(entry, [&](WindowHandle dialog) {
    const PixelPoint edit = centreOf(dialog, 1006);
    input::mouseMove(game, edit);
    input::mouseButton(game, input::Button::kLeft, true, edit);
    input::mouseButton(game, input::Button::kLeft, false, edit);
    EXPECT_EQ(waitForSingleObject(focused, kBounded), kWaitObject0);
    // What an input method commits comes as one text event: seven characters, fourteen bytes.
    input::text(game, cp932::fromUtf8("山田たろうです"));
    input::key(game, VK_RETURN, true, false);
    input::key(game, VK_RETURN, false, false);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(entry.family, cp932::fromUtf8("山田たろうで"));
}

TEST_F(DialogInputTest, TheControlUnderThePointerChoosesTheCursor) {
  Event pointedAt(true, false);
  Entry entry{"", nullptr, nullptr, false, &pointedAt};
  Cursor overEdit = 0;
  const intptr_t result = run(entry, [&](WindowHandle dialog) {
    input::mouseMove(game, centreOf(dialog, 1007));
    if (waitForSingleObject(pointedAt, kBounded) == kWaitObject0) overEdit = shownCursor();
    // Over the OK button the default gives the arrow again, before Enter ends the dialog.
    input::mouseMove(game, centreOf(dialog, 1));
    input::key(game, VK_RETURN, true, false);
    input::key(game, VK_RETURN, false, false);
  });
  gPointedAt = nullptr;
  EXPECT_EQ(result, 1);
  EXPECT_EQ(overEdit, IDC_HAND);
  EXPECT_EQ(shownCursor(), IDC_ARROW);
}

TEST_F(DialogInputTest, TheCloseBoxAndAClickOutsideTheDialog) {
  Entry entry;
  const intptr_t result = run(entry, [&](WindowHandle dialog) {
    // A click on the game window under the modal dialog does nothing; the close box closes.
    input::mouseButton(game, input::Button::kLeft, true, {630, 470});
    input::mouseButton(game, input::Button::kLeft, false, {630, 470});
    const PixelRect r = screenRect(dialog);
    const PixelPoint box = screenToClient(game, {r.right - 12, r.top + 12});
    input::mouseMove(game, box);
    input::mouseButton(game, input::Button::kLeft, true, box);
    input::mouseButton(game, input::Button::kLeft, false, box);
  }, 200);  // a template with a system menu, so with a close box
  EXPECT_EQ(result, 2);
}

}  // namespace
}  // namespace platform
