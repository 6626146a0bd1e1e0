// The list rules of the registered options: what a clean-up frees, what attach shows, and the
// records a slot keeps.
#include "core/choices/choices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/testing/game_test_support.h"

namespace {

// Notes its name when it goes.
class NamedWidget : public Widget {
 public:
  NamedWidget(const char* label, std::vector<std::string>& gone) : gone_(gone) { name.assign(label); }
  ~NamedWidget() override { gone_.emplace_back(name.text()); }

 private:
  std::vector<std::string>& gone_;
};

class ChoicesListTest : public ::testing::Test {
 protected:
  Widget* add(const char* label, bool textChoice) {
    auto widget = std::make_unique<NamedWidget>(label, gone);
    Widget* raw = widget.get();
    choices.add(std::move(widget), textChoice);
    return raw;
  }

  CallLog log;
  RecordingWidgets widgets{log};
  std::vector<std::string> gone;
  Choices choices;
};

// A clean-up of the finished ones frees the options shown (they leave the group's list first)
// and the ones finished before they were shown, and keeps the ones registered since.
TEST_F(ChoicesListTest, ACleanUpFreesTheShownAndTheFinishedAndKeepsTheNew) {
  Widget* shown = add("shown", true);
  choices.attach(widgets);
  ASSERT_EQ(widgets.members, (std::vector<Widget*>{shown}));
  Widget* fresh = add("fresh", true);
  add("replaced", false);
  choices.finishItemAt(2);

  choices.remove(true, &widgets);
  EXPECT_TRUE(widgets.members.empty());
  EXPECT_EQ(gone, (std::vector<std::string>{"shown", "replaced"}));
  ASSERT_EQ(choices.itemCount(), 1u);
  EXPECT_EQ(choices.item(0), fresh);

  choices.remove(false, &widgets);
  EXPECT_EQ(choices.itemCount(), 0u);
  EXPECT_EQ(gone.back(), "fresh");
}

// attach shows the options not shown yet, each under its place in the list + 1, and passes
// over the finished ones; only an attached option counts as one of the wait.
TEST_F(ChoicesListTest, AttachShowsTheNewOptionsUnderTheirPlaces) {
  Widget* finished = add("finished", true);
  Widget* second = add("second", true);
  choices.finishItemAt(0);
  EXPECT_FALSE(choices.isAttachedItem(second));
  choices.attach(widgets);
  EXPECT_EQ(widgets.members, (std::vector<Widget*>{second}));
  EXPECT_EQ(second->id(), 2);
  EXPECT_TRUE(second->shown());
  EXPECT_EQ(finished->group(), nullptr);
  EXPECT_TRUE(choices.isAttachedItem(second));
  EXPECT_FALSE(choices.isAttachedItem(finished));

  choices.attach(widgets);  // nothing new: nothing joins twice
  EXPECT_EQ(widgets.members.size(), 1u);
  choices.remove(false, &widgets);
}

// A slot keeps the choice records while only text choices are live; a positioned item, which
// its tag registers again at the load, makes it keep none until it is finished.
TEST_F(ChoicesListTest, ASlotKeepsTheRecordsOnlyWithoutALivePositionedItem) {
  add("left", true);
  add("right", true);
  choices.choiceCount = 2;
  EXPECT_EQ(choices.savedChoiceCount(), 2u);
  add("button", false);
  choices.choiceCount = 3;
  EXPECT_EQ(choices.savedChoiceCount(), 0u);
  choices.finishItemAt(2);
  EXPECT_EQ(choices.savedChoiceCount(), 3u);
}

}  // namespace
