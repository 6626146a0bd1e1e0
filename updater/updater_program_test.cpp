// The updater program itself: its command line, and its end when an updater of the same name
// runs already (across processes, through the named event).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "platform/sync/event.h"
#include "updater/testing/updater_test_support.h"

namespace {

using updater_test::runProgram;

class UpdaterProgram : public updater_test::UpdateFolderTest {
 protected:
  void SetUp() override {
    UpdateFolderTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::ScopedTempFolder::write("update/update.ini", "[update]\r\nName=GAME\r\nfile=a.pak\r\n");
    platform::ScopedTempFolder::write("update/a.pak", updater_test::archive(2, 2));
  }
};

TEST_F(UpdaterProgram, TakesOneFolderAndEndsWhenAnUpdaterOfItsNameRuns) {
  EXPECT_EQ(runProgram({KT_UPDATER, "a", "b"}), 2);
  EXPECT_EQ(runProgram({KT_UPDATER, "--help"}), 0);
  EXPECT_EQ(runProgram({KT_UPDATER, "no such folder"}), 1);
  // Another process holds the name: the program leaves at once, with nothing shown or copied.
  const std::shared_ptr<platform::Event> running = platform::createEvent(true, true, "GAME");
  ASSERT_TRUE(running);
  EXPECT_EQ(runProgram({KT_UPDATER, "update"}), 0);
  EXPECT_FALSE(std::filesystem::exists("install/a.pak"));
}

}  // namespace
