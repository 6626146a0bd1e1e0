// The update folder that tools/demo_update/make_demo_update.sh makes for the sample game: its
// "update.ini" names the demo, and its newer archive and listed file reach an installed copy.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "updater/updater.h"
#include "updater/updater_test_support.h"

namespace {

using platform::ScopedTempFolder;

// Runs the script into folder out; false when it failed or ran longer than a minute.
bool makeUpdate(const std::string& out, const std::string& version) {
  const char* script = std::getenv("KT_DEMO_UPDATE_SCRIPT");
  if (script == nullptr) return false;
  std::vector<std::string> args = {"bash", script, out, version};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, "bash", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
