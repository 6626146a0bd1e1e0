// The window layer's dialogs and popup menus as pictures: the name entry (template 113 of the
// player's resources) and the game's popup menu (menu 104), Japanese text from the IPA fonts,
// drawn headless over a grey game window. The golden pictures in testdata/golden are this
// renderer's own output, kept to see change; they are compared exactly, since the fonts and
// FreeType come with the packages the test command installs. On a mismatch golden-out/ holds
// NAME.new.png and NAME.diff.png beside the test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "graphics/testing/golden_picture.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/window/message_loop.h"
#include "resources/program_resources.h"

namespace {

using namespace platform;

void expectGolden(const FrameSnapshot& frame, const std::string& name) {
  DibImage actual;
  golden::fromFrame(frame, actual);
  const char* source = std::getenv("KT_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string path = std::string(source) + "/testdata/golden/" + name + ".png";
  DibImage expected;
  if (!std::filesystem::exists(path) || !expected.load(path.c_str()) || expected.width() == 0) {
    std::filesystem::create_directories("golden-out");
    golden::writePicture(actual, "golden-out/" + name + ".new.png");
    FAIL() << "no golden picture " << path << "; see golden-out/" << name << ".new.png";
  }
  EXPECT_TRUE(golden::matches(name, actual, expected));
}

class LayerGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resources::installPlayerResources();
    registerClass({"GoldenGame", 0, defWindowProc, 0x00808080});
    CreateWindowParams p;
    p.className = "GoldenGame";
    p.style = WS_POPUP | WS_VISIBLE;
    p.x = 0;
    p.y = 0;
    p.width = 400;
    p.height = 300;
    game = createWindow(p);
    updateWindow(game);
  }
  void TearDown() override {
    destroyWindow(game);
    setModuleResources(nullptr);
  }
  WindowHandle game;
};

intptr_t nameEntryProc(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t) {
  if (message == WM_INITDIALOG) {
    setDlgItemText(dialog, 1006, "\x8e\x52\x93\x63");  // 山田
    setDlgItemText(dialog, 1007, "\x91\xbe\x98\x59");  // 太郎
    return 1;
  }
  if (message == WM_COMMAND && (loWord(wParam) == IDC_OK || loWord(wParam) == IDC_CANCEL)) {
    endDialog(dialog, loWord(wParam));
    return 1;
  }
  return 0;
}

TEST_F(LayerGoldenTest, NameEntryDialog) {
  ScriptedDialogs dialogs;
  FrameSnapshot shot;
  dialogs.onDialog(113, [&](DialogDriver& d) {
    shot = d.screenshot();
    d.key(VK_ESCAPE);
  });
  EXPECT_EQ(dialogBoxParam(113, game, nameEntryProc, 0), IDC_CANCEL);
  EXPECT_EQ(dialogs.dialogsShown(), std::vector<int32_t>{113});
  ASSERT_GT(shot.width, 0);
  expectGolden(shot, "name_entry_dialog");
}

TEST_F(LayerGoldenTest, PopupMenuWithAGreyedAndACheckedItem) {
  ScriptedDialogs dialogs;
  FrameSnapshot shot;
  dialogs.onMenu([&](MenuDriver& m) {
    m.hover(40016);
    shot = m.screenshot();
    m.dismiss();
  });
  std::optional<Menu> menu = loadMenu(104, 0);
  ASSERT_TRUE(menu);
  menu->enableItem(40011, MF_GRAYED);
  menu->checkItem(40021, MF_CHECKED);
  EXPECT_EQ(trackPopupMenu(*menu, TPM_RIGHTBUTTON, 20, 10, game), -1);
  ASSERT_GT(shot.width, 0);
  expectGolden(shot, "popup_menu_104");
}

}  // namespace
