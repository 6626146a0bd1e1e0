// The update folder that tools/demo_update/make_demo_update.sh makes for the sample game: its
// "update.ini" names the demo, and its newer archive and listed file reach an installed copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "updater/testing/updater_test_support.h"
#include "updater/updater.h"

namespace {

using platform::ScopedTempFolder;

// Runs the script into folder out; false when it failed or ran longer than a minute.
bool makeUpdate(const std::string& out, const std::string& version) {
  const char* script = std::getenv("KT_DEMO_UPDATE_SCRIPT");
  return script != nullptr && updater_test::runProgram({"bash", script, out, version}) == 0;
}

class DemoUpdate : public updater_test::UpdateFolderTest {};

TEST_F(DemoUpdate, BringsANewerArchiveAndTheListedFile) {
  ASSERT_NE(std::getenv("KT_DEMO_UPDATE_SCRIPT"), nullptr);
  ScopedTempFolder::write("install/demo.pak", updater_test::archive(2, 2, "installed"));
  ASSERT_TRUE(makeUpdate("newer", "3"));
  ASSERT_TRUE(makeUpdate("older", "1"));
  const std::string installed = updater_test::contents("install/demo.pak");

  ASSERT_TRUE(platform::setCurrentDirectory("older"));
  readUpdaterSettings();
  EXPECT_STREQ(updaterName.text(), "vnplayer-demo");
  EXPECT_STREQ(updaterBrand.text(), "QuillMarc");
  EXPECT_STREQ(updaterTitle.text(), "\x8c\xa9\x96\x7b\x82\xcc\x83\x51\x81\x5b\x83\x80");  // 見本のゲーム
  installFolder.assign(installPath().c_str());
  EXPECT_TRUE(updateListedFiles(readUpdateList()).empty());
  EXPECT_EQ(updater_test::contents("../install/demo.pak"), installed);  // older than the installed one
  EXPECT_EQ(updater_test::contents("../install/update.txt"), updater_test::contents("update.txt"));

  ASSERT_TRUE(platform::setCurrentDirectory("..\\newer"));
  EXPECT_TRUE(updateListedFiles(readUpdateList()).empty());
  EXPECT_EQ(updater_test::contents("../install/demo.pak"), updater_test::contents("demo.pak"));
  KTString version;
  readPakVersion("..\\install\\demo.pak", version);
  EXPECT_STREQ(version.text(), "3");
  EXPECT_TRUE(boxes_.requests().empty());
}

}  // namespace
