// The programs as the build leaves them: each ends with the project's version record and still
// runs, and the updater takes a stamped program over an installed one by that version.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file_version.h"
#include "platform/files/file_info.h"
#include "updater/testing/updater_test_support.h"
#include "updater/updater.h"

namespace {

namespace fs = std::filesystem;
using updater_test::contents;
using updater_test::runProgram;

std::string versionOf(const fs::path& host) {
  KTString version;
  readFileVersion(platform::programPath(fs::absolute(host).string()).c_str(), version);
  return version.text();
}

TEST(StampedPrograms, BothCarryTheProjectsVersionAndRun) {
  for (const char* program : {KT_PLAYER, KT_UPDATER}) {
    EXPECT_EQ(versionOf(program), KT_VERSION) << program;
    EXPECT_EQ(runProgram({program, "--help"}), 0) << program;
  }
}

class StampedUpdate : public updater_test::UpdateFolderTest {
 protected:
  void SetUp() override {
    UpdateFolderTest::SetUp();
    installFolder.assign(installPath().c_str());
  }
  // The installed program: the updater as built, stamped again with version.
  static void install(const char* version) {
    fs::copy_file(KT_UPDATER, "install/game.exe", fs::copy_options::overwrite_existing);
    ASSERT_EQ(runProgram({KT_STAMP_VERSION, "install/game.exe", version}), 0);
  }
};

TEST_F(StampedUpdate, ANewerProgramReplacesTheInstalledOneAndAnOlderDoesNot) {
  fs::copy_file(KT_UPDATER, "game.exe");
  const std::string fresh = contents("game.exe");

  install("0.99");
  // The stamp replaces the record the build wrote, and the program still runs.
  EXPECT_EQ(versionOf("install/game.exe"), "0.99");
  EXPECT_EQ(fs::file_size("install/game.exe"), fresh.size());
  EXPECT_EQ(runProgram({"install/game.exe", "--help"}), 0);
  const std::vector<KTString> names = {KTString("game.exe", -1)};
  EXPECT_TRUE(updateListedFiles(names).empty());
  EXPECT_EQ(contents("install/game.exe"), fresh);

  install("1.01");
  const std::string newer = contents("install/game.exe");
  EXPECT_TRUE(updateListedFiles(names).empty());
  EXPECT_EQ(contents("install/game.exe"), newer);
  EXPECT_EQ(versionOf("install/game.exe"), "1.01");
}

}  // namespace
