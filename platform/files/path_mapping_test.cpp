#include "platform/files/path_mapping.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/files/drive_table.h"
#include "platform/testing/scoped_temp_folder.h"

namespace platform {
namespace {

// CP932 spellings of the names used below.
const std::string kSave = "\x83\x5a\x81\x5b\x83\x75";           // セーブ
const std::string kData = "\x83\x66\x81\x5b\x83\x5e";           // データ
const std::string kSoft = "\x83\x5c\x83\x74\x83\x67";           // ソフト (83 5C)
const std::string kHyou = "\x95\x5c";                           // 表 (95 5C)
const std::string kFullUpper = "\x82\x60\x82\x61\x82\x62";      // ＡＢＣ
const std::string kFullLower = "\x82\x81\x82\x82\x82\x83";      // ａｂｃ

TEST(PathParts, SeparatorsButNeverATrailByte) {
  struct Case {
    std::string path;
    std::vector<std::string> parts;
  } cases[] = {
      {"a\\b/c", {"a", "b", "c"}},
      {"\\\\a//b\\", {"a", "b"}},
      {kSoft + "\\" + kHyou + ".txt", {kSoft, kHyou + ".txt"}},
      {"x" + kHyou + kHyou, {"x" + kHyou + kHyou}},
      {"", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (auto p : pathParts(c.path)) got.emplace_back(p);
    EXPECT_EQ(got, c.parts) << c.path;
  }
  EXPECT_EQ(lastPathSeparator("CG\\" + kSoft), 2u);
  EXPECT_EQ(lastPathSeparator(kSoft), std::string_view::npos);
}

class PathMapping : public ::testing::Test {
 protected:
  ScopedTempFolder tmp;
};

TEST_F(PathMapping, PartsResolveWithoutRegardToCase) {
  ScopedTempFolder::write("Script/Start.TXT", "x");
  ScopedTempFolder::write("ABC/" + std::string("ＡＢＣ.txt"), "x");
  for (const char* p : {"script\\START.txt", "SCRIPT/start.txt", ".\\Script\\..\\Script\\Start.TXT"}) {
    ResolvedPath r = resolvePath(p);
    EXPECT_EQ(r.state, PathState::Found) << p;
    EXPECT_EQ(r.hostPath, "Script/Start.TXT") << p;
  }
  // Full-width Latin letters fold too.
  ResolvedPath r = resolvePath("abc\\" + kFullLower + ".TXT");
  EXPECT_EQ(r.state, PathState::Found);
  EXPECT_EQ(r.hostPath, "ABC/ＡＢＣ.txt");
}

TEST_F(PathMapping, TheNameAsGivenIsWhatResolvingFindsWhenItExists) {
  ScopedTempFolder::write("Script/Start.TXT", "x");
  // Spelled as on the disk: the same host path, made without a look-up.
  for (const char* p : {"Script\\Start.TXT", ".\\Script\\..\\Script\\Start.TXT"}) {
    EXPECT_EQ(asGivenHostPath(p), std::optional<std::string>("Script/Start.TXT")) << p;
    EXPECT_EQ(resolvePath(p).hostPath, "Script/Start.TXT") << p;
  }
  // Another case is only the text; resolving finds the file.
  EXPECT_EQ(asGivenHostPath("script\\start.txt"), std::optional<std::string>("script/start.txt"));
  // Nothing to open: the current folder, an empty name, a network name.
  for (const char* p : {".", "", "\\\\server\\share"}) EXPECT_EQ(asGivenHostPath(p), std::nullopt) << p;
  // Separators of either kind, doubled or last, join the parts once; "." and ".." are taken on
  // the text.
  const std::pair<const char*, const char*> joined[] = {
      {"CG\\", "CG"},          {"CG\\\\sub//", "CG/sub"}, {"CG/sub\\pic", "CG/sub/pic"},
      {"CG\\.\\sub\\", "CG/sub"}, {"CG\\..\\sub", "sub"},   {"..\\CG\\", "../CG"},
  };
  for (const auto& [p, host] : joined) EXPECT_EQ(asGivenHostPath(p), std::optional<std::string>(host)) << p;
}

TEST_F(PathMapping, ExactBytesFirstThenTheFirstNameInByteOrder) {
  ScopedTempFolder::write("a.txt", "lower");
  ScopedTempFolder::write("A.TXT", "upper");
  EXPECT_EQ(resolvePath("a.txt").hostPath, "a.txt");
  EXPECT_EQ(resolvePath("A.TXT").hostPath, "A.TXT");
  EXPECT_EQ(resolvePath("A.txt").hostPath, "A.TXT");  // "A.TXT" < "a.txt" in byte order
}

TEST_F(PathMapping, NamesAddedToAFolderAreSeenAfterItsListingWasKept) {
  ScopedTempFolder::write("Data/a.txt", "x");
  // An old folder: its listing is kept after the first case-insensitive look-up.
  std::filesystem::last_write_time("Data", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  EXPECT_EQ(resolvePath("DATA\\A.TXT").hostPath, "Data/a.txt");
  ScopedTempFolder::write("Data/b.txt", "x");
  EXPECT_EQ(resolvePath("DATA\\B.TXT").hostPath, "Data/b.txt");
  std::filesystem::remove("Data/a.txt");
  EXPECT_EQ(resolvePath("DATA\\A.TXT").state, PathState::LastPartMissing);
}

TEST_F(PathMapping, Cp932NamesMatchTheirUtf8SpellingOnDisk) {
  ScopedTempFolder::write("セーブ/データ.dat", "x");
  ScopedTempFolder::write("ソフト/表.txt", "x");
  ResolvedPath r = resolvePath(kSave + "\\" + kData + ".DAT");
  EXPECT_EQ(r.state, PathState::Found);
  EXPECT_EQ(r.hostPath, "セーブ/データ.dat");
  // 83 5C and 95 5C end in the byte of "\": neither splits the name.
  r = resolvePath(kSoft + "\\" + kHyou + ".txt");
  EXPECT_EQ(r.state, PathState::Found);
  EXPECT_EQ(r.hostPath, "ソフト/表.txt");
}

TEST_F(PathMapping, RawCp932NamesOnDiskMatchByTheirBytes) {
  ScopedTempFolder::write(kSoft + ".dat", "x");
  ResolvedPath r = resolvePath(kSoft + ".DAT");
  EXPECT_EQ(r.state, PathState::Found);
  EXPECT_EQ(r.hostPath, kSoft + ".dat");
}

TEST_F(PathMapping, MissingPartsSayWhichIsMissing) {
  ScopedTempFolder::write("Script/a.txt", "x");
  ResolvedPath r = resolvePath("SCRIPT\\" + kData + ".dat");
  EXPECT_EQ(r.state, PathState::LastPartMissing);
  EXPECT_EQ(r.error, 2u);
  EXPECT_EQ(r.hostPath, "Script/データ.dat");  // new names get their UTF-8 spelling
  r = resolvePath("nofolder\\a.txt");
  EXPECT_EQ(r.state, PathState::ParentMissing);
  EXPECT_EQ(r.error, 3u);
  r = resolvePath("Script\\a.txt\\b");  // a file is no folder
  EXPECT_EQ(r.state, PathState::ParentMissing);
  EXPECT_EQ(resolvePath("").state, PathState::Invalid);
  EXPECT_EQ(resolvePath("\\\\server\\share\\x").state, PathState::Invalid);
}

TEST_F(PathMapping, DriveLettersMapToMountPoints) {
  ScopedTempFolder::write("disc/DATA/a.pak", "x");
  const std::string disc = (tmp.path() / "disc").string();
  DriveTable table;
  table.add(Drive{'D', DriveType::CdRom, disc, "iso9660", "/dev/sr0", "DISC"});
  table.add(Drive{'E', DriveType::CdRom, "", "", "/dev/sr1", ""});
  installDriveTable(table);

  ResolvedPath r = resolvePath("d:\\data\\A.PAK");
  EXPECT_EQ(r.state, PathState::Found);
  EXPECT_EQ(r.hostPath, disc + "/DATA/a.pak");
  // ".." stops at the drive's root.
  EXPECT_EQ(resolvePath("D:\\..\\..\\DATA\\a.pak").hostPath, disc + "/DATA/a.pak");
  r = resolvePath("E:\\DATA");
  EXPECT_EQ(r.state, PathState::Invalid);
  EXPECT_EQ(r.error, 21u);  // no disc: not ready
  EXPECT_EQ(resolvePath("Q:\\x").error, 3u);
  installDriveTable(std::nullopt);
}

// A host path handed in by the system (a dropped file) in the programs' form: the deepest
// drive's letter and the names as the programs spell them.
TEST(ProgramPath, HostPathsGetTheirDriveAndCp932Names) {
  DriveTable table;
  table.add(Drive{'C', DriveType::Fixed, "/", "ext4", "", ""});
  table.add(Drive{'D', DriveType::CdRom, "/media/cd/", "iso9660", "/dev/sr0", ""});
  installDriveTable(table);
  EXPECT_EQ(programPathOf("/media/cd/DATA/a.pak"), "D:\\DATA\\a.pak");
  EXPECT_EQ(programPathOf("/media/cd"), "D:\\");
  EXPECT_EQ(programPathOf("/home/u/\xe3\x82\xbb\xe3\x83\xbc\xe3\x83\x96//s.txt"), "C:\\home\\u\\" + kSave + "\\s.txt");
  EXPECT_EQ(programPathOf("/media/cdrom/x"), "C:\\media\\cdrom\\x");
  table = DriveTable();
  table.add(Drive{'D', DriveType::CdRom, "/media/cd", "iso9660", "", ""});
  installDriveTable(table);
  EXPECT_EQ(programPathOf("/elsewhere/x"), "");
  installDriveTable(std::nullopt);
}

}  // namespace
}  // namespace platform
