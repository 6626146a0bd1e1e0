// Script jumps keep the read flags of every script visited; the return to the title empties the
// game and restarts the run loop on the title script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/game_test_support.h"
#include "foundation/kt_exception.h"

namespace {

using Calls = std::vector<std::string>;
using Flags = std::vector<int32_t>;

class JumpsTest : public GameFolderTestWith<FlowGame> {
 protected:
  ScriptFile& script() { return game.scriptHolder().script(); }
  void take(int n) {
    int32_t code = 0;
    for (int i = 0; i < n; ++i) game.scriptHolder().nextToken(code);
  }
};

TEST_F(JumpsTest, ReadFlagsStayWithTheirScriptAcrossJumps) {
  write("Script/a.txt", "a1\r\ra2\r\ra3<MARKER name=\"#m\">a4");
  write("Script/b.txt", "b1\r\rb2");
  game.jumpScript(kt("a.txt"));
  take(2);
  game.jumpScript(kt("b.txt"));
  EXPECT_EQ(str(script().name()), "Script\\b.txt");
  EXPECT_EQ(script().readFlags(), (Flags{0, 0}));
  take(1);
  game.jumpScript(kt("a.txt"));
  EXPECT_EQ(script().readFlags(), (Flags{1, 1, 0, 0, 0}));
  EXPECT_EQ(script().currentIndex(), 0u);
  // A label of the same script keeps the flags and moves to the marker.
  game.jumpScript(kt("#m"));
  EXPECT_EQ(str(script().name()), "Script\\a.txt");
  EXPECT_EQ(script().readFlags(), (Flags{1, 1, 0, 0, 0}));
  EXPECT_EQ(script().currentIndex(), 3u);
  game.jumpScript(kt("b.txt"));
  EXPECT_EQ(script().readFlags(), (Flags{1, 0}));
  EXPECT_EQ(game.variables().readFlagRegistry().size(), 2u);
  EXPECT_TRUE(log.contains("debug.title:Script\\b.txt"));

  // An empty name only stores the flags.
  take(2);
  game.jumpScript(KTString());
  EXPECT_EQ(game.variables().readFlagRegistry().at(kt("Script\\b.txt")), (Flags{1, 1}));
  EXPECT_EQ(str(script().name()), "Script\\b.txt");
}

TEST_F(JumpsTest, AnAbsolutePathIsLoadedAsItStands) {
  write("Script/a.txt", "x");
  for (const char* name : {"C:\\nowhere\\drop.txt", "\\nowhere\\drop.txt"}) {
    game.jumpScript(kt(name));
    EXPECT_EQ(str(script().name()), name);
    EXPECT_TRUE(script().tokens().empty());  // nothing there: the next step ends the game
  }
}

TEST_F(JumpsTest, RestartEmptiesTheGameAndGoesBackToTheTitle) {
  write("Script/title.txt", "Title");
  loadScript("<CHOICE href=\"a.txt\" text=\"A\">");
  ASSERT_EQ(game.stepCommand(), 1);
  ASSERT_EQ(game.choices().itemCount(), 1u);
  game.createEvents();
  game.loadEvent.create(true, false);
  game.profile().titleScript.assign("title.txt");
  game.variable(kt("local"), false).setValue(kt("1"));
  game.variable(kt("kept"), true).setValue(kt("2"));
  game.setMenuDisableMask(0x2A2);
  game.choices().choicePending = 1;
  log.clear();
  EXPECT_THROW(game.restart(), loadException);
  EXPECT_EQ(game.choices().itemCount(), 0u);
  EXPECT_EQ(game.choices().choiceCount, 0u);
  EXPECT_EQ(game.choices().choicePending, 0);
  EXPECT_EQ(game.variables().localVariables().count(), 0);
  EXPECT_EQ(game.variables().globalVariables().count(), 1);
  EXPECT_EQ(game.menuDisableMask(), 0x200u);
  EXPECT_EQ(game.pendingLoadSlot(), -1);
  EXPECT_TRUE(game.loadEvent.handle()->isSet());
  EXPECT_EQ(str(script().name()), "Script\\title.txt");
  EXPECT_EQ(log.calls(), (Calls{"widgets.clearMembers", "screen.pauseTimer", "screen.clearTimerCallbacks",
                                "sound.clear", "debug.reset", "main.hide:1", "main.newPage:00",
                                "debug.title:Script\\title.txt", "widgets.wheel:0,0", "widgets.cancelTimer",
                                "screen.resumeTimer", "main.clearBacklog", "debug.reset"}));
}

}  // namespace
