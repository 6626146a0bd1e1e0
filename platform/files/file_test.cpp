/*
 * Tests File and the free file functions with relative paths while the fixture's ScopedTempFolder
 * is alive, and checks the results against the host files read directly. Paths are given with
 * backslashes and in any case, and must reach the names as stored; each failure is checked by the
 * system code that lastError() reports. Because File buffers, several tests check that buffered
 * bytes count in size and reach the host on sync, close and copyFrom, and that seeks and reads
 * land where a stream's would.
 */
#include "platform/files/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/error/last_error.h"
#include "platform/files/file_info.h"
#include "platform/testing/scoped_temp_folder.h"

namespace platform {
namespace {

// Reads the bytes straight from the host, bypassing File, so a test sees only what File has handed
// on; a file that cannot be opened gives an empty string.
std::string readHost(const std::filesystem::path& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileTest : public ::testing::Test {
 protected:
  ScopedTempFolder tmp;
};

TEST_F(FileTest, OpenFailuresSetTheSystemCodes) {
  std::filesystem::create_directory("Script");
  ScopedTempFolder::write("ro.txt", "data");
  // Only the owner's read bit is left, so opening the file for writing or appending must fail.
  std::filesystem::permissions("ro.txt", std::filesystem::perms::owner_read);
  struct Case {
    const char* path;
    const char* mode;
    uint32_t error;
  } cases[] = {
      {"script", "rb", kErrorAccessDenied},  // a folder never opens as a file
      {"Script", "w+b", kErrorAccessDenied},
      {"ro.txt", "w+b", kErrorAccessDenied},  // read-only, even for root
      {"ro.txt", "a+b", kErrorAccessDenied},
      {"missing.txt", "rb", kErrorFileNotFound},
      {"nofolder\\x.txt", "w+b", kErrorPathNotFound},
  };
  for (const Case& c : cases) {
    File f;
    // Cleared first, so an expected code can only come from this open.
    setLastError(0);
    EXPECT_FALSE(f.open(c.path, c.mode)) << c.path << " " << c.mode;
    EXPECT_EQ(lastError(), c.error) << c.path << " " << c.mode;
  }
  File f;
  EXPECT_TRUE(f.open("RO.TXT", "rb"));
}

TEST_F(FileTest, ReadWriteSeekAndSize) {
  File f;
  ASSERT_TRUE(f.open("Save\\..\\new.dat", "w+b"));  // created with the name as spelled
  EXPECT_EQ(f.write("hello world", 11), 11u);
  EXPECT_EQ(f.size(), 11u);  // buffered bytes count
  // 11 - 5 = 6: the read starts at "world" and returns 5 of the 16 bytes asked.
  ASSERT_TRUE(f.seek(-5, SEEK_END));
  char buf[16] = {};
  EXPECT_EQ(f.read(buf, sizeof buf), 5u);
  EXPECT_STREQ(buf, "world");
  ASSERT_TRUE(f.seek(0, SEEK_SET));
  EXPECT_EQ(f.tell(), 0);
  f.close();

  // The file is found again without regard to case, and the appended byte makes 12.
  ASSERT_TRUE(f.open("NEW.DAT", "a+b"));
  EXPECT_EQ(f.write("!", 1), 1u);
  f.close();
  ASSERT_TRUE(f.open("new.dat", "rb"));
  EXPECT_EQ(f.size(), 12u);
  EXPECT_EQ(f.write("x", 1), 0u);  // read mode
  EXPECT_EQ(lastError(), kErrorAccessDenied);
}

TEST_F(FileTest, AttributesMapToTheWriteBits) {
  ScopedTempFolder::write("a.txt", "x");
  ScopedTempFolder::write(".hidden", "x");
  std::filesystem::create_directory("dir");
  EXPECT_EQ(fileAttributes("A.TXT"), kAttributeArchive);
  EXPECT_EQ(fileAttributes(".HIDDEN"), kAttributeArchive | kAttributeHidden);
  EXPECT_EQ(fileAttributes("Dir"), kAttributeDirectory);
  EXPECT_EQ(fileAttributes("none"), kInvalidAttributes);
  EXPECT_EQ(lastError(), kErrorFileNotFound);

  ASSERT_TRUE(setFileAttributes("a.txt", kAttributeReadOnly | kAttributeArchive));
  EXPECT_EQ(fileAttributes("a.txt"), kAttributeReadOnly | kAttributeArchive);
  struct stat st;
  ASSERT_EQ(stat("a.txt", &st), 0);
  // Read-only clears all three write bits on the host, so the open for writing below fails until
  // the attribute is dropped.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  File f;
  EXPECT_FALSE(f.open("a.txt", "w+b"));
  ASSERT_TRUE(setFileAttributes("a.txt", kAttributeArchive));
  EXPECT_EQ(fileAttributes("a.txt"), kAttributeArchive);
  EXPECT_TRUE(f.open("a.txt", "w+b"));
}

TEST_F(FileTest, TimesAreSetOnTheFileAndKeptAfterClose) {
  const FileTime access = 132'000'000'000'000'000ull;  // 2019
  const FileTime write = 131'000'000'000'000'000ull;   // 2016
  {
    File f;
    ASSERT_TRUE(f.open("t.dat", "w+b"));
    // Left buffered: closing at the end of the scope flushes it, and the times read back must
    // still be the ones set, not the time of the flush.
    f.write("unflushed", 9);
    ASSERT_TRUE(f.setTimes(FileTimes{0, access, write}));
  }
  File f;
  ASSERT_TRUE(f.open("t.dat", "rb"));
  auto t = f.times();
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->lastWrite, write);
  EXPECT_EQ(t->lastAccess, access);
  // Both directions use the offset in force now, so the round trip is exact.
  EXPECT_EQ(localToFileTime(fileTimeToLocal(write)), write);
  // 123'456'700 ns / 100 = 1'234'567 ticks, and times 100 gives the same nanoseconds, as the value
  // is a multiple of 100.
  EXPECT_EQ(unixFromFileTime(fileTimeFromUnix(timespec{1'000'000'000, 123'456'700})).tv_nsec, 123'456'700);
}

TEST_F(FileTest, FoldersAndIdentity) {
  EXPECT_TRUE(createDirectory("Save"));
  EXPECT_FALSE(createDirectory("SAVE"));
  EXPECT_EQ(lastError(), kErrorAlreadyExists);
  // The parent a is missing: path-not-found, with no folder made along the way.
  EXPECT_FALSE(createDirectory("a\\b"));
  EXPECT_EQ(lastError(), kErrorPathNotFound);
  EXPECT_TRUE(createDirectory("save\\\x83\x5c"));  // ソ: stored as UTF-8
  EXPECT_TRUE(std::filesystem::is_directory("Save/ソ"));

  ScopedTempFolder::write("Save/x.dat", "x");
  // One file under two spellings has one identity; the folder has another, and a missing name has
  // none.
  EXPECT_EQ(fileId("save\\X.DAT"), fileId("Save/x.dat"));
  EXPECT_NE(fileId("save\\X.DAT"), fileId("Save"));
  EXPECT_FALSE(fileId("none").has_value());
}

TEST_F(FileTest, ReplaceAndDelete) {
  ScopedTempFolder::write("Save/old.dat", "old");
  ScopedTempFolder::write("Save/new.tmp", "new");
  // The target is found without regard to case and replaced in place.
  ASSERT_TRUE(replaceFile("SAVE\\NEW.TMP", "save\\OLD.DAT"));
  EXPECT_EQ(readHost("Save/old.dat"), "new");
  EXPECT_FALSE(std::filesystem::exists("Save/new.tmp"));
  // A new target gets its own name.
  ScopedTempFolder::write("Save/a.tmp", "a");
  ASSERT_TRUE(replaceFile("Save\\a.tmp", "Save\\a.dat"));
  EXPECT_EQ(readHost("Save/a.dat"), "a");

  EXPECT_FALSE(replaceFile("Save\\missing", "Save\\a.dat"));
  EXPECT_EQ(lastError(), kErrorFileNotFound);
  EXPECT_FALSE(replaceFile("Save\\a.dat", "Save"));  // never over a folder
  EXPECT_EQ(lastError(), kErrorAccessDenied);
  EXPECT_EQ(readHost("Save/a.dat"), "a");

  EXPECT_TRUE(deleteFile("save\\A.DAT"));
  EXPECT_FALSE(std::filesystem::exists("Save/a.dat"));
  EXPECT_FALSE(deleteFile("save\\a.dat"));
  EXPECT_EQ(lastError(), kErrorFileNotFound);
  EXPECT_FALSE(deleteFile("Save"));
  EXPECT_TRUE(std::filesystem::is_directory("Save"));
}

TEST_F(FileTest, SyncWritesTheBufferedBytes) {
  File f;
  ASSERT_TRUE(f.open("s.dat", "w+b"));
  ASSERT_EQ(f.write("abc", 3), 3u);
  EXPECT_TRUE(f.sync());
  EXPECT_EQ(readHost("s.dat"), "abc");  // before the close
  File closed;
  // A File never opened has nothing to sync and reports failure.
  EXPECT_FALSE(closed.sync());
}

TEST_F(FileTest, AFileOpenOnlyForReadingReadsAndSeeksAsAStreamWould) {
  std::string bytes(100'000, '\0');  // three buffers and more
  // Byte i is i * 7 % 251; as 251 is prime, a read from a wrong offset differs unless it is off by
  // a multiple of 251.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  ScopedTempFolder::write("big.dat", bytes);
  File f;
  ASSERT_TRUE(f.open("BIG.DAT", "rb"));
  EXPECT_EQ(f.size(), bytes.size());
  struct Step {
    int origin;
    int64_t offset;
    size_t read;
    int64_t at;  // where the read starts; -1: the seek fails and the position stays
  };
  // Traced: 10 bytes from 0 end at 10; back 5 to 5, 3 read, at 8; 40'000 from 8 end at 40'008; 20
  // from 32'760; the seek to -1 fails, so 4 are read from 32'780; 3 from 99'997 reach 100'000; at
  // 100'100 nothing is read; from 99'000 only 1'000 of the 2'000 asked come.
  const Step steps[] = {
      {SEEK_CUR, 0, 10, 0},           {SEEK_CUR, -5, 3, 5},          // back into what is buffered
      {SEEK_CUR, 0, 40'000, 8},       {SEEK_SET, 32'760, 20, 32'760},  // straight to the caller, then across a buffer's end
      {SEEK_SET, -1, 4, -1},          {SEEK_END, -3, 10, 99'997},      // a read past the end delivers what is there
      {SEEK_END, 100, 4, 100'100},    {SEEK_SET, 99'000, 2'000, 99'000},
  };
  int64_t at = 0;
  for (const Step& s : steps) {
    const bool moved = f.seek(s.offset, s.origin);
    EXPECT_EQ(moved, s.at >= 0) << s.origin << " " << s.offset;
    if (moved) at = s.at;
    EXPECT_EQ(f.tell(), at);
    std::string got(s.read, '\0');
    got.resize(f.read(got.data(), s.read));
    // Clamped because substr throws for a start past the end; the expected text is then empty.
    const size_t from = std::min<size_t>(static_cast<size_t>(at), bytes.size());
    EXPECT_EQ(got, bytes.substr(from, s.read)) << "at " << at;
    at += static_cast<int64_t>(got.size());
    EXPECT_EQ(f.tell(), at);
  }
  // The end, once read, holds until a seek, even when the file grows.
  std::ofstream("big.dat", std::ios::binary | std::ios::app) << "more";
  char more[4];
  EXPECT_EQ(f.read(more, 4), 0u);
  // A seek by 0 from the current position is enough to clear the held end.
  ASSERT_TRUE(f.seek(0, SEEK_CUR));
  EXPECT_EQ(f.read(more, 4), 4u);
  EXPECT_EQ(std::string(more, 4), "more");
}

TEST_F(FileTest, CopyFromGoesOnFromBothPositions) {
  ScopedTempFolder::write("from.dat", "0123456789");
  File from, to;
  ASSERT_TRUE(from.open("from.dat", "rb"));
  char two[2];
  ASSERT_EQ(from.read(two, 2), 2u);  // the stream has buffered the whole file by now
  ASSERT_TRUE(to.open("to.dat", "w+b"));
  ASSERT_EQ(to.write("ab", 2), 2u);  // still in the stream's buffer
  // Copies from the source's position 2, after the target's 2 buffered bytes: "23456".
  EXPECT_EQ(to.copyFrom(from, 5), std::optional<size_t>(5));
  ASSERT_EQ(to.write("c", 1), 1u);
  EXPECT_EQ(to.copyFrom(from, 100), std::optional<size_t>(3));  // the source ends
  EXPECT_EQ(to.copyFrom(from, 100), std::optional<size_t>(0));
  ASSERT_TRUE(to.close());
  EXPECT_EQ(readHost("to.dat"), "ab23456c789");

  // Appending, which the kernel copy cannot do with positions of its own.
  ScopedTempFolder::write("log.dat", "log:");
  File log;
  ASSERT_TRUE(from.seek(0, SEEK_SET));
  ASSERT_TRUE(log.open("log.dat", "a+b"));
  // Append mode puts the 4 copied bytes after "log:", whatever the target's position.
  EXPECT_EQ(log.copyFrom(from, 4), std::optional<size_t>(4));
  ASSERT_TRUE(log.close());
  EXPECT_EQ(readHost("log.dat"), "log:0123");

  File readOnly;
  ASSERT_TRUE(readOnly.open("log.dat", "rb"));
  // A target open only for reading gives none, not 0, with access denied.
  EXPECT_EQ(readOnly.copyFrom(from, 4), std::nullopt);
  EXPECT_EQ(lastError(), kErrorAccessDenied);
}

}  // namespace
}  // namespace platform
