/*
 * Exercises KTFile on loose disk files: requests in any letter case and with backslashes, wildcard
 * look-up, folder creation when opening for writing, and kept folder indexes that must notice
 * later changes on disk. It also covers quiet and boxed open failures, memory images, skipping,
 * readDiskFile, file times, and the free path, folder and drive helpers. The fixture sets
 * skipFileOpenErrors to 1, so failed opens stay quiet; tests that want a box clear it and answer
 * through ScriptedBoxes. TearDown resets both globals so the next test starts clean. Each test
 * works with relative paths under the fixture's temporary folder.
 */
#include "foundation/kt_error_box.h"
#include "foundation/kt_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/kt_exception.h"
#include "platform/error/last_error.h"
#include "platform/files/drive_table.h"
#include "platform/files/file_info.h"
#include "platform/files/host_calls.h"
#include "platform/testing/host_call_counter.h"
#include "platform/testing/scoped_stamp_clock.h"
#include "platform/testing/scoped_temp_folder.h"
#include "platform/testing/scoped_unwatched_folders.h"

namespace {

using platform::ScopedTempFolder;

// Seeks to the start first, so the caller's earlier position does not matter. It then shrinks the
// string to what read delivered, so a short read leaves no trailing NUL bytes.
std::string readWhole(KTFile& f) {
  std::string s(f.size(), '\0');
  f.seek(0, SEEK_SET);
  s.resize(f.read(static_cast<uint32_t>(s.size()), s.data()));
  return s;
}

// Answers the boxes of one test with scripted buttons and records what they showed.
class ScriptedBoxes {
 public:
  // The n-th box shown gets answers_[n]. at() throws std::out_of_range when more boxes appear than
  // answers were scripted. onBox runs with the box's index before the answer is returned, so a
  // test can change the disk between two boxes.
  explicit ScriptedBoxes(std::vector<int> answers, std::function<void(size_t)> onBox = {})
      : answers_(std::move(answers)), onBox_(std::move(onBox)) {
    previous_ = platform::installMessageBoxPresenter([this](const platform::MessageBoxRequest& r) {
      shown.push_back(r);
      if (onBox_) onBox_(shown.size() - 1);
      return answers_.at(shown.size() - 1);
    });
  }
  // Puts the earlier presenter back. The installed lambda captures this, so it must not stay
  // installed after the object is gone.
  ~ScriptedBoxes() { platform::installMessageBoxPresenter(previous_); }
  // Every request in the order shown; the tests check its size to count the boxes.
  std::vector<platform::MessageBoxRequest> shown;

 private:
  std::vector<int> answers_;
  std::function<void(size_t)> onBox_;
  platform::MessageBoxPresenter previous_;
};

class KTFileTest : public ::testing::Test {
 protected:
  void SetUp() override { skipFileOpenErrors = 1; }
  // Boxes are back on and no owner window is set, whatever the test changed.
  void TearDown() override {
    skipFileOpenErrors = 0;
    mainWindowHandle = nullptr;
  }
  ScopedTempFolder tmp;
};

TEST_F(KTFileTest, OpensLooseFilesWildcardsAndCreatesFolders) {
  ScopedTempFolder::write("CG/bg01.png", "png!");
  std::filesystem::create_directory("CG/bg01.d");  // folders are passed over
  KTFile f;
  // Neither the folder nor the file matches the request's letter case. The folder is still found,
  // and the match is reported as "cg\\bg01.png": the folder as the request spelled it, the name as
  // it is on the disk.
  ASSERT_TRUE(f.open("cg\\BG01.*", 0));
  EXPECT_STREQ(f.path().text(), "cg\\bg01.png");
  // The requested text is kept as given, wildcard included.
  EXPECT_STREQ(f.requestedPath().text(), "cg\\BG01.*");
  EXPECT_EQ(readWhole(f), "png!");
  // The match is opened in the folder the search looked in, whichever separator named it.
  ASSERT_TRUE(f.open("cg/BG01.*", 0));
  EXPECT_STREQ(f.path().text(), "cg/bg01.png");

  // Mode 1 creates the missing folders SAVE and sub before creating the file.
  ASSERT_TRUE(f.open("SAVE\\sub\\save01.dat", 1));
  EXPECT_EQ(f.write("abc", 3), 3u);
  f.close();
  EXPECT_TRUE(std::filesystem::is_regular_file("SAVE/sub/save01.dat"));
  // Mode 2 keeps the existing content and writes at its end: "abc" plus "de" gives 5 bytes, not an
  // overwritten "dec".
  ASSERT_TRUE(f.open("save\\SUB\\save01.dat", 2));
  f.write("de", 2);
  EXPECT_EQ(f.size(), 5u);
  ASSERT_TRUE(f.open("SAVE\\sub\\save01.dat", 0));
  EXPECT_EQ(readWhole(f), "abcde");
  // A successful seek gives 0.
  ASSERT_EQ(f.seek(3, SEEK_SET), 0);
  char c[4] = {};
  // Only 2 of the 10 bytes asked for remain after offset 3 of 5, so read returns 2.
  EXPECT_EQ(f.read(10, c), 2u);
  EXPECT_STREQ(c, "de");
}

TEST_F(KTFileTest, AWildcardOpensWhatTheFolderHoldsNow) {
  ScopedTempFolder::write("CG/bg01.png", "png");
  platform::ScopedStampClock settled(int64_t{10'000'000'000});  // indexes are kept
  // Backdates CG's modification time by an hour, so the folder looks unchanged since its index was
  // kept.
  auto age = [] {
    std::filesystem::last_write_time("CG", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  };
  age();
  KTFile f;
  ASSERT_TRUE(f.open("CG\\bg01.*", 0));
  EXPECT_EQ(readWhole(f), "png");
  ScopedTempFolder::write("CG/bg01.bmp", "bmp");  // an earlier type
  // Writing the bmp changed the folder, so the kept index is read anew and the bmp is found.
  ASSERT_TRUE(f.open("CG\\bg01.*", 0));
  EXPECT_STREQ(f.path().text(), "CG\\bg01.bmp");
  EXPECT_EQ(readWhole(f), "bmp");
  age();
  ASSERT_TRUE(f.open("CG\\bg01.*", 0));
  // Removing the bmp changes the folder again, so the next wildcard open must not return the stale
  // bmp entry.
  std::filesystem::remove("CG/bg01.bmp");
  ASSERT_TRUE(f.open("CG\\bg01.*", 0));
  EXPECT_EQ(readWhole(f), "png");
  // In a folder that did not change: the folder's status, then the file's open and status.
  ASSERT_TRUE(f.open("CG\\BG01.*", 0));
  platform::HostCallCounter calls;
  ASSERT_TRUE(f.open("CG\\BG01.*", 0));
  EXPECT_EQ(calls.count(platform::HostCall::Open), 1u);
  EXPECT_EQ(calls.count(platform::HostCall::Status), 2u);
}

TEST_F(KTFileTest, AFolderPutInThePlaceOfAKeptOneBetweenTwoOpensIsReadAnew) {
  // The first opens keep the folders' indexes, and with them descriptors of the folders; the
  // open after the folder was replaced must read the file now at the path, whether the kernel
  // watches the folders or their stamps are compared.
  namespace fs = std::filesystem;
  platform::ScopedStampClock settled(int64_t{10'000'000'000});
  struct Case {
    const char* what;
    bool startsEmpty;
    void (*replace)();
  };
  const Case cases[] = {
      {"moved away", false, [] { fs::rename("data/CG", "data/CG.old"); }},
      {"removed", false, [] { fs::remove_all("data/CG"); }},
      {"removed while empty", true, [] { fs::remove("data/CG"); }},
      {"its folder above moved away", false, [] { fs::rename("data", "data.old"); }},
  };
  for (const bool watched : {true, false}) {
    std::optional<platform::ScopedUnwatchedFolders> unwatched;
    if (!watched) unwatched.emplace();
    for (const Case& c : cases) {
      // A wildcard request and an exact name in other letters both go through the kept folder
      // index.
      for (const char* request : {"data\\CG\\bg01.*", "DATA\\cg\\BG01.PNG"}) {
        SCOPED_TRACE(std::string(watched ? "watched, " : "unwatched, ") + c.what + ", " + request);
        // Clears what the previous case left, including a folder that was renamed away.
        fs::remove_all("data");
        fs::remove_all("data.old");
        if (c.startsEmpty) {
          fs::create_directories("data/CG");
        } else {
          ScopedTempFolder::write("data/CG/bg01.png", "old");
        }
        KTFile f;
        // Two opens, so the second is served from what the first kept.
        for (int i = 0; i < 2; ++i) {
          // A folder that starts empty has no match, so both opens fail.
          ASSERT_EQ(f.open(request, 0), !c.startsEmpty);
          if (!c.startsEmpty) {
            EXPECT_EQ(readWhole(f), "old");
          }
        }
        f.close();
        c.replace();
        // Recreates data/CG with different content at the same path, so reading "old" would mean
        // the replaced folder was used.
        ScopedTempFolder::write("data/CG/bg01.png", "new");
        ASSERT_TRUE(f.open(request, 0));
        EXPECT_EQ(readWhole(f), "new");
      }
    }
  }
}

TEST_F(KTFileTest, ANameAsGivenIsLookedUpOnceAndALinkAsItsTarget) {
  ScopedTempFolder::write("SAVE/save03.dat", "slot");
  ScopedTempFolder::write("Data/real.txt", "target");
  // The target is made read-only, so the attribute check below can tell the link's attributes from
  // its target's.
  std::filesystem::permissions("Data/real.txt", std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  std::filesystem::create_symlink("real.txt", "Data/link.txt");
  // A folder link pointing to SAVE, used to check that the directory attribute is also taken from
  // the target.
  std::filesystem::create_directory_symlink("../SAVE", "Data/saves");

  using platform::HostCall;
  struct Case {
    const char* path;
    uint64_t statuses;  // of the name, its target when it is a link, and the open stream
    const char* text;
  };
  for (const Case& c : {Case{"SAVE\\save03.dat", 2, "slot"}, Case{"Data\\link.txt", 3, "target"}}) {
    platform::HostCallCounter calls;
    KTFile f;
    // With boxes off, a failed open would just return false and trip the assertion.
    ASSERT_TRUE(f.open(c.path, 0)) << c.path;
    EXPECT_EQ(calls.count(HostCall::Status), c.statuses) << c.path;
    // Exactly one host open for both a plain name and a link: the name is not opened once per
    // candidate.
    EXPECT_EQ(calls.count(HostCall::Open), 1u) << c.path;
    EXPECT_EQ(readWhole(f), c.text) << c.path;
  }
  // Attributes through a link are its target's.
  EXPECT_NE(platform::fileAttributes("Data\\link.txt") & platform::kAttributeReadOnly, 0u);
  EXPECT_NE(platform::fileAttributes("Data\\saves") & platform::kAttributeDirectory, 0u);
  EXPECT_EQ(platform::fileAttributes("Data\\real.txt") & platform::kAttributeDirectory, 0u);
  std::filesystem::permissions("Data/real.txt", std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

TEST_F(KTFileTest, QuietFailuresReportTheSystemCode) {
  ScopedTempFolder::write("a.txt", "x");
  struct Case {
    const char* path;
    uint32_t error;
  } cases[] = {{"none.txt", platform::kErrorFileNotFound},
               {"nofolder\\a.txt", platform::kErrorPathNotFound},
               {"none*.txt", platform::kErrorFileNotFound},
               {"nofolder\\*.txt", platform::kErrorPathNotFound}};
  // With boxes off, open fails silently. The last error still tells a missing file from a missing
  // folder, for exact names and wildcards alike.
  for (const Case& c : cases) {
    KTFile f;
    EXPECT_FALSE(f.open(c.path, 0)) << c.path;
    EXPECT_EQ(platform::lastError(), c.error) << c.path;
    EXPECT_FALSE(f.isOpen());
  }
}

TEST_F(KTFileTest, TheBoxNamesTheRequestAndRetryOpensOnceTheFileIsThere) {
  // Turns boxes on for this test only; TearDown turns them off again.
  skipFileOpenErrors = 0;
  const platform::WindowHandle owner = platform::WindowHandle::fromValue(0x100000001);
  // The window the box must be owned by, checked against shown[0].owner.
  mainWindowHandle = owner;
  // Both boxes answer Retry. The file is written only while box 1 is shown, so the retry after box
  // 0 still fails and the retry after box 1 succeeds, making exactly two boxes.
  ScriptedBoxes boxes({platform::IDRETRY, platform::IDRETRY},
                      [](size_t box) {
                        if (box == 1) ScopedTempFolder::write("CG/ev01.png", "late");
                      });
  KTFile f;
  // The wildcard has no extension part, yet it matches ev01.png once the file exists.
  ASSERT_TRUE(f.open("CG\\ev01*", 0));
  ASSERT_EQ(boxes.shown.size(), 2u);
  // "ファイル CG\ev01* が開けません。" / "読み込みエラー": the request, not the cut path.
  EXPECT_EQ(boxes.shown[0].text,
            "\x83\x74\x83\x40\x83\x43\x83\x8b CG\\ev01* \x82\xaa\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x81\x42");
  EXPECT_EQ(boxes.shown[0].caption, "\x93\xc7\x82\xdd\x8d\x9e\x82\xdd\x83\x47\x83\x89\x81\x5b");
  // The low four bits of the flags hold the button set.
  EXPECT_EQ(boxes.shown[0].flags & 0xF, platform::MB_ABORTRETRYIGNORE);
  EXPECT_NE(boxes.shown[0].flags & platform::MB_TOPMOST, 0u);
  EXPECT_EQ(boxes.shown[0].owner, owner);
  // After a retry, path() names the file actually found, while the box named the request.
  EXPECT_STREQ(f.path().text(), "CG\\ev01.png");
  EXPECT_EQ(readWhole(f), "late");
}

TEST_F(KTFileTest, IgnoreReturnsFalseAndAbortRaises) {
  skipFileOpenErrors = 0;
  {
    ScriptedBoxes boxes({platform::IDIGNORE});
    KTFile f;
    EXPECT_FALSE(f.open("none.txt", 0));
    EXPECT_EQ(boxes.shown.size(), 1u);
  }
  ScriptedBoxes boxes({platform::IDABORT});
  KTFile f;
  try {
    f.open("Script\\none.txt", 0);
    FAIL() << "Abort must raise";
  } catch (const KTErrorException& e) {
    // The Script folder does not exist, so the code carried by the exception is path-not-found,
    // not file-not-found.
    EXPECT_EQ(e.code(), static_cast<int32_t>(platform::kErrorPathNotFound));
    // "ファイル Script\none.txt が開けませんでした。"
    EXPECT_STREQ(e.message().text(),
                 "\x83\x74\x83\x40\x83\x43\x83\x8b Script\\none.txt "
                 "\x82\xaa\x8a\x4a\x82\xaf\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81\x42");
  }
}

TEST_F(KTFileTest, AFileOfItsOwnTextsStartsEmptyWhateverTheLastOneOpened) {
  const std::string longName = "CG/" + std::string(200, 'n') + ".png";  // beyond any room kept
  ScopedTempFolder::write(longName, "long");
  ScopedTempFolder::write("CG/a.png", "short");
  // Two wildcard requests and one exact name; one of the wildcards resolves to the 200-character
  // name.
  for (const char* request : {"CG\\a.*", "CG\\nnn*", "CG\\a.png"}) {
    {
      KTFile f;
      // A fresh KTFile reports both texts empty.
      EXPECT_TRUE(f.path().isEmpty());
      EXPECT_TRUE(f.requestedPath().isEmpty());
      ASSERT_TRUE(f.open(request, 0)) << request;
      EXPECT_STREQ(f.requestedPath().text(), request);
      // Opening its own path field again: the text is read before the open replaces it.
      const std::string found = f.path().text();
      // Passes the file's own path field as the request. The result must still name the same file,
      // so the request is read before open overwrites the field.
      ASSERT_TRUE(f.open(f.path(), 0));
      EXPECT_EQ(f.path().text(), found);
      EXPECT_EQ(f.requestedPath().text(), found);
      // Only the long name is longer than 20 characters, which picks the expected content.
      EXPECT_EQ(readWhole(f), found.size() > 20 ? "long" : "short");
    }
    // Made after f is destroyed: its texts must be empty even though the previous file held a long
    // found name.
    KTFile next;
    EXPECT_TRUE(next.path().isEmpty());
    EXPECT_TRUE(next.requestedPath().isEmpty());
  }
}

TEST_F(KTFileTest, MemoryImagesKeepTheirLength) {
  uint8_t image[8] = {'0', '1', '2', '3', '4', '5', '6', '7'};
  KTFile f;
  // The image is not copied: the write further down lands in the caller's array.
  f.openImage(image, sizeof image);
  EXPECT_EQ(f.size(), 8u);
  f.seek(6, SEEK_SET);
  char buf[8] = {};
  EXPECT_EQ(f.read(8, buf), 2u);
  EXPECT_STREQ(buf, "67");
  // Positions at or past the length, and negative ones, read and write nothing.
  for (int64_t outside : {8, 100, -1}) {
    f.seek(outside, SEEK_SET);
    EXPECT_EQ(f.read(1, buf), 0u) << outside;
    EXPECT_EQ(f.write("x", 1), 0u) << outside;
  }
  f.seek(5, SEEK_SET);
  // From offset 5 of 8, only 3 of the 6 bytes fit: writes are clipped at the length, and the image
  // never grows.
  EXPECT_EQ(f.write("abcdef", 6), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(image), 8), "01234abc");
  f.close();
  // After close, the file has no data and reports size 0.
  EXPECT_EQ(f.read(1, buf), 0u);
  EXPECT_EQ(f.size(), 0u);
}

TEST_F(KTFileTest, SkipPassesWhatReadWouldDeliver) {
  // Longer than the scratch buffer a disk file is skipped through.
  const std::string bytes = std::string(5000, 'x') + "tail";
  ScopedTempFolder::write("a.bin", bytes);
  KTFile disk, image;
  ASSERT_TRUE(disk.open("a.bin", 0));
  image.openImage(reinterpret_cast<uint8_t*>(const_cast<char*>(bytes.data())), static_cast<uint32_t>(bytes.size()));
  for (KTFile* f : {&disk, &image}) {
    // Both kinds of file must pass the same 5000 bytes, leaving exactly "tail" to read.
    EXPECT_EQ(f->skip(5000), 5000u);
    char tail[8] = {};
    EXPECT_EQ(f->read(8, tail), 4u);
    EXPECT_STREQ(tail, "tail");
    f->seek(5002, SEEK_SET);
    // At 5002 of 5004 bytes, a skip of 10 passes only the 2 that are left.
    EXPECT_EQ(f->skip(10), 2u) << "only what is left";
    EXPECT_EQ(f->bytesLeft(), 0u);
  }
}

TEST_F(KTFileTest, ReadDiskFileTakesOnlyAWholeDiskFile) {
  ScopedTempFolder::write("SAVE/save01.dat", "slot bytes");
  ScopedTempFolder::write("SAVE/empty.dat", "");
  std::filesystem::create_directory("SAVE/folder.dat");
  // Starts non-empty, so the check below proves the content replaces the vector rather than being
  // appended.
  std::vector<uint8_t> bytes{1, 2};
  // The name differs from the disk in letter case and is still found.
  ASSERT_TRUE(readDiskFile(KTString("save\\SAVE01.DAT", -1), bytes, 10));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "slot bytes");
  {
    // A name as it is on the disk: opened once where the look-up found it, read in one call.
    platform::HostCallCounter calls;
    bytes.clear();
    ASSERT_TRUE(readDiskFile(KTString("SAVE\\save01.dat", -1), bytes, 10));
    EXPECT_EQ(calls.count(platform::HostCall::Open), 1u);
    EXPECT_EQ(calls.count(platform::HostCall::Read), 1u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "slot bytes");
  }
  // An empty file is a success and leaves the vector empty.
  ASSERT_TRUE(readDiskFile(KTString("SAVE\\empty.dat", -1), bytes, 10));
  EXPECT_TRUE(bytes.empty());
  struct Case {
    const char* path;
    uint64_t maxBytes;
    uint32_t error;
  };
  // A missing file gives file-not-found, a folder gives access-denied, and a 10-byte file with a
  // limit of 9 gives not-enough-memory.
  for (const Case& c : {Case{"SAVE\\save02.dat", 10, platform::kErrorFileNotFound},
                        Case{"SAVE\\folder.dat", 10, platform::kErrorAccessDenied},
                        Case{"SAVE\\save01.dat", 9, platform::kErrorNotEnoughMemory}}) {
    // Clears the last error first, so a stale value cannot satisfy the check.
    platform::setLastError(0);
    EXPECT_FALSE(readDiskFile(KTString(c.path, -1), bytes, c.maxBytes)) << c.path;
    EXPECT_EQ(platform::lastError(), c.error) << c.path;
  }
}

TEST_F(KTFileTest, AShortWriteRaises) {
  KTFile f;
  // The backslashed request reaches the device that reports a full disk on each write.
  ASSERT_TRUE(f.open("\\dev\\full", 1));
  std::vector<char> big(1 << 20, 'x');
  // A write that delivers fewer bytes than asked raises instead of returning the short count.
  EXPECT_THROW(f.write(big.data(), static_cast<uint32_t>(big.size())), KTErrorException);
}

TEST_F(KTFileTest, TimesGoThroughLocalTime) {
  KTFile f;
  ASSERT_TRUE(f.open("t.dat", 1));
  f.write("x", 1);
  const platform::FileTime access = platform::fileTimeToLocal(132'000'000'000'000'000ull);
  const platform::FileTime write = platform::fileTimeToLocal(131'000'000'000'000'000ull);
  // A null creation time leaves that time alone; 1 means success.
  EXPECT_EQ(f.setFileTimes(nullptr, &access, &write), 1);
  f.close();
  ASSERT_TRUE(f.open("t.dat", 0));
  platform::FileTime c = 0, a = 0, w = 0;
  EXPECT_EQ(f.getFileTimes(&c, &a, &w), 1);
  // The times read back equal the ones set, after both went through local-time conversion.
  EXPECT_EQ(a, access);
  EXPECT_EQ(w, write);
}

TEST(PathFunctions, Tests) {
  const std::string so = "\x83\x5c";  // ソ ends in the byte of "\"
  // Only a "\" ends the folder part: a "/" or a trail byte 0x5C does not.
  const struct {
    std::string path;
    bool has;
  } cases[] = {{"CG\\bg01.png", true}, {"my.folder\\bg01", false},   {"bg01.", true},          {"", false},
               {"SOUND\\a.b/c", true}, {"SOUND\\a/b.c\\d", false}, {"a.b" + so + "c", true}};
  for (const auto& c : cases) EXPECT_EQ(hasExtension(c.path.c_str()), c.has) << c.path;
  EXPECT_TRUE(endsWithBackslash("SAVE\\"));
  // The last byte is the trail byte of ソ, not a backslash.
  EXPECT_FALSE(endsWithBackslash(("SAVE\\" + so).c_str()));
  EXPECT_FALSE(endsWithBackslash(""));
  EXPECT_TRUE(isAbsolutePath("\\x"));
  // A drive letter and colon make a path absolute even without a backslash.
  EXPECT_TRUE(isAbsolutePath("D:x"));
  EXPECT_FALSE(isAbsolutePath("x\\y"));
}

TEST_F(KTFileTest, CreateDirectoriesMakesEveryFolderOfTheChain) {
  // The doubled backslash, an empty folder name, does not stop the chain.
  createDirectories("SAVE\\\\sub\\deeper");
  EXPECT_TRUE(std::filesystem::is_directory("SAVE/sub/deeper"));
  createDirectories("save\\SUB");  // existing folders are no failure
  std::filesystem::create_directory("disc");
  platform::DriveTable t;
  // Maps drive Q to the temporary "disc" folder, so a drive-letter path can be created.
  t.add(platform::Drive{'Q', platform::DriveType::Fixed, (tmp.path() / "disc").string(), "", "", ""});
  platform::installDriveTable(t);
  createDirectories("Q:\\A\\B");
  EXPECT_TRUE(std::filesystem::is_directory("disc/A/B"));
  // Removes the table, so later tests see the host's drives.
  platform::installDriveTable(std::nullopt);
}

TEST_F(KTFileTest, FindDriveVisitsCdRomDrivesFromZDown) {
  std::filesystem::create_directory("e");
  platform::DriveTable t;
  t.add(platform::Drive{'C', platform::DriveType::Fixed, "/", "", "", ""});
  t.add(platform::Drive{'E', platform::DriveType::CdRom, (tmp.path() / "e").string(), "", "", ""});
  t.add(platform::Drive{'F', platform::DriveType::CdRom, "", "", "", ""});  // no disc
  t.add(platform::Drive{'G', platform::DriveType::Removable, "/", "", "", ""});
  platform::installDriveTable(t);
  // The search runs from Z downward and stops at the first drive of the given type. F counts
  // although it holds no disc; readiness shows only in pathExists.
  EXPECT_EQ(findDrive(5, -1), 'F' - 'A');
  // The second argument is the drive to continue below: after F comes E.
  EXPECT_EQ(findDrive(5, 'F' - 'A'), 'E' - 'A');
  // Nothing of that type lies below E, nor below A.
  EXPECT_EQ(findDrive(5, 'E' - 'A'), -1);
  EXPECT_EQ(findDrive(5, 0), -1);
  // Type 0 gives 25, the letter Z, although the table has no Z.
  EXPECT_EQ(findDrive(0, -1), 25);
  // G is removable, so a search for type 3 passes it and stops at C.
  EXPECT_EQ(findDrive(3, -1), 'C' - 'A');
  EXPECT_TRUE(pathExists("E:\\"));
  EXPECT_FALSE(pathExists("F:\\"));  // not ready
  EXPECT_FALSE(pathExists("E:\\none"));
  platform::installDriveTable(std::nullopt);
}

}  // namespace
