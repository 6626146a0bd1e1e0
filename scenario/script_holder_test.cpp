#include "scenario/script_holder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scenario/tag_table.h"
#include "scenario/testing/script_test_support.h"

namespace {

class ScriptHolderTest : public ScriptFolderTest {
 protected:
  void load(const std::string& text) {
    write("Script/h.txt", text);
    holder_.script().load(kt("Script\\h.txt"));
  }
  std::string current() const { return std::string(holder_.currentTokenText().view()); }

  ScriptHolder holder_;
};

TEST_F(ScriptHolderTest, NextTokenMarksReadAndStopsAtTheEnd) {
  load("a<K>b");
  int32_t code = -1;
  ASSERT_TRUE(holder_.nextToken(code));
  EXPECT_EQ(code, kTagText);
  EXPECT_EQ(current(), "a");
  ASSERT_TRUE(holder_.nextToken(code));
  EXPECT_EQ(code, kTagK);
  ASSERT_TRUE(holder_.nextToken(code));
  EXPECT_EQ(current(), "b");
  EXPECT_EQ(holder_.script().readFlags(), (std::vector<int32_t>{1, 1, 1}));

  EXPECT_FALSE(holder_.nextToken(code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(current(), "");
  EXPECT_EQ(holder_.script().currentIndex(), 3u);
}

TEST_F(ScriptHolderTest, PreviousTokenStepsBackWithoutMarking) {
  load("a<K>b");
  int32_t code = -1;
  holder_.script().setCurrentIndex(3);
  ASSERT_TRUE(holder_.previousToken(code)) << "past the end it still steps back";
  EXPECT_EQ(code, 0);
  EXPECT_EQ(current(), "");
  ASSERT_TRUE(holder_.previousToken(code));
  EXPECT_EQ(current(), "b");
  holder_.script().setCurrentIndex(0);
  EXPECT_FALSE(holder_.previousToken(code));
  EXPECT_EQ(current(), "a");
  EXPECT_EQ(holder_.script().currentIndex(), 0u);
  EXPECT_EQ(holder_.script().readFlags(), (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(ScriptHolderTest, TheATagPeekMarksTheNextTokenAndKeepsThePlace) {
  load("<A href=\"x\">b<K>");
  int32_t code = 0;
  holder_.nextToken(code);  // the A tag
  holder_.nextToken(code);
  holder_.previousToken(code);
  EXPECT_EQ(holder_.script().currentIndex(), 1u);
  EXPECT_EQ(holder_.script().readFlags(), (std::vector<int32_t>{1, 1, 0}));
}

class FakeBacklog : public BacklogSource {
 public:
  explicit FakeBacklog(std::vector<std::string> entries) {
    for (const std::string& e : entries) entries_.push_back(kt(e));
  }
  int32_t backlogSize() const override { return static_cast<int32_t>(entries_.size()); }
  std::string_view backlogText(int32_t i) const override {
    if (entries_.empty()) return {};
    if (i < 0 || i >= backlogSize()) return entries_.back().view();
    return entries_[static_cast<size_t>(i)].view();
  }

 private:
  std::vector<KTString> entries_;
};

TEST_F(ScriptHolderTest, BacklogAlignment) {
  // Tokens: 0 one, 1 K, 2 two, 3 K, 4 BGM, 5 three, 6 K, 7 two.
  const std::string text = "one<K>two<K><BGM src=\"two\">three<K>two";
  struct Case {
    const char* name;
    uint32_t start;
    std::vector<std::string> backlog;
    uint32_t expected;
  };
  const Case cases[] = {
      {"already on the newest entry", 2, {"one", "TWO"}, 2},
      {"found from the current index on", 1, {"one", "three"}, 5},
      {"found before the current index", 6, {"ONE"}, 0},
      {"the first hit from the current index on wins", 3, {"two"}, 7},
      {"a tag of the text class counts", 5, {"three", "<k>"}, 6},
      {"other tags are never targets", 0, {"<BGM src=\"two\">"}, 0},
      {"second newest when more than two entries", 0, {"x", "three", "gone"}, 5},
      {"no second try with two entries", 0, {"three", "gone"}, 0},
      {"an empty backlog", 0, {}, 0},
      {"past the end nothing moves", 8, {"one"}, 8},
  };
  for (const Case& c : cases) {
    load(text);
    ASSERT_EQ(holder_.script().tokens().size(), 8u);
    holder_.script().setCurrentIndex(c.start);
    syncScriptToBacklog(FakeBacklog(c.backlog), holder_);
    EXPECT_EQ(holder_.script().currentIndex(), c.expected) << c.name;
  }
}

}  // namespace
