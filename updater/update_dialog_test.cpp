// The updater's run as the user meets it, from "update.ini" to the closing box, with dialog 102,
// the folder browser and the boxes answered by scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/kt_error_box.h"
#include "platform/sync/event.h"
#include "platform/testing/folder_browser_test_support.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/window/window.h"
#include "resources/program_resources.h"
#include "updater/testing/updater_test_support.h"
#include "updater/updater.h"
#include "updater/updater_texts.h"

namespace {

using platform::DialogDriver;
using platform::ScopedTempFolder;
using updater_test::archive;
using updater_test::contents;

constexpr int32_t kUpdateDialog = 102;
constexpr intptr_t kFolderEdit = 1000;
constexpr intptr_t kBrowse = 1001;

class UpdateRun : public updater_test::UpdateFolderTest {
 protected:
  void SetUp() override {
    UpdateFolderTest::SetUp();
    resources::installUpdaterResources();
    ScopedTempFolder::write("update.ini",
                            "[update]\r\nBrand=Maker\r\nName=GAME\r\nTitle=Demo\r\nVersion=2.00\r\n"
                            "file=newer.pak;older.pak;readme.txt;missing.pak\r\n");
    ScopedTempFolder::write("newer.pak", archive(2, 4, "new"));
    ScopedTempFolder::write("older.pak", archive(2, 2, "new"));
    ScopedTempFolder::write("readme.txt", "new readme");
    install("install");
    registerInstall("SOFTWARE\\Maker\\GAME", installPath() + "\\game.exe");
  }
  void TearDown() override {
    platform::setModuleResources(nullptr);
    UpdateFolderTest::TearDown();
  }

  // An installed game: an archive older than the update's and one newer.
  static void install(const std::string& folder) {
    ScopedTempFolder::write(folder + "/newer.pak", archive(2, 3, "old"));
    ScopedTempFolder::write(folder + "/older.pak", archive(2, 5, "old"));
  }
  static bool updated(const std::string& folder) { return contents(folder + "/newer.pak") == archive(2, 4, "new"); }
  std::string folder(const char* name) const {
    return platform::programPath(std::filesystem::absolute(name).string());
  }
  static std::string edit(DialogDriver& d) { return platform::getDlgItemText(d.dialog(), kFolderEdit, 65535); }

  std::vector<std::string> boxTexts() const {
    std::vector<std::string> out;
    for (const platform::MessageBoxRequest& r : boxes_.requests()) out.push_back(r.text);
    return out;
  }
  static std::string refusal(const std::string& folder) {
    KTString text;
    text.format(updater_texts::kNoGameThere, folder.c_str(), "Demo");
    return text.text();
  }

  platform::ScriptedDialogs dialogs_;
};

// The found folder, confirmed: the newer archive and the listed file are copied, the older archive
// kept, a name the update lacks skipped, and the run ends with the closing box.
TEST_F(UpdateRun, TheFoundFolderConfirmedIsBroughtUpToDate) {
  std::string caption, shown;
  dialogs_.onDialog(kUpdateDialog, [&](DialogDriver& d) {
    caption = platform::windowText(d.dialog());
    shown = edit(d);
    d.press(platform::IDC_OK);
  });
  EXPECT_EQ(updaterMain(), 0);
  // "Demo Version 2.00 アップデート"
  EXPECT_EQ(caption, "Demo Version 2.00 \x83\x41\x83\x62\x83\x76\x83\x66\x81\x5b\x83\x67");
  EXPECT_EQ(shown, installPath());
  EXPECT_TRUE(updated("install"));
  EXPECT_EQ(contents("install/older.pak"), archive(2, 5, "old"));
  EXPECT_EQ(contents("install/readme.txt"), "new readme");
  EXPECT_FALSE(std::filesystem::exists("install/missing.pak"));
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{updater_texts::kDone}));
  EXPECT_EQ(boxes_.requests()[0].caption, caption);
  EXPECT_EQ(dialogs_.dialogsShown(), (std::vector<int32_t>{kUpdateDialog}));
}

// Every way out of the dialog but OK ends the run with no further word and nothing copied; Enter
// presses the default button, which is Cancel.
TEST_F(UpdateRun, LeavingTheDialogEndsTheRunSilently) {
  const std::function<void(DialogDriver&)> ways[] = {
      [](DialogDriver& d) { d.press(platform::IDC_CANCEL); },
      [](DialogDriver& d) { d.key(platform::VK_RETURN); },
      [](DialogDriver& d) { d.key(platform::VK_ESCAPE); },
      [](DialogDriver& d) { d.close(); },
  };
  for (const auto& way : ways) dialogs_.onDialog(kUpdateDialog, way);
  for (size_t i = 0; i < std::size(ways); ++i) {
    EXPECT_EQ(updaterMain(), 0);
    EXPECT_FALSE(updated("install")) << i;
  }
  EXPECT_EQ(dialogs_.dialogsShown().size(), std::size(ways));
  EXPECT_TRUE(boxes_.requests().empty());
}

// "参照..." browses from the found folder; a cancelled browse puts it back into the edit over what
// was typed, a confirmed one shows the chosen folder, and OK updates that one.
TEST_F(UpdateRun, AnotherFolderBrowsedToIsUpdated) {
  install("other");
  std::vector<std::string> seen;
  dialogs_.onDialog(kUpdateDialog, [&](DialogDriver& d) {
    d.type(kFolderEdit, "C:\\typed");
    d.press(kBrowse);
    seen.push_back(edit(d));
    d.press(kBrowse);
    seen.push_back(edit(d));
    d.press(platform::IDC_OK);
  });
  dialogs_.onDialog(platform::kFolderBrowserTemplate, [&](DialogDriver& d) {
    seen.push_back(platform::folder_browser_test::status(d));
    d.press(platform::IDC_CANCEL);
  });
  dialogs_.onDialog(platform::kFolderBrowserTemplate, [&](DialogDriver& d) {
    platform::folder_browser_test::choose(d, "other");
    d.press(platform::IDC_OK);
  });
  EXPECT_EQ(updaterMain(), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{installPath(), installPath(), folder("other")}));
  EXPECT_TRUE(updated("other"));
  EXPECT_FALSE(updated("install"));
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{updater_texts::kDone}));
}

// A folder holds the game when it holds "game.ini", loose or packed, or a file the update
// brings; an update that brings none of its files writes nothing, wherever it goes.
TEST_F(UpdateRun, AGameFolderHoldsItsSettingsOrAFileOfTheUpdate) {
  ScopedTempFolder::write("other/other.pak", archive(2, 1, "another game's"));
  ScopedTempFolder::write("loose/game.ini", "[\x90\xdd\x92\xe8]\r\n");
  pakpack::Options options;
  ScopedTempFolder::write("packed/data.pak", pakpack::buildArchive({pakpack::Entry("game.ini", "[x]")}, options));
  options.corruptIndex = true;
  ScopedTempFolder::write("damaged/data.pak", pakpack::buildArchive({pakpack::Entry("game.ini", "[x]")}, options));
  struct Case {
    const char* folder;
    std::vector<const char*> names;
    bool holds;
  } cases[] = {
      {"install", {"newer.pak"}, true},
      {"install", {"missing.pak", "readme.txt", "older.pak"}, true},
      {"loose", {"newer.pak"}, true},
      {"packed", {"newer.pak"}, true},
      {"other", {"newer.pak", "readme.txt"}, false},
      {"damaged", {"newer.pak"}, false},
      {"nowhere", {"newer.pak"}, false},
      {"nowhere", {"missing.pak"}, true},  // nothing of it is in the update
      {"nowhere", {}, true},
  };
  for (const Case& c : cases) {
    std::vector<KTString> names;
    for (const char* n : c.names) names.emplace_back(n, -1);
    EXPECT_EQ(holdsTheGame(KTString(folder(c.folder).c_str(), -1), names), c.holds) << c.folder << " " << c.names.size();
  }
  EXPECT_TRUE(boxes_.requests().empty());
}

// A folder without the game is refused with a box, and the dialog stays for another choice.
TEST_F(UpdateRun, AFolderWithoutTheGameIsRefused) {
  ScopedTempFolder::write("other/other.pak", archive(2, 1, "another game's"));
  bool stayed = false;
  dialogs_.onDialog(kUpdateDialog, [&](DialogDriver& d) {
    d.type(kFolderEdit, folder("other"));
    d.press(platform::IDC_OK);
    stayed = platform::isWindowVisible(d.dialog());
    d.type(kFolderEdit, installPath());
    d.press(platform::IDC_OK);
  });
  EXPECT_EQ(updaterMain(), 0);
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(updated("install"));
  EXPECT_FALSE(std::filesystem::exists("other/newer.pak"));
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{refusal(folder("other")), updater_texts::kDone}));
  EXPECT_EQ(boxes_.requests()[0].caption, updater_texts::kError);
}

// A read-only installed archive is replaced and writable afterwards; a file that cannot be replaced
// (a folder stands in its place) is named in the closing box, which then does not say "done".
TEST_F(UpdateRun, AReadOnlyTargetIsReplacedAndOneThatCannotBeIsReported) {
  platform::setFileAttributes("install\\newer.pak", platform::kAttributeReadOnly);
  std::filesystem::create_directories("install/readme.txt/kept");
  dialogs_.onDialog(kUpdateDialog, [](DialogDriver& d) { d.press(platform::IDC_OK); });
  EXPECT_EQ(updaterMain(), 0);
  EXPECT_TRUE(updated("install"));
  EXPECT_EQ(platform::fileAttributes("install\\newer.pak") & platform::kAttributeReadOnly, 0u);
  EXPECT_TRUE(std::filesystem::is_directory("install/readme.txt/kept"));
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{std::string(updater_texts::kNotUpdated) + "\nreadme.txt"}));
}

// An archive the game has not installed yet is copied, whatever other archives the update's folder
// holds: its installed version is looked for in the install folder's file alone, never in the
// archives beside the update.
TEST_F(UpdateRun, AnArchiveNotInstalledIsCopiedBesideADamagedOrUnknownArchive) {
  pakpack::Options damaged;
  damaged.kind = 2;
  damaged.version = 1;
  damaged.corruptIndex = true;
  pakpack::Options unknown;
  unknown.declaredKind = 7;
  const std::string beside[] = {pakpack::buildArchive({pakpack::Entry("x", "x")}, damaged),
                                pakpack::buildArchive({pakpack::Entry("x", "x")}, unknown)};
  ScopedTempFolder::write("update.ini", "[update]\r\nName=GAME\r\nBrand=Maker\r\nfile=added.pak;newer.pak\r\n");
  ScopedTempFolder::write("added.pak", archive(2, 1, "added"));
  std::vector<std::string> told;
  for (const std::string& bytes : beside) {
    std::filesystem::remove("install/added.pak");
    ScopedTempFolder::write("aa.pak", bytes);  // sorts first among the update's archives
    dialogs_.onDialog(kUpdateDialog, [](DialogDriver& d) { d.press(platform::IDC_OK); });
    EXPECT_EQ(updaterMain(), 0);
    EXPECT_EQ(contents("install/added.pak"), archive(2, 1, "added"));
    EXPECT_TRUE(updated("install"));
    told.push_back(updater_texts::kDone);
    EXPECT_EQ(boxTexts(), told);
  }
}

// Abort in the file layer's box while copying: the run stops there and the closing box names the
// file and the one not tried (the older archive would not have been copied anyway).
TEST_F(UpdateRun, AbortWhileCopyingNamesEveryFileNotUpdated) {
  std::filesystem::create_directories("install/newer.pak.tmp");  // the copy's own file cannot be made
  boxes_.answer(platform::IDABORT);
  dialogs_.onDialog(kUpdateDialog, [](DialogDriver& d) { d.press(platform::IDC_OK); });
  EXPECT_EQ(updaterMain(), 0);
  EXPECT_FALSE(updated("install"));
  EXPECT_FALSE(std::filesystem::exists("install/readme.txt"));
  ASSERT_EQ(boxes_.requests().size(), 2u);
  EXPECT_EQ(boxes_.requests()[1].text, std::string(updater_texts::kNotUpdated) + "\nnewer.pak\nreadme.txt");
}

// Without the install record the user is told and the dialog offers "ProgramFilesDir"; a record
// whose folder has gone is offered as it is and refused on OK.
TEST_F(UpdateRun, TheRegistrysInstallFolderMissing) {
  {
    KTRegKey key;
    key.open(platform::RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", true);
    ASSERT_EQ(key.handle().setString("ProgramFilesDir", "C:\\Program Files"), 0u);
  }
  registerInstall("SOFTWARE\\Maker\\GAME", "");
  std::string shown;
  dialogs_.onDialog(kUpdateDialog, [&](DialogDriver& d) {
    shown = edit(d);
    d.press(platform::IDC_CANCEL);
  });
  EXPECT_EQ(updaterMain(), 0);
  EXPECT_EQ(shown, "C:\\Program Files");
  KTString notFound;
  notFound.format(updater_texts::kNotFound, "Demo");
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{notFound.text()}));

  registerInstall("SOFTWARE\\Maker\\GAME", folder("uninstalled") + "\\game.exe");
  dialogs_.onDialog(kUpdateDialog, [&](DialogDriver& d) {
    shown = edit(d);
    d.press(platform::IDC_OK);
    d.press(platform::IDC_CANCEL);
  });
  EXPECT_EQ(updaterMain(), 0);
  EXPECT_EQ(shown, folder("uninstalled"));
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{notFound.text(), refusal(folder("uninstalled"))}));
  EXPECT_FALSE(std::filesystem::exists("uninstalled"));
}

// An updater of the same "Name" that runs already: this one ends before anything is shown.
TEST_F(UpdateRun, ASecondUpdaterOfTheSameNameEndsAtOnce) {
  const std::shared_ptr<platform::Event> running = platform::createEvent(true, true, "GAME");
  ASSERT_TRUE(running);
  EXPECT_EQ(updaterMain(), 0);
  EXPECT_TRUE(dialogs_.dialogsShown().empty());
  EXPECT_TRUE(boxes_.requests().empty());
  EXPECT_FALSE(updated("install"));
}

// Abort on the box of the missing "update.ini" ends the run with the error box, which has no
// caption.
TEST_F(UpdateRun, AbortOnTheMissingSettingsShowsTheErrorBox) {
  std::filesystem::remove("update.ini");
  boxes_.answer(platform::IDABORT);
  EXPECT_EQ(updaterMain(), 0);
  ASSERT_EQ(boxes_.requests().size(), 2u);
  const platform::MessageBoxRequest error = boxes_.requests()[1];
  // "エラーが発生しました。\nCode 0x2 :ファイル update.ini が開けませんでした。"
  EXPECT_EQ(error.text, "\x83\x47\x83\x89\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42\nCode 0x2 :"
                        "\x83\x74\x83\x40\x83\x43\x83\x8b update.ini \x82\xaa\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x82\xc5"
                        "\x82\xb5\x82\xbd\x81\x42");
  EXPECT_EQ(error.caption, "");
  EXPECT_TRUE(dialogs_.dialogsShown().empty());
}

}  // namespace
