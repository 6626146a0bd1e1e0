/*
 * Checks KTPath with gtest: the folder part of single- and double-byte paths, the folder browser
 * answered by scripted dialog handlers, and copyFile from loose files and from entries of a
 * data.pak built with pakpack. The tests work with paths relative to the current directory inside
 * a ScopedTempFolder, so each test starts from a fresh folder. Results are read back with the
 * standard library's streams and filesystem calls, so the checks do not go through the file layer
 * being tested.
 */
#include "foundation/kt_path.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "platform/files/file_info.h"
#include "platform/testing/folder_browser_test_support.h"
#include "platform/testing/scoped_file_size_limit.h"
#include "platform/testing/scoped_temp_folder.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/window/window.h"
#include "tools/pakpack/pak_writer.h"

namespace {

using platform::ScopedTempFolder;

// Reads the whole file in binary mode, so the bytes come back without newline translation; a file
// that is missing gives an empty string.
std::string contents(const char* hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each case gives a path and the folder part expected. For "C:\\Game\\player.exe" the last
// separator is at index 7, so directory keeps those 7 bytes, "C:\\Game". A path ending in a
// separator, or holding none, comes back whole.
TEST(KTPath, Directory) {
  struct Case {
    std::string path, folder;
  } cases[] = {
      {"C:\\Game\\player.exe", "C:\\Game"},
      {"C:\\Game\\", "C:\\Game\\"},
      {"player.exe", "player.exe"},
      {"\x83\x5c\\a", "\x83\x5c"},  // ソ\a: the trail byte is no separator
      {"\x83\x5c", "\x83\x5c"},
  };
  for (const Case& c : cases) {
    KTPath p;
    p.assign(c.path.c_str());
    KTString out;
    p.directory(out);
    // The streamed path names the case that failed.
    EXPECT_EQ(std::string(out.text()), c.folder) << c.path;
  }
}

// The browser starts at the held folder, captioned as the updater expects, shows each folder's
// path as its status and takes only folders; what is confirmed becomes the held path.
TEST(KTPath, BrowseForFolderStartsAtThePathAndKeepsItOnCancel) {
  using namespace platform::folder_browser_test;
  ScopedTempFolder tmp;
  std::filesystem::create_directories("install");
  std::filesystem::create_directories("other");
  // here is the test's current directory in the form programPath gives, which is the form the
  // browser's status shows.
  const std::string here = platform::programPath(std::filesystem::current_path().string());
  platform::ScriptedDialogs dialogs;
  std::vector<std::string> seen;
  // The handler records the caption, the status at the start folder and the status after choosing
  // other, then confirms. OK must already be enabled at the start, since a real folder is selected
  // there.
  dialogs.onDialog(platform::kFolderBrowserTemplate, [&](platform::DialogDriver& d) {
    seen.push_back(platform::windowText(d.dialog()));
    seen.push_back(status(d));
    EXPECT_TRUE(okEnabled(d));
    choose(d, "other");
    seen.push_back(status(d));
    d.press(platform::IDC_OK);
  });
  KTPath path;
  // The held path ends with a separator, yet the recorded start status is the folder without it.
  path.assign((here + "\\install\\").c_str());
  path.browseForFolder(nullptr, "title");
  EXPECT_EQ(std::string(path.path().text()), here + "\\other");
  // "フォルダの指定"
  EXPECT_EQ(seen, (std::vector<std::string>{"\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xcc\x8e\x77\x92\xe8",
                                            here + "\\install", here + "\\other"}));

  // A path that names no folder starts the browser at the computer, which cannot be confirmed;
  // a cancel keeps the path.
  dialogs.onDialog(platform::kFolderBrowserTemplate, [&](platform::DialogDriver& d) {
    EXPECT_FALSE(okEnabled(d));
    EXPECT_EQ(status(d), "");
    d.key(platform::VK_RETURN);
    d.press(platform::IDC_CANCEL);
  });
  path.assign("C:\\no such folder");
  path.browseForFolder(nullptr, "title");
  EXPECT_STREQ(path.path().text(), "C:\\no such folder");
  // One dialog for each browseForFolder call.
  EXPECT_EQ(dialogs.dialogsShown().size(), 2u);
}

class CopyFile : public ::testing::Test {
 protected:
  // Raised for each copy test and lowered after it, so the setting does not carry into other
  // tests.
  void SetUp() override { skipFileOpenErrors = 1; }
  void TearDown() override { skipFileOpenErrors = 0; }
  ScopedTempFolder tmp;
};

TEST_F(CopyFile, CopiesDataTimesAndMaskedAttributes) {
  // Bytes i * 7 truncated to char, so the data is not one repeated value and a misplaced chunk
  // would show.
  std::string data(200'000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  ScopedTempFolder::write("new/game.pak", data);
  // Whole seconds: file times carry 100 ns ticks.
  const auto written = std::chrono::floor<std::chrono::seconds>(std::filesystem::file_time_type::clock::now()) -
                       std::chrono::hours(24 * 400);
  // Four hundred days back, so a target time equal to it can only have come from the source.
  std::filesystem::last_write_time("new/game.pak", written);
  platform::setFileAttributes("new\\game.pak", platform::kAttributeReadOnly);
  ScopedTempFolder::write("install/game.pak", "old");
  // The existing target is read-only too, and the copy has to replace it anyway.
  platform::setFileAttributes("install\\game.pak", platform::kAttributeReadOnly);
  uint64_t reported = 0;
  // The target spells its folder in capitals. With a progress callback the chunk is 65536 bytes,
  // so the 200000 bytes arrive as 65536, 65536, 65536 and 3392, which sum to the reported total.
  EXPECT_TRUE(KTPath::copyFile("new\\game.pak", "INSTALL\\game.pak", true, 0xFFFFFFFE,
                               [](uint32_t n, void* total) { *static_cast<uint64_t*>(total) += n; }, &reported));
  EXPECT_EQ(reported, data.size());
  EXPECT_EQ(contents("install/game.pak"), data);
  EXPECT_EQ(platform::fileAttributes("install\\game.pak"), platform::kAttributeArchive);  // read-only cleared

  EXPECT_EQ(std::filesystem::last_write_time("install/game.pak"), written);

  // A mask that keeps the read-only bit copies it.
  EXPECT_TRUE(KTPath::copyFile("new\\game.pak", "copy2.pak", true, 0xFFFFFFFFu - 0x20, nullptr, nullptr));
  // 0xFFFFFFFF - 0x20 is 0xFFFFFFDF. It is not all ones, so attributes are copied through it, and
  // its lowest bit passes the read-only attribute. Without a callback the chunk is 64 * 65536
  // bytes, and the whole file goes in one step.
  EXPECT_EQ(platform::fileAttributes("copy2.pak") & platform::kAttributeReadOnly, platform::kAttributeReadOnly);
}

TEST_F(CopyFile, LeavesTheTargetAloneWhenItCannotOrNeedNotCopy) {
  ScopedTempFolder::write("target.dat", "keep");
  ScopedTempFolder::write("source.dat", "new data");
  // The source does not open, so copyFile returns before the target is looked at.
  EXPECT_FALSE(KTPath::copyFile("missing.dat", "target.dat", true, 0xFFFFFFFF, nullptr, nullptr));
  EXPECT_EQ(contents("target.dat"), "keep");
  // overwrite is false and the target exists: the result is false, and nothing is written.
  EXPECT_FALSE(KTPath::copyFile("source.dat", "target.dat", false, 0xFFFFFFFF, nullptr, nullptr));
  EXPECT_EQ(contents("target.dat"), "keep");
  // Onto itself, under another spelling: the data survives.
  EXPECT_TRUE(KTPath::copyFile("source.dat", "SOURCE.DAT", true, 0xFFFFFFFF, nullptr, nullptr));
  // The file ids match, so prepareCopy returns true with no temporary open, and copyFile commits
  // nothing.
  EXPECT_EQ(contents("source.dat"), "new data");
}

TEST_F(CopyFile, PutsTheWholeFileInPlaceOrLeavesNoTrace) {
  ScopedTempFolder::write("source.dat", "new data");
  // Missing folders of the target are made.
  EXPECT_TRUE(KTPath::copyFile("source.dat", "a\\b\\c.dat", true, 0xFFFFFFFE, nullptr, nullptr));
  EXPECT_EQ(contents("a/b/c.dat"), "new data");
  // No "<target>.tmp" is left once the copy has taken its place.
  EXPECT_FALSE(std::filesystem::exists("a/b/c.dat.tmp"));
  // A folder in the target's place cannot be replaced: it stays, and so does nothing else.
  std::filesystem::create_directories("folder/inside");
  EXPECT_FALSE(KTPath::copyFile("source.dat", "folder", true, 0xFFFFFFFE, nullptr, nullptr));
  EXPECT_TRUE(std::filesystem::is_directory("folder/inside"));
  // The temporary made for the failed target is gone as well.
  EXPECT_FALSE(std::filesystem::exists("folder.tmp"));
}

TEST_F(CopyFile, AShortWriteRaisesAndLeavesTheTargetAsItWas) {
  // The copy of 262144 bytes cannot fit under the limit of 65536 set below.
  const std::string big(256 * 1024, 'n');
  ScopedTempFolder::write("big.dat", big);
  pakpack::Options options;
  options.kind = 2;
  ScopedTempFolder::write("data.pak", pakpack::buildArchive({pakpack::Entry("CG\\big.png", big, true)}, options));
  ScopedTempFolder::write("target.dat", "old");
  // A loose file goes through the kernel's copy, a packed entry through the written buffer.
  for (const char* source : {"big.dat", "CG\\big.png"}) {
    // Each source goes to a target that exists and to one that does not exist yet.
    for (const char* target : {"target.dat", "fresh.dat"}) {
      // The limit holds for one copy and is lifted when full leaves scope at the end of the
      // iteration, so the checks after the loop run without it.
      platform::ScopedFileSizeLimit full(64 * 1024);
      EXPECT_THROW(KTPath::copyFile(source, target, true, 0xFFFFFFFE, nullptr, nullptr), KTWriteFailedException)
          << source << " to " << target;
    }
  }
  // After all four failed copies, the old target holds its data, the new one was never made, and
  // no temporary is left.
  EXPECT_EQ(contents("target.dat"), "old");
  EXPECT_FALSE(std::filesystem::exists("fresh.dat"));
  EXPECT_FALSE(std::filesystem::exists("target.dat.tmp"));
  EXPECT_FALSE(std::filesystem::exists("fresh.dat.tmp"));
}

TEST_F(CopyFile, CopiesAnArchiveEntryAndNothingPastItsEnd) {
  const std::string plain(100'000, 'p'), packed(150'000, 'z');
  pakpack::Options options;
  options.kind = 2;
  // The archive holds a third entry besides the two that are copied; equal contents show that each
  // copy ends at its own entry.
  ScopedTempFolder::write("data.pak", pakpack::buildArchive({pakpack::Entry("CG\\plain.png", plain),
                                                              pakpack::Entry("CG\\packed.png", packed, true),
                                                              pakpack::Entry("CG\\after.png", "after")},
                                                             options));
  EXPECT_TRUE(KTPath::copyFile("CG\\plain.png", "plain.png", true, 0xFFFFFFFF, nullptr, nullptr));
  EXPECT_EQ(contents("plain.png"), plain);
  uint64_t reported = 0;
  // The entry's 150000 bytes come in 65536-byte chunks: 65536, 65536 and 18928. The reported total
  // is the entry's data size.
  EXPECT_TRUE(KTPath::copyFile("CG\\packed.png", "packed.png", true, 0xFFFFFFFF,
                               [](uint32_t n, void* total) { *static_cast<uint64_t*>(total) += n; }, &reported));
  EXPECT_EQ(contents("packed.png"), packed);
  EXPECT_EQ(reported, packed.size());
}

}  // namespace
