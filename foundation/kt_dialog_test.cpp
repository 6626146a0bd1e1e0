// KTDialog over the headless window layer: modal and modeless runs from the module's
// templates, the record as the procedure's parameter, centring and reading an item's text.
#include "foundation/kt_dialog.h"

#include <gtest/gtest.h>

#include "platform/testing/scripted_dialogs.h"
#include "platform/window/message_loop.h"

namespace {

using namespace platform;

constexpr char kResources[] = R"(
dialog 300
  size 100 40
  caption "record"
  style popup caption sysmenu modalframe
  edit 10 5 5 90 12 "start" autohscroll
  button 1 5 22 40 14 "OK" default
  button 2 50 22 40 14 "Cancel"
end
)";

intptr_t plainProc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) { return defWindowProc(w, m, wp, lp); }

class KTDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    auto resources = parseResources(kResources, &error);
    ASSERT_TRUE(resources) << error;
    setModuleResources(resources);
    registerClass({"DialogParent", 0, plainProc, std::nullopt});
    CreateWindowParams p;
    p.className = "DialogParent";
    p.style = WS_POPUP | WS_VISIBLE;
    p.x = 0;
    p.y = 0;
    p.width = 800;
    p.height = 600;
    parent = createWindow(p);
  }
  void TearDown() override {
    destroyWindow(parent);
    setModuleResources(nullptr);
  }
  WindowHandle parent;
};

// The procedure finds the record in WM_INITDIALOG's lParam, and OK reads the edit through it.
KTDialog* gSeen = nullptr;
KTString gRead;
intptr_t recordProc(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_INITDIALOG) {
    gSeen = reinterpret_cast<KTDialog*>(lParam);
    gSeen->window = dialog;
    return 1;
  }
  if (message == WM_COMMAND && loWord(wParam) == 1) {
    KTDialog::getItemText(gRead, dialog, 10);
    endDialog(dialog, gSeen->param);
    return 1;
  }
  if (message == WM_COMMAND && loWord(wParam) == 2) {
    endDialog(dialog, -5);
    return 1;
  }
  return 0;
}

TEST_F(KTDialogTest, DoModalHandsTheRecordToTheProcedureAndReturnsItsResult) {
  ScriptedDialogs dialogs;
  dialogs.onDialog(300, [](DialogDriver& d) {
    d.type(10, "typed");
    d.key(VK_RETURN);
  });
  KTDialog record(300, parent, recordProc, 42);
  EXPECT_EQ(record.doModal(), 42);
  EXPECT_EQ(gSeen, &record);
  EXPECT_EQ(record.created, 0);
  EXPECT_EQ(std::string(gRead.view()), "typed");
  EXPECT_FALSE(isWindow(record.window));

  dialogs.onDialog(300, [](DialogDriver& d) { d.key(VK_ESCAPE); });
  EXPECT_EQ(record.doModal(), -5);

  KTDialog missing(999, parent, recordProc);
  EXPECT_EQ(missing.doModal(), -1);
  EXPECT_FALSE(missing.createModeless());
  EXPECT_EQ(missing.created, 1);
}

TEST_F(KTDialogTest, AModelessDialogGoesWithItsRecord) {
  WindowHandle made;
  {
    KTDialog record(300, parent, recordProc);
    ASSERT_TRUE(record.createModeless());
    made = record.window;
    EXPECT_EQ(record.created, 1);
    EXPECT_TRUE(isWindow(made));
  }
  EXPECT_FALSE(isWindow(made));
}

// An item's text is read into room for 65,535 bytes: at most 65,534 of them.
TEST_F(KTDialogTest, GetItemTextReadsAtMost65534Bytes) {
  KTDialog record(300, parent, recordProc);
  ASSERT_TRUE(record.createModeless());
  setDlgItemText(record.window, 10, std::string(70000, 'a'));
  KTString out;
  KTDialog::getItemText(out, record.window, 10);
  EXPECT_EQ(out.length(), 65534);
  KTDialog::getItemText(out, record.window, 77);  // no such item
  EXPECT_EQ(out.length(), 0);
}

TEST_F(KTDialogTest, CentreFollowsTheRuleAndStopsAtZero) {
  struct Case {
    int32_t width, height, x, y;
  };
  // Over the 800 x 600 parent at (0, 0): x = ((800 - w) / 2 + 4) & ~7, y = (600 - h) / 2.
  const Case cases[] = {{300, 200, 248, 200}, {301, 201, 248, 199}, {900, 200, 0, 200}, {300, 700, 248, 0}};
  KTDialog record(300, parent, recordProc);
  ASSERT_TRUE(record.createModeless());
  for (const Case& c : cases) {
    moveWindow(record.window, 37, 41, c.width, c.height, false);
    record.centre();
    const PixelRect r = windowRect(record.window);
    EXPECT_EQ(r.left, c.x) << c.width;
    EXPECT_EQ(r.top, c.y) << c.height;
    EXPECT_EQ(r.width(), c.width);
    EXPECT_EQ(r.height(), c.height);
  }
}

}  // namespace
