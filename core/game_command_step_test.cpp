/*
 * Tests Game::stepCommand by loading short scripts into the fixture's game and comparing the
 * logged calls and step results with what each case expects. The fixture sets
 * GameSettings::SkipMessage to 0 for every test and restores it afterwards, and work() removes the
 * debugging notices so that most tests compare only the effects of each record. The cases cover
 * pending choices, debug reporting, message text, skipping over read and unread records, the A
 * tag's read marking, and an empty script.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/game_test_support.h"
#include "foundation/game_settings.h"
#include "scenario/tag_table.h"

namespace {

using Calls = std::vector<std::string>;

class CommandStepTest : public GameFolderTest {
 protected:
  void SetUp() override {
    GameFolderTest::SetUp();
    // SkipMessage is a static setting shared by every test, so the saved value is restored in
    // TearDown; 0 makes an unread record stop a skip.
    skipMessage_ = GameSettings::SkipMessage;
    GameSettings::SkipMessage = 0;
  }
  void TearDown() override {
    GameSettings::SkipMessage = skipMessage_;
    GameFolderTest::TearDown();
  }

  // The calls of the run without the debugging notices.
  Calls work() const {
    Calls out;
    // rfind with position 0 only matches at the start, so this drops every call whose name begins
    // with "debug.".
    for (const std::string& c : log.calls())
      if (c.rfind("debug.", 0) != 0) out.push_back(c);
    return out;
  }

  int32_t skipMessage_ = 0;
};

TEST_F(CommandStepTest, PendingChoicesOpenAtTheFirstRecordThatAddsNone) {
  struct Case {
    const char* script;
    Calls calls;
    std::vector<int32_t> results;
  };
  // In the END case, END is fetched while a choice is pending, so waitChoice runs in its place and
  // returns 1 instead of 0. "Hello" is appended next, and the fourth step finds nothing to fetch
  // and returns 0.
  const Case cases[] = {
      // The text is not shown: the choices open in its place.
      {"<CHOICE href=\"a\"><CHOICE href=\"b\"><CHOICE href=\"c\">Hello",
       {"choice", "choice", "choice", "waitChoice"},
       {1, 1, 1, 1, 0}},
      // A WIPE still shows the stage first.
      {"<CHOICE href=\"a\"><WIPE effect=\"fade\">Hello",
       {"choice", "main.hide:1", "commit:fade,,", "waitChoice"},
       {1, 1, 1, 0}},
      // END with choices pending still opens them.
      {"<CHOICE href=\"a\"><END>Hello", {"choice", "waitChoice", "main.append:Hello"}, {1, 1, 1, 0}},
      // The end of the script after the choices opens them too.
      {"<CHOICE href=\"a\"><CHOICE href=\"b\">", {"choice", "choice", "waitChoice"}, {1, 1, 1, 0}},
      {"<CHOICE href=\"a\"><SELECT>", {"choice", "waitSelect"}, {1, 1, 0}},
      {"Hello<END>World", {"main.append:Hello"}, {1, 0}},
  };
  for (const Case& c : cases) {
    // The log and the window's page state are reset for each case, so the calls of one script do
    // not carry into the next.
    log.clear();
    mainWindow.pageEmpty = true;
    loadScript(c.script);
    EXPECT_EQ(run(), c.results) << c.script;
    EXPECT_EQ(work(), c.calls) << c.script;
  }
}

TEST_F(CommandStepTest, EveryRecordIsReportedToTheDebuggingLibrary) {
  loadScript("<MARKER name=\"#x\">Text<CALC workname=\"a\" operator=\"1\"><IMG src=\"p\">");
  run();
  // MARKER and IMG have no handler but are still reported, and CALC's register notices follow its
  // own code notice.
  const Calls expected = {"debug.code:2002 <MARKER name=\"#x\">", "debug.code:ffff Text",
                          "debug.code:4000 <CALC workname=\"a\" operator=\"1\">", "debug.reg:a= 0",
                          "debug.reg:a=1 0", "debug.code:f000 <IMG src=\"p\">"};
  Calls notices;
  for (const std::string& c : log.calls())
    if (c.rfind("debug.", 0) == 0) notices.push_back(c);
  EXPECT_EQ(notices, expected);
}

TEST_F(CommandStepTest, TextAndInlineTagsGoToTheMessageWindow) {
  loadScript("<FONT size=\"20\">Hi<K>\r<B>there</B><P>");
  run();
  EXPECT_EQ(work(), (Calls{"main.append:<FONT size=\"20\">", "main.append:Hi", "main.append:<K>",
                           "main.append:\r", "main.append:<B>", "main.append:there", "main.append:</B>",
                           "main.append:<P>"}));
}

TEST_F(CommandStepTest, SkippingStopsInFrontOfTheFirstUnreadRecord) {
  // With SkipMessage 1 the skip runs through unread records, and with 0 it stops at them.
  for (const int32_t skipMessage : {0, 1}) {
    GameSettings::SkipMessage = skipMessage;
    log.clear();
    loadScript("One\r\r<CALC workname=\"a\" operator=\"1\">Three\r\r");
    // The tokens are "One\r\r" (0), CALC (1) and "Three\r\r" (2). Only index 2 is unread, so the
    // third step is the one that meets it.
    game.scriptHolder().script().readFlags() = {1, 1, 0};
    game.skipping = true;
    game.skip().withoutDrawing = true;
    game.stopEffectsAtNextCommand = true;

    game.stepCommand();
    game.stepCommand();
    EXPECT_TRUE(game.skipping) << skipMessage;
    game.stepCommand();  // "Three" was never read
    EXPECT_EQ(game.skipping, skipMessage == 1) << skipMessage;

    // stopEffectsAtNextCommand is set, so the first step stops the voice and SE slots 0 to 3 once,
    // before "One".
    const Calls stops = {"sound.stopVoice", "sound.stopSe:0", "sound.stopSe:1", "sound.stopSe:2", "sound.stopSe:3"};
    Calls expected = stops;
    expected.insert(expected.end(), {"main.append:One\r\r"});
    if (skipMessage == 0) {
      // The skip that drew nothing ends: the stage fades in before the unread text.
      expected.insert(expected.end(), {"skip.hide:0", "screen.invalidate:0 0", "main.newPage:00", "commit:fade,7,"});
    }
    expected.insert(expected.end(), {"main.append:Three\r\r"});
    EXPECT_EQ(work(), expected) << skipMessage;
    EXPECT_FALSE(game.stopEffectsAtNextCommand);
  }
}

TEST_F(CommandStepTest, AClickThatEndedASkipBringsTheStageIn) {
  loadScript("Text");
  game.scriptHolder().script().readFlags() = {1};
  game.skipping = false;  // cleared by the click
  // skipping is already false while withoutDrawing is still true, so the step begins with endSkip
  // and the fade commit.
  game.skip().withoutDrawing = true;
  game.stepCommand();
  EXPECT_EQ(work(), (Calls{"skip.hide:0", "screen.invalidate:0 0", "main.newPage:00", "commit:fade,7,",
                           "main.append:Text"}));
  EXPECT_FALSE(game.skip().withoutDrawing);
}

TEST_F(CommandStepTest, ATagMarksTheNextRecordRead) {
  // Step 1 runs the first A, peeks at "Next" to mark it read and steps back. The final A has no
  // next record, so nothing steps back, the index reaches 3 and step 4 returns 0.
  loadScript("<A href=\"#x\" operator=\"#a=1\">Next<A href=\"#y\">");
  ScriptFile& script = game.scriptHolder().script();
  EXPECT_EQ(game.stepCommand(), 1);
  EXPECT_EQ(script.currentIndex(), 1u);  // the position stays
  EXPECT_EQ(script.readFlags()[1], 1);   // "Next" counts as read
  EXPECT_EQ(script.readFlags()[2], 0);
  EXPECT_EQ(game.stepCommand(), 1);
  // A final A tag does not run again: the next step ends the script.
  EXPECT_EQ(game.stepCommand(), 1);
  EXPECT_EQ(script.currentIndex(), 3u);
  EXPECT_EQ(game.stepCommand(), 0);
  EXPECT_EQ(work(), (Calls{"A:<A href=\"#x\" operator=\"#a=1\">", "main.append:Next", "A:<A href=\"#y\">"}));
}

TEST_F(CommandStepTest, AnEmptyScriptEndsTheGame) {
  game.scriptHolder().script().load(kt("Script\\missing.txt"));
  EXPECT_EQ(game.stepCommand(), 0);
  EXPECT_TRUE(work().empty());
}

}  // namespace
