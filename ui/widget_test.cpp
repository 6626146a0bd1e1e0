// The picture widgets and links: their pictures built from files, their sprites on a real
// compositor, their looks for hover, press and disabled, and their records.
#include "ui/widget.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <thread>
#include <vector>

#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "foundation/kt_list.h"
#include "graphics/dib_surface.h"
#include "graphics/picture_file.h"
#include "graphics/screen_compositor.h"
#include "graphics/testing/quiet_compositor.h"
#include "platform/testing/scoped_temp_folder.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"
#include "ui/choice_widget.h"
#include "ui/image_widget.h"
#include "ui/link_widget.h"
#include "ui/testing/text_box_test_support.h"
#include "ui/text_widget.h"

namespace {

// A group: the member list and a compositor.
class FakeHost : public WidgetHost {
 public:
  // Hands every widget the compositor given here. game() has no owner to offer and returns null.
  explicit FakeHost(ScreenCompositor* screen) : screen(screen) {}
  // Ownership goes to the KTList by the owned flag. added keeps plain pointers in attach order
  // only so tests can compare them.
  void addMember(Widget* widget, bool owned) override {
    members.add(widget, owned);
    added.push_back(widget);
  }
  ScreenCompositor* compositor() override { return screen; }
  MessageWindowOwner* game() override { return nullptr; }

  ScreenCompositor* screen;
  KTList<Widget> members;
  std::vector<Widget*> added;
};

// Packs the three stored bytes with the first one highest: the thumbnail pixel at (40, 30),
// written as 40, 30, 0x30, reads back as 0x281E30.
uint32_t colourAt(const DibImage& p, int32_t x, int32_t y) {
  const uint8_t* px = p.pixelAddress(x, y);
  return uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2];  // back to 0x00BBGGRR
}

// Writes a PNG of frames cells of w x h, cell i filled with colours[i]; alpha 200 when asked.
void writePicture(const char* name, int32_t w, int32_t h, const std::vector<uint32_t>& colours, bool alpha = false) {
  // One surface holds every cell side by side, so three colours of 40 x 20 make a 120 x 20 strip.
  AlphaSurface p;
  ASSERT_TRUE(p.create(w * static_cast<int32_t>(colours.size()), h, 24));
  if (alpha) {
    // The alpha plane spans the whole strip and is set to 200 throughout, not per cell.
    ASSERT_TRUE(p.alphaPlane().create(p.width(), h, 8));
    p.alphaPlane().fill(nullptr, 200);
  }
  for (size_t i = 0; i < colours.size(); ++i) {
    const KTRect cell(static_cast<int32_t>(i) * w, 0, w, h);
    p.fill(&cell, colours[i]);
  }
  KTFile file;
  ASSERT_TRUE(file.open(name, 1));
  ASSERT_TRUE(writePng(p, file));
}

class WidgetTest : public ::testing::Test {
 protected:
  // The previous flag is read before it is overwritten so the destructor can restore it for later
  // tests.
  WidgetTest() : savedQuiet_(skipFileOpenErrors.load()), host(&compositor) {
    // Missing pictures fail quietly, as in the game.
    skipFileOpenErrors = 1;
    // The compositor draws into this 320 x 240, 24-bit buffer. EXPECT_TRUE lets the test go on if
    // creation fails, so the later sprite checks fail instead.
    EXPECT_TRUE(backBuffer.create(320, 240, 24));
    compositor.start(nullptr, &backBuffer);
  }
  ~WidgetTest() override {
    // Stops the compositor first. host is declared after compositor, so it and the widgets it owns
    // are destroyed before the compositor object.
    compositor.stop();
    skipFileOpenErrors = savedQuiet_;
  }

  // Returns a static empty Sprite when the layer has none, so a failed lookup records a failure
  // and the test runs on rather than dereferencing null. That one object is shared by every such
  // call.
  Sprite& sprite(int32_t layer) {
    Sprite* s = compositor.findSprite(layer);
    EXPECT_NE(s, nullptr) << layer;
    static Sprite none;
    return s ? *s : none;
  }

  int32_t savedQuiet_;
  platform::ScopedTempFolder folder;
  DibSurface backBuffer;
  QuietCompositor compositor;
  FakeHost host;
};

TEST_F(WidgetTest, AStripOfThreeFramesShowsEachLook) {
  writePicture("button.png", 40, 20, {0x0000FF, 0x00FF00, 0xFF0000});
  auto* button = new ImageWidget;
  // Three 40-pixel cells give three frames and a 40 x 20 rect from (30, 50), so right and bottom
  // are both 70.
  button->create("button.png", 30, 50);
  EXPECT_EQ(button->frameCount(), 3);
  EXPECT_EQ((std::vector<int32_t>{button->rect().left, button->rect().top, button->rect().right, button->rect().bottom}),
            (std::vector<int32_t>{30, 50, 70, 70}));
  // Id 5 becomes the value and layer 2 x 5 + 160 = 170. The sprite starts hidden with colour key
  // -2.
  button->attach(&host, 5, true);
  EXPECT_EQ(button->value, 5);
  EXPECT_EQ(button->layer(), 170);
  EXPECT_EQ(host.added, (std::vector<Widget*>{button}));
  Sprite& s = sprite(170);
  EXPECT_EQ((std::vector<int32_t>{s.rect.left, s.rect.top, s.frameCount, s.colourKey, s.visible}),
            (std::vector<int32_t>{30, 50, 3, -2, 0}));

  button->show();
  EXPECT_EQ((std::vector<int32_t>{s.visible, s.frameIndex}), (std::vector<int32_t>{1, 0}));
  // Hover moves to frame 1 and unhover back to frame 0, and both return 1.
  EXPECT_EQ(button->hover(), 1);
  EXPECT_EQ(s.frameIndex, 1);
  EXPECT_EQ(button->unhover(), 1);
  EXPECT_EQ(s.frameIndex, 0);

  // Pressed: shifted by 2 pixels on frame 2 for half a second, then back on frame 1.
  {
    platform::TestClock clock;
    int32_t result = -1;
    // press() sleeps through the test clock, so it runs on its own thread while this one checks
    // the held look and steps time.
    std::thread presser([&] { result = button->press(); });
    ASSERT_TRUE(clock.waitForTimedWaits(1));
    {
      // Reads the sprite under the compositor's lock while the press thread is still inside its
      // sleep.
      KTScopedLock lock(compositor.lock);
      EXPECT_EQ((std::vector<int32_t>{s.rect.left, s.rect.top, s.frameIndex}), (std::vector<int32_t>{32, 52, 2}));
    }
    // 499 ms leaves the sleep pending, and the last 1 ms releases it. After that the sprite is
    // back at (30, 50) on the hover frame 1.
    clock.advance(499);
    EXPECT_EQ(clock.timedWaits(), 1u);
    clock.advance(1);
    presser.join();
    EXPECT_EQ(result, 1);
  }
  EXPECT_EQ((std::vector<int32_t>{s.rect.left, s.rect.top, s.frameIndex}), (std::vector<int32_t>{30, 50, 1}));

  // Disabled: no look, and a press is refused.
  button->disable();
  // Once disabled, unhover leaves frame 1 in place and press returns 0.
  button->unhover();
  EXPECT_EQ(s.frameIndex, 1);
  EXPECT_EQ(button->press(), 0);

  // Detaching takes the sprite off layer 170 and clears both the shown flag and the group.
  button->detach();
  EXPECT_EQ(compositor.findSprite(170), nullptr);
  EXPECT_FALSE(button->shown());
  EXPECT_EQ(button->group(), nullptr);
}

TEST_F(WidgetTest, AListOfFourNamesGivesFourFramesAndTheFourthWhenDisabled) {
  const uint32_t colours[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0x808080};
  const char* names[4] = {"n.png", "h.png", "p.png", "d.png"};
  // Each file is a single 24 x 16 cell, and only n.png gets an alpha plane.
  for (int i = 0; i < 4; ++i) writePicture(names[i], 24, 16, {colours[i]}, i == 0);
  ImageWidget button;
  // extra.png is never written and four frames result, so the strip is 4 x 24 = 96 wide and the
  // rect 24 wide.
  button.create("n.png;h.png;p.png;d.png;extra.png", 0, 0);
  EXPECT_EQ(button.frameCount(), 4);
  ASSERT_EQ(button.picture().width(), 96);
  EXPECT_TRUE(button.picture().hasAlpha());  // the first picture has a plane
  // Each picture drawn onto the black strip by its own alpha: the first at 200 of 255.
  EXPECT_EQ(colourAt(button.picture(), 10, 8), 198u);
  EXPECT_EQ(*button.picture().alphaAddress(10, 8), 200);
  // Cells 1 to 3 have no alpha and keep their colours exactly, sampled at x + 10 in each.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(colourAt(button.picture(), i * 24 + 10, 8), colours[i]) << i;
  EXPECT_EQ(button.rect().right, 24);
  // Disabled before attach, id 2 gives layer 164, and the sprite opens on the fourth frame, index
  // 3.
  button.disable();
  button.attach(&host, 2, false);
  EXPECT_EQ(sprite(164).frameIndex, 3);
  EXPECT_EQ(sprite(164).frameCount, 4);

  // A name that gives no picture is skipped.
  ImageWidget two;
  // missing.png gives no picture, so d.png moves up to cell 1 and is found at 24 + 10 = 34.
  two.create("n.png;missing.png;d.png", 0, 0);
  EXPECT_EQ(two.frameCount(), 2);
  EXPECT_EQ(colourAt(two.picture(), 34, 8), colours[3]);
}

TEST_F(WidgetTest, ThumbnailButtonsFrameTheirPictureWhenHovered) {
  // A thumbnail whose every pixel differs, so that a copy from the wrong place shows.
  AlphaSurface thumb;
  // Each pixel stores x, y and 0x30, so any offset in a copy changes the colour read back.
  ASSERT_TRUE(thumb.create(90, 68, 24));
  for (int32_t y = 0; y < 68; ++y) {
    for (int32_t x = 0; x < 90; ++x) {
      uint8_t* px = thumb.pixelAddress(x, y);
      px[0] = static_cast<uint8_t>(x);
      px[1] = static_cast<uint8_t>(y);
      px[2] = 0x30;
    }
  }
  {
    KTFile file;
    ASSERT_TRUE(file.open("thumb.png", 1));
    ASSERT_TRUE(writePng(thumb, file));
  }
  writePicture("off.png", 90, 68, {0x909090});

  ThumbnailButton one;
  // A trailing semicolon still yields a second frame, while a lone name gives one 90-wide frame.
  one.create("thumb.png;", 10, 20);
  EXPECT_EQ(one.frameCount(), 2);
  ThumbnailButton single;
  single.create("thumb.png", 0, 0);
  EXPECT_EQ(single.frameCount(), 1);
  EXPECT_EQ(single.picture().width(), 90);

  auto* button = new ThumbnailButton;
  // Three names give three 90-wide cells even though ignored.png is never written. The rect runs
  // from (10, 20) to (100, 88).
  button->create("thumb.png;off.png;ignored.png", 10, 20);
  EXPECT_EQ(button->frameCount(), 3);
  EXPECT_EQ(button->picture().width(), 270);
  EXPECT_EQ((std::vector<int32_t>{button->rect().right, button->rect().bottom}), (std::vector<int32_t>{100, 88}));
  EXPECT_EQ(colourAt(button->picture(), 40, 30), colourAt(thumb, 40, 30));
  EXPECT_EQ(colourAt(button->picture(), 180, 0), 0u);  // not loaded until a disabled attach
  // Id 1 puts the sprite on layer 162, and hovering shows frame 1, built from the thumbnail.
  button->attach(&host, 1, true);
  button->hover();
  Sprite& s = sprite(162);
  EXPECT_EQ(s.frameIndex, 1);
  // A 3-pixel border of 0xFF7800 around the picture's inside.
  EXPECT_EQ(colourAt(button->picture(), 90, 0), 0xFF7800u);
  EXPECT_EQ(colourAt(button->picture(), 92, 40), 0xFF7800u);
  EXPECT_EQ(colourAt(button->picture(), 177, 66), 0xFF7800u);
  // Just inside the border, from (3, 3) to (86, 64), the thumbnail sits at the same offsets,
  // neither scaled nor shifted.
  for (auto [x, y] : {std::pair{3, 3}, {40, 30}, {86, 64}}) {
    EXPECT_EQ(colourAt(button->picture(), 90 + x, y), colourAt(thumb, x, y)) << x << "," << y;
  }
  EXPECT_EQ(colourAt(button->picture(), 180, 0), 0xFF7800u);  // the fill runs to 270
  button->unhover();
  EXPECT_EQ(s.frameIndex, 0);

  ThumbnailButton disabled;
  // Disabled before attach, so off.png fills cell 2 (sampled at x 200) and frame 2 is shown on
  // layer 2 x 3 + 160 = 166.
  disabled.create("thumb.png;off.png", 0, 0);
  disabled.disable();
  disabled.attach(&host, 3, false);
  EXPECT_EQ(colourAt(disabled.picture(), 200, 30), 0x909090u);
  EXPECT_EQ(sprite(166).frameIndex, 2);
  // hover still returns 1 but leaves frame 2, and press is refused.
  EXPECT_EQ(disabled.hover(), 1);
  EXPECT_EQ(sprite(166).frameIndex, 2);
  EXPECT_EQ(disabled.press(), 0);
  disabled.detach();
}

TEST_F(WidgetTest, AStaticPictureIsNeverSelectable) {
  writePicture("a.png", 30, 10, {0x111111}, true);
  writePicture("b.png", 30, 10, {0x222222});
  StaticImageWidget picture;
  // The alpha plane from a.png stays on the strip though b.png has none. The rect is 30 wide from
  // x 5.
  picture.create("a.png;b.png", 5, 5);
  EXPECT_EQ(picture.frameCount(), 2);
  EXPECT_EQ(picture.picture().width(), 60);
  EXPECT_EQ(colourAt(picture.picture(), 45, 5), 0x222222u);
  EXPECT_EQ(*picture.picture().alphaAddress(10, 5), 200);
  EXPECT_EQ(picture.rect().right, 35);
  // Attaching leaves a static picture not enabled, on frame 0 of layer 168. Hover, press and
  // unhover each return 0.
  picture.attach(&host, 4, false);
  EXPECT_FALSE(picture.enabled());
  EXPECT_EQ(sprite(168).frameIndex, 0);
  EXPECT_EQ(picture.hover(), 0);
  EXPECT_EQ(picture.press(), 0);
  EXPECT_EQ(picture.unhover(), 0);
  picture.detach();

  StaticImageWidget off;
  off.create("b.png", 0, 0);
  EXPECT_EQ(off.frameCount(), 1);
  // Disabled with only one frame, it still sets frame index 1, on layer 2 x 6 + 160 = 172.
  off.disable();
  off.attach(&host, 6, false);
  EXPECT_EQ(sprite(172).frameIndex, 1);
  off.detach();
}

TEST_F(WidgetTest, ALinkIsAnUnderlineUntilHovered) {
  compositor.redraw();
  KTString target;
  target.assign("next");
  // The 50 x 26 rect at (40, 60) and value 61 give layer 2 x 61 + 160 = 282. The caller owns the
  // widget through the returned pointer.
  const std::unique_ptr<LinkWidget> owned = LinkWidget::attachNew(host, KTRect(40, 60, 50, 26), target, 61);
  LinkWidget* link = owned.get();
  ASSERT_EQ(host.added, (std::vector<Widget*>{link}));  // listed by the group, not owned by it
  EXPECT_EQ(link->kind, Widget::kLink);
  EXPECT_EQ(link->name.view(), "next");
  EXPECT_EQ(link->value, 61);
  AlphaSurface& p = link->picture();
  ASSERT_EQ(p.width(), 50);
  ASSERT_EQ(p.height(), 26);
  // (0, 0) and (49, 24) carry the fill colour, while row 25 at the bottom is white.
  EXPECT_EQ(colourAt(p, 0, 0), 0x0000FFu);
  EXPECT_EQ(colourAt(p, 49, 24), 0x0000FFu);
  EXPECT_EQ(colourAt(p, 0, 25), 0xFFFFFFu);
  Sprite& s = sprite(link->layer());
  EXPECT_EQ(link->layer(), 282);
  EXPECT_EQ((std::vector<int32_t>{s.rect.left, s.rect.top, s.visible}), (std::vector<int32_t>{40, 60, 0}));

  // show and detach are called through the TextLink base pointer.
  TextLink* asText = link;
  asText->show();
  EXPECT_EQ(s.visible, 1);
  // After show, the body pixel (10, 10) is fully transparent and the underline row 25 is opaque.
  EXPECT_EQ(*p.alphaAddress(10, 10), 0);
  EXPECT_EQ(*p.alphaAddress(10, 25), 255);
  compositor.redraw();
  // Hover sets (10, 24) to alpha 127 and dirties the link's whole area: 40 + 50 = 90 across and 60
  // + 26 = 86 down.
  EXPECT_EQ(link->hover(), 1);
  EXPECT_EQ(*p.alphaAddress(10, 24), 127);
  const KTRect dirty = compositor.dirtyRect();
  EXPECT_EQ((std::vector<int32_t>{dirty.left, dirty.top, dirty.right, dirty.bottom}),
            (std::vector<int32_t>{40, 60, 90, 86}));
  // Unhover puts that alpha back to 0, and a link refuses press with 0.
  EXPECT_EQ(link->unhover(), 1);
  EXPECT_EQ(*p.alphaAddress(10, 24), 0);
  EXPECT_EQ(link->press(), 0);

  asText->detach();
  EXPECT_EQ(compositor.findSprite(282), nullptr);
  EXPECT_FALSE(link->shown());
}

TEST_F(WidgetTest, AWidgetDeletedWhileAttachedTakesItsSpriteAway) {
  writePicture("b.png", 30, 10, {0x222222});
  auto* button = new ImageWidget;
  button->create("b.png", 0, 0);
  // The button on layer 162 is owned by the host, and the link on layer 164 by the unique_ptr.
  button->attach(&host, 1, true);
  KTString target;
  target.assign("x");
  std::unique_ptr<LinkWidget> link = LinkWidget::attachNew(host, KTRect(0, 0, 10, 10), target, 2);
  ASSERT_NE(compositor.findSprite(162), nullptr);
  ASSERT_NE(compositor.findSprite(164), nullptr);
  host.members.clear();  // the group deletes its owned members without detaching them
  link.reset();          // and the page its links
  EXPECT_EQ(compositor.findSprite(162), nullptr);
  EXPECT_EQ(compositor.findSprite(164), nullptr);
  // A full-screen invalidation runs after both deletions, with neither layer holding a sprite.
  compositor.invalidate(KTRect(0, 0, 320, 240), true);
}

TEST_F(WidgetTest, ATextOptionIsDrawnAgainInItsHoverColour) {
  textbox_test::FixedMetrics metrics;
  textbox_test::FakeOwner owner;
  auto* option = new TextWidget;
  option->textBox().setMetricsProvider(&metrics);
  option->create(textbox_test::sj("はい"), &owner, 100, 40, 120, 40);
  // Id 3 gives layer 166. Unlike the image widgets, this sprite uses colour key -1.
  option->attach(&host, 3, true);
  EXPECT_EQ(option->layer(), 166);
  Sprite& s = sprite(166);
  EXPECT_EQ((std::vector<int32_t>{s.rect.left, s.rect.top, s.colourKey, s.visible}), (std::vector<int32_t>{100, 40, -1, 0}));
  EXPECT_EQ(option->textBox().box().left, 100);

  using Cells = std::vector<std::pair<int, int>>;
  // While hidden, hover draws no text at all. show then draws both 24-wide cells in white.
  option->hover();  // hidden: nothing is drawn
  EXPECT_TRUE(textbox_test::cells(option->textBox(), 0xFFFFFF).empty());
  option->show();
  EXPECT_EQ(s.visible, 1);
  EXPECT_EQ(textbox_test::cells(option->textBox(), 0xFFFFFF), (Cells{{0, 12}, {24, 12}}));
  option->hover();
  EXPECT_TRUE(textbox_test::cells(option->textBox(), 0xFFFFFF).empty());
  EXPECT_EQ(textbox_test::cells(option->textBox(), 0x0000FF), (Cells{{0, 12}, {24, 12}}));
  // A new normal colour takes effect at the next unhover, which redraws the same two cells in it.
  option->setNormalColour(0x00FF00);
  option->unhover();
  EXPECT_EQ(textbox_test::cells(option->textBox(), 0x00FF00), (Cells{{0, 12}, {24, 12}}));
  // Neither hover nor unhover queued a click wait.
  EXPECT_TRUE(owner.clickWaits.empty());

  // moveBy shifts the widget rect and the sprite together, to (110, 45).
  option->moveBy(10, 5);
  EXPECT_EQ((std::vector<int32_t>{option->rect().left, option->rect().top, s.rect.left, s.rect.top}),
            (std::vector<int32_t>{110, 45, 110, 45}));

  // The record: text, hover and normal colours, then the base record.
  std::vector<uint8_t> bytes(64);
  KTFile out;
  out.openImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  option->save(out);
  // le32 4 is the text's byte count, followed by those 4 bytes. Then come le32 0xFF for the hover
  // colour and le32 0xFF00 for the normal colour 0x00FF00.
  const std::vector<uint8_t> head = {4, 0, 0, 0, 0x82, 0xCD, 0x82, 0xA2, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16), head);
  TextWidget copy;
  KTFile in;
  in.openImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // Loading restores the text, id 3 and the moved left edge 110.
  copy.load(in);
  EXPECT_EQ(copy.text().view(), option->text().view());
  EXPECT_EQ(copy.id(), 3);
  EXPECT_EQ(copy.rect().left, 110);

  option->detach();
  EXPECT_EQ(compositor.findSprite(166), nullptr);
  // Detach also leaves the text box picture 0 wide.
  EXPECT_EQ(option->textBox().picture().width(), 0);
}

TEST_F(WidgetTest, AChoiceButtonChangesItsFrameAndTextColourWithItsState) {
  writePicture("c.png", 200, 40, {0x202020});
  writePicture("c_on.png", 200, 40, {0x404040});
  writePicture("c_push.png", 200, 40, {0x606060});
  writePicture("c_off.png", 200, 40, {0x808080});
  ChoiceBoxStyle style;
  style.BoxLeft = 50;
  style.Boxtop = 100;
  style.BoxWidth = 200;
  style.BoxHeight = 48;
  style.MarginWidth = 10;
  style.MarginHeight = 4;
  style.framename.assign("c.png");
  style.onFramename.assign("c_on.png");
  style.pushFramename.assign("c_push.png");
  style.disableFramename.assign("c_off.png");
  style.transparency = 80;
  style.onSE.assign("cursor");
  style.pushSE.assign("decide");
  textbox_test::FixedMetrics metrics;
  textbox_test::FakeWindowOwner owner;
  using Cells = std::vector<std::pair<int, int>>;

  auto* choice = new ChoiceWidget;
  // The rect comes from the style: (50, 100) plus 200 x 48 gives (250, 148).
  choice->setup(style, textbox_test::sj("はい"), &owner);
  EXPECT_EQ((std::vector<int32_t>{choice->rect().left, choice->rect().top, choice->rect().right, choice->rect().bottom}),
            (std::vector<int32_t>{50, 100, 250, 148}));
  choice->window().setMetricsProvider(&metrics);
  choice->clickSoundName.assign("own");
  // Id 2 puts the frame on layer 64 and the text on 65. The style's onSE fills in for the missing
  // hover sound, while the widget's own click sound wins.
  choice->attach(&host, 2, true);
  EXPECT_EQ(choice->layerBase(), 64);
  EXPECT_STREQ(choice->hoverSound(), "cursor");  // the box's sound where the widget has none
  EXPECT_STREQ(choice->clickSound(), "own");
  // A frame rebuild puts a new sprite on the layer: look it up each time.
  auto frame = [&]() -> Sprite& { return sprite(64); };
  Sprite& text = sprite(65);
  EXPECT_EQ(colourAt(choice->window().framePicture(), 100, 20), 0x202020u);
  // The frame starts hidden at the box's corner with opacity 80, the style's transparency.
  EXPECT_EQ((std::vector<int32_t>{frame().rect.left, frame().rect.top, frame().opacity, frame().visible}),
            (std::vector<int32_t>{50, 100, 80, 0}));
  // Bold italic text in the normal colour, moved right by half of what the button's width
  // leaves: (200 - 48) / 2.
  EXPECT_EQ(choice->window().mainFont.logFont.weight, 700);
  EXPECT_EQ(choice->window().mainFont.logFont.italic, 1);
  EXPECT_EQ(textbox_test::cells(choice->window(), 0xFFCCC7), (Cells{{0, 12}, {24, 12}}));
  // Two 24-wide cells leave 200 - 48 = 152, half of which is 76, added to left 50 and margin 10.
  // The top is 100 + margin 4.
  EXPECT_EQ(text.rect.left, 50 + 10 + 76);
  EXPECT_EQ(text.rect.top, 104);

  choice->show();
  EXPECT_EQ((std::vector<int32_t>{frame().visible, text.visible}), (std::vector<int32_t>{1, 1}));
  // Showing starts no fade through the owner.
  EXPECT_TRUE(owner.fades.empty());
  // Hover redraws the text in white and swaps in the c_on.png frame.
  choice->hover();
  EXPECT_EQ(textbox_test::cells(choice->window(), 0xFFFFFF), (Cells{{0, 12}, {24, 12}}));
  EXPECT_EQ(colourAt(choice->window().framePicture(), 100, 20), 0x404040u);
  EXPECT_EQ(frame().visible, 1);

  // Pressed: the push frame for half a second, then the hovered look again.
  {
    platform::TestClock clock;
    // Only one timed wait happens, so advancing 500 ms at once ends the press, and the hover frame
    // then returns.
    std::thread presser([&] { EXPECT_EQ(choice->press(), 1); });
    ASSERT_TRUE(clock.waitForTimedWaits(1));
    {
      KTScopedLock lock(compositor.lock);
      EXPECT_EQ(colourAt(choice->window().framePicture(), 100, 20), 0x606060u);
    }
    clock.advance(500);
    presser.join();
  }
  EXPECT_EQ(colourAt(choice->window().framePicture(), 100, 20), 0x404040u);
  // Unhover restores the normal text colour and the c.png frame.
  choice->unhover();
  EXPECT_EQ(textbox_test::cells(choice->window(), 0xFFCCC7), (Cells{{0, 12}, {24, 12}}));
  EXPECT_EQ(colourAt(choice->window().framePicture(), 100, 20), 0x202020u);

  // Disabled: grey text on the disabled frame; hover and press change nothing.
  ChoiceWidget off;
  off.setup(style, textbox_test::sj("いいえ"), &owner);
  off.window().setMetricsProvider(&metrics);
  off.disable();
  // Disabled before attach with id 3, on layers 66 and 67, it shows c_off.png and draws three
  // cells in 0x909090.
  off.attach(&host, 3, false);
  EXPECT_EQ(colourAt(off.window().framePicture(), 100, 20), 0x808080u);
  EXPECT_EQ(textbox_test::cells(off.window(), 0x909090).size(), 3u);
  // Hover returns 1 but changes neither frame nor text, and press returns 0.
  EXPECT_EQ(off.hover(), 1);
  EXPECT_EQ(off.press(), 0);
  EXPECT_EQ(colourAt(off.window().framePicture(), 100, 20), 0x808080u);
  EXPECT_EQ(textbox_test::cells(off.window(), 0xFFFFFF).size(), 0u);
  off.detach();
  EXPECT_EQ(compositor.findSprite(66), nullptr);
  EXPECT_EQ(compositor.findSprite(67), nullptr);

  // Deleted by the group while attached: its window takes both sprites away.
  host.members.clear();
  EXPECT_EQ(compositor.findSprite(64), nullptr);
  EXPECT_EQ(compositor.findSprite(65), nullptr);
}

// ---- records

using textbox_test::concat;
using textbox_test::le32;

// CHOICE.INI may give a box whose right edge wraps past the 32-bit range: the button keeps the
// width it was given and centres its text by it.
TEST_F(WidgetTest, AChoiceBoxPastTheIntegerRangeKeepsItsWidth) {
  ChoiceBoxStyle style;
  // BoxLeft and BoxWidth both at INT32_MAX push the right edge past the 32-bit range.
  style.BoxLeft = INT32_MAX;
  style.Boxtop = 10;
  style.BoxWidth = INT32_MAX;
  style.BoxHeight = 48;
  textbox_test::FixedMetrics metrics;
  textbox_test::FakeWindowOwner owner;
  auto* choice = new ChoiceWidget;
  choice->setup(style, textbox_test::sj("\xe3\x81\xaf\xe3\x81\x84"), &owner);
  choice->window().setMetricsProvider(&metrics);
  choice->attach(&host, 2, true);
  // Two cells of 24: the text moves right by (INT32_MAX - 48) / 2 from the box's left.
  const int64_t left = int64_t{INT32_MAX} + (int64_t{INT32_MAX} - 48) / 2;
  // 2147483647 + (2147483647 - 48) / 2 = 3221225446, which wraps through uint32_t to int32_t
  // -1073741850.
  EXPECT_EQ(choice->window().box().left, static_cast<int32_t>(static_cast<uint32_t>(left)));
}

TEST(WidgetRecordTest, BaseAndLinkRecords) {
  LinkWidget link;
  link.name.assign("go");
  // Created at (7, 8) as 20 x 10 and then moved by (1, -1), the rect becomes left 8, top 7, right
  // 28, bottom 17, as stored and loaded below.
  link.createAt(7, 8, 20, 10);
  link.fillColour = 0x00FF00;
  link.attach(nullptr, 3, false);  // no group: only the flags
  link.show();
  link.moveBy(1, -1);
  // The base record opens with the name's length and bytes. The link's record puts fillColour
  // ahead of it.
  const std::vector<uint8_t> base = concat({le32(2), {'g', 'o'}, {1, 0}, le32(3), le32(1), le32(3), le32(8), le32(7),
                                            le32(28), le32(17)});
  const std::vector<uint8_t> expected = concat({le32(0x00FF00), base});
  std::vector<uint8_t> bytes(expected.size());
  {
    KTFile file;
    file.openImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
    link.save(file);
  }
  EXPECT_EQ(bytes, expected);

  LinkWidget loaded;
  // fillColour is zeroed first, so the check below proves that load wrote it.
  loaded.fillColour = 0;
  KTFile in;
  in.openImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  loaded.load(in);
  EXPECT_EQ(loaded.fillColour, 0x00FF00u);
  EXPECT_EQ(loaded.name.view(), "go");
  EXPECT_EQ((std::vector<int32_t>{loaded.kind, loaded.value, loaded.shown(), loaded.id(), loaded.rect().left,
                                  loaded.rect().top, loaded.rect().right, loaded.rect().bottom}),
            (std::vector<int32_t>{1, 3, 1, 3, 8, 7, 28, 17}));

  // A record cut anywhere is damage; a full stream fails the write.
  for (size_t cut : {size_t{3}, size_t{9}, size_t{12}, expected.size() - 1}) {
    // Cuts at 3, 9, 12 and one byte short of the end each leave the record incomplete, and each
    // must throw.
    std::vector<uint8_t> part(expected.begin(), expected.begin() + static_cast<long>(cut));
    KTFile damaged;
    damaged.openImage(part.data(), static_cast<uint32_t>(part.size()));
    LinkWidget target;
    EXPECT_THROW(target.load(damaged), KTErrorException) << cut;
  }
  // A buffer two bytes too small for the record makes save throw.
  std::vector<uint8_t> small(expected.size() - 2);
  KTFile out;
  out.openImage(small.data(), static_cast<uint32_t>(small.size()));
  EXPECT_THROW(link.save(out), KTErrorException);

  // The base moves keep the size.
  Widget plain;
  plain.moveBy(0, 0);
  // moveTo keeps the 20 x 10 size: (100, 200) to (120, 210).
  link.moveTo(100, 200);
  EXPECT_EQ((std::vector<int32_t>{link.rect().left, link.rect().top, link.rect().right, link.rect().bottom}),
            (std::vector<int32_t>{100, 200, 120, 210}));
  // A plain Widget answers 0 to press, hover and unhover, and has no hover sound until a name is
  // set.
  EXPECT_EQ(plain.press() + plain.hover() + plain.unhover(), 0);
  EXPECT_EQ(plain.hoverSound(), nullptr);
  plain.hoverSoundName.assign("cursor");
  EXPECT_STREQ(plain.hoverSound(), "cursor");
}

}  // namespace
