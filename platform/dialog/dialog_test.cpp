/*
 * Tests of the dialog layer: resource text is parsed first, then template dialogs are run through
 * dialogBoxParam while ScriptedDialogs, keyed by template id with onDialog, hands each shown
 * dialog to a responder that acts on it through a DialogDriver. The procedures nameProc,
 * limitsProc and controlsProc record what they hear. nameProc and controlsProc do this in structs
 * reached through DWLP_USER, stored from the parameter at WM_INITDIALOG, so a test reads the
 * outcome once dialogBoxParam returns. Later tests check dialog units, a dialog asked for from
 * another thread, and modeless and child dialogs.
 */
#include "platform/dialog/dialog.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog/dialog_internal.h"
#include "platform/sync/thread.h"
#include "platform/testing/dialog_test_support.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/text/cp932.h"
#include "platform/window/window_messages.h"

namespace platform {
namespace {

using dialog_test::DialogTest;
using dialog_test::kBounded;

// Turns UTF-8 literals into code page 932 bytes, the encoding that templates, edits and fonts
// keep, so expectations compare the same bytes the layer holds.
std::string sjis(std::string_view utf8) { return cp932::fromUtf8(utf8); }

TEST(ResourcesTest, TemplatesMenusAndAcceleratorsAreRead) {
  std::string error;
  // On failure parseResources gives null and writes the reason into error, which the assertion
  // streams out.
  std::shared_ptr<const Resources> r = parseResources(dialog_test::kResources, &error);
  ASSERT_TRUE(r) << error;
  const DialogTemplate& t = r->dialogs.at(113);
  // The template's rectangle stays in dialog units as written; the pixel conversion is checked in
  // DialogUnitsFollowTheTemplatesFont.
  EXPECT_EQ(t.rect, (PixelRect{0, 0, 134, 60}));
  EXPECT_EQ(t.caption, sjis("名前を入力してください"));
  EXPECT_EQ(t.face, sjis("ＭＳ Ｐゴシック"));
  EXPECT_EQ(t.pointSize, 9);
  EXPECT_EQ(t.style, WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT);
  ASSERT_EQ(t.items.size(), 6u);
  EXPECT_EQ(t.items[0].className, "BUTTON");
  EXPECT_EQ(t.items[0].style, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON);
  EXPECT_EQ(t.items[1].style, WS_VISIBLE | SS_LEFT);
  EXPECT_EQ(t.items[3].rect, (PixelRect{15, 19, 64, 31}));
  EXPECT_EQ(t.items[3].style, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL);
  EXPECT_EQ(t.items[5].text, sjis("デフォルト"));

  r = parseResources("menu 104\n popup \"\"\n  item 40019 \"キャンセル(&C)\"\n  separator\n  item 40014 \"x\" grayed\n end\nend\n"
                     "accelerators 103\n key S ctrl 40001\n key F1 shift 9\nend\n",
                     &error);
  ASSERT_TRUE(r) << error;
  // popups holds pairs whose second member is the popup's Menu, so at(0).second is the first
  // popup.
  const Menu& popup = r->menus.at(104).popups.at(0).second;
  ASSERT_EQ(popup.items.size(), 3u);
  EXPECT_EQ(popup.items[0].text, sjis("キャンセル(&C)"));
  EXPECT_EQ(popup.items[1].flags, MF_SEPARATOR);
  EXPECT_EQ(popup.items[2].flags, MF_GRAYED);
  const AcceleratorTable& keys = r->accelerators.at(103);
  ASSERT_EQ(keys.size(), 2u);
  // A key letter is stored as its character code ('S'), while a key name such as F1 maps to its
  // virtual key.
  EXPECT_EQ(keys[0].virtualKey, static_cast<uint32_t>('S'));
  EXPECT_TRUE(keys[0].control);
  EXPECT_EQ(keys[0].command, 40001);
  EXPECT_EQ(keys[1].virtualKey, VK_F1);
  EXPECT_TRUE(keys[1].shift);

  // Each character of a row names a colour declared by a colour line: none gives 0 and a
  // hexadecimal colour gets full alpha, so 0A0B0C becomes 0xFF0A0B0C. Rows are read in order, so
  // ".a." then "aa." give 0, a, 0, a, a, 0.
  r = parseResources("icon 101\n size 3 2\n colour . none\n colour a 0A0B0C\n row \".a.\"\n row \"aa.\"\nend\n", &error);
  ASSERT_TRUE(r) << error;
  const Icon& icon = *r->icons.at(101);
  EXPECT_EQ(icon.width, 3);
  EXPECT_EQ(icon.height, 2);
  EXPECT_EQ(icon.argb, (std::vector<uint32_t>{0, 0xFF0A0B0C, 0, 0xFF0A0B0C, 0xFF0A0B0C, 0}));

  // Each malformed text must fail with exactly this message, numbered by the line where parsing
  // stopped; an unended dialog, for example, is reported at its last line.
  struct Bad {
    const char* text;
    const char* error;
  } bad[] = {
      {"dialog x\nend\n", "line 1: expected a resource kind and its id"},
      {"dialog 1\n  size 10\nend\n", "line 2: size takes two numbers"},
      {"dialog 1\n  button 1 0 0 10 10 \"a\" sparkly\nend\n", "line 2: unknown control word \"sparkly\""},
      {"dialog 1\n  caption \"open\n", "line 2: unclosed string"},
      {"dialog 1\n  size 1 1\n", "line 2: dialog without end"},
      {"menu 1\n popup \"\"\n  item x \"a\"\n end\nend\n", "line 3: expected item id \"text\" or separator"},
      {"icon 1\n size 2 1\n colour a 000000\n row \"ab\"\nend\n", "line 4: no colour for \"b\""},
      {"icon 1\n size 2 1\n colour a 000000\n row \"aaa\"\nend\n",
       "line 4: a row is a string of the icon's width, at most its height of them"},
      {"icon 1\n size 2 2\n colour a 000000\n row \"aa\"\nend\n",
       "line 5: an icon has its size and one row for each line of it"},
      {"icon 1\n size 2 1\n colour a 00000\nend\n", "line 3: a colour is six hexadecimal digits"},
      {"icon 1\n size 0 1\nend\n", "line 2: size takes two numbers from 1 to 256, before the rows"},
  };
  // error is reused across the cases; each expectation reads what that failing call wrote.
  for (const Bad& b : bad) {
    EXPECT_FALSE(parseResources(b.text, &error)) << b.text;
    EXPECT_EQ(error, b.error) << b.text;
  }
}

// The name entry's procedure: limits of 6, starting names, OK reads, "デフォルト" resets, Esc
// leaves, the close request gives -1.
struct Names {
  std::string family, given;
  std::vector<std::string> notes;
};

// names is read on every call but used only once WM_INITDIALOG has stored the parameter; the
// WM_INITDIALOG case reloads it because the read above came before the store.
intptr_t nameProc(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* names = reinterpret_cast<Names*>(getWindowLong(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      setWindowLong(dialog, DWLP_USER, lParam);
      names = reinterpret_cast<Names*>(lParam);
      // EM_LIMITTEXT counts bytes, so six single-byte letters or three double-byte characters fit.
      sendDlgItemMessage(dialog, 1006, EM_LIMITTEXT, 6, 0);
      sendDlgItemMessage(dialog, 1007, EM_LIMITTEXT, 6, 0);
      setDlgItemText(dialog, 1006, names->family);
      setDlgItemText(dialog, 1007, names->given);
      // The thread id lets the cross-thread test check that WM_INITDIALOG ran on the owner's
      // thread.
      names->notes.push_back("init on " + std::to_string(currentThreadId()));
      return 1;
    case WM_COMMAND:
      switch (loWord(wParam)) {
        case 1:
          // maxBytes of 65535 is far above the limit of 6, so only the edits' limits bound what is
          // read back.
          names->family = getDlgItemText(dialog, 1006, 65535);
          names->given = getDlgItemText(dialog, 1007, 65535);
          endDialog(dialog, 0);
          return 1;
        case 2:
          // OK and Cancel both end with 0; only WM_CLOSE ends with -1, which lets a test tell the
          // close box from Esc.
          endDialog(dialog, 0);
          return 1;
        case 1008:
          setDlgItemText(dialog, 1006, names->family);
          setDlgItemText(dialog, 1007, names->given);
          return 1;
        default:
          // Answering 0 leaves the command to the dialog class's default handling.
          return 0;
      }
    case WM_CLOSE:
      endDialog(dialog, -1);
      return 1;
    default:
      return 0;
  }
}

TEST_F(DialogTest, TheResponderDrivesATemplateDialogThroughItsKeyboardRules) {
  ScriptedDialogs dialogs;
  Names names{"A", "B", {}};
  dialogs.onDialog(113, [&](DialogDriver& d) {
    const WindowHandle dialog = d.dialog();
    // The first tab stop, the OK button, has the focus; Tab goes on to the edits.
    EXPECT_EQ(getFocus(), getDlgItem(dialog, 1));
    d.key(VK_TAB);
    EXPECT_EQ(getFocus(), getDlgItem(dialog, 1006));
    // Eight letters against a 6-byte limit keep "abcdef".
    d.type(1006, "abcdefgh");  // 6 at most
    d.key(VK_TAB);
    EXPECT_EQ(getFocus(), getDlgItem(dialog, 1007));
    // Four double-byte characters are 8 bytes; the 6-byte limit keeps three whole characters.
    d.type(1007, sjis("あいうえ"));  // 8 bytes: cut after the third character
    d.key(VK_TAB);
    // From 1007, Tab reaches 1008 and then wraps to OK; Shift+Tab comes back to 1008, and the next
    // Shift+Tab lands on edit 1007.
    d.key(VK_TAB);  // round to the OK button, then back with Shift+Tab
    d.key(VK_TAB, true);
    EXPECT_EQ(getFocus(), getDlgItem(dialog, 1008));
    d.key(VK_TAB, true);
    // Enter in an edit presses the default button.
    d.key(VK_RETURN);
  });
  EXPECT_EQ(dialogBoxParam(113, game, nameProc, reinterpret_cast<intptr_t>(&names)), 0);
  EXPECT_EQ(names.family, "abcdef");
  EXPECT_EQ(names.given, sjis("あいう"));
  // dialogsShown lists the template ids of the dialogs handed to responders, in the order they
  // were shown.
  EXPECT_EQ(dialogs.dialogsShown(), (std::vector<int32_t>{113}));
  // The game window is enabled again and has the focus back.
  EXPECT_TRUE(isWindowEnabled(game));
  EXPECT_EQ(getFocus(), game);
}

TEST_F(DialogTest, EscapeCloseAndTheFocusedButtonGiveTheirCommands) {
  ScriptedDialogs dialogs;
  Names names{"A", "B", {}};
  dialogs.onDialog(113, [](DialogDriver& d) {
    d.type(1006, "zz");
    // Esc sends command 2, which nameProc answers without reading the edits.
    d.key(VK_ESCAPE);  // command 2: the names stay
  });
  EXPECT_EQ(dialogBoxParam(113, game, nameProc, reinterpret_cast<intptr_t>(&names)), 0);
  EXPECT_EQ(names.family, "A");
  // close() sends WM_CLOSE, which nameProc handles with -1 instead of leaving it to the default
  // command 2.
  dialogs.onDialog(113, [](DialogDriver& d) { d.close(); });
  EXPECT_EQ(dialogBoxParam(113, game, nameProc, reinterpret_cast<intptr_t>(&names)), -1);
  dialogs.onDialog(113, [](DialogDriver& d) {
    d.type(1006, "changed");
    // Enter on a focused push button presses it: "デフォルト" puts the names back.
    d.key(VK_TAB);
    d.key(VK_TAB);
    EXPECT_EQ(getFocus(), getDlgItem(d.dialog(), 1008));
    // 1008 resets both edits to the stored names, so the typed text is gone before OK reads it.
    d.key(VK_RETURN);
    EXPECT_EQ(getDlgItemText(d.dialog(), 1006, 100), "A");
    d.press(1);
  });
  EXPECT_EQ(dialogBoxParam(113, game, nameProc, reinterpret_cast<intptr_t>(&names)), 0);
  EXPECT_EQ(names.family, "A");
  // A template the module lacks: -1 at once.
  EXPECT_EQ(dialogBoxParam(999, game, nameProc, 0), -1);
}

// Edit 1006 gets a limit of six characters and edit 1007 a limit of six bytes, so one typed string
// shows both cuts.
intptr_t limitsProc(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t) {
  if (message == WM_INITDIALOG) {
    sendDlgItemMessage(dialog, 1006, EM_LIMITCHARACTERS, 6, 0);
    sendDlgItemMessage(dialog, 1007, EM_LIMITTEXT, 6, 0);
    return 1;
  }
  if (message == WM_COMMAND && (loWord(wParam) == 1 || loWord(wParam) == 2)) {
    endDialog(dialog, 0);
    return 1;
  }
  return 0;
}

TEST_F(DialogTest, AnEditLimitCountsBytesOrCharactersAndTheDialogGivesItsFont) {
  struct Case {
    const char* typed;  // UTF-8
    const char* byCharacters;
    const char* byBytes;
  } cases[] = {
      {"あいうえおかき", "あいうえおか", "あいう"},
      {"abあいうえお", "abあいうえ", "abあい"},
      {"abcdefgh", "abcdef", "abcdef"},
      {"ｱｲｳｴｵｶｷ", "ｱｲｳｴｵｶ", "ｱｲｳｴｵｶ"},  // single-byte kana
  };
  ScriptedDialogs dialogs;
  const Font* font = nullptr;
  // The responder is replaced on each pass, and the lambda captures c by reference, so each dialog
  // sees the case of its own pass.
  for (const Case& c : cases) {
    dialogs.onDialog(113, [&](DialogDriver& d) {
      d.type(1006, sjis(c.typed));
      d.type(1007, sjis(c.typed));
      EXPECT_EQ(getDlgItemText(d.dialog(), 1006, 100), sjis(c.byCharacters)) << c.typed;
      EXPECT_EQ(getDlgItemText(d.dialog(), 1007, 100), sjis(c.byBytes)) << c.typed;
      // EM_GETLIMITTEXT answers the number given, 6, even when that limit counts characters.
      EXPECT_EQ(sendDlgItemMessage(d.dialog(), 1006, EM_GETLIMITTEXT, 0, 0), 6);
      font = reinterpret_cast<const Font*>(sendMessage(d.dialog(), WM_GETFONT, 0, 0));
      ASSERT_NE(font, nullptr);
      EXPECT_EQ(font->logFont().face(), sjis("ＭＳ Ｐゴシック"));
      // 9 points at 96 dots an inch are 9 * 96 / 72 = 12 pixels; a negative height asks for a
      // character height rather than a cell height.
      EXPECT_EQ(font->logFont().height, -12);  // 9 points at 96 dots an inch
      // The font is made on the first WM_GETFONT and kept, so a second ask returns the same
      // pointer.
      EXPECT_EQ(reinterpret_cast<const Font*>(sendMessage(d.dialog(), WM_GETFONT, 0, 0)), font);
      d.press(1);
    });
    EXPECT_EQ(dialogBoxParam(113, game, limitsProc, 0), 0);
  }
}

// What a dialog procedure is told about its controls.
struct Heard {
  std::vector<std::string> lines;
  bool drew = false;
};

intptr_t controlsProc(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  auto* heard = reinterpret_cast<Heard*>(getWindowLong(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      setWindowLong(dialog, DWLP_USER, lParam);
      TabItem a{"one"}, b{"two"};
      sendDlgItemMessage(dialog, 15, TCM_INSERTITEM, 0, reinterpret_cast<intptr_t>(&a));
      sendDlgItemMessage(dialog, 15, TCM_INSERTITEM, 1, reinterpret_cast<intptr_t>(&b));
      // The trackbar gets a range of 0 to 20 (low word the minimum, high word the maximum) and
      // position 5; the scroll bar gets 0 to 55.
      sendDlgItemMessage(dialog, 13, TBM_SETRANGE, 1, makeLParam(0, 20));
      sendDlgItemMessage(dialog, 13, TBM_SETPOS, 1, 5);
      sendDlgItemMessage(dialog, 14, SBM_SETRANGE, 0, 55);
      return 1;
    }
    case WM_COMMAND:
      // Lines read "command id code"; a button click gives code 0.
      heard->lines.push_back("command " + std::to_string(loWord(wParam)) + " " + std::to_string(hiWord(wParam)));
      if (loWord(wParam) == 2) endDialog(dialog, 2);
      return 1;
    case WM_HSCROLL:
    case WM_VSCROLL:
      // Lines read "h" or "v", then the request and the thumb position: for example 5 is
      // SB_THUMBTRACK, 4 SB_THUMBPOSITION and 8 SB_ENDSCROLL.
      heard->lines.push_back(std::string(message == WM_HSCROLL ? "h " : "v ") + std::to_string(loWord(wParam)) + " " +
                             std::to_string(hiWord(wParam)));
      return 1;
    case WM_NOTIFY: {
      const auto* n = reinterpret_cast<const NotifyHeader*>(lParam);
      heard->lines.push_back("notify " + std::to_string(n->id) + " " + std::to_string(n->code));
      return 1;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DrawItem*>(lParam);
      // The button's own picture: a solid fill the screen must show at the button's place.
      BitmapInfo info{};
      // A 40-byte header for a 24-bit RGB picture of the button's size; every pixel gets one
      // colour, so row order does not matter.
      info.header = {40, item->rect.width(), item->rect.height(), 1, 24, BI_RGB, 0, 0, 0, 0, 0};
      auto dc = createCompatibleDC(nullptr);
      auto section = createDibSection(dc.get(), info, DIB_RGB_COLORS);
      for (int32_t y = 0; y < item->rect.height(); ++y) {
        uint8_t* row = section->row(y);
        for (int32_t x = 0; x < item->rect.width(); ++x) {
          row[x * 3] = 0x10;
          row[x * 3 + 1] = 0x80;
          // 24-bit rows hold blue, green, red in that order; red is 0xFF only while the button is
          // drawn selected.
          row[x * 3 + 2] = (item->itemState & ODS_SELECTED) ? 0xFF : 0x20;
        }
      }
      dc->selectBitmap(section.get());
      // The DrawItem's device context is the button's own picture, so the copy starts at its
      // origin, not at the button's place in the dialog.
      bitBlt(*item->dc, 0, 0, item->rect.width(), item->rect.height(), *dc, 0, 0, SRCCOPY);
      heard->drew = true;
      return 1;
    }
    default:
      return 0;
  }
}

TEST_F(DialogTest, ControlsTellTheirProcedureWhatTheUserDid) {
  ScriptedDialogs dialogs;
  Heard heard;
  FrameSnapshot shot;
  PixelPoint ownerDrawn;
  dialogs.onDialog(200, [&](DialogDriver& d) {
    const WindowHandle dialog = d.dialog();
    d.press(10);
    EXPECT_EQ(isDlgButtonChecked(dialog, 10), BST_CHECKED);
    d.press(11);
    d.press(12);  // the other radio button of the group goes out
    EXPECT_EQ(isDlgButtonChecked(dialog, 11), BST_UNCHECKED);
    EXPECT_EQ(isDlgButtonChecked(dialog, 12), BST_CHECKED);
    // A drag reports thumb track, thumb position and end scroll, as the expected "h 5 12", "h 4
    // 12", "h 8 0" show.
    d.slide(13, 12);  // dragged: the trackbar moves itself and reports
    EXPECT_EQ(sendDlgItemMessage(dialog, 13, TBM_GETPOS, 0, 0), 12);
    d.key(VK_RIGHT);  // the focused trackbar steps by its line
    EXPECT_EQ(sendDlgItemMessage(dialog, 13, TBM_GETPOS, 0, 0), 13);
    // 99 is held to the maximum of 20, which gives "h 5 20" and "h 4 20".
    d.slide(13, 99);  // held to its range
    // The page request reports "v 3 0" and "v 8 0" but leaves the position at 0; the procedure
    // would have to move the scroll bar itself.
    d.scroll(14, SB_PAGEDOWN);  // a scroll bar only reports
    EXPECT_EQ(sendDlgItemMessage(dialog, 14, SBM_GETPOS, 0, 0), 0);
    // Selecting a tab notifies TCN_SELCHANGING and then TCN_SELCHANGE; the repeat adds no lines.
    d.selectTab(15, 1);
    EXPECT_EQ(sendDlgItemMessage(dialog, 15, TCM_GETCURSEL, 0, 0), 1);
    d.selectTab(15, 1);  // already chosen: nothing
    const PixelRect button = screenRect(getDlgItem(dialog, 16));
    // A point 3 pixels inside the button's corner, in the game window's client coordinates, since
    // the snapshot is of the game window.
    ownerDrawn = screenToClient(game, {button.left + 3, button.top + 3});
    shot = d.screenshot();
    d.key(VK_ESCAPE);
  });
  EXPECT_EQ(dialogBoxParam(200, game, controlsProc, reinterpret_cast<intptr_t>(&heard)), 2);
  const std::string selChange = std::to_string(TCN_SELCHANGE), selChanging = std::to_string(TCN_SELCHANGING);
  EXPECT_EQ(heard.lines, (std::vector<std::string>{"command 10 0", "command 11 0", "command 12 0", "h 5 12", "h 4 12",
                                                   "h 8 0", "h 1 0", "h 8 0", "h 5 20", "h 4 20", "h 8 0", "v 3 0", "v 8 0",
                                                   "notify 15 " + selChanging, "notify 15 " + selChange, "command 2 0"}));
  EXPECT_TRUE(heard.drew);
  ASSERT_GT(shot.width, 0);
  const uint8_t* p = shot.row(ownerDrawn.y) + ownerDrawn.x * 3;
  // The unselected colour is expected, so no button is held down when the screenshot is taken.
  EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{0x10, 0x80, 0x20}));
}

// A dialog without an owner is a window of its own: it draws itself, controls and all, over its
// own client area.
TEST_F(DialogTest, ADialogWithoutAnOwnerShowsItsControlsInItsOwnWindow) {
  ScriptedDialogs dialogs;
  FrameSnapshot shot;
  PixelRect ok;
  bool ownRoot = false;
  dialogs.onDialog(113, [&](DialogDriver& d) {
    // With no owner, the dialog is its own root window, and its snapshot is of its own client
    // area.
    ownRoot = rootOf(d.dialog()) == d.dialog();
    const PixelPoint origin = clientToScreen(d.dialog(), {0, 0});
    // The OK rectangle is moved into the dialog's client coordinates to index the snapshot.
    ok = screenRect(getDlgItem(d.dialog(), 1)).offset(-origin.x, -origin.y);
    shot = d.screenshot();
    d.press(1);
  });
  Names names;
  EXPECT_EQ(dialogBoxParam(113, nullptr, nameProc, reinterpret_cast<intptr_t>(&names)), 0);
  ASSERT_GT(shot.width, 0);
  EXPECT_TRUE(ownRoot);
  // The snapshot is the dialog's own client area, and the OK button is drawn into it: its face
  // is not the dialog's background.
  int drawn = 0;
  // The rectangle is shrunk by 2 pixels on each side, and pixels that differ from the 0xF0
  // background are counted as the button's face.
  for (int32_t y = ok.top + 2; y < ok.bottom - 2; ++y) {
    for (int32_t x = ok.left + 2; x < ok.right - 2; ++x) {
      const uint8_t* p = shot.row(y) + x * 3;
      if (p[0] != 0xF0 || p[1] != 0xF0 || p[2] != 0xF0) ++drawn;
    }
  }
  EXPECT_GT(drawn, (ok.right - ok.left - 4) * (ok.bottom - ok.top - 4) / 2);
}

// A list box keeps its items and selection for the program, and tells its parent of a click on
// another item and of a double click; keys move a focused list's selection.
TEST_F(DialogTest, AListBoxSelectsAndOpensItsItems) {
  // Copied so that dialogBoxIndirectParam runs the same template whose items are checked here.
  const DialogTemplate t = *findDialogTemplate(202);
  EXPECT_EQ(t.items[0].className, "LISTBOX");
  EXPECT_TRUE(t.items[0].style & LBS_NOTIFY);

  ScriptedDialogs dialogs;
  Heard heard;
  FrameSnapshot shot;
  PixelRect list;
  std::vector<std::string> seen;
  dialogs.onDialog(202, [&](DialogDriver& d) {
    const WindowHandle dialog = d.dialog();
    // The items are added only once the dialog is shown, from the responder's side.
    for (const char* item : {"alpha", "beta", "gamma"}) sendDlgItemMessage(dialog, 17, LB_ADDSTRING, 0, reinterpret_cast<intptr_t>(item));
    EXPECT_EQ(sendDlgItemMessage(dialog, 17, LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(sendDlgItemMessage(dialog, 17, LB_GETCURSEL, 0, 0), LB_ERR);
    // LB_SETCURSEL returns the new index and sends no LBN_SELCHANGE, so the first "change" line
    // comes from choosing item 2.
    EXPECT_EQ(sendDlgItemMessage(dialog, 17, LB_SETCURSEL, 1, 0), 1);  // the program's choice tells nobody
    d.chooseItem(17, 1);  // already chosen: nothing
    d.chooseItem(17, 2);
    // Item 2 is already selected, so the double click gives only LBN_DBLCLK.
    d.openItem(17, 2);
    // Home moves to item 0 and notifies; Up at the top gives no line.
    d.key(VK_HOME);
    d.key(VK_UP);  // at the top already
    std::string text;
    // LB_GETTEXT fills the std::string and returns its length, 5 for "gamma"; index 3 is past the
    // end and gives LB_ERR.
    EXPECT_EQ(sendDlgItemMessage(dialog, 17, LB_GETTEXT, 2, reinterpret_cast<intptr_t>(&text)), 5);
    seen.push_back(text);
    EXPECT_EQ(sendDlgItemMessage(dialog, 17, LB_GETTEXT, 3, reinterpret_cast<intptr_t>(&text)), LB_ERR);
    // An index with no item leaves the selection at 0, which seen records.
    d.chooseItem(17, 9);  // no such item
    seen.push_back(std::to_string(sendDlgItemMessage(dialog, 17, LB_GETCURSEL, 0, 0)));
    const PixelPoint origin = clientToScreen(game, {0, 0});
    list = screenRect(getDlgItem(dialog, 17)).offset(-origin.x, -origin.y);
    shot = d.screenshot();
    // Resetting empties the list and clears the selection, which gives "0 -1".
    sendDlgItemMessage(dialog, 17, LB_RESETCONTENT, 0, 0);
    seen.push_back(std::to_string(sendDlgItemMessage(dialog, 17, LB_GETCOUNT, 0, 0)) + " " +
                   std::to_string(sendDlgItemMessage(dialog, 17, LB_GETCURSEL, 0, 0)));
    d.key(VK_ESCAPE);
  });
  EXPECT_EQ(dialogBoxIndirectParam(t, game, controlsProc, reinterpret_cast<intptr_t>(&heard)), 2);
  const std::string change = "command 17 " + std::to_string(LBN_SELCHANGE), twice = "command 17 " + std::to_string(LBN_DBLCLK);
  EXPECT_EQ(heard.lines, (std::vector<std::string>{change, twice, change, "command 2 0"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"gamma", "0", "0 -1"}));
  // The selected first item is drawn in the selection's colour.
  ASSERT_GT(shot.width, 0);
  int highlighted = 0;
  for (int32_t y = list.top; y < list.bottom; ++y) {
    for (int32_t x = list.left; x < list.right; ++x) {
      const uint8_t* p = shot.row(y) + x * 3;
      // The selection colour, as bytes blue 0xFF, green 0x99, red 0x33; more than 50 such pixels
      // show the selected row was drawn.
      if (p[0] == 0xFF && p[1] == 0x99 && p[2] == 0x33) ++highlighted;
    }
  }
  EXPECT_GT(highlighted, 50);
}

TEST_F(DialogTest, DialogUnitsFollowTheTemplatesFont) {
  const DialogBaseUnits units = dialogBaseUnits(sjis("ＭＳ Ｐゴシック"), 9);
  EXPECT_GT(units.x, 0);
  // y is the cell height of the face the layer draws, 13 for this font.
  EXPECT_EQ(units.y, 13);  // the 12-pixel IPA face's cell
  ScriptedDialogs dialogs;
  Names names{"", "", {}};
  PixelRect client, edit;
  dialogs.onDialog(113, [&](DialogDriver& d) {
    client = clientRect(d.dialog());
    edit = windowRect(getDlgItem(d.dialog(), 1006));
    d.key(VK_ESCAPE);
  });
  dialogBoxParam(113, game, nameProc, reinterpret_cast<intptr_t>(&names));
  // These repeat the rounding formula: with units.y 13, y(60) = 97.5, rounded to 98.
  auto x = [&](int32_t v) { return static_cast<int32_t>(std::lround(v * units.x / 4.0)); };
  auto y = [&](int32_t v) { return static_cast<int32_t>(std::lround(v * units.y / 8.0)); };
  EXPECT_EQ(client, (PixelRect{0, 0, x(134), y(60)}));
  // The edit's size is converted on its own, not from its right and bottom: its template rectangle
  // {15, 19, 64, 31} is 49 by 12 units. y(19) + y(12) = 31 + 20 = 51, whereas y(31) would be 50.
  EXPECT_EQ(edit, (PixelRect{x(15), y(19), x(15) + x(49), y(19) + y(12)}));
}

// A dialog asked for on another thread runs on the owner's (the user-interface thread) while
// that thread keeps serving sends; once the asking thread's cancel is set it is released.
TEST_F(DialogTest, ADialogOfAnotherThreadRunsOnTheOwnersThreadAndIsReleasedByItsCancel) {
  ScriptedDialogs dialogs;
  dialogs.onDialog(113, [](DialogDriver&) {});  // left open
  // Static because Game::proc and the procedure lambda cannot capture and must convert to plain
  // function pointers.
  static std::atomic<WindowHandle> open{nullptr};
  struct Game {
    static intptr_t proc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
      if (m == WM_USER) {
        // Served inside the dialog's modal loop: the dialog ends from here.
        endDialog(open.load(), 7);
        return 70;
      }
      return defWindowProc(w, m, wp, lp);
    }
  };
  // The game window's procedure stays replaced for the rest of this test.
  setWindowLong(game, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&Game::proc));
  Names names{"", "", {}};
  auto procedure = [](WindowHandle d, uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
    if (m == WM_INITDIALOG) open = d;
    return nameProc(d, m, w, l);
  };
  std::atomic<intptr_t> result{-5}, reply{0};
  std::thread engine([&] {
    result = dialogBoxParam(113, game, procedure, reinterpret_cast<intptr_t>(&names));
    // Wakes the loop that runUntil pumps on this thread, so it checks result again.
    postMessage(game, WM_NULL, 0, 0);  // wakes the loop that waits for the result
  });
  std::thread sender([&] {
    ASSERT_TRUE(dialogs.waitForDialogs(1, std::chrono::milliseconds(kBounded)));
    // This send is served on the test thread inside the dialog's modal loop; Game::proc ends the
    // dialog with 7 and answers 70.
    reply = sendMessage(game, WM_USER, 0, 0);
  });
  EXPECT_TRUE(runUntil([&] { return result.load() != -5; }));
  engine.join();
  sender.join();
  EXPECT_EQ(result.load(), 7);
  EXPECT_EQ(reply.load(), 70);
  ASSERT_EQ(names.notes.size(), 1u);
  // WM_INITDIALOG ran on the test thread, the owner's, not on the engine thread that asked.
  EXPECT_EQ(names.notes[0], "init on " + std::to_string(currentThreadId()));

  // Released: the asking thread's cancel ends its wait with -1 and the dialog with it.
  Event cancel(true, false);
  result = -5;
  dialogs.onDialog(113, [](DialogDriver&) {});
  std::thread released([&] {
    // While scoped is alive, cancel is this thread's cancel event, so setting it releases the wait
    // in dialogBoxParam.
    ScopedCancelEvent scoped(cancel);
    result = dialogBoxParam(113, game, procedure, reinterpret_cast<intptr_t>(&names));
    postMessage(game, WM_NULL, 0, 0);
  });
  std::thread canceller([&] {
    // The count of shown dialogs runs across the whole test, so the second dialog is number 2.
    ASSERT_TRUE(dialogs.waitForDialogs(2, std::chrono::milliseconds(kBounded)));
    cancel.set();
  });
  // The wait covers both the -1 result and the dialog's destruction, which may not happen at the
  // same moment.
  EXPECT_TRUE(runUntil([&] { return result.load() != -5 && !isWindow(open.load()); }));
  released.join();
  canceller.join();
  EXPECT_EQ(result.load(), -1);
  EXPECT_FALSE(isWindow(open.load()));
  EXPECT_TRUE(isWindowEnabled(game));
}

TEST_F(DialogTest, AModelessDialogLivesBesideItsOwnerAndAChildDialogInsideIt) {
  ScriptedDialogs dialogs;
  dialogs.onDialog(113, [](DialogDriver&) {});
  DialogTemplate t = *findDialogTemplate(113);
  // With WS_VISIBLE, createDialogIndirectParam shows the dialog at once.
  t.style |= WS_VISIBLE;
  Names names{"x", "y", {}};
  const WindowHandle modeless = createDialogIndirectParam(t, game, nameProc, reinterpret_cast<intptr_t>(&names));
  ASSERT_TRUE(modeless);
  EXPECT_TRUE(isWindowEnabled(game));  // a modeless dialog leaves its owner as it was
  EXPECT_TRUE(isWindowVisible(modeless));
  EXPECT_EQ(getDlgItemText(modeless, 1006, 100), "x");
  // A page: a child dialog placed inside its parent's client area.
  DialogTemplate page = t;
  page.style = WS_CHILD | WS_VISIBLE;
  // The page's rectangle is in the parent's dialog units and is placed in the parent's client
  // area.
  page.rect = {10, 27, 10 + 60, 27 + 20};
  const WindowHandle child = createDialogIndirectParam(page, modeless, nameProc, reinterpret_cast<intptr_t>(&names));
  ASSERT_TRUE(child);
  EXPECT_EQ(parentOf(child), modeless);
  EXPECT_EQ(windowRect(child).left, mapDialogRect(modeless, {10, 27, 0, 0}).left);
  // Tab goes through the page's controls too.
  EXPECT_EQ(dialog_detail::tabStops(modeless).size(), 8u);
  // Destroying the modeless dialog destroys its child page too; endDialog would only have hidden
  // it.
  destroyWindow(modeless);
  EXPECT_FALSE(isWindow(child));
}

}  // namespace
}  // namespace platform
