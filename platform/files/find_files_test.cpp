/*
 * Tests wildcard matching alone, then findFiles and findFirstFile on folders made under the
 * fixture's ScopedTempFolder. They cover result order, the folder part of a pattern, names stored
 * as UTF-8 and found by their CP932 spelling or by their bytes, and the last error when nothing is
 * found. One routine checks that names added, removed or renamed in case are seen at the next
 * search. It runs once as is and once under ScopedUnwatchedFolders, so both ways an index is kept
 * are covered.
 */
#include "platform/files/find_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/error/last_error.h"
#include "platform/files/file_info.h"
#include "platform/files/folder_index.h"
#include "platform/files/host_calls.h"
#include "platform/files/path_mapping.h"
#include "platform/testing/host_call_counter.h"
#include "platform/testing/scoped_stamp_clock.h"
#include "platform/testing/scoped_temp_folder.h"
#include "platform/testing/scoped_unwatched_folders.h"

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
  // A2.pak falls between a.pak and B.pak without regard to case; B.pak and b.pak are alike under
  // that comparison and come by bytes, "B" first. The folder is listed too.
  EXPECT_EQ(names(found), (std::vector<std::string>{"a.pak", "A2.pak", "B.pak", "b.pak", "c.pak"}));
  EXPECT_EQ(found[1].attributes & kAttributeDirectory, kAttributeDirectory);
  EXPECT_EQ(found[0].attributes, kAttributeArchive);
  // The file holds one byte, "x", and a plain file's attributes are archive alone.
  EXPECT_EQ(found[0].size, 1u);
}

TEST_F(FindFiles, SearchesTheFolderOfThePatternAndSpellsNamesInCp932) {
  ScopedTempFolder::write("CG/bg01.png", "x");
  ScopedTempFolder::write("CG/bg01", "x");
  ScopedTempFolder::write("CG/bg010.png", "x");
  ScopedTempFolder::write("CG/ゲーム.ini", "x");
  // bg01 matches by the dot tried after it; bg010.png does not, as "." must follow bg01.
  EXPECT_EQ(names(findFiles("cg\\BG01.*")), (std::vector<std::string>{"bg01", "bg01.png"}));
  // The name written in UTF-8 is listed by its CP932 bytes.
  EXPECT_EQ(names(findFiles("CG/*.ini")), (std::vector<std::string>{"\x83\x51\x81\x5b\x83\x80.ini"}));  // ゲーム
}

TEST_F(FindFiles, ANameOfSeveralTypesListsThemInCaseInsensitiveOrder) {
  // Neighbours on both sides of the prefix in the folder's order, and a name without a dot.
  for (const char* n : {"bg0.png", "bg00.png", "bg01.png", "bg01.BMP", "Bg01.txt", "bg01.jpg", "bg01", "bg010.png",
                        "bg01_a.png", "bg02.png", "bg01x"}) {
    ScopedTempFolder::write(std::string("CG/") + n, "x");
  }
  EXPECT_EQ(names(findFiles("CG\\BG01.*")),
            (std::vector<std::string>{"bg01", "bg01.BMP", "bg01.jpg", "bg01.png", "Bg01.txt"}));
  // "?" takes one character, so bg01 still matches through its appended dot, while bg0.png,
  // bg00.png and bg02.png do not.
  EXPECT_EQ(names(findFiles("CG\\bg01?*")), (std::vector<std::string>{"bg01", "bg01.BMP", "bg01.jpg", "bg01.png", "Bg01.txt",
                                                                      "bg010.png", "bg01_a.png", "bg01x"}));
  // A last "." matches only names without a dot, through the dot appended to them.
  EXPECT_EQ(names(findFiles("CG\\bg01.")), (std::vector<std::string>{"bg01"}));
  // findFirstFile gives the first name in this order.
  EXPECT_EQ(findFirstFile("CG\\bg01.*")->name, "bg01");
}

TEST_F(FindFiles, ANameAndItsTypesAreFoundPastNamesThatSortBetweenThem) {
  // "-" and " " sort before ".": such names stand between "bg01" and "bg01.png" in the index.
  for (const char* n : {"bg01-a.png", "bg01", "bg01 b.png", "BG01.png", "bg01.x.png", "bg01a.png", "bg0.png"}) {
    ScopedTempFolder::write(std::string("CG/") + n, "x");
  }
  // None of bg01-a.png, bg01 b.png and bg01a.png matches, though the first two stand between bg01
  // and BG01.png in the index; the matches on both sides of them are still found.
  EXPECT_EQ(names(findFiles("CG\\bg01.*")), (std::vector<std::string>{"bg01", "BG01.png", "bg01.x.png"}));
  EXPECT_EQ(names(findFiles("CG\\BG01.X.*")), (std::vector<std::string>{"bg01.x.png"}));
  // No name matches, so the list is empty.
  EXPECT_EQ(names(findFiles("CG\\bg02.*")), (std::vector<std::string>{}));
  EXPECT_EQ(names(findFiles("CG\\bg01-a.*")), (std::vector<std::string>{"bg01-a.png"}));
}

TEST_F(FindFiles, ALongNameIsComparedWithoutRegardToCaseOnlyForLetters) {
  // "@" and "[" lie next to the capitals, "`" and "{" next to the small letters: none of them
  // folds. Full-width letters fold as the general match folds them.
  for (const char* n : {"Picture_Long@1.png", "picture_long`1.png", "PICTURE_LONG[2.png", "picture_long{2.png",
                        "picture_lonG.png", "ａａａａx.png"}) {
    ScopedTempFolder::write(std::string("CG/") + n, "x");
  }
  // The prefixes run past eight bytes, so the eight-byte ASCII step is used. "@" and "[" differ
  // from "`" and "{" by the same bit as a capital from its small letter, so each pattern must find
  // only its own name.
  const std::pair<const char*, const char*> cases[] = {
      {"CG\\picture_long@1.*", "Picture_Long@1.png"},
      {"cg\\PICTURE_LONG`1.*", "picture_long`1.png"},
      {"CG\\picture_long[2.*", "PICTURE_LONG[2.png"},
      {"CG\\PICTURE_LONG{2.*", "picture_long{2.png"},
      {"CG\\\x82\x60\x82\x60\x82\x60\x82\x60X.*", "\x82\x81\x82\x81\x82\x81\x82\x81x.png"},  // ＡＡＡＡX.*
  };
  for (const auto& [pattern, name] : cases) {
    EXPECT_EQ(names(findFiles(pattern)), (std::vector<std::string>{name})) << pattern;
  }
  // Only picture_lonG.png has "." right after the twelve characters.
  EXPECT_EQ(names(findFiles("CG\\picture_long.*")), (std::vector<std::string>{"picture_lonG.png"}));
}

TEST_F(FindFiles, NamesThatDifferOnlyInCaseComeInByteOrder) {
  ScopedTempFolder::write("CG/a.PNG", "lower");
  ScopedTempFolder::write("CG/A.png", "upper");
  std::filesystem::create_directory("CG/A.dir");
  // A.dir and A.png order by their letters; A.png and a.PNG are alike without case and come by
  // bytes.
  EXPECT_EQ(names(findFiles("cg\\a.*")), (std::vector<std::string>{"A.dir", "A.png", "a.PNG"}));
  const std::optional<FoundName> first = findFirstFile("cg\\a.*");  // folders are passed over
  ASSERT_TRUE(first);
  EXPECT_EQ(first->name, "A.png");
  EXPECT_EQ(first->hostPath, "CG/A.png");
  // This ASCII name is the host name's own bytes.
  EXPECT_TRUE(first->spelledAsOnDisk);
  // A spelling alike to both files resolves to the one findFirstFile named first.
  EXPECT_EQ(resolvePath("cg\\A.PNG").hostPath, "CG/A.png");
}

TEST_F(FindFiles, Utf8NamesAreFoundByTheirCp932SpellingAndTheirBytes) {
  ScopedTempFolder::write("CG/ゲーム01.png", "x");
  ScopedTempFolder::write("CG/ＡＢＣ.png", "x");
  const std::string game = "\x83\x51\x81\x5b\x83\x80";  // ゲーム
  // A CP932 pattern finds the UTF-8 file and lists it by its CP932 spelling.
  EXPECT_EQ(names(findFiles("CG\\" + game + "01.*")), (std::vector<std::string>{game + "01.png"}));
  const std::optional<FoundName> first = findFirstFile("CG\\" + game + "*");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->hostPath, "CG/ゲーム01.png");
  // The CP932 name that matched differs from the host's UTF-8 bytes.
  EXPECT_FALSE(first->spelledAsOnDisk);
  // Full-width letters fold too: ａｂｃ finds ＡＢＣ.
  EXPECT_EQ(names(findFiles("CG\\\x82\x81\x82\x82\x82\x83.*")),
            (std::vector<std::string>{"\x82\x60\x82\x61\x82\x62.png"}));
  // The UTF-8 bytes themselves match too, and are the name then.
  EXPECT_EQ(names(findFiles("CG\\ゲーム*")), (std::vector<std::string>{"ゲーム01.png"}));
  // Path resolution takes the same CP932 spelling, with ASCII letters in any case.
  EXPECT_EQ(resolvePath("cg\\" + game + "01.PNG").hostPath, "CG/ゲーム01.png");
}

// Both ways an index is kept: watched by the kernel, and checked by the folder's stamp.
void namesAddedAndRemovedAreSeenAtTheNextSearch() {
  ScopedTempFolder::write("CG/bg01.png", "x");
  // Indexes are kept (their stamps count as settled), and the folder's time is set back after
  // each change, so the next change moves it however coarse the clock.
  ScopedStampClock settled(int64_t{10'000'000'000});
  auto age = [] {
    std::filesystem::last_write_time("CG", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  };
  age();
  EXPECT_EQ(names(findFiles("CG\\bg01.*")), (std::vector<std::string>{"bg01.png"}));
  {
    HostCallCounter calls;
    EXPECT_EQ(names(findFiles("CG\\bg01.*")), (std::vector<std::string>{"bg01.png"}));
    EXPECT_EQ(calls.count(HostCall::Open), 0u);  // the kept index
  }
  ScopedTempFolder::write("CG/bg01.bmp", "x");
  EXPECT_EQ(names(findFiles("CG\\bg01.*")), (std::vector<std::string>{"bg01.bmp", "bg01.png"}));
  age();
  EXPECT_EQ(names(findFiles("CG\\bg01.*")), (std::vector<std::string>{"bg01.bmp", "bg01.png"}));
  std::filesystem::remove("CG/bg01.bmp");
  // The removed name is gone at the next search.
  EXPECT_EQ(names(findFiles("CG\\bg01.*")), (std::vector<std::string>{"bg01.png"}));
  age();
  // This rename changes only the case, so both the search and path resolution must then give the
  // new host spelling.
  std::filesystem::rename("CG/bg01.png", "CG/BG01.PNG");
  EXPECT_EQ(findFirstFile("cg\\bg01.*")->hostPath, "CG/BG01.PNG");
  EXPECT_EQ(resolvePath("CG\\bg01.png").hostPath, "CG/BG01.PNG");
  age();
  std::filesystem::remove("CG/BG01.PNG");
  EXPECT_FALSE(findFirstFile("CG\\bg01.*"));
  EXPECT_EQ(lastError(), kErrorFileNotFound);
  // With the file gone, the last part of the path is reported missing.
  EXPECT_EQ(resolvePath("CG\\bg01.png").state, PathState::LastPartMissing);
}

TEST_F(FindFiles, NamesAddedAndRemovedAreSeenAtTheNextSearch) {
  namesAddedAndRemovedAreSeenAtTheNextSearch();
}

// The same steps with folders left unwatched, so a kept index is checked by the folder's stamp.
TEST_F(FindFiles, NamesAddedAndRemovedAreSeenAtTheNextSearchInAFolderThatIsNotWatched) {
  ScopedUnwatchedFolders unwatched;
  namesAddedAndRemovedAreSeenAtTheNextSearch();
}

TEST_F(FindFiles, ReportsWhyNothingWasFound) {
  ScopedTempFolder::write("a.txt", "x");
  EXPECT_TRUE(findFiles("*.pak").empty());
  EXPECT_EQ(lastError(), kErrorFileNotFound);
  EXPECT_TRUE(findFiles("none\\*.pak").empty());
  // A missing folder gives path-not-found, from findFirstFile too, not file-not-found.
  EXPECT_EQ(lastError(), kErrorPathNotFound);
  EXPECT_FALSE(findFirstFile("none\\a.*"));
  EXPECT_EQ(lastError(), kErrorPathNotFound);
  std::filesystem::create_directory("a.dir");
  EXPECT_FALSE(findFirstFile("a.d*"));  // only a folder matches
  EXPECT_EQ(lastError(), kErrorFileNotFound);
}

}  // namespace
}  // namespace platform
