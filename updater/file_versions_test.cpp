/*
 * Checks that readFileVersion replaces its output with the version record at a program's end, and
 * leaves the output as it was when the record is missing, cut short, empty, 257 bytes long, or
 * longer than the file. It also checks that readPakVersion appends an archive header's version and
 * appends nothing for a missing file or an archive's entry. Neither call may raise a message box.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "updater/testing/updater_test_support.h"
#include "updater/updater.h"

namespace {

using platform::ScopedTempFolder;
using updater_test::archive;
using updater_test::withVersionRecord;

// Unlike withVersionRecord, the stated length is given apart from the text, so the two can
// disagree. For example, record(20, "1.0") is 15 bytes in all: "1.0", then 14 00 00 00, then the
// marker. The stated 20 therefore points past the file's start.
std::string record(uint32_t length, std::string_view text) {
  std::string tail(text);
  for (int i = 0; i < 4; ++i) tail.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
  return tail + "KTVERREC";
}

class FileVersions : public ::testing::Test {
 protected:
  ScopedTempFolder folder_;
  platform::ScriptedMessageBoxes boxes_;
};

TEST_F(FileVersions, ProgramVersionComesFromTheRecordAtTheEnd) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* version;  // "keep": out is left as it was
  } cases[] = {
      {"a.exe", withVersionRecord(std::string(5000, '\x7f'), "1.2.0.3"), "1.2.0.3"},
      {"only.exe", withVersionRecord("", "9"), "9"},
      {"sjis.exe", withVersionRecord("ELF", "\x83\x6f\x81\x5b\x83\x57\x83\x87\x83\x93 2"), "\x83\x6f\x81\x5b\x83\x57\x83\x87\x83\x93 2"},
      {"plain.exe", std::string(100, 'x'), "keep"},
      {"short.exe", "KTVERREC", "keep"},
      {"empty.exe", "", "keep"},
      {"zero.exe", "data" + record(0, ""), "keep"},
      {"long.exe", std::string(300, 'v') + record(257, std::string(257, 'v')), "keep"},
      {"past.exe", record(20, "1.0"), "keep"},  // longer than the file
  };
  for (const Case& c : cases) {
    ScopedTempFolder::write(c.name, c.bytes);
    KTString out("keep", -1);
    readFileVersion(c.name, out);
    EXPECT_STREQ(out.text(), c.version) << c.name;
  }
  // A folder that bears a program's name must also leave the output unchanged.
  std::filesystem::create_directory("folder.exe");
  for (const char* name : {"missing.exe", "folder.exe"}) {
    KTString out("keep", -1);
    readFileVersion(name, out);
    EXPECT_STREQ(out.text(), "keep") << name;
  }
  EXPECT_TRUE(boxes_.requests().empty());
}

TEST_F(FileVersions, ArchiveVersionIsAppendedQuietly) {
  ScopedTempFolder::write("v12.pak", archive(2, 12));
  ScopedTempFolder::write("big.pak", archive(2, 4000000000u));
  ScopedTempFolder::write("kind1.pak", archive(1, 0));
  ScopedTempFolder::write("kind0.pak", archive(0, 0));
  ScopedTempFolder::write("text.pak", "");
  pakpack::Options packed;
  // holder.pak packs entry.pak, but readPakVersion opens only host files, so "entry.pak" is not
  // found.
  ScopedTempFolder::write("holder.pak", pakpack::buildArchive({pakpack::Entry("entry.pak", archive(2, 9))}, packed));
  struct Case {
    const char* name;
    const char* out;
  } cases[] = {
      {"v12.pak", "v12"}, {"big.pak", "v4000000000"}, {"kind1.pak", "v0"}, {"kind0.pak", "v0"},
      {"text.pak", "v0"},  // nothing to read: the zeroed header's version
      {"missing.pak", "v"},
      {"entry.pak", "v"},  // an archive's entry is no file
  };
  for (const Case& c : cases) {
    // Here the version is appended, so "v12" shows both the start value and the number.
    KTString out("v", -1);
    readPakVersion(c.name, out);
    EXPECT_STREQ(out.text(), c.out) << c.name;
    EXPECT_EQ(skipFileOpenErrors.load(), 0) << c.name;
  }
  EXPECT_TRUE(boxes_.requests().empty());
}

}  // namespace
