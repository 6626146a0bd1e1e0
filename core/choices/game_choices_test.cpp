// Choices through the command step: CHOICE registers framed options and positioned items, the
// choice wait saves slot 99, takes only its own items and jumps to the pick, SELECT waits
// without the save, and A jumps on its condition. The select loop answers from a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/testing/game_test_support.h"
#include "foundation/game_settings.h"
#include "foundation/kt_exception.h"
#include "platform/testing/scripted_message_boxes.h"
#include "ui/choice_widget.h"
#include "ui/link_widget.h"
#include "ui/text_widget.h"

namespace {

using Calls = std::vector<std::string>;

class ChoicesTest : public GameFolderTestWith<FlowGame> {
 protected:
  void SetUp() override {
    GameFolderTestWith<FlowGame>::SetUp();
    for (size_t i = 0; i < game.profile().choiceBoxStyles.size(); ++i) {
      ChoiceBoxStyle& s = game.profile().choiceBoxStyles[i];
      s.BoxLeft = 100;
      s.Boxtop = 100 + 60 * static_cast<int32_t>(i);
      s.BoxWidth = 400;
      s.BoxHeight = 50;
    }
    write("Script/a.txt", "in a");
    write("Script/b.txt", "b0<MARKER name=\"#go\">in b");
  }

  // Runs commands until the one that opens a wait (or the end), with the picks the wait gets.
  void stepTo(size_t steps) {
    for (size_t i = 0; i < steps; ++i) ASSERT_EQ(game.stepCommand(), 1);
  }
  // Skipping runs only over records already read.
  void markAllRead() {
    ScriptFile& s = game.scriptHolder().script();
    s.readFlags().assign(s.tokens().size(), 1);
  }
  static std::string readHost(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string scriptName() { return str(game.scriptHolder().script().name()); }
  std::string currentText() {
    const ScriptFile& s = game.scriptHolder().script();
    return s.currentIndex() < s.tokens().size() ? str(s.tokens()[s.currentIndex()].text) : "";
  }
};

TEST_F(ChoicesTest, ThreeFramedOptionsWaitWithSlot99AndJumpToThePick) {
  loadScript("Which?<CHOICE href=\"a.txt\" text=\"A\"><CHOICE href=\"b.txt#go\" text=\"B\" onse=\"on\">"
             "<CHOICE href=\"c.txt\" text=\"C\" disable=\"TRUE\">After");
  stepTo(4);
  ASSERT_EQ(game.choices().choiceCount, 3u);
  ASSERT_EQ(game.choices().itemCount(), 3u);
  const auto* b = dynamic_cast<ChoiceWidget*>(game.choices().item(1));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->rect().top, 160);  // choice layout 1
  EXPECT_EQ(str(b->name), "b.txt#go");
  EXPECT_EQ(str(b->hoverSoundName), "on");
  EXPECT_FALSE(game.choices().item(2)->enabled());
  EXPECT_EQ(str(game.choices().choiceItems[2].href), "c.txt");
  EXPECT_EQ(game.choices().choiceItems[2].disabled, 1);
  EXPECT_EQ(game.choices().choiceItems[1].kind, ChoiceItem::kTextChoice);

  // Clicks beside the options, Esc and a link of the message window do not end the wait.
  LinkWidget link;
  link.kind = Widget::kLink;
  widgets.picks = {{0}, {-1}, {61, &link}, {2, game.choices().item(1)}};
  widgets.onSelect = [&] { EXPECT_EQ(game.choices().choicePending, 1); };
  log.clear();
  ASSERT_EQ(game.stepCommand(), 1);  // "After" opens the wait instead of running
  EXPECT_TRUE(widgets.picks.empty());
  const Calls calls = log.calls();
  EXPECT_EQ(calls.front(), "debug.code:ffff After");
  // Slot 99 holds the state before the pick, its comment the first option's text.
  EXPECT_TRUE(log.contains("screen.thumbnail:10"));
  EXPECT_TRUE(std::filesystem::exists("SAVE/save99.dat"));
  EXPECT_EQ(readHost("SAVE/comm99.txt"), "A");
  EXPECT_TRUE(log.contains("sound.stopSystemSe"));
  EXPECT_TRUE(log.contains("widgets.wheel:-1,-1"));
  EXPECT_EQ(game.choices().choicePending, 0);
  EXPECT_EQ(game.choices().choiceCount, 0u);
  EXPECT_EQ(game.choices().itemCount(), 0u);
  EXPECT_TRUE(widgets.members.empty());
  EXPECT_EQ(scriptName(), "Script\\b.txt");
  EXPECT_EQ(currentText(), "<MARKER name=\"#go\">");
}

TEST_F(ChoicesTest, AtMostFiveTextChoicesAndAFalseConditionTakesNoLayout) {
  loadScript("<CHOICE href=\"1\" text=\"1\"><CHOICE href=\"x\" text=\"x\" operator=\"0\">"
             "<CHOICE href=\"2\" text=\"2\"><CHOICE href=\"3\" text=\"3\"><CHOICE href=\"4\" text=\"4\">"
             "<CHOICE href=\"5\" text=\"5\"><CHOICE href=\"6\" text=\"6\">");
  stepTo(7);
  EXPECT_EQ(game.choices().choiceCount, 5u);
  ASSERT_EQ(game.choices().itemCount(), 5u);
  EXPECT_EQ(str(game.choices().item(1)->name), "2");
  EXPECT_EQ(game.choices().item(1)->rect().top, 160);
  EXPECT_EQ(str(game.choices().choiceItems[4].href), "5");
}

TEST_F(ChoicesTest, PositionedItemsCountButKeepNoRecord) {
  loadScript("<CHOICE href=\"a.txt\" text=\"A\"><CHOICE href=\"t\" text=\"go\" x=\"10\" y=\"20\" disable=\"TRUE\">"
             "<CHOICE href=\"p\" file=\"CG\\\\pic\" type=\"3\"><CHOICE href=\"q\" file=\"CG\\\\pic\" type=\"7\">");
  stepTo(4);
  EXPECT_EQ(game.choices().choiceCount, 3u);
  ASSERT_EQ(game.choices().itemCount(), 3u);
  const auto* text = dynamic_cast<TextWidget*>(game.choices().item(1));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ((std::vector<int32_t>{text->rect().left, text->rect().top, text->rect().right, text->rect().bottom}),
            (std::vector<int32_t>{10, 20, 150, 80}));
  EXPECT_TRUE(text->enabled());  // "TRUE" names a variable here, which is empty
  // The still picture stands at choice layout 2.
  EXPECT_EQ(game.choices().item(2)->rect().top, 220);
  EXPECT_EQ(game.choices().choiceItems[1].kind, 0);  // never written
  // A slot saved now keeps no records: its load runs the CHOICE tags again.
  EXPECT_EQ(game.choices().savedChoiceCount(), 0u);
}

TEST_F(ChoicesTest, AnAutomaticSaveThatFailsIsToldOnceAndThePickGoesOn) {
  TestOwner owner(log);
  game.owner = &owner;
  // The slot file's temporary file cannot be made, so slot 99 is not written.
  std::filesystem::create_directories("SAVE");
  std::ofstream("SAVE/save99.dat.tmp").put('x');
  std::filesystem::permissions("SAVE/save99.dat.tmp", std::filesystem::perms::owner_read);
  loadScript("Which?<CHOICE href=\"a.txt\" text=\"A\">After");
  stepTo(2);
  widgets.picks = {{1, game.choices().item(0)}};
  log.clear();
  ASSERT_EQ(game.stepCommand(), 1);
  const Calls calls = log.calls();
  const auto boxes =
      std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("owner.box:"); });
  EXPECT_EQ(boxes, 1);
  EXPECT_TRUE(log.contains("owner.box:" + std::string(kWriteFailedText) + "||40030"));
  EXPECT_FALSE(std::filesystem::exists("SAVE/save99.dat"));
  EXPECT_EQ(scriptName(), "Script\\a.txt");
  game.owner = nullptr;
}

TEST_F(ChoicesTest, ASlotSavedAtPositionedItemsRunsTheirTagsAgainWhenLoaded) {
  loadScript("Which?<CHOICE href=\"a.txt\" text=\"go\" x=\"10\" y=\"20\"><CHOICE href=\"b.txt\" text=\"B\">After");
  mainWindow.texts.entries = {kt("Which?")};  // what the window recorded of the message
  stepTo(3);
  widgets.picks = {{1, game.choices().item(0)}};
  ASSERT_EQ(game.stepCommand(), 1);  // the wait saves slot 99 and jumps to the pick
  ASSERT_EQ(scriptName(), "Script\\a.txt");

  // The slot keeps no records: the load goes back to the message, and its tags register the
  // same items again, the positioned one at its place, before the wait opens again.
  ASSERT_TRUE(game.Game::loadSlot(99));
  EXPECT_EQ(scriptName(), "Script\\test.txt");
  EXPECT_EQ(game.choices().choiceCount, 0u);
  EXPECT_EQ(game.choices().itemCount(), 0u);
  EXPECT_EQ(currentText(), "Which?");
  stepTo(3);
  ASSERT_EQ(game.choices().itemCount(), 2u);
  EXPECT_EQ(game.choices().choiceCount, 2u);
  const auto* text = dynamic_cast<TextWidget*>(game.choices().item(0));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ((std::vector<int32_t>{text->rect().left, text->rect().top}), (std::vector<int32_t>{10, 20}));
  EXPECT_NE(dynamic_cast<ChoiceWidget*>(game.choices().item(1)), nullptr);
  widgets.picks = {{2, game.choices().item(1)}};
  ASSERT_EQ(game.stepCommand(), 1);
  EXPECT_EQ(scriptName(), "Script\\b.txt");
}

TEST_F(ChoicesTest, SelectWaitsWithoutTheSaveAndKeepsTheSkip) {
  loadScript("<CHOICE href=\"a.txt\" text=\"A\" x=\"5\"><CHOICE href=\"b.txt\" text=\"B\" x=\"5\" y=\"80\"><SELECT>");
  markAllRead();
  stepTo(2);
  widgets.picks = {{1, game.choices().item(0)}};
  game.skipping = true;
  log.clear();
  ASSERT_EQ(game.stepCommand(), 1);
  EXPECT_FALSE(std::filesystem::exists("SAVE/save99.dat"));
  EXPECT_TRUE(log.contains("sound.stopSystemSe"));
  EXPECT_TRUE(game.skipping);
  EXPECT_EQ(scriptName(), "Script\\a.txt");
  EXPECT_EQ(game.choices().itemCount(), 0u);
}

TEST_F(ChoicesTest, SkipHoldKeepsSkippingAfterThePick) {
  for (const int32_t hold : {0, 1}) {
    GameSettings::SkipHold = hold;
    loadScript("<CHOICE href=\"a.txt\" text=\"A\">.");
    markAllRead();
    stepTo(1);
    game.skipping = true;
    widgets.picks = {{1, game.choices().item(0)}};
    ASSERT_EQ(game.stepCommand(), 1);
    EXPECT_EQ(game.skipping, hold == 1) << hold;
    EXPECT_EQ(game.stopEffectsAtNextCommand, hold == 1) << hold;
  }
  GameSettings::SkipHold = 0;
}

TEST_F(ChoicesTest, ASkipWithoutDrawingFadesTheStageInAtAnOptionAndGoesOnAfterThePick) {
  loadScript("<CHOICE href=\"a.txt\" text=\"A\">.");
  markAllRead();
  game.beginSkip();
  ASSERT_TRUE(game.skip().withoutDrawing);
  log.clear();
  stepTo(1);
  EXPECT_TRUE(log.contains("commit:fade,7,"));
  EXPECT_TRUE(game.skip().endedByChoice);
  EXPECT_FALSE(game.skipping);
  widgets.picks = {{1, game.choices().item(0)}};
  ASSERT_EQ(game.stepCommand(), 1);
  EXPECT_TRUE(game.skip().withoutDrawing);
  EXPECT_TRUE(game.skipping);
  EXPECT_FALSE(game.skip().endedByChoice);
}

TEST_F(ChoicesTest, TheATagJumpsOnATrueCondition) {
  struct Case {
    const char* tag;
    std::string script;
  };
  const Case cases[] = {
      {"<A href=\"a.txt\" operator=\"1\">", "Script\\a.txt"},
      {"<A href=\"a.txt\" operator=\"0\">", "Script\\test.txt"},
      {"<A href=\"a.txt\">", "Script\\a.txt"},
      {"<A operator=\"1\">", "Script\\test.txt"},  // no target: no jump
  };
  for (const Case& c : cases) {
    loadScript(std::string(c.tag) + "here");
    ASSERT_EQ(game.stepCommand(), 1);
    EXPECT_EQ(scriptName(), c.script) << c.tag;
  }
}

TEST_F(ChoicesTest, WithTheDebuggingLibraryAndItsSwitchTheATagAsks) {
  debugMode = 1;
  platform::ScriptedMessageBoxes boxes;
  boxes.answer(platform::IDNO);
  boxes.answer(platform::IDYES);
  for (const char* expected : {"Script\\test.txt", "Script\\a.txt"}) {
    loadScript("<A href=\"a.txt\" operator=\"0\">here");
    ASSERT_EQ(game.stepCommand(), 1);
    EXPECT_EQ(scriptName(), expected);
  }
  ASSERT_EQ(boxes.requests().size(), 2u);
  // "[0]\n[a.txt]に分岐しますか？" with the caption "分岐".
  EXPECT_EQ(boxes.requests()[0].text, "[0]\n[a.txt]\x82\xc9\x95\xaa\x8a\xf2\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81\x48");
  EXPECT_EQ(boxes.requests()[0].caption, "\x95\xaa\x8a\xf2");
  debugMode = 0;
}

// Without the widget group the tags say so once and register their records and count, with no
// item to show.
TEST(ChoicesWithoutGroupTest, TheRecordsAreKeptAndNoItemIsMade) {
  Game game;
  game.addChoice(kt("#a"), kt("A"), KTString(), KTString(), KTString(), KTString());
  game.addSelectItem(kt("#b"), kt("pic"), 0, kt("1"), kt("2"), KTString(), KTString(), KTString(), KTString());
  EXPECT_TRUE(game.reportedNotSupported("the choice items"));
  EXPECT_EQ(game.choices().choiceCount, 2u);
  EXPECT_EQ(game.choices().itemCount(), 0u);
  EXPECT_EQ(str(game.choices().choiceItems[0].href), "#a");
}

}  // namespace
