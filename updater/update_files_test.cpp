/*
 * Tests of updateListedFiles and showUpdateResult, run in the temporary folder that
 * UpdateFolderTest prepares, with the update's files at its top and the installed game under
 * "install". Each test writes sources and installed files, passes a list of names, then checks the
 * installed contents, the names returned as failures and the message boxes recorded by boxes_,
 * whose answers the test scripts. Some runs also count host Sync calls or cap the size a file may
 * reach, to see that failed writes leave the old file and that folders are flushed once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/kt_exception.h"
#include "platform/files/file_info.h"
#include "platform/files/folder_index.h"
#include "platform/files/host_calls.h"
#include "platform/testing/host_call_counter.h"
#include "platform/testing/scoped_file_size_limit.h"
#include "updater/testing/updater_test_support.h"
#include "updater/updater.h"
#include "updater/updater_texts.h"

namespace {

using platform::ScopedTempFolder;
using updater_test::archive;
using updater_test::contents;
using updater_test::withVersionRecord;

class UpdateFiles : public updater_test::UpdateFolderTest {
 protected:
  void SetUp() override {
    UpdateFolderTest::SetUp();
    // updateListedFiles builds every target as installFolder\name, so this global must be set
    // before any call; the title and version only feed the caption of the closing box.
    installFolder.assign(installPath().c_str());
    updaterTitle.assign("Demo");
    updaterVersion.assign("1.01");
  }
  // The order given is kept, and it matters: failures come back sorted by their place in this
  // list.
  static std::vector<KTString> names(std::initializer_list<const char*> list) {
    std::vector<KTString> out;
    for (const char* n : list) out.emplace_back(n, -1);
    return out;
  }
};

// Archives and programs are copied when nothing is installed or the new version compares as text
// not lower, so "12" against "3" stops at '1' < '3', and "1.10" against "1.9" at '1' < '9'. A new
// file without a version is never copied over a versioned one, while an installed one without a
// version is always replaced. Extensions match in any case, and other names are always copied.
TEST_F(UpdateFiles, CopiesUnlessTheInstalledCopyIsNewer) {
  struct Case {
    const char* name;
    std::string fresh;
    std::string installed;  // empty: not installed yet
    bool copied;
  } cases[] = {
      {"newer.pak", archive(2, 4, "new"), archive(2, 3, "old"), true},
      {"equal.pak", archive(2, 3, "new"), archive(2, 3, "old"), true},
      {"older.pak", archive(2, 2, "new"), archive(2, 3, "old"), false},
      // The comparison is of texts: "12" sorts before "3".
      {"twelve.pak", archive(2, 12, "new"), archive(2, 3, "old"), false},
      {"kind1.PAK", archive(1, 0, "new"), archive(1, 0, "old"), true},
      {"new.exe", withVersionRecord("new", "1.2"), withVersionRecord("old", "1.1"), true},
      {"older.EXE", withVersionRecord("new", "1.10"), withVersionRecord("old", "1.9"), false},
      {"case.exe", withVersionRecord("new", "1.0a"), withVersionRecord("old", "1.0A"), true},
      {"unversioned.exe", "new", withVersionRecord("old", "1.0"), false},
      {"first.exe", withVersionRecord("new", "1.0"), "old", true},
      {"readme", "new", "old", true},
      {"notes.txt", "new", "old", true},
      {"Data\\sub\\fresh.pak", archive(2, 1, "new"), "", true},
  };
  std::vector<KTString> list;
  for (const Case& c : cases) {
    // The list keeps backslashes as the updater reads them; the host path needs slashes, and the
    // Data\sub case expects the missing folders under install to be made.
    std::string host = c.name;
    std::replace(host.begin(), host.end(), '\\', '/');
    ScopedTempFolder::write(host, c.fresh);
    if (!c.installed.empty()) ScopedTempFolder::write("install/" + host, c.installed);
    list.emplace_back(c.name, -1);
  }
  // pathExists fails, so the loop skips it without adding a failure.
  list.emplace_back("missing.pak", -1);  // not in the update: skipped without a word
  EXPECT_TRUE(updateListedFiles(list).empty());
  for (const Case& c : cases) {
    std::string host = c.name;
    std::replace(host.begin(), host.end(), '\\', '/');
    EXPECT_EQ(contents("install/" + host), c.copied ? c.fresh : c.installed) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists("install/missing.pak"));
  EXPECT_TRUE(boxes_.requests().empty());
}

// The second "a.dat" finds its own ".tmp" waiting, which commits the first two copies. The source
// "install\a.dat" is then the file a waiting copy replaced, which commits again. So
// "install\install\a.dat" receives "new a", not "old a", and the last "b.pak" compares equal and
// is copied again.
TEST_F(UpdateFiles, TheListIsCopiedAsIfOneNameAfterTheOther) {
  ScopedTempFolder::write("a.dat", "new a");
  ScopedTempFolder::write("install/a.dat", "old a");
  ScopedTempFolder::write("b.pak", archive(2, 4, "new b"));
  ScopedTempFolder::write("install/b.pak", archive(2, 3, "old b"));
  // A name listed twice, and a source that an earlier name of the list replaces.
  const std::vector<KTString> failures =
      updateListedFiles(names({"a.dat", "b.pak", "a.dat", "install\\a.dat", "b.pak"}));
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(contents("install/a.dat"), "new a");
  EXPECT_EQ(contents("install/b.pak"), archive(2, 4, "new b"));
  EXPECT_EQ(contents("install/install/a.dat"), "new a");
  // A ".tmp" left behind would mean a waiting copy was neither committed nor discarded.
  for (const auto& entry : std::filesystem::recursive_directory_iterator("install")) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }
}

// The update in "update", the game in "games/game" and a file beside them that names climbing
// out of the update reach: no listed name may make the copies write outside the game's folder.
TEST_F(UpdateFiles, NamesThatReachOutsideTheGameFolderAreRefused) {
  ScopedTempFolder::write("payload/evil.dat", "outside");
  ScopedTempFolder::write("update/data.dat", "new data");
  ScopedTempFolder::write("update/\x83\x5c/a.dat", "new so");  // "ソ" ends in the byte 0x5C
  ScopedTempFolder::write("update/v1..2.dat", "new dots");
  std::filesystem::create_directories("games/game");
  const std::string game = platform::programPath(std::filesystem::absolute("games/game").string());
  const std::string evil = platform::programPath(std::filesystem::absolute("payload/evil.dat").string());
  installFolder.assign(game.c_str());
  std::filesystem::current_path("update");
  platform::forgetFolderIndexes();

  // Each of these fails staysInFolder: a ".." part, a leading slash or backslash (evil.substr(2)
  // drops only the drive letter and colon), or a letter followed by ':'. The ".." after "\x83\x5c"
  // is still found because the file layer splits that byte pair as one part. Refused names are
  // failures in list order, so failed must equal refused exactly.
  const std::vector<std::string> refused = {
      "..\\payload\\evil.dat",
      "../payload/evil.dat",
      "data\\..\\..\\payload\\evil.dat",
      "\x83\x5c\\..\\..\\..\\payload\\evil.dat",
      evil,                   // absolute, with its drive
      evil.substr(2),         // from the root of the current drive
      "C:data.dat",           // relative to the current folder of a drive
      "\\\\server\\share\\x.dat",
  };
  std::vector<KTString> list;
  for (const std::string& name : refused) list.emplace_back(name.c_str(), -1);
  // "v1..2.dat" holds ".." only inside a part, and "\x83\x5c\a.dat" is two parts, so both stay in
  // the folder and are copied.
  for (const char* kept : {"data.dat", "\x83\x5c\\a.dat", "v1..2.dat"}) list.emplace_back(kept, -1);
  const std::vector<KTString> failures = updateListedFiles(list);
  std::filesystem::current_path("..");
  platform::forgetFolderIndexes();

  std::vector<std::string> failed;
  for (const KTString& name : failures) failed.emplace_back(name.text());
  EXPECT_EQ(failed, refused);
  EXPECT_EQ(contents("games/game/data.dat"), "new data");
  EXPECT_EQ(contents("games/game/\xe3\x82\xbd/a.dat"), "new so");  // made in its UTF-8 spelling
  EXPECT_EQ(contents("games/game/v1..2.dat"), "new dots");
  // Nothing beside the game, nothing under a drive's name inside it.
  std::vector<std::string> games;
  // Only "game" may stand in "games", so nothing was written beside the game folder.
  for (const auto& entry : std::filesystem::directory_iterator("games")) games.push_back(entry.path().filename().string());
  EXPECT_EQ(games, std::vector<std::string>{"game"});
  for (const auto& entry : std::filesystem::recursive_directory_iterator("games/game")) {
    EXPECT_EQ(entry.path().string().find(':'), std::string::npos) << entry.path();
  }
  EXPECT_EQ(contents("payload/evil.dat"), "outside");
  EXPECT_TRUE(boxes_.requests().empty());
}

// The write time is set a month back and floored to whole seconds, so that an exact comparison can
// show the copy keeps the source's time. Both the source and the target are read-only, yet the
// target is replaced and left writable.
TEST_F(UpdateFiles, AReadOnlyInstalledFileIsReplacedWithTheNewTimes) {
  ScopedTempFolder::write("game.pak", archive(2, 2, "new"));
  const auto written = std::chrono::floor<std::chrono::seconds>(std::filesystem::file_time_type::clock::now()) -
                       std::chrono::hours(24 * 30);
  std::filesystem::last_write_time("game.pak", written);
  platform::setFileAttributes("game.pak", platform::kAttributeReadOnly);
  ScopedTempFolder::write("install/game.pak", archive(2, 1, "old"));
  platform::setFileAttributes("install\\game.pak", platform::kAttributeReadOnly);

  EXPECT_TRUE(updateListedFiles(names({"game.pak"})).empty());
  EXPECT_EQ(contents("install/game.pak"), archive(2, 2, "new"));
  EXPECT_EQ(platform::fileAttributes("install\\game.pak") & platform::kAttributeReadOnly, 0u);
  EXPECT_EQ(std::filesystem::last_write_time("install/game.pak"), written);
}

// a.dat fails with no box, because its target is a folder. blocked\b.dat needs a folder where a
// file stands, and the file layer asks about its ".tmp"; the Ignore answer counts it as a failure
// and lets c.dat go on.
TEST_F(UpdateFiles, EveryFileThatCannotBeReplacedIsReportedAndNoneIsHalfWritten) {
  ScopedTempFolder::write("a.dat", "new a");
  ScopedTempFolder::write("b.dat", "new b");
  ScopedTempFolder::write("c.dat", "new c");
  // A folder where a file belongs, and a file where a folder belongs.
  std::filesystem::create_directories("install/a.dat/kept");
  ScopedTempFolder::write("install/blocked", "a file");
  ScopedTempFolder::write("blocked/b.dat", "new blocked");
  // The file layer asks about the target it cannot make; Ignore goes on with the next name.
  boxes_.answer(platform::IDIGNORE);

  const std::vector<KTString> failures = updateListedFiles(names({"a.dat", "b.dat", "blocked\\b.dat", "c.dat"}));
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_STREQ(failures[0].text(), "a.dat");
  EXPECT_STREQ(failures[1].text(), "blocked\\b.dat");
  EXPECT_TRUE(std::filesystem::is_directory("install/a.dat/kept"));
  EXPECT_EQ(contents("install/blocked"), "a file");
  EXPECT_EQ(contents("install/b.dat"), "new b");
  EXPECT_EQ(contents("install/c.dat"), "new c");
  for (const auto& entry : std::filesystem::recursive_directory_iterator("install")) {
    EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
  }

  ASSERT_EQ(boxes_.requests().size(), 1u);
  EXPECT_NE(boxes_.requests()[0].text.find("\\blocked\\b.dat.tmp"), std::string::npos) << boxes_.requests()[0].text;

  // The report lists the failures under kNotUpdated, one per line, in the order returned.
  showUpdateResult(failures);
  ASSERT_EQ(boxes_.requests().size(), 2u);
  const platform::MessageBoxRequest report = boxes_.requests().back();
  EXPECT_EQ(report.text, std::string(updater_texts::kNotUpdated) + "\na.dat\nblocked\\b.dat");
  KTString caption;
  caption.format(updater_texts::kCaption, "Demo", "1.01");
  EXPECT_EQ(report.caption, caption.text());
}

TEST_F(UpdateFiles, AFileThatCannotBeWrittenWholeIsNotUpdatedAndTheOthersAre) {
  ScopedTempFolder::write("a.dat", "new a");
  ScopedTempFolder::write("big.dat", std::string(256 * 1024, 'n'));
  ScopedTempFolder::write("c.dat", "new c");
  ScopedTempFolder::write("install/big.dat", "old big");
  std::vector<KTString> failures;
  platform::HostCallCounter calls;
  {
    // A 256 KiB copy under a 64 KiB cap fails while being written; that raises the write failure,
    // which is caught, so only big.dat keeps "old big" and its ".tmp" is removed.
    platform::ScopedFileSizeLimit full(64 * 1024);
    failures = updateListedFiles(names({"a.dat", "big.dat", "c.dat"}));
  }
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_STREQ(failures[0].text(), "big.dat");
  EXPECT_EQ(contents("install/a.dat"), "new a");
  EXPECT_EQ(contents("install/big.dat"), "old big");
  EXPECT_EQ(contents("install/c.dat"), "new c");
  EXPECT_FALSE(std::filesystem::exists("install/big.dat.tmp"));
  // The two copies, and their folder once.
  EXPECT_EQ(calls.count(platform::HostCall::Sync), 3u);
  EXPECT_TRUE(boxes_.requests().empty());
}

// a.dat waits, and blocked\b.dat raises Abort, which commits a.dat. The remaining names are then
// checked as if copied: missing.dat is absent, older.pak's 2 is lower than the installed 3, and
// only c.dat is named.
TEST_F(UpdateFiles, AbortStopsTheCopiesAndStillNamesWhatWasNotUpdatedAndFlushesWhatWas) {
  ScopedTempFolder::write("a.dat", "new a");
  ScopedTempFolder::write("blocked/b.dat", "new b");
  ScopedTempFolder::write("c.dat", "new c");
  ScopedTempFolder::write("older.pak", archive(2, 2, "new"));
  ScopedTempFolder::write("install/older.pak", archive(2, 3, "old"));
  ScopedTempFolder::write("install/c.dat", "old c");
  ScopedTempFolder::write("install/blocked", "a file where a folder belongs");
  boxes_.answer(platform::IDABORT);
  platform::HostCallCounter calls;
  const std::vector<KTString> failures =
      updateListedFiles(names({"a.dat", "blocked\\b.dat", "missing.dat", "older.pak", "c.dat"}));
  // Neither the name the update lacks nor the archive whose installed copy is newer would have
  // been copied.
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_STREQ(failures[0].text(), "blocked\\b.dat");
  EXPECT_STREQ(failures[1].text(), "c.dat");
  EXPECT_EQ(contents("install/a.dat"), "new a");
  EXPECT_EQ(contents("install/c.dat"), "old c");
  EXPECT_EQ(calls.count(platform::HostCall::Sync), 2u);  // a.dat and its folder
  EXPECT_EQ(boxes_.requests().size(), 1u);               // the file layer's, answered Abort
}

// Masking with 0xF keeps just the button group, which must be MB_OK with no icon bits mixed in.
TEST_F(UpdateFiles, ACompleteUpdateSaysItIsDone) {
  showUpdateResult({});
  ASSERT_EQ(boxes_.requests().size(), 1u);
  EXPECT_EQ(boxes_.requests()[0].text, updater_texts::kDone);
  EXPECT_EQ(boxes_.requests()[0].flags & 0xF, platform::MB_OK);
}

}  // namespace
