/*
 * Tests the settings, the splitting of the list and the search for the install folder in a
 * temporary update folder. boxes_ gives the scripted answers and records each box that is asked
 * for, so a test checks both the values read and the boxes shown. Where readUpdaterSettings is not
 * under test, the global texts are assigned directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kt_exception.h"
#include "updater/testing/updater_test_support.h"
#include "updater/updater.h"
#include "updater/updater_texts.h"

namespace {

using platform::ScopedTempFolder;
using updater_test::UpdateFolderTest;

// Turns KTStrings into std::string so that vectors compare with EXPECT_EQ and print on failure.
std::vector<std::string> strings(const std::vector<KTString>& texts) {
  std::vector<std::string> out;
  for (const KTString& t : texts) out.emplace_back(t.text());
  return out;
}

using UpdaterSettings = UpdateFolderTest;

TEST_F(UpdaterSettings, WithoutUpdateIniEveryKeyAsksAndIgnoreKeepsTheDefaults) {
  // One answer for each key read while update.ini is missing: the four settings and then the list;
  // IDIGNORE keeps each default.
  for (int i = 0; i < 5; ++i) boxes_.answer(platform::IDIGNORE);
  readUpdaterSettings();
  EXPECT_STREQ(updaterBrand.text(), "QuillMarc");
  EXPECT_STREQ(updaterName.text(), "Installer");
  EXPECT_STREQ(updaterTitle.text(), updater_texts::kDefaultTitle);
  EXPECT_STREQ(updaterVersion.text(), "1.01");
  // readUpdateList reads key "file" on its own and asks the fifth box.
  EXPECT_TRUE(readUpdateList().empty());
  ASSERT_EQ(boxes_.requests().size(), 5u);  // Brand, Name, Title, Version, file
  // "ファイル update.ini が開けません。"
  EXPECT_EQ(boxes_.requests()[0].text,
            "\x83\x74\x83\x40\x83\x43\x83\x8b update.ini \x82\xaa\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x81\x42");

  // The defaults name the install record.
  registerInstall("SOFTWARE\\QuillMarc\\Installer", installPath() + "\\game.exe");
  // With Brand "QuillMarc" and Name "Installer" kept, the lookup goes to
  // SOFTWARE\QuillMarc\Installer.
  findInstallFolder();
  EXPECT_EQ(installFolder.view(), installPath());
}

TEST_F(UpdaterSettings, AbortOnTheMissingFileRaises) {
  // Abort on the first box, Brand's, raises before any other key is read.
  boxes_.answer(platform::IDABORT);
  EXPECT_THROW(readUpdaterSettings(), KTErrorException);
}

TEST_F(UpdaterSettings, ReadsTheSectionAndSplitsTheList) {
  ScopedTempFolder::write("update.ini",
                          "[update]\r\nBrand=Maker\r\nName=GAME\r\nTitle=Demo\r\nVersion=2.00\r\nfile=a.pak;;b.exe;\r\n");
  readUpdaterSettings();
  EXPECT_STREQ(updaterBrand.text(), "Maker");
  EXPECT_STREQ(updaterName.text(), "GAME");
  EXPECT_STREQ(updaterTitle.text(), "Demo");
  EXPECT_STREQ(updaterVersion.text(), "2.00");
  // Empty pieces between and after the separators are dropped: "a.pak;;b.exe;" gives two names.
  EXPECT_EQ(strings(readUpdateList()), (std::vector<std::string>{"a.pak", "b.exe"}));
  EXPECT_TRUE(boxes_.requests().empty());

  // Each case rewrites update.ini with only the file line and reads the list again.
  struct Case {
    const char* line;
    std::vector<std::string> names;
  } cases[] = {
      {"file=a.pak; b.exe", {"a.pak", " b.exe"}},  // spaces belong to the names
      {"file=;;;", {}},
      {"file=Data\\x.pak;readme", {"Data\\x.pak", "readme"}},
  };
  for (const Case& c : cases) {
    ScopedTempFolder::write("update.ini", std::string("[update]\r\n") + c.line + "\r\n");
    EXPECT_EQ(strings(readUpdateList()), c.names) << c.line;
  }
}

TEST_F(UpdaterSettings, InstallFolderIsTheFolderOfTheInstalledProgram) {
  updaterBrand.assign("Maker");
  updaterName.assign("GAME");
  registerInstall("SOFTWARE\\Maker\\GAME", "C:\\Games\\Demo\\game.exe");
  findInstallFolder();
  EXPECT_STREQ(installFolder.text(), "C:\\Games\\Demo");
  // A record that is found shows no box.
  EXPECT_TRUE(boxes_.requests().empty());
}

TEST_F(UpdaterSettings, WithoutTheRecordTheUserIsToldAndProgramFilesIsOffered) {
  updaterBrand.assign("Maker");
  updaterName.assign("GAME");
  updaterTitle.assign("Demo");
  {
    KTRegKey key;
    // ProgramFilesDir is written so that the fallback has a value to read.
    key.open(platform::RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", true);
    ASSERT_EQ(key.handle().setString("ProgramFilesDir", "C:\\Program Files"), 0u);
  }
  // No key, then a key without "execute": both fall back.
  findInstallFolder();
  EXPECT_STREQ(installFolder.text(), "C:\\Program Files");
  {
    KTRegKey key;
    key.open(platform::RegistryRoot::LocalMachine, "SOFTWARE\\Maker\\GAME", true);
  }
  findInstallFolder();
  EXPECT_STREQ(installFolder.text(), "C:\\Program Files");

  // Each of the two searches falls back and shows the not-found box once; only the first box's
  // text, caption and buttons are checked.
  ASSERT_EQ(boxes_.requests().size(), 2u);
  KTString expected;
  expected.format(updater_texts::kNotFound, "Demo");
  EXPECT_EQ(boxes_.requests()[0].text, expected.text());
  EXPECT_EQ(boxes_.requests()[0].caption, updater_texts::kError);
  // The low four bits of flags hold the button set.
  EXPECT_EQ(boxes_.requests()[0].flags & 0xF, platform::MB_OK);
}

TEST_F(UpdaterSettings, NoFallbackLeavesTheFolderEmpty) {
  // With neither record, the box is still shown and the fallback read leaves installFolder empty.
  findInstallFolder();
  EXPECT_TRUE(installFolder.isEmpty());
  EXPECT_EQ(boxes_.requests().size(), 1u);
}

}  // namespace
