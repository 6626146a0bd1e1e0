#include "platform/files/find_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/error/last_error.h"
#include "platform/files/file_info.h"
#include "platform/files/scoped_temp_folder.h"

namespace platform {
namespace {

std::vector<std::string> names(const std::vector<FoundFile>& found) {
  std::vector<std::string> out;
  for (const FoundFile& f : found) out.push_back(f.name);
  return out;
}

TEST(Wildcard, Matches) {
  struct Case {
    std::string pattern, name;
    bool match;
  } cases[] = {
      {"*.PNG", "bg01.png", true},
      {"bg01.*", "bg01", true},   // ".*" also matches a name without a dot
      {"*.*", "noext", true},
      {"*.", "noext", true},
      {"*.", "a.b", false},
      {"bg01.*", "bg010.png", false},
      {"?.txt", "\x95\x5c.txt", true},  // 表: one character
      {"??.txt", "\x95\x5c.txt", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*c", "abcd", false},
      {"*", "", true},
      {"\x82\x60*", "\x82\x81x", true},  // Ａ* matches ａx
  };
  for (const Case& c : cases) EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

class FindFiles : public ::testing::Test {
 protected:
  ScopedTempFolder tmp;
};

TEST_F(FindFiles, ListsMatchesInCaseInsensitiveOrder) {
  for (const char* n : {"c.pak", "b.pak", "B.pak", "a.pak", "x.txt"}) ScopedTempFolder::write(n, "x");
  std::filesystem::create_directory("A2.pak");
  auto found = findFiles("*.pak");
  EXPECT_EQ(names(found), (std::vector<std::string>{"a.pak", "A2.pak", "B.pak", "b.pak", "c.pak"}));
  EXPECT_EQ(found[1].attributes & kAttributeDirectory, kAttributeDirectory);
  EXPECT_EQ(found[0].attributes, kAttributeArchive);
  EXPECT_EQ(found[0].size, 1u);
}

TEST_F(FindFiles, SearchesTheFolderOfThePatternAndSpellsNamesInCp932) {
  ScopedTempFolder::write("CG/bg01.png", "x");
  ScopedTempFolder::write("CG/bg01", "x");
  ScopedTempFolder::write("CG/bg010.png", "x");
  ScopedTempFolder::write("CG/ゲーム.ini", "x");
  EXPECT_EQ(names(findFiles("cg\\BG01.*")), (std::vector<std::string>{"bg01", "bg01.png"}));
  EXPECT_EQ(names(findFiles("CG/*.ini")), (std::vector<std::string>{"\x83\x51\x81\x5b\x83\x80.ini"}));  // ゲーム
}

TEST_F(FindFiles, ReportsWhyNothingWasFound) {
  ScopedTempFolder::write("a.txt", "x");
  EXPECT_TRUE(findFiles("*.pak").empty());
  EXPECT_EQ(lastError(), kErrorFileNotFound);
  EXPECT_TRUE(findFiles("none\\*.pak").empty());
  EXPECT_EQ(lastError(), kErrorPathNotFound);
}

}  // namespace
}  // namespace platform
