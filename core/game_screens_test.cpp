// The screens' forms of the game without a screen link: each says once that it is missing and
// leaves the game as it was, running, with nothing saved and no load asked for.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/game.h"
#include "core/testing/save_test_support.h"
#include "platform/sync/wait.h"
#include "scenario/testing/script_test_support.h"

namespace {

class ScreensMissingTest : public ScriptFolderTest {};

TEST_F(ScreensMissingTest, TheScreenFormsSaySoAndLeaveTheGameRunning) {
  save_test::SaveRig rig;
  Game& g = rig.game;
  g.resume();
  rig.windowLink.show(false);

  EXPECT_EQ(g.showSaveDialog(-1), 0);
  EXPECT_EQ(g.showLoadDialog(-1), 0);
  g.onSaveTag(KTString("<SAVE>", -1));
  g.onLoadTag(KTString("<LOAD>", -1));
  EXPECT_TRUE(g.reportedNotSupported("the save and load screen"));
  g.showSettingsDialog();
  EXPECT_TRUE(g.reportedNotSupported("the settings dialog"));

  EXPECT_EQ(g.pendingLoadSlot(), -1);
  EXPECT_NE(platform::waitForSingleObject(*g.loadEvent.handle(), 0), platform::kWaitObject0);
  EXPECT_TRUE(g.runEvent.handle()->isSet());
  EXPECT_EQ(rig.link.timerPauses, 0);
  EXPECT_TRUE(rig.windowLink.isShown());
  EXPECT_FALSE(std::filesystem::exists("SAVE"));
}

}  // namespace
