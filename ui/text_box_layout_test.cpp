// Line breaking, page ends and ruby, laid out with fixed advances: double-byte characters 24
// pixels wide, single-byte ones 12, cells 24 high (ruby: half of each).
#include <gtest/gtest.h>

#include "ui/testing/text_box_test_support.h"

namespace textbox_test {
namespace {

using Cells = std::vector<std::pair<int, int>>;

struct LayoutCase {
  const char* name;
  int32_t w;
  int32_t h;
  std::vector<std::string> texts;  // rendered one after the other
  Cells expected;                  // cells of the page shown at the end
  int32_t clickWaits;
  std::map<std::string, int32_t> widths = {};
};

class Layout : public LayoutFixture, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(Layout, PlacesEveryCharacter) {
  const LayoutCase& c = GetParam();
  for (const auto& [ch, width] : c.widths) metrics.widths[KTString(sj(ch)).charAtCursor()] = width;
  auto box = makeBox(c.w, c.h);
  for (const std::string& text : c.texts) box->render(sj(text), false);
  EXPECT_EQ(cells(*box), c.expected);
  EXPECT_EQ(static_cast<int32_t>(owner.clickWaits.size()), c.clickWaits);
  for (int32_t timeout : owner.clickWaits) EXPECT_EQ(timeout, -1);
}

// Rows of y = 12 (the first line) and y = 48 (the second: 12 + 24 + 12).
const LayoutCase kCases[] = {
    {"TwoLineFeedsEndThePage", 200, 200, {"あ\n\nい"}, {{0, 12}}, 1},
    {"TwoCarriageReturnsEndThePage", 200, 200, {"あ\r\rい"}, {{0, 12}}, 1},
    {"CarriageReturnLineFeedIsOneLineAdvance", 200, 200, {"あ\r\nい"}, {{0, 12}, {0, 48}}, 0},
    {"EmptyLinesAddNoSpace", 200, 200, {"あ\n\r\nい"}, {{0, 12}, {0, 48}}, 0},
    // ああああ。 with the full stop 12 wide: it ends at 108 = W + 7 or W + 8.
    {"SevenPixelsOverTheEdgeStay", 101, 200, {"ああああ。"}, {{0, 12}, {24, 12}, {48, 12}, {72, 12}, {96, 12}}, 0,
     {{"。", 12}}},
    {"EightPixelsOverMoveDownWithTheFullStop", 100, 200, {"ああああ。"},
     {{0, 12}, {24, 12}, {48, 12}, {0, 48}, {24, 48}}, 0, {{"。", 12}}},
    {"LastCharacterOfATextMayCrossBySeven", 89, 200, {"ああああ"}, {{0, 12}, {24, 12}, {48, 12}, {72, 12}}, 0},
    {"LastCharacterOfATextCrossingByEightMoves", 88, 200, {"ああああ"}, {{0, 12}, {24, 12}, {48, 12}, {0, 48}}, 0},
    {"OpeningBracketMovesDownWithTheNextCharacter", 100, 200, {"あああ「あ"},
     {{0, 12}, {24, 12}, {48, 12}, {0, 48}, {24, 48}}, 0},
    {"OpeningBracketFirstInItsTextStays", 100, 200, {"あああ", "「あ"},
     {{0, 12}, {24, 12}, {48, 12}, {72, 12}, {0, 48}}, 0},
    {"WordAfterABlankFits", 100, 200, {"ab cdefg"},
     {{0, 12}, {12, 12}, {36, 12}, {48, 12}, {60, 12}, {72, 12}, {84, 12}}, 0},
    {"WordAfterABlankMovesDownWhole", 100, 200, {"ab cdefghi"},
     {{0, 12}, {12, 12}, {0, 48}, {12, 48}, {24, 48}, {36, 48}, {48, 48}, {60, 48}, {72, 48}}, 0},
    // One line only: the word must end 24 pixels before the edge, so it starts the next page.
    {"WordOnTheLastLineKeepsTheMarkRoomFree", 100, 72, {"ab cdefg"},
     {{0, 12}, {12, 12}, {24, 12}, {36, 12}, {48, 12}}, 1},
    {"CharacterOnTheLastLineKeepsTheMarkRoomFree", 100, 72, {"ああああ"}, {{0, 12}}, 1},
    // Ruby 12 wide a character, 10 pixels above its base line.
    {"RubyWiderThanItsBaseIsCentred", 200, 200, {"ああ<R text=ふりがな>あ</R>"},
     {{36, 2}, {48, 2}, {60, 2}, {72, 2}, {0, 12}, {24, 12}, {48, 12}}, 0},
    {"RubyNarrowerThanItsBaseTakesEqualShares", 200, 200, {"<R text=かな>ああああ</R>"},
     {{18, 2}, {66, 2}, {0, 12}, {24, 12}, {48, 12}, {72, 12}}, 0},
    {"RubyOfAWrappedBaseGoesOnAtTheLeft", 100, 200, {"ああ<R text=かな>あ\nあ</R>"},
     {{61, 2}, {0, 12}, {24, 12}, {48, 12}, {13, 26}, {0, 48}}, 0, {{"\n", 0}}},
    {"SpanThatDoesNotFitStartsOnTheNextLine", 100, 200, {"ああ<R text=かな>あああ</R>"},
     {{0, 12}, {24, 12}, {12, 38}, {48, 38}, {0, 48}, {24, 48}, {48, 48}}, 0},
    {"SpanWiderThanALineBreaksBeforeItsCharacters", 100, 200, {"<R text=か>あああああ</R>"},
     {{0, 12}, {42, 38}, {0, 48}, {24, 48}, {48, 48}, {72, 48}}, 0},
};

INSTANTIATE_TEST_SUITE_P(TextBox, Layout, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

class LayoutDetails : public LayoutFixture {};

TEST_F(LayoutDetails, ShadowGoesTwoPixelsRightAndBelow) {
  auto box = makeBox(200, 200);
  box->render(sj("あい"), false);
  EXPECT_EQ(cells(*box), (Cells{{0, 12}, {24, 12}}));
  EXPECT_EQ(cells(*box, TextBox::kShadowColour), (Cells{{2, 14}, {26, 14}}));
  EXPECT_EQ(box->penX(), 48);
  EXPECT_EQ(box->markX(), 48);
  EXPECT_EQ(box->markY(), 12);
  EXPECT_EQ(box->lineHeight(), 24);
}

TEST_F(LayoutDetails, TallerCharacterRaisesTheLineHeight) {
  auto box = makeBox(200, 200);
  box->render(sj("a<FONT size=36>あ</FONT>a\nい"), false);
  // The 36-pixel character makes the line 36 high: the next line starts at 12 + 36 + 12.
  EXPECT_EQ(cells(*box), (Cells{{0, 12}, {12, 12}, {48, 12}, {0, 60}}));
  EXPECT_EQ(box->lastLineHeight(), 36);
}

TEST_F(LayoutDetails, WaitMarkFollowsTheLastCharacterOrStartsTheNextLine) {
  auto box = makeBox(90, 200);
  box->render(sj("ああ"), false);
  box->drawWaitIcon(true);
  EXPECT_EQ(cells(*box), (Cells{{0, 12}, {24, 12}, {48, 12}}));
  EXPECT_TRUE(box->waitDone());
  box->drawWaitIcon(false);
  EXPECT_EQ(cells(*box), (Cells{{0, 12}, {24, 12}}));

  // A mark that would reach the edge goes to the start of the next line.
  box->render(sj("あ"), false);
  box->drawWaitIcon(true);
  EXPECT_EQ(cells(*box), (Cells{{0, 12}, {24, 12}, {48, 12}, {0, 48}}));
}

TEST_F(LayoutDetails, PageEndClearsThePictureAndPageState) {
  auto box = makeBox(200, 200);
  box->render(sj("ああ\nいい"), false);
  EXPECT_EQ(box->newPage(true, false), 0);
  EXPECT_EQ(owner.clickWaits, std::vector<int32_t>{-1});
  EXPECT_TRUE(cells(*box).empty());
  EXPECT_TRUE(cells(*box, TextBox::kShadowColour).empty());
  EXPECT_TRUE(box->pageEmpty());
  EXPECT_TRUE(box->pageText().isEmpty());
  EXPECT_EQ(box->penX(), 0);
  EXPECT_EQ(box->penY(), 12);
  EXPECT_EQ(box->lineHeight(), 0);
  EXPECT_EQ(box->lastLineHeight(), 0);

  // Right after a click wait, a page end does not wait again.
  box->drawWaitIcon(true);
  box->newPage(true, false);
  EXPECT_EQ(owner.clickWaits.size(), 1u);
}

TEST_F(LayoutDetails, BacklogModeEndsTheRenderingWhenTheBoxIsFull) {
  auto box = makeBox(100, 72);
  box->backlogMode = 1;
  box->render(sj("ああ\n\nいいいいいい"), false);
  // A page break only ends the line; the first character that does not fit ends that line
  // too and stops it all.
  EXPECT_EQ(box->penY(), 84);
  EXPECT_EQ(cells(*box), (Cells{{0, 12}, {24, 12}}));
  EXPECT_EQ(owner.clickWaits, (std::vector<int32_t>{-1, -1}));
}

}  // namespace
}  // namespace textbox_test
