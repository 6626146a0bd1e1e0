// The text box's tags, links, text speed, page text, backlog and slot-file block.
#include "ui/text_box.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "foundation/kt_exception.h"
#include "graphics/screen_compositor.h"
#include "ui/testing/text_box_test_support.h"

namespace textbox_test {
namespace {

using Cells = std::vector<std::pair<int, int>>;

class TextBoxTest : public LayoutFixture {};

TEST_F(TextBoxTest, StyleTagsActOnTheMainMessageWindow) {
  auto box = makeBox(400, 200);
  auto other = makeBox(400, 200);
  owner.main = box.get();
  other->render(sj("<B>a</B><I>b</I><FONT size=30 face=\"IPAGothic\">c<FONT size=20>d<FONT>e"), false);
  EXPECT_EQ(owner.styleCalls, (std::vector<std::string>{"B", "/B", "I", "/I"}));
  // FONT without attributes takes 24 pixels and the Game's face.
  EXPECT_EQ(box->mainFont.logFont.height, -24);
  EXPECT_EQ(box->face().view(), owner.face.view());
  EXPECT_EQ(box->mainFont.logFont.face(), owner.face.view());
  ASSERT_NE(box->mainFont.handle(), nullptr);
  EXPECT_EQ(box->mainFont.handle()->family(), "IPAGothic");
  EXPECT_EQ(other->mainFont.logFont.height, -24);  // the rendering box keeps its font

  box->render(sj("<FONT size=30 face=\"IPAGothic\">x<FONT size=20>"), false);
  EXPECT_EQ(box->mainFont.logFont.height, -20);
  EXPECT_EQ(box->face().view(), "IPAGothic");
  box->render(sj("</FONT>"), false);
  EXPECT_EQ(box->mainFont.logFont.height, -24);
  EXPECT_EQ(box->face().view(), owner.face.view());
}

TEST_F(TextBoxTest, BoldTagChangesTheMeasuredFontAtOnce) {
  // The real Game re-creates the window's font; the box measures with the new one.
  auto box = makeBox(400, 200);
  box->render(sj("<B>"), false);
  ASSERT_NE(box->mainFont.handle(), nullptr);
  EXPECT_TRUE(box->mainFont.handle()->syntheticBold());
}

TEST_F(TextBoxTest, ClickWaitTagAndPageTag) {
  auto box = makeBox(400, 200);
  box->render(sj("a<K>b<K time=1500>c<P>d"), false);
  EXPECT_EQ(owner.clickWaits, (std::vector<int32_t>{-1, 1500, -1}));
  EXPECT_EQ(box->waitMark, 0);
  EXPECT_EQ(cells(*box), (Cells{{0, 12}}));  // the P tag began a new page for "d"
  EXPECT_EQ(box->pageText().view(), sj("<P>d").view());

  // Instant text waits for nothing.
  owner.clickWaits.clear();
  box->render(sj("a<K>b<P>c"), true);
  EXPECT_TRUE(owner.clickWaits.empty());
}

TEST_F(TextBoxTest, ANonZeroWaitResultStopsTheText) {
  auto box = makeBox(400, 200);
  owner.clickResult = 1;
  box->render(sj("a\n\nbc"), false);
  EXPECT_TRUE(cells(*box).empty());
  EXPECT_TRUE(box->pageText().isEmpty());
}

TEST_F(TextBoxTest, BrokenMarkupIsDroppedAndUnknownTagsDoNothing) {
  auto box = makeBox(400, 200);
  box->render(sj("a<NOSUCH x=1>b< K>c<>d{e"), false);
  // "< K>" has an empty name; "{" without "}" is dropped, "e" is drawn.
  EXPECT_EQ(cells(*box), (Cells{{0, 12}, {12, 12}, {24, 12}, {36, 12}, {48, 12}}));
  EXPECT_TRUE(owner.clickWaits.empty());
  auto lone = makeBox(400, 200);
  lone->render(sj("a<b"), false);
  EXPECT_EQ(cells(*lone), (Cells{{0, 12}, {12, 12}}));
  EXPECT_EQ(lone->pageText().view(), "a<b");
}

TEST_F(TextBoxTest, TagsWithoutAnOwnerDoNothing) {
  auto box = std::make_unique<TextBox>();
  box->setMetricsProvider(&metrics);
  box->init(nullptr, 400, 200);
  box->render(sj("a<K><B><T href=x>b</T>{name}c"), false);
  EXPECT_EQ(cells(*box), (Cells{{0, 12}, {12, 12}, {24, 12}}));
  EXPECT_EQ(box->linkCount(), 0);
}

TEST_F(TextBoxTest, VariablesAreDrawnFromTheOwner) {
  auto box = makeBox(400, 200);
  owner.variables[std::string(sj("名前").view())] = sj("ab");
  box->render(sj("<T href=x>{名前}</T>!{empty}?"), false);
  EXPECT_EQ(cells(*box), (Cells{{0, 12}, {12, 12}, {24, 12}, {36, 12}}));
  EXPECT_EQ(box->pageText().view(), sj("<T href=x>{名前}</T>!{empty}?").view());
  EXPECT_EQ(owner.variables.count("empty"), 1u);
  ASSERT_EQ(owner.links.size(), 1u);
  EXPECT_EQ(owner.links[0]->rect.right - owner.links[0]->rect.left, 24);
}

TEST_F(TextBoxTest, TextSpeedPacesEachCharacterUntilAClick) {
  GameSettings::MessageSpeed = 3;
  auto box = makeBox(400, 200);
  box->textSpeedOn = 1;
  box->delayActive = 1;
  owner.cutAfter = 2;  // the third wait is cut short by a click
  box->render(sj("abcdef"), false);
  EXPECT_EQ(owner.timeWaits, (std::vector<int32_t>{20, 20, 20}));
  EXPECT_EQ(cells(*box).size(), 6u);

  // The next page is paced again; speed 0 shows it at once.
  owner.timeWaits.clear();
  owner.cutAfter = -1;
  box->render(sj("\n\nab"), false);
  EXPECT_EQ(owner.timeWaits.size(), 2u);
  GameSettings::MessageSpeed = 0;
  owner.timeWaits.clear();
  box->render(sj("\n\nab"), false);
  EXPECT_TRUE(owner.timeWaits.empty());
  EXPECT_EQ(box->delayActive, 0);
}

TEST_F(TextBoxTest, VariableInAnInstantRenderNeverWaits) {
  GameSettings::MessageSpeed = 3;
  auto box = makeBox(400, 200);
  box->textSpeedOn = 1;
  box->delayActive = 1;
  owner.variables["v"] = sj("xyz");
  box->render(sj("a{v}b"), true);
  EXPECT_TRUE(owner.timeWaits.empty());
  EXPECT_EQ(cells(*box).size(), 5u);
  box->render(sj("{v}"), false);
  EXPECT_EQ(owner.timeWaits.size(), 3u);
}

TEST_F(TextBoxTest, LinksCoverTheirTextInScreenCoordinates) {
  auto box = makeBox(200, 200);
  box->textLayer = 60;
  box->moveTo(100, 50);
  box->render(sj("ab<T href=\"s1.txt\">cd</T>e<T href=s2>f\nghi</T><T>j</T>"), false);
  ASSERT_EQ(owner.links.size(), 2u);  // a T without href makes no link
  const FakeLink& first = *owner.links[0];
  EXPECT_EQ(first.target, "s1.txt");
  EXPECT_EQ(first.id, 61);
  EXPECT_EQ((std::vector<int32_t>{first.rect.left, first.rect.top, first.rect.right, first.rect.bottom}),
            (std::vector<int32_t>{124, 62, 148, 86}));
  // A link that runs onto the next line starts again at the break, never with a negative width.
  const FakeLink& second = *owner.links[1];
  EXPECT_EQ(second.id, 62);
  EXPECT_EQ((std::vector<int32_t>{second.rect.left, second.rect.top, second.rect.right, second.rect.bottom}),
            (std::vector<int32_t>{100, 98, 136, 122}));
  EXPECT_EQ(box->linkCount(), 2);
  EXPECT_FALSE(first.shown);

  box->showLinks();
  EXPECT_TRUE(box->linksShown());
  EXPECT_TRUE(first.shown && second.shown);
  box->render(sj("<T href=s3>k</T>"), false);
  EXPECT_TRUE(owner.links[2]->shown);  // shown at once while the page's links are shown
  box->hideLinks();
  EXPECT_FALSE(first.shown || second.shown || owner.links[2]->shown);

  // The page end takes them out of the group.
  box->newPage(false, false);
  EXPECT_EQ(box->linkCount(), 0);
  EXPECT_EQ(box->link(0), nullptr);
  EXPECT_TRUE(first.detached && second.detached && owner.links[2]->detached);
  EXPECT_EQ(owner.removed, (std::vector<int32_t>{61, 62, 63}));
}

TEST_F(TextBoxTest, TheNinthLinkOfAPageFails) {
  auto box = makeBox(800, 200);
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += "<T href=x>a</T>";
  box->render(sj(eight), false);
  EXPECT_EQ(box->linkCount(), 8);
  try {
    box->render(sj("b<T href=x>c</T>"), false);
    FAIL() << "no exception";
  } catch (const KTErrorException& e) {
    EXPECT_EQ(e.message().view(), sj("<T>インデックスオーバー").view());
  }
  EXPECT_EQ(box->linkCount(), 8);
  EXPECT_EQ(cells(*box).size(), 9u);  // the text stopped at the tag

  // Backlog mode makes no links and never fails.
  auto backlog = makeBox(800, 200);
  backlog->backlogMode = 1;
  backlog->render(sj(eight + eight), false);
  EXPECT_EQ(backlog->linkCount(), 0);
}

TEST_F(TextBoxTest, BacklogKeepsTheLastThreeHundredTexts) {
  auto box = makeBox(400, 200);
  EXPECT_EQ(box->backlogEntry(0), nullptr);
  box->appendText(sj("off"), true);
  EXPECT_EQ(box->backlogSize(), 0);  // recording is off

  box->backlogRecording = 1;
  for (int i = 0; i < 301; ++i) {
    KTString text;
    text.appendInt(i);
    box->appendText(text, true);
  }
  EXPECT_EQ(box->backlogSize(), 300);
  EXPECT_EQ(box->backlogEntry(0)->view(), "1");
  EXPECT_EQ(box->backlogEntry(299)->view(), "300");
  EXPECT_EQ(box->backlogEntry(300)->view(), "300");
  EXPECT_EQ(box->backlogEntry(-1)->view(), "300");

  // Skipping without drawing records but draws nothing.
  owner.skip = true;
  box->newPage(false, true);
  box->appendText(sj("skipped"), false);
  EXPECT_EQ(box->backlogEntry(299)->view(), "skipped");
  EXPECT_TRUE(box->pageText().isEmpty());
}

TEST_F(TextBoxTest, RedrawPageDrawsTheTextAgainAndTheNextDeliveryGoesOn) {
  auto box = makeBox(400, 200);
  EXPECT_FALSE(box->redrawPage());
  box->render(sj("ab<K>cd"), false);
  box->colour = 0x00FF00;  // a later change of colour is not the page's
  owner.clickWaits.clear();
  ASSERT_TRUE(box->redrawPage());
  EXPECT_TRUE(owner.clickWaits.empty());
  EXPECT_EQ(box->colour, 0xFFFFFFu);
  EXPECT_EQ(cells(*box), (Cells{{0, 12}, {12, 12}, {24, 12}, {36, 12}}));
  EXPECT_EQ(box->pageText().view(), "ab<K>cd");

  // The engine hands the whole text again: what is shown is not drawn twice.
  box->render(sj("ab<K>cdef"), false);
  EXPECT_EQ(cells(*box), (Cells{{0, 12}, {12, 12}, {24, 12}, {36, 12}, {48, 12}, {60, 12}}));
  EXPECT_EQ(box->pageText().view(), "ab<K>cdef");
  EXPECT_TRUE(owner.clickWaits.empty());
}

TEST_F(TextBoxTest, SaveBlockBytes) {
  auto box = makeBox(400, 200);
  box->moveTo(10, 20);
  box->backlogRecording = 1;
  box->appendText(sj("ab"), false);
  box->appendText(sj("<K>"), false);

  const std::vector<uint8_t> head = concat({le32(5), bytesOf("ab<K>"), le32(10), le32(20), le32(410), le32(220)});
  MemoryFile v0(head.size());
  box->save(v0.file, 0);
  EXPECT_EQ(v0.bytes, head);

  const std::vector<uint8_t> full =
      concat({head, le32(2), le32(2), bytesOf("ab"), le32(3), bytesOf("<K>")});
  MemoryFile v1(full.size());
  box->save(v1.file, 1);
  EXPECT_EQ(v1.bytes, full);

  // A stream that ends early fails the write.
  MemoryFile shortFile(full.size() - 9);
  try {
    box->save(shortFile.file, 1);
    FAIL() << "no exception";
  } catch (const KTErrorException& e) {
    EXPECT_EQ(e.message().view(), sj("ファイル書込に失敗しました。").view());
  }
}

TEST_F(TextBoxTest, LoadRestoresThePageAndTheBacklog) {
  auto saved = makeBox(400, 200);
  saved->moveTo(10, 20);
  saved->backlogRecording = 1;
  saved->appendText(sj("first"), false);
  saved->appendText(sj("second"), false);
  MemoryFile file(64);
  saved->save(file.file, 1);

  auto box = makeBox(300, 100);
  box->backlogRecording = 1;
  box->appendText(sj("old"), false);
  file.file.seek(0, SEEK_SET);
  box->load(file.file, 1);
  EXPECT_EQ(box->pageText().view(), "firstsecond");
  EXPECT_EQ((std::vector<int32_t>{box->box().left, box->box().top, box->box().right, box->box().bottom}),
            (std::vector<int32_t>{10, 20, 410, 220}));
  ASSERT_EQ(box->backlogSize(), 2);
  EXPECT_EQ(box->backlogEntry(0)->view(), "first");
  EXPECT_EQ(box->penX(), 0);
  EXPECT_EQ(box->penY(), 12);
  // The engine delivers the current text again: it is not recorded twice.
  box->appendText(sj("second"), false);
  box->appendText(sj("third"), false);
  EXPECT_EQ(box->backlogSize(), 3);
  EXPECT_EQ(box->backlogEntry(2)->view(), "third");

  // Version 0 has no backlog.
  file.file.seek(0, SEEK_SET);
  box->load(file.file, 0);
  EXPECT_EQ(box->backlogSize(), 0);
}

TEST_F(TextBoxTest, DamagedCountsAndLengthsAreRefused) {
  const std::vector<uint8_t> box = concat({le32(0), le32(0), le32(0), le32(10), le32(10)});
  const std::vector<std::vector<uint8_t>> damaged = {
      concat({le32(1000), bytesOf("ab")}),                          // page text past the end
      concat({box, le32(0x40000000)}),                              // backlog count past the end
      concat({box, le32(3), le32(1), bytesOf("a"), le32(1)}),       // count larger than the entries
      concat({box, le32(1), le32(0xFFFFFFF0), bytesOf("abcd")}),     // entry length past the end
      concat({le32(0), le32(1)}),                                   // rectangle cut short
  };
  for (size_t i = 0; i < damaged.size(); ++i) {
    auto target = makeBox(300, 100);
    target->backlogRecording = 1;
    target->appendText(sj("kept"), false);
    std::vector<uint8_t> bytes = damaged[i];
    KTFile file;
    file.openImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_THROW(target->load(file, 1), KTErrorException) << i;
    // Nothing was changed: the block is read whole before it is applied.
    EXPECT_EQ(target->backlogSize(), 1) << i;
    EXPECT_EQ(target->pageText().view(), "kept") << i;
  }
}

TEST_F(TextBoxTest, AntialiasingOffMakesTheWholeCellOpaque) {
  GameSettings::Antialiasing = 0;
  auto box = makeBox(400, 200);
  box->render(sj("あ"), false);
  // The shadow's cell and the character's cell: 24 x 24 each, overlapping.
  int opaque = 0;
  DibImage& alpha = box->picture().alphaPlane();
  for (int32_t y = 0; y < alpha.height(); ++y) {
    for (int32_t x = 0; x < alpha.width(); ++x) opaque += *alpha.pixelAddress(x, y) == 255;
  }
  EXPECT_EQ(opaque, 24 * 24 * 2 - 22 * 22);
  EXPECT_EQ(cells(*box), (Cells{{0, 12}}));
}

TEST_F(TextBoxTest, BlanksAreMeasuredButNotDrawn) {
  auto box = makeBox(400, 200);
  box->render(sj("a b　c"), false);
  EXPECT_EQ(cells(*box), (Cells{{0, 12}, {24, 12}, {60, 12}}));
}

TEST_F(TextBoxTest, InitAgainLeavesNothingOfWhatWasDrawn) {
  auto blank = [](TextBox& box) {
    AlphaSurface& picture = box.picture();
    for (int32_t y = 0; y < picture.height(); ++y) {
      const uint8_t* colour = picture.pixelAddress(0, y);
      const uint8_t* alpha = picture.alphaPlane().pixelAddress(0, y);
      for (int32_t x = 0; x < picture.width(); ++x) {
        if (colour[3 * x] || colour[3 * x + 1] || colour[3 * x + 2] || alpha[x]) return false;
      }
    }
    return picture.width() > 0;
  };
  const KTRect corner(150, 80, 10, 10);
  // Glyphs drawn grey and as whole cells, after a whole clear and after one of a corner only,
  // and a box set up again at its size or at another.
  for (const int32_t antialiasing : {1, 0}) {
    GameSettings::Antialiasing = antialiasing;
    auto box = makeBox(200, 100);
    box->render(sj("ab"), true);
    ASSERT_FALSE(cells(*box).empty());
    box->init(&owner, 200, 100);
    EXPECT_TRUE(blank(*box)) << antialiasing;

    box->render(sj("c"), true);
    box->refreshRegion(nullptr, false);
    box->render(sj("d"), true);
    box->init(&owner, 200, 100);
    EXPECT_TRUE(blank(*box)) << antialiasing;

    box->render(sj("e"), true);
    box->refreshRegion(&corner, false);
    box->init(&owner, 200, 100);
    EXPECT_TRUE(blank(*box)) << antialiasing;

    box->render(sj("f"), true);
    box->init(&owner, 180, 90);
    EXPECT_EQ(box->picture().width(), 180 + 32);
    EXPECT_TRUE(blank(*box)) << antialiasing;
  }
}

// Layout files may place and size a box anywhere: its screen places wrap at 32 bits, and a box
// of absurd width lays its text out without overflow.
TEST_F(TextBoxTest, BoxesFarOffTheScreenOrOfAbsurdWidth) {
  ScreenCompositor compositor;
  auto near = makeBox(200, 100);
  near->render(sj("ab"), true);
  const auto drawn = cells(*near);

  auto far = makeBox(200, 100);
  far->compositor = &compositor;
  far->moveTo(INT32_MAX - 5, INT32_MAX - 5);
  far->render(sj("ab"), true);
  EXPECT_EQ(far->box().left, INT32_MAX - 5);
  EXPECT_EQ(cells(*far), drawn);

  // Negative once wrapped: no picture, and every character goes on as at a line's end.
  for (int32_t width : {INT32_MIN + 3, -100}) {
    auto narrow = makeBox(width, 10);
    narrow->render(sj("a bc d"), true);
    EXPECT_EQ(narrow->picture().bits(), nullptr) << width;
  }
}

TEST_F(TextBoxTest, CompositorGetsTheScreenRectanglesAndTheSprite) {
  ScreenCompositor compositor;
  auto box = makeBox(200, 100);
  box->compositor = &compositor;
  box->textLayer = 60;
  compositor.addSprite(60, &box->picture(), -1, 1, false);
  box->moveTo(30, 40);
  box->moveBy(5, 6);
  EXPECT_EQ(compositor.findSprite(60)->rect.left, 35);
  EXPECT_EQ(compositor.findSprite(60)->rect.top, 46);
  EXPECT_EQ(box->box().left, 35);
  EXPECT_EQ(box->box().bottom, 146);

  compositor.redraw();  // empties the dirty rectangle (nothing is started to draw into)
  box->render(sj("ab"), true);
  KTRect dirty = compositor.dirtyRect();
  // The glyph pixels at (0, 12) and (12, 12) and the shadows 2 pixels further, one cell high.
  EXPECT_EQ((std::vector<int32_t>{dirty.left, dirty.top, dirty.right, dirty.bottom}),
            (std::vector<int32_t>{35, 58, 35 + 15, 58 + 26}));

  compositor.redraw();
  box->refreshRegion(nullptr, false);
  dirty = compositor.dirtyRect();
  EXPECT_EQ((std::vector<int32_t>{dirty.left, dirty.top, dirty.right, dirty.bottom}),
            (std::vector<int32_t>{35, 46, 35 + 232, 146}));
  EXPECT_TRUE(cells(*box).empty());

  box->releaseResources();
  EXPECT_EQ(box->compositor, nullptr);
  EXPECT_EQ(compositor.findSprite(60), nullptr);
  EXPECT_EQ(box->picture().width(), 0);
}

}  // namespace
}  // namespace textbox_test
