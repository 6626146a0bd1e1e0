// Dialogs driven through Dear ImGui's input, as a user at the screen drives them: the pointer and
// the keys go in at the root window, the way a backend hands them over.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/dialog/dialog.h"
#include "platform/sync/event.h"
#include "platform/testing/dialog_test_support.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/testing/test_clock.h"
#include "platform/text/cp932.h"
#include "platform/time/clock.h"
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

// A click on a list item selects it; a second click on it within the double-click time, on the
// layer's clock, opens it.
struct Picks {
  std::vector<std::string> lines;
  Event* chosen = nullptr;
};

intptr_t pickProc(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* picks = reinterpret_cast<Picks*>(getWindowLong(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      setWindowLong(dialog, DWLP_USER, lParam);
      for (const char* item : {"one", "two", "three"}) sendDlgItemMessage(dialog, 17, LB_ADDSTRING, 0, reinterpret_cast<intptr_t>(item));
      return 1;
    case WM_COMMAND: {
      const intptr_t at = sendDlgItemMessage(dialog, 17, LB_GETCURSEL, 0, 0);
      if (loWord(wParam) == 17 && hiWord(wParam) == LBN_SELCHANGE) {
        picks->lines.push_back("select " + std::to_string(at));
        picks->chosen->set();
      }
      if (loWord(wParam) == 17 && hiWord(wParam) == LBN_DBLCLK) {
        picks->lines.push_back("open " + std::to_string(at));
        picks->chosen->set();
        endDialog(dialog, 100 + at);
      }
      if (loWord(wParam) == 2) endDialog(dialog, 2);
      return 1;
    }
    default:
      return 0;
  }
}

TEST_F(DialogInputTest, AListItemIsSelectedByAClickAndOpenedByADoubleClick) {
  TestClock clock(1000);
  ScriptedDialogs dialogs;
  Event shown(true, false), chosen(true, false);
  std::atomic<WindowHandle> dialog{nullptr};
  dialogs.onDialog(202, [&](DialogDriver& d) {
    d.screenshot();
    dialog = d.dialog();
    shown.set();
  });
  Picks picks{{}, &chosen};
  std::thread player([&] {
    if (waitForSingleObject(shown, kInfinite) != kWaitObject0) return;
    const PixelRect r = screenRect(getDlgItem(dialog.load(), 17));
    auto click = [&](int item) {
      // Rows of the 12-pixel face are 14 pixels high below the list's top edge.
      const PixelPoint at = screenToClient(game, {r.left + 20, r.top + 2 + 14 * item + 7});
      input::mouseMove(game, at);
      input::mouseButton(game, input::Button::kLeft, true, at);
      input::mouseButton(game, input::Button::kLeft, false, at);
    };
    auto heard = [&] {
      waitForSingleObject(chosen, kInfinite);
      chosen.reset();
    };
    click(1);
    heard();
    clock.advance(600);
    click(1);  // too late to be a double click
    click(2);
    heard();  // the clicks are taken in order: the one before is done too
    click(2);
  });
  const intptr_t result = dialogBoxParam(202, game, pickProc, reinterpret_cast<intptr_t>(&picks));
  player.join();
  EXPECT_EQ(result, 102);
  EXPECT_EQ(picks.lines, (std::vector<std::string>{"select 1", "select 2", "open 2"}));
}

}  // namespace
}  // namespace platform
