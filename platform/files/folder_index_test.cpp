/*
 * Tests the kept folder indexes behind case-insensitive path look-ups. Once a folder is listed,
 * later look-ups are answered from its index with one read of the kernel's change queue. A change
 * made by this or a forked process, a folder replaced in place, or another current folder leads to
 * a fresh listing or a separate index. The descriptors the indexes hold stay within
 * kMaxFolderDescriptors, close on exec and go when forgetFolderIndexes drops the indexes.
 * FolderIndex itself is checked directly for exact and case-insensitive finds among many names.
 */
#include "platform/files/folder_index.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/error/last_error.h"
#include "platform/files/file_info.h"
#include "platform/files/find_files.h"
#include "platform/files/host_calls.h"
#include "platform/files/path_mapping.h"
#include "platform/testing/host_call_counter.h"
#include "platform/testing/scoped_temp_folder.h"

namespace platform {
namespace {

class FolderIndexes : public ::testing::Test {
 protected:
  ScopedTempFolder tmp;
};

// The host path of the first name findFirstFile reports for a program-style pattern, or "(none)"
// when nothing matches, so a miss compares as text.
std::string firstMatch(const char* pattern) {
  const std::optional<FoundName> found = findFirstFile(pattern);
  return found ? found->hostPath : "(none)";
}

TEST_F(FolderIndexes, AKeptIndexAnswersAWrongCaseLookUpWithoutAStatusCall) {
  ScopedTempFolder::write("CG/bg01.png", "x");
  ASSERT_EQ(resolvePath("cg\\BG01.PNG").hostPath, "CG/bg01.png");  // lists the folders
  // Counting starts only after the first look-up has listed and kept the folders, so only the
  // three look-ups below are counted.
  HostCallCounter calls;
  const ResolvedPath found = resolvePath("cg\\BG01.PNG");
  EXPECT_EQ(found.hostPath, "CG/bg01.png");
  EXPECT_TRUE(found.file);
  const ResolvedPath missing = resolvePath("cg\\bg02.png");
  EXPECT_EQ(missing.state, PathState::LastPartMissing);
  // A missing last part keeps its spelling as given, as an ASCII name is its own UTF-8 spelling,
  // under the found folder's on-disk case.
  EXPECT_EQ(missing.hostPath, "CG/bg02.png");
  // "none" is not in CG's index, so a folder on the way is missing.
  EXPECT_EQ(resolvePath("cg\\none\\bg02.png").state, PathState::ParentMissing);
  // One read of the kernel's queue per look-up stands for every status call and listing.
  EXPECT_EQ(calls.count(HostCall::Status), 3u);
  EXPECT_EQ(calls.count(HostCall::Open), 0u);
  EXPECT_EQ(calls.count(HostCall::Read), 0u);
}

TEST_F(FolderIndexes, ChangesMadeByAnotherProcessAreSeenAndAForkedOneKeepsItsOwnWatch) {
  ScopedTempFolder::write("CG/bg01.png", "x");
  ASSERT_EQ(firstMatch("CG\\bg01.*"), "CG/bg01.png");
  // The child adds an earlier type and looks it up itself: were the parent's queue its own,
  // it would take the parent's word of the change away.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ScopedTempFolder::write("CG/bg01.bmp", "x");
    // The exit code carries the child's result back. _exit ends the child without running the
    // copied fixture's destructors.
    _exit(firstMatch("CG\\bg01.*") == "CG/bg01.bmp" && firstMatch("CG\\bg01.*") == "CG/bg01.bmp" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The parent's index of CG predates the child's write, yet the parent must see the new file as
  // the first match.
  EXPECT_EQ(firstMatch("CG\\bg01.*"), "CG/bg01.bmp");
}

TEST_F(FolderIndexes, AFolderPutInThePlaceOfAKeptOneIsListedAgain) {
  ScopedTempFolder::write("CG/bg01.png", "x");
  ASSERT_EQ(firstMatch("CG\\bg01.*"), "CG/bg01.png");
  // Renaming moves the listed folder aside, so its kept index must not answer for the new CG.
  std::filesystem::rename("CG", "CG.old");
  ScopedTempFolder::write("CG/bg01.jpg", "x");
  EXPECT_EQ(firstMatch("CG\\bg01.*"), "CG/bg01.jpg");
  std::filesystem::remove_all("CG");
  EXPECT_EQ(firstMatch("CG\\bg01.*"), "(none)");
  // With CG gone, the pattern's folder itself is missing, which is reported as path not found
  // rather than as no match.
  EXPECT_EQ(lastError(), kErrorPathNotFound);
}

TEST_F(FolderIndexes, AnotherCurrentFolderHasIndexesOfItsOwn) {
  ScopedTempFolder::write("one/CG/bg01.png", "x");
  ScopedTempFolder::write("two/CG/bg01.bmp", "x");
  ASSERT_TRUE(setCurrentDirectory("one"));
  EXPECT_EQ(firstMatch("CG\\bg01.*"), "CG/bg01.png");
  EXPECT_EQ(resolvePath("cg\\BG01.PNG").state, PathState::Found);
  ASSERT_TRUE(setCurrentDirectory("..\\two"));
  EXPECT_EQ(firstMatch("CG\\bg01.*"), "CG/bg01.bmp");
  // In "two", CG holds only bg01.bmp, so an answer taken from one's index would wrongly say Found.
  EXPECT_EQ(resolvePath("cg\\BG01.PNG").state, PathState::LastPartMissing);
}

// The descriptors this process holds of folders under root, each with whether it closes on exec.
std::vector<bool> folderDescriptorsUnder(const std::filesystem::path& root) {
  std::vector<bool> closeOnExec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::read_symlink(e.path(), ec);
    // Links that cannot be read are skipped, as are descriptors outside root. The root plus "/"
    // prefix also leaves out root itself and siblings whose names merely start with root's name.
    if (ec || target.native().rfind(root.native() + "/", 0) != 0) continue;
    const int fd = std::stoi(e.path().filename().string());
    closeOnExec.push_back((fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
  }
  return closeOnExec;
}

TEST_F(FolderIndexes, KeptIndexesHoldABoundedNumberOfDescriptorsAndCloseThemWhenDropped) {
  // Eight more folders than the cap, so keeping a descriptor for every index would exceed it.
  const int folders = kMaxFolderDescriptors + 8;
  auto pattern = [](int i) { return "f" + std::to_string(i) + "\\a.*"; };
  for (int i = 0; i < folders; ++i) ScopedTempFolder::write("f" + std::to_string(i) + "/a.png", "x");
  auto lookUpAll = [&] {
    for (int i = 0; i < folders; ++i) ASSERT_EQ(firstMatch(pattern(i).c_str()), "f" + std::to_string(i) + "/a.png");
  };
  lookUpAll();
  // canonical resolves symbolic links in the temp path, matching the targets /proc reports.
  const std::filesystem::path root = std::filesystem::canonical(tmp.path());
  std::vector<bool> held = folderDescriptorsUnder(root);
  EXPECT_EQ(held.size(), static_cast<size_t>(kMaxFolderDescriptors));
  EXPECT_EQ(std::count(held.begin(), held.end(), true), kMaxFolderDescriptors);  // every one closes on exec
  // Folders that changed are listed again: their old descriptors go with their old indexes.
  for (int i = 0; i < folders; i += 2) ScopedTempFolder::write("f" + std::to_string(i) + "/b.png", "x");
  // About half the folders are listed again. The count staying at the cap shows their old
  // descriptors were closed.
  lookUpAll();
  EXPECT_EQ(folderDescriptorsUnder(root).size(), static_cast<size_t>(kMaxFolderDescriptors));
  forgetFolderIndexes();
  EXPECT_TRUE(folderDescriptorsUnder(root).empty());
  // One look-up after forgetting keeps one folder's index again, with one descriptor.
  EXPECT_EQ(firstMatch("f0\\a.*"), "f0/a.png");
  EXPECT_EQ(folderDescriptorsUnder(root).size(), 1u);
}

TEST(FolderIndexNames, EveryNameIsFoundAsOnDiskAndTheFirstInByteOrderInAnotherCase) {
  // Enough names that their keys share slots; pairs that differ only in case, and a UTF-8
  // name ("ＡＢ.png") that is found by its CP932 spelling in another case ("ａｂ.PNG").
  std::vector<std::string> names;
  // Two names per i, plus one for each of the 100 multiples of 3, plus the wide name: 701 names.
  for (int i = 0; i < 300; ++i) {
    const std::string n = std::to_string(i);
    names.push_back("pic" + n + ".png");
    names.push_back("PIC" + n + ".png");
    if (i % 3 == 0) names.push_back("Pic" + n + ".PNG");
  }
  names.push_back("\xEF\xBC\xA1\xEF\xBC\xA2.png");
  const FolderIndex index(names, std::vector<FolderIndex::Kind>(names.size(), FolderIndex::Kind::File));
  for (const std::string& n : names) {
    const std::optional<FolderIndex::Name> found = index.find(n);
    ASSERT_TRUE(found) << n;
    EXPECT_EQ(found->host, n);
  }
  // Only the "Pic" names whose number is a multiple of 3 end in ".PNG", so "pic1.PNG" has no exact
  // match.
  EXPECT_FALSE(index.find("pic1.PNG"));
  for (int i = 0; i < 300; ++i) {
    const std::optional<FolderIndex::Name> found = index.findNoCase("pIc" + std::to_string(i) + ".pNg");
    ASSERT_TRUE(found) << i;
    EXPECT_EQ(found->host, "PIC" + std::to_string(i) + ".png");  // "PIC" < "Pic" < "pic"
  }
  // Numbers stop at 299.
  EXPECT_FALSE(index.findNoCase("pic300.png"));
  const std::optional<FolderIndex::Name> wide = index.findNoCase("\x82\x81\x82\x82.PNG");
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->host, "\xEF\xBC\xA1\xEF\xBC\xA2.png");
  // The CP932 spelling in the other case finds the same host name.
  EXPECT_EQ(index.findNoCase("\x82\x60\x82\x61.png")->host, wide->host);
}

}  // namespace
}  // namespace platform
