/*
 * Drives the folder browser through ScriptedDialogs, which runs a script against the dialog when a
 * dialog with the browser's template id opens. The fixture makes an owner window and, relative to
 * the current directory that here names, folders a, b\inner and .hidden plus a file. The tests
 * check what is listed, the callback's events and the OK rule at the computer, and run
 * parseFolderName over absolute, relative, file and missing names.
 */
#include "platform/shell/folder_browser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/drive_table.h"
#include "platform/files/file_info.h"
#include "platform/testing/folder_browser_test_support.h"
#include "platform/testing/scoped_temp_folder.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/window/window.h"

namespace platform {
namespace {

using namespace folder_browser_test;

intptr_t plainProc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) { return defWindowProc(w, m, wp, lp); }

class FolderBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerClass({"BrowserOwner", 0, plainProc, std::nullopt});
    CreateWindowParams p;
    p.className = "BrowserOwner";
    p.style = WS_POPUP | WS_VISIBLE;
    p.width = 320;
    p.height = 160;
    owner = createWindow(p);
    std::filesystem::create_directories("a");
    std::filesystem::create_directories("b/inner");
    std::filesystem::create_directories(".hidden");
    ScopedTempFolder::write("file.txt", "not a folder");
    // here is the current directory in the programs' "X:\..." form, the base for every expected
    // path.
    here = programPath(std::filesystem::current_path().string());
  }
  void TearDown() override { destroyWindow(owner); }

  ScopedTempFolder folder_;
  WindowHandle owner;
  std::string here;  // the test's folder as the programs name it
};

// The caller selects its folder when the browser is up and hears of every change; the user clicks
// a folder, opens another, goes up and confirms.
TEST_F(FolderBrowserTest, StartsAtTheCallersFolderAndWalksDownAndUp) {
  const std::optional<ShellFolder> start = parseFolderName(here + "\\b");
  ASSERT_TRUE(start);
  std::vector<std::string> heard;
  const BrowseCallback callback = [&](FolderBrowser& b, BrowseEvent event, const ShellFolder& selection) {
    if (event == BrowseEvent::Initialised) {
      setWindowText(b.window(), "retitled");
      b.select(*start);
      // Pushed only after select returns, so "up" follows the selection that select announced.
      heard.push_back("up");
      return;
    }
    heard.push_back(selection.path);
    b.setStatusText(selection.path);
  };
  ScriptedDialogs dialogs;
  dialogs.onDialog(kFolderBrowserTemplate, [&](DialogDriver& d) {
    EXPECT_EQ(rootOf(d.dialog()), d.dialog());  // a window of its own
    EXPECT_FALSE(isWindowEnabled(owner));
    EXPECT_EQ(windowText(d.dialog()), "retitled");
    EXPECT_EQ(getDlgItemText(d.dialog(), kFolderBrowserTitle, 100), "Pick one");
    EXPECT_EQ(place(d), here);
    EXPECT_EQ(listed(d), (std::vector<std::string>{"a", "b"}));  // neither the hidden folder nor the file
    // Row 1 is "b", the folder the callback selected.
    EXPECT_EQ(sendDlgItemMessage(d.dialog(), kFolderBrowserList, LB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(status(d), here + "\\b");
    choose(d, "a");
    choose(d, "b", true);
    EXPECT_EQ(place(d), here + "\\b");
    EXPECT_EQ(listed(d), (std::vector<std::string>{"inner"}));
    d.press(kFolderBrowserUp);
    EXPECT_EQ(place(d), here);
    EXPECT_EQ(status(d), here);
    d.press(IDC_OK);
  });
  const std::optional<ShellFolder> chosen =
      browseForFolder(owner, "Pick one", kBrowseFileSystemFoldersOnly | kBrowseStatusText, callback);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->path, here);
  // The events in order: b selected by the callback, then "up", a clicked, b clicked and then
  // opened (twice here\b), and finally the place reached by "up".
  EXPECT_EQ(heard, (std::vector<std::string>{here + "\\b", "up", here + "\\a", here + "\\b", here + "\\b", here}));
  EXPECT_TRUE(isWindowEnabled(owner));
}

// At the top the list holds the drives; the computer is no file-system folder, so OK (and Enter)
// confirm nothing until a drive is chosen.
TEST_F(FolderBrowserTest, TheComputerListsTheDrivesAndIsNoFolderToConfirm) {
  DriveTable table;
  table.add({'C', DriveType::Fixed, "/", "ext4", "", ""});
  // D has the label "DATA", which gives its "DATA (D:)" row.
  table.add({'D', DriveType::CdRom, "", "", "/dev/sr0", "DATA"});
  installDriveTable(table);
  ScriptedDialogs dialogs;
  dialogs.onDialog(kFolderBrowserTemplate, [&](DialogDriver& d) {
    // "コンピュータ"
    EXPECT_EQ(place(d), "\x83\x52\x83\x93\x83\x73\x83\x85\x81\x5b\x83\x5e");
    EXPECT_EQ(listed(d), (std::vector<std::string>{"C:", "DATA (D:)"}));
    // With kBrowseFileSystemFoldersOnly, OK starts disabled because the first selection is the
    // computer.
    EXPECT_FALSE(okEnabled(d));
    EXPECT_FALSE(isWindowEnabled(getDlgItem(d.dialog(), kFolderBrowserUp)));
    EXPECT_FALSE(isWindowVisible(getDlgItem(d.dialog(), kFolderBrowserStatus)));  // not asked for
    // Enter does not confirm the computer; the next line checks that the dialog is still up.
    d.key(VK_RETURN);
    EXPECT_TRUE(isWindowVisible(d.dialog()));
    choose(d, "C:");
    EXPECT_TRUE(okEnabled(d));
    d.key(VK_ESCAPE);
  });
  // Escape ended the first run with Cancel, so nothing is returned.
  EXPECT_FALSE(browseForFolder(owner, "", kBrowseFileSystemFoldersOnly, nullptr));
  // A start the callback cannot parse leaves the browser at the top; OK takes the drive.
  dialogs.onDialog(kFolderBrowserTemplate, [&](DialogDriver& d) {
    choose(d, "C:");
    d.press(IDC_OK);
  });
  const std::optional<ShellFolder> drive = browseForFolder(owner, "", kBrowseFileSystemFoldersOnly, nullptr);
  ASSERT_TRUE(drive);
  // A drive is confirmed as its root path with the trailing backslash.
  EXPECT_EQ(drive->path, "C:\\");
  // Puts the drive table back so later tests see the default one.
  installDriveTable(std::nullopt);
}

TEST_F(FolderBrowserTest, ParsesAbsoluteNamesOfFoldersOnly) {
  struct Case {
    std::string name;
    std::optional<std::string> folder;
  } cases[] = {
      {here + "\\b", here + "\\b"},
      {here + "\\b\\", here + "\\b"},
      {here + "\\b\\inner\\..\\.\\..\\a", here + "\\a"},
      {"c:\\", "C:\\"},
      {"C:", "C:\\"},
      {"C:\\..\\..", "C:\\"},
      {here + "\\file.txt", std::nullopt},  // a file
      {here + "\\missing", std::nullopt},
      {"b", std::nullopt},  // relative
      {"C:b", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<ShellFolder> parsed = parseFolderName(c.name);
    // Streaming the name after the check shows which case failed.
    EXPECT_EQ(parsed ? std::optional<std::string>(parsed->path) : std::nullopt, c.folder) << c.name;
  }
}

}  // namespace
}  // namespace platform
