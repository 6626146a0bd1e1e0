// Message windows: the layouts of "TEXTBOX.INI" and "CHOICE.INI", the frame and text sprites
// of a window on a real compositor (the composed screen against a pixel model), showing and
// hiding, the frame rebuild and the window's block of the slot file.
#include "ui/message_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/game_settings.h"
#include "foundation/kt_exception.h"
#include "graphics/dib_surface.h"
#include "graphics/picture_file.h"
#include "graphics/screen_compositor.h"
#include "graphics/testing/blend_model.h"
#include "graphics/testing/golden_picture.h"
#include "graphics/z_keys.h"
#include "platform/testing/scoped_temp_folder.h"
#include "ui/testing/text_box_test_support.h"
#include "ui/text_box_style.h"

namespace textbox_test {
namespace {

// Missing files fail quietly, as in the game.
struct QuietOpens {
  QuietOpens() : saved(skipFileOpenErrors.load()) { skipFileOpenErrors = 1; }
  ~QuietOpens() { skipFileOpenErrors = saved; }
  int32_t saved;
};

std::string sourceFile(const std::string& name) {
  const char* source = std::getenv("KT_SOURCE_DIR");
  EXPECT_NE(source, nullptr);
  return std::string(source ? source : ".") + "/testdata/" + name;
}

// ---- layouts

TEST(TextBoxStyleTest, ReadsTheTenBoxesOfTextboxIni) {
  QuietOpens quiet;
  platform::ScopedTempFolder folder;
  std::filesystem::copy_file(sourceFile("TEXTBOX.INI"), "TEXTBOX.INI");
  std::array<TextBoxStyle, kTextBoxStyles> styles;
  styles[5].BoxLeft = 7;  // every box is read again
  readTextBoxStyles("TEXTBOX.INI", styles);

  const TextBoxStyle& box0 = styles[0];
  EXPECT_EQ((std::vector<int32_t>{box0.BoxLeft, box0.Boxtop, box0.BoxWidth, box0.BoxHeight, box0.MarginWidth,
                                  box0.MarginHeight, box0.frameleft, box0.frametop}),
            (std::vector<int32_t>{40, 420, 720, 160, 20, 12, 3, 4}));
  EXPECT_EQ(box0.framename.view(), "frame0.png");
  EXPECT_EQ(box0.transparency, 50);  // written empty
  // Names in any case; a commented key is not read; "0" is 0.
  EXPECT_EQ((std::vector<int32_t>{styles[1].BoxLeft, styles[1].BoxWidth, styles[1].MarginWidth, styles[1].transparency}),
            (std::vector<int32_t>{100, 600, 0, 0}));
  EXPECT_TRUE(styles[1].framename.isEmpty());
  EXPECT_EQ(styles[2].transparency, 75);
  EXPECT_EQ(styles[2].BoxWidth, -8);
  for (int i = 3; i < kTextBoxStyles; ++i) {
    EXPECT_EQ(styles[i].BoxLeft, 0) << i;
    EXPECT_EQ(styles[i].BoxWidth, 0) << i;
    EXPECT_EQ(styles[i].transparency, 50) << i;
  }

  // Without the file every box is empty at (0, 0), transparency 50.
  std::filesystem::remove("TEXTBOX.INI");
  readTextBoxStyles("TEXTBOX.INI", styles);
  EXPECT_EQ(styles[0].BoxLeft, 0);
  EXPECT_EQ(styles[0].BoxHeight, 0);
  EXPECT_TRUE(styles[0].framename.isEmpty());
  EXPECT_EQ(styles[0].transparency, 50);
}

TEST(TextBoxStyleTest, ReadsTheFiveBoxesOfChoiceIni) {
  platform::ScopedTempFolder folder;
  std::filesystem::copy_file(sourceFile("CHOICE.INI"), "CHOICE.INI");
  std::array<ChoiceBoxStyle, kChoiceBoxStyles> styles;
  readChoiceBoxStyles("CHOICE.INI", styles);
  const ChoiceBoxStyle& box0 = styles[0];
  EXPECT_EQ((std::vector<int32_t>{box0.BoxLeft, box0.Boxtop, box0.BoxWidth, box0.BoxHeight, box0.MarginWidth,
                                  box0.MarginHeight, box0.transparency}),
            (std::vector<int32_t>{250, 180, 300, 40, 8, 6, 80}));
  EXPECT_EQ((std::vector<std::string>{std::string(box0.framename.view()), std::string(box0.onFramename.view()),
                                      std::string(box0.pushFramename.view()),
                                      std::string(box0.disableFramename.view()), std::string(box0.onSE.view()),
                                      std::string(box0.pushSE.view())}),
            (std::vector<std::string>{"choice.png", "choice_on.png", "choice_push.png", "choice_off.png", "cursor",
                                      "decide"}));
  EXPECT_EQ(styles[1].Boxtop, 240);
  EXPECT_TRUE(styles[1].onFramename.isEmpty());
  EXPECT_EQ(styles[1].transparency, 50);
  EXPECT_EQ(styles[4].BoxLeft, 0);

  ChoiceBoxStyle copy;
  copy.assign(box0);
  EXPECT_EQ(copy.disableFramename.view(), "choice_off.png");
  EXPECT_EQ(copy.pushSE.view(), "decide");
  EXPECT_EQ(copy.MarginHeight, 6);
}

// ---- windows on a compositor

constexpr int32_t kScreenW = 320;
constexpr int32_t kScreenH = 200;

// A started compositor over a back buffer with a background picture, and a window owner.
class MessageWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSpeed_ = GameSettings::MessageSpeed.load();
    savedTrans_ = GameSettings::BackgroundTrans.load();
    savedAntialiasing_ = GameSettings::Antialiasing.load();
    GameSettings::MessageSpeed = 0;
    GameSettings::BackgroundTrans = 1;
    GameSettings::Antialiasing = 1;
    ASSERT_TRUE(backBuffer.create(kScreenW, kScreenH, 24));
    compositor.start(nullptr, &backBuffer);
    ASSERT_TRUE(background.create(kScreenW, kScreenH, 24));
    for (int32_t y = 0; y < kScreenH; ++y) {
      for (int32_t x = 0; x < kScreenW; ++x) {
        uint8_t* p = background.pixelAddress(x, y);
        p[0] = static_cast<uint8_t>(x * 3 / 4);
        p[1] = static_cast<uint8_t>(y + 40);
        p[2] = static_cast<uint8_t>(255 - x / 2);
      }
    }
    compositor.addSprite(zkey::kBackground, &background, -2, 0, true);
  }
  void TearDown() override {
    compositor.stop();
    GameSettings::MessageSpeed = savedSpeed_;
    GameSettings::BackgroundTrans = savedTrans_;
    GameSettings::Antialiasing = savedAntialiasing_;
  }

  void setupMain(MessageWindow& window, const char* frame = nullptr, int32_t transparency = 50) {
    owner.main = &window;
    window.setup(&compositor, &owner, zkey::kMessageText, zkey::kMessageFrame, 20, 100, 280, 90, 12, 6, frame, 0, 0,
                 transparency);
  }

  // The screen as the sprites should compose it: the background, the frame at its opacity,
  // then the text picture by its alpha plane with its top-left colour as key.
  void expectedScreen(MessageWindow& window, bool mmx, DibImage& out) {
    golden::copy(background, out);
    const Sprite* frameSprite = compositor.findSprite(window.frameLayer());
    const Sprite* textSprite = compositor.findSprite(window.windowTextLayer());
    EXPECT_NE(frameSprite, nullptr);
    EXPECT_NE(textSprite, nullptr);
    if (!frameSprite || !textSprite) return;
    if (frameSprite->visible) {
      AlphaSurface& frame = window.framePicture();
      const int a = blend_model::opacityByte(frameSprite->opacity);
      for (int32_t y = 0; y < frame.height(); ++y) {
        for (int32_t x = 0; x < frame.width(); ++x) {
          const int32_t sx = window.x() + x, sy = window.y() + y;
          if (sx < 0 || sy < 0 || sx >= kScreenW || sy >= kScreenH) continue;
          if (frame.bitsPerPixel() == 8) {
            // The plane's palette colour 0, black, mixed in one form for both settings.
            const uint8_t black[3] = {0, 0, 0};
            blend_model::mix(out.pixelAddress(sx, sy), black, a, true);
            continue;
          }
          const bool plane = frame.hasAlpha();
          blend_model::drawPixel(out.pixelAddress(sx, sy), frame.pixelAddress(x, y), a, plane,
                                 plane ? *frame.alphaAddress(x, y) : 255, -2, mmx);
        }
      }
    }
    if (textSprite->visible) {
      AlphaSurface& text = window.picture();
      const int key = blend_model::colourOf(text.pixelAddress(0, 0));
      for (int32_t y = 0; y < text.height(); ++y) {
        for (int32_t x = 0; x < text.width(); ++x) {
          const int32_t sx = window.x() + window.marginX() + x, sy = window.y() + window.marginY() + y;
          if (sx < 0 || sy < 0 || sx >= kScreenW || sy >= kScreenH) continue;
          blend_model::drawPixel(out.pixelAddress(sx, sy), text.pixelAddress(x, y), 255, true,
                                 *text.alphaAddress(x, y), key, mmx);
        }
      }
    }
  }

  void expectScreen(MessageWindow& window, const std::string& name) {
    for (int mmx : {0, 1}) {
      blend_model::MmxSetting setting(mmx);
      compositor.invalidate(KTRect(0, 0, kScreenW, kScreenH), true);
      DibImage expected;
      expectedScreen(window, mmx, expected);
      EXPECT_TRUE(golden::matches(name + (mmx ? "_mmx" : "_plain"), backBuffer, expected));
    }
  }

  QuietOpens quiet;
  DibSurface backBuffer;
  ScreenCompositor compositor;
  AlphaSurface background;
  FakeWindowOwner owner;

 private:
  int32_t savedSpeed_ = 0;
  int32_t savedTrans_ = 1;
  int32_t savedAntialiasing_ = 1;
};

TEST_F(MessageWindowTest, SetupBuildsAHiddenFramedWindow) {
  MessageWindow window;
  setupMain(window);
  // The plane has the window's size, the text area lies inside the margins.
  EXPECT_EQ(window.framePicture().width(), 280);
  EXPECT_EQ(window.framePicture().height(), 90);
  EXPECT_EQ(window.framePicture().bitsPerPixel(), 8);
  EXPECT_EQ(window.picture().width(), 280 - 24 + 32);
  EXPECT_EQ(window.picture().height(), 90 - 12);
  const KTRect& box = window.box();
  EXPECT_EQ((std::vector<int32_t>{box.left, box.top, box.right, box.bottom}), (std::vector<int32_t>{32, 106, 288, 184}));

  const Sprite* frame = compositor.findSprite(zkey::kMessageFrame);
  const Sprite* text = compositor.findSprite(zkey::kMessageText);
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(frame->picture, &window.framePicture());
  EXPECT_EQ((std::vector<int32_t>{frame->rect.left, frame->rect.top, frame->colourKey, frame->opacity, frame->visible}),
            (std::vector<int32_t>{20, 100, -2, 50, 0}));
  EXPECT_EQ(text->picture, &window.picture());
  EXPECT_EQ((std::vector<int32_t>{text->rect.left, text->rect.top, text->colourKey, text->opacity, text->visible}),
            (std::vector<int32_t>{32, 106, -1, 100, 0}));
  EXPECT_EQ(window.compositor, &compositor);
  EXPECT_EQ(window.textLayer, zkey::kMessageText);
  EXPECT_EQ(window.colour, 0xFFFFFFu);
  EXPECT_EQ(window.noLineStart.view(), sj(kNoLineStart).view());
  EXPECT_EQ(window.noLineEnd.view(), sj(kNoLineEnd).view());
  EXPECT_EQ(window.textSpeedOn, 1);
  EXPECT_EQ(window.delayActive, 1);
  EXPECT_FALSE(window.visible());
  EXPECT_EQ(window.owner(), &owner);
}

TEST_F(MessageWindowTest, AFrameSizeGivesAPlaneOfThatSize) {
  // The backlog window: an 800 x 600 plane behind a 628 x 588 text area at (26, 4).
  MessageWindow window;
  window.setup(&compositor, &owner, zkey::kBacklogText, zkey::kBacklogFrame, 0, 0, 680, 596, 26, 4, nullptr, 800,
               600, 50);
  EXPECT_EQ(window.framePicture().width(), 800);
  EXPECT_EQ(window.framePicture().height(), 600);
  EXPECT_EQ(window.box().left, 26);
  EXPECT_EQ(window.box().top, 4);
  EXPECT_EQ(window.box().right - window.box().left, 628);
  EXPECT_EQ(window.box().bottom - window.box().top, 588);
  EXPECT_EQ(compositor.findSprite(zkey::kBacklogFrame)->rect.right, 800);
}

TEST_F(MessageWindowTest, BackgroundTransparencyOffMakesTheFrameOpaque) {
  GameSettings::BackgroundTrans = 0;
  MessageWindow window;
  setupMain(window, nullptr, 30);
  EXPECT_EQ(compositor.findSprite(zkey::kMessageFrame)->opacity, 100);
  window.show(false);
  expectScreen(window, "window_opaque");
  GameSettings::BackgroundTrans = 1;
  window.rebuildFrame(nullptr);
  EXPECT_EQ(compositor.findSprite(zkey::kMessageFrame)->opacity, 30);
}

TEST_F(MessageWindowTest, ComposesAHalfTransparentPlaneWithItsText) {
  MessageWindow window;
  setupMain(window);
  owner.face = sj("ＭＳ Ｐゴシック");
  window.render(sj("メッセージの<B>テスト</B>です。\nText over the frame."), false);
  EXPECT_TRUE(owner.clickWaits.empty());  // one page
  // The first character showed the window with the engine's fade.
  EXPECT_TRUE(window.visible());
  EXPECT_EQ(owner.fades, (std::vector<std::pair<int32_t, int32_t>>{{16, 0}}));
  EXPECT_GT(cells(window).size(), 100u);
  expectScreen(window, "window_plane");
}

TEST_F(MessageWindowTest, ComposesAFramePictureFile) {
  platform::ScopedTempFolder folder;
  // A frame with an alpha plane: a bright border, a darker inside fading to the right.
  AlphaSurface picture;
  ASSERT_TRUE(picture.create(280, 90, 24));
  ASSERT_TRUE(picture.alphaPlane().create(280, 90, 8));
  for (int32_t y = 0; y < 90; ++y) {
    for (int32_t x = 0; x < 280; ++x) {
      const bool border = x < 3 || y < 3 || x >= 277 || y >= 87;
      uint8_t* p = picture.pixelAddress(x, y);
      p[0] = border ? 250 : 90;
      p[1] = border ? 230 : 40;
      p[2] = border ? 200 : static_cast<uint8_t>(x / 2);
      *picture.alphaAddress(x, y) = border ? 255 : static_cast<uint8_t>(60 + x / 2);
    }
  }
  {
    KTFile file;
    ASSERT_TRUE(file.open("frame.png", 1));
    ASSERT_TRUE(writePng(picture, file));
  }
  MessageWindow window;
  setupMain(window, "frame.png");
  EXPECT_EQ(window.frameName().view(), "frame.png");
  ASSERT_EQ(window.framePicture().width(), 280);
  ASSERT_TRUE(window.framePicture().hasAlpha());
  EXPECT_EQ(*window.framePicture().alphaAddress(100, 40), 110);
  window.render(sj("枠の画像"), true);
  window.show(false);
  expectScreen(window, "window_frame_file");

  // A missing picture leaves an empty frame; the window goes on.
  window.rebuildFrame("missing.png");
  EXPECT_EQ(window.framePicture().width(), 0);
  EXPECT_NE(compositor.findSprite(zkey::kMessageFrame), nullptr);
  expectScreen(window, "window_frame_missing");
}

TEST_F(MessageWindowTest, ShowAndHideActOnceAndCarryTheLinks) {
  MessageWindow window;
  setupMain(window);
  window.render(sj("<T href=next>link</T>"), true);
  ASSERT_EQ(owner.links.size(), 1u);
  EXPECT_FALSE(owner.links[0]->shown);

  window.show(true);
  window.show(true);  // already visible: no second fade
  EXPECT_EQ(owner.fades.size(), 1u);
  EXPECT_TRUE(compositor.findSprite(zkey::kMessageFrame)->visible);
  EXPECT_TRUE(compositor.findSprite(zkey::kMessageText)->visible);
  EXPECT_TRUE(owner.links[0]->shown);
  EXPECT_TRUE(window.linksShown());

  window.hide(false);  // no effect: no fade
  window.hide(true);
  EXPECT_EQ(owner.fades.size(), 1u);
  EXPECT_FALSE(compositor.findSprite(zkey::kMessageFrame)->visible);
  EXPECT_FALSE(compositor.findSprite(zkey::kMessageText)->visible);
  EXPECT_FALSE(owner.links[0]->shown);
  window.show(true);
  EXPECT_EQ(owner.fades.size(), 2u);

  // Without an owner the effect is a redraw.
  MessageWindow plain;
  plain.setup(&compositor, nullptr, zkey::kSkipIndicatorText, zkey::kSkipIndicatorFrame, 10, 10, 160, 60, 4, 4,
              nullptr, 0, 0, 50);
  compositor.redraw();
  backBuffer.fill(nullptr, 0x123456);
  plain.show(false);
  EXPECT_EQ(backBuffer.pixelAddress(5, 5)[0], 0x12);  // nothing drawn yet (fill stores 0x12 0x34 0x56)
  compositor.invalidate(KTRect(0, 0, kScreenW, kScreenH), false);
  plain.hide(false);
  plain.show(true);
  EXPECT_EQ(blend_model::colourOf(backBuffer.pixelAddress(5, 5)), blend_model::colourOf(background.pixelAddress(5, 5)));
  EXPECT_EQ(owner.fades.size(), 2u);
}

TEST_F(MessageWindowTest, MovingTheWindowMovesItsTextNotItsFrame) {
  MessageWindow window;
  setupMain(window);
  window.moveBy(10, -20);
  EXPECT_EQ(compositor.findSprite(zkey::kMessageText)->rect.left, 42);
  EXPECT_EQ(compositor.findSprite(zkey::kMessageText)->rect.top, 86);
  window.moveTo(0, 0);
  EXPECT_EQ(compositor.findSprite(zkey::kMessageText)->rect.left, 0);
  EXPECT_EQ(window.box().left, 0);
  EXPECT_EQ(compositor.findSprite(zkey::kMessageFrame)->rect.left, 20);
  EXPECT_EQ(compositor.findSprite(zkey::kMessageFrame)->rect.top, 100);
}

TEST_F(MessageWindowTest, RebuildingTheFrameKeepsAVisibleWindowShown) {
  MessageWindow window;
  window.setup(&compositor, &owner, 61, 60, 40, 40, 100, 30, 4, 4, nullptr, 20, 10, 70);
  EXPECT_EQ(window.framePicture().width(), 20);  // the frame size, not the window's
  window.show(false);
  window.rebuildFrame(nullptr);
  const Sprite* frame = compositor.findSprite(60);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->picture, &window.framePicture());
  EXPECT_EQ((std::vector<int32_t>{frame->rect.left, frame->rect.top, frame->rect.right, frame->opacity, frame->visible}),
            (std::vector<int32_t>{40, 40, 60, 70, 1}));
  window.hide(false);
  window.rebuildFrame(nullptr);
  EXPECT_FALSE(compositor.findSprite(60)->visible);
}

TEST_F(MessageWindowTest, ReleaseAndDestructionTakeBothSpritesAway) {
  {
    MessageWindow window;
    setupMain(window);
    window.render(sj("<T href=a>a</T>"), true);
    window.show(false);
    window.releasePlanes();
    EXPECT_EQ(compositor.findSprite(zkey::kMessageFrame), nullptr);
    EXPECT_EQ(compositor.findSprite(zkey::kMessageText), nullptr);
    EXPECT_EQ(window.compositor, nullptr);
    EXPECT_EQ(window.framePicture().width(), 0);
    EXPECT_FALSE(owner.links[0]->shown);
    // A second setup builds the window again on the same keys.
    setupMain(window);
    EXPECT_NE(compositor.findSprite(zkey::kMessageFrame), nullptr);
    EXPECT_NE(compositor.findSprite(zkey::kMessageText), nullptr);
    owner.main = nullptr;
  }
  EXPECT_EQ(compositor.findSprite(zkey::kMessageFrame), nullptr);
  EXPECT_EQ(compositor.findSprite(zkey::kMessageText), nullptr);
  EXPECT_NE(compositor.findSprite(zkey::kBackground), nullptr);
}

TEST_F(MessageWindowTest, SetupFromABoxLayout) {
  TextBoxStyle style;
  style.BoxLeft = 40;
  style.Boxtop = 420;
  style.BoxWidth = 720;
  style.BoxHeight = 160;
  style.MarginWidth = 20;
  style.MarginHeight = 12;
  style.frameleft = 5;
  style.transparency = 80;  // the main window keeps 50
  MessageWindow window;
  window.setupFromStyle(&compositor, &owner, style);
  EXPECT_EQ((std::vector<int32_t>{window.x(), window.y(), window.width(), window.height(), window.marginX(),
                                  window.marginY(), window.frameLayer(), window.windowTextLayer(), window.transparency()}),
            (std::vector<int32_t>{40, 420, 720, 160, 20, 12, 59, 60, 50}));
  EXPECT_EQ(window.framePicture().width(), 720);
  EXPECT_EQ(compositor.findSprite(59)->rect.left, 40);  // frameleft is not used
}

// ---- the slot file

TEST_F(MessageWindowTest, SaveBlockBytes) {
  MessageWindow window;
  window.setup(&compositor, &owner, 60, 59, 20, 100, 280, 90, 12, 6, "waku.png", 0, 0, 30);
  window.backlogRecording = 1;
  window.appendText(sj("ab"), true);

  const std::vector<uint8_t> text = concat({le32(0), le32(32), le32(106), le32(288), le32(184)});
  const std::vector<uint8_t> tail = concat({le32(8), bytesOf("waku.png"), le32(20), le32(100), le32(280), le32(90),
                                            le32(12), le32(6), le32(0), le32(0), le32(60), le32(59)});
  const std::vector<uint8_t> v0 = concat({text, tail});
  MemoryFile file0(v0.size());
  window.save(file0.file, 0);
  EXPECT_EQ(file0.bytes, v0);

  const std::vector<uint8_t> v1 = concat({text, le32(1), le32(2), bytesOf("ab"), tail});
  MemoryFile file1(v1.size());
  window.save(file1.file, 1);
  EXPECT_EQ(file1.bytes, v1);

  // No frame name: a count of 0 and no bytes. The frame size is stored height first.
  MessageWindow plain;
  plain.setup(&compositor, &owner, 81, 80, 0, 0, 680, 596, 26, 4, nullptr, 800, 600, 50);
  MemoryFile file2(200);
  plain.save(file2.file, 0);
  const std::vector<uint8_t> expected = concat({le32(0), le32(26), le32(4), le32(654), le32(592), le32(0), le32(0),
                                                le32(0), le32(680), le32(596), le32(26), le32(4), le32(600),
                                                le32(800), le32(81), le32(80)});
  EXPECT_EQ(std::vector<uint8_t>(file2.bytes.begin(), file2.bytes.begin() + static_cast<long>(expected.size())),
            expected);

  MemoryFile tooShort(v1.size() - 4);
  EXPECT_THROW(window.save(tooShort.file, 1), KTErrorException);
}

TEST_F(MessageWindowTest, LoadRebuildsTheWindowFromTheBlock) {
  std::vector<uint8_t> saved;
  {
    MessageWindow window;
    window.setup(&compositor, &owner, 60, 59, 30, 80, 260, 100, 10, 8, nullptr, 0, 0, 30);
    window.backlogRecording = 1;
    window.appendText(sj("first"), false);
    MemoryFile file(256);
    window.save(file.file, 1);
    saved = file.bytes;
  }
  MessageWindow window;
  setupMain(window);
  window.show(false);
  KTFile file;
  file.openImage(saved.data(), static_cast<uint32_t>(saved.size()));
  window.load(file, 1);

  EXPECT_EQ((std::vector<int32_t>{window.x(), window.y(), window.width(), window.height(), window.marginX(),
                                  window.marginY(), window.transparency()}),
            (std::vector<int32_t>{30, 80, 260, 100, 10, 8, 50}));
  EXPECT_FALSE(window.visible());
  EXPECT_EQ(window.pageText().view(), "first");
  ASSERT_EQ(window.backlogSize(), 1);
  EXPECT_EQ(window.owner(), &owner);
  EXPECT_EQ(window.box().left, 40);
  EXPECT_EQ(window.box().top, 88);
  EXPECT_EQ(window.picture().width(), 240 + 32);
  EXPECT_EQ(window.framePicture().width(), 260);
  const Sprite* frame = compositor.findSprite(59);
  const Sprite* text = compositor.findSprite(60);
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ((std::vector<int32_t>{frame->rect.left, frame->rect.top, frame->opacity, frame->visible, text->rect.left,
                                  text->rect.top, text->colourKey, text->visible}),
            (std::vector<int32_t>{30, 80, 50, 0, 40, 88, -1, 0}));
  EXPECT_EQ(window.textSpeedOn, 1);
  EXPECT_EQ(window.delayActive, 1);

  EXPECT_EQ(window.noLineStart.view(), sj(kNoLineStart).view());
  EXPECT_EQ(window.noLineEnd.view(), sj(kNoLineEnd).view());

  // The engine shows the window and draws the page again.
  window.show(false);
  EXPECT_TRUE(window.redrawPage());
  expectScreen(window, "window_loaded");
}

TEST_F(MessageWindowTest, AMovedWindowsTextStandsWhereItStoodAfterALoad) {
  MessageWindow window;
  setupMain(window);  // text area 256 x 78 at (32, 106)
  window.render(sj("moved"), false);
  window.moveBy(10, -20);
  MemoryFile file(256);
  window.save(file.file, 1);
  file.file.seek(0, SEEK_SET);
  window.load(file.file, 1);

  EXPECT_EQ((std::vector<int32_t>{window.box().left, window.box().top, window.box().right, window.box().bottom}),
            (std::vector<int32_t>{42, 86, 298, 164}));
  window.show(false);
  ASSERT_TRUE(window.redrawPage());
  const Sprite* text = compositor.findSprite(zkey::kMessageText);
  const Sprite* frame = compositor.findSprite(zkey::kMessageFrame);
  ASSERT_NE(text, nullptr);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ((std::vector<int32_t>{text->rect.left, text->rect.top, frame->rect.left, frame->rect.top}),
            (std::vector<int32_t>{42, 86, 20, 100}));
}

TEST_F(MessageWindowTest, ADamagedBlockIsRefusedWholeAndReadAlike) {
  MessageWindow source;
  source.setup(&compositor, &owner, 60, 59, 30, 80, 260, 100, 10, 8, "waku.png", 0, 0, 30);
  source.backlogRecording = 1;
  source.appendText(sj("one"), true);
  source.appendText(sj("two"), true);
  MemoryFile saved(512);
  source.save(saved.file, 1);
  const size_t length = saved.bytes.size() - saved.file.bytesLeft();

  // Reading the block apart takes exactly the block.
  std::vector<uint8_t> whole(saved.bytes.begin(), saved.bytes.begin() + static_cast<long>(length));
  whole.push_back(0xAB);
  KTFile wholeFile;
  wholeFile.openImage(whole.data(), static_cast<uint32_t>(whole.size()));
  const MessageWindow::SavedWindow read = MessageWindow::readBlock(wholeFile, 1);
  EXPECT_EQ(wholeFile.bytesLeft(), 1u);
  EXPECT_EQ(read.text.backlog.size(), 2u);
  EXPECT_EQ(read.frameName.view(), "waku.png");

  MessageWindow window;
  setupMain(window);
  window.backlogRecording = 1;
  window.appendText(sj("mine"), false);
  for (size_t cut = 0; cut < length; ++cut) {
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
    KTFile check;
    check.openImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_THROW(MessageWindow::readBlock(check, 1), KTErrorException) << cut;
    KTFile file;
    file.openImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_THROW(window.load(file, 1), KTErrorException) << cut;
    EXPECT_EQ(window.x(), 20) << cut;
    EXPECT_EQ(window.pageText().view(), "mine") << cut;
    EXPECT_EQ(window.backlogSize(), 1) << cut;
  }
  ASSERT_NE(compositor.findSprite(59), nullptr);  // the planes stay on the screen
}

TEST_F(MessageWindowTest, APageBreaksAtTheSamePlacesAfterALoad) {
  // Fixed advances: a text area of 101 pixels holds four full-width characters and a 12-pixel
  // character that may not begin a line up to 7 pixels past its edge.
  FixedMetrics metrics;
  MessageWindow window;
  window.setMetricsProvider(&metrics);
  window.setup(nullptr, &owner, 60, 59, 0, 0, 109, 200, 4, 4, nullptr, 0, 0, 50);
  owner.main = &window;
  const std::vector<std::pair<int, int>> kept = {{0, 12}, {24, 12}, {48, 12}, {72, 12}, {96, 12}, {0, 48}};
  // Small katakana, the long-vowel mark and a closing bracket.
  for (const char* pulled : {"ッ", "ァ", "ー", "」"}) {
    const KTString small = sj(pulled);
    metrics.widths[(uint8_t(small.text()[0]) << 8) | uint8_t(small.text()[1])] = 12;
    const KTString text = sj(std::string("アイウエ") + pulled + "ア");
    window.render(text, true);
    EXPECT_EQ(cells(window), kept) << pulled;

    MemoryFile file(256);
    window.save(file.file, 0);
    file.file.seek(0, SEEK_SET);
    window.load(file.file, 0);
    window.render(text, true);
    EXPECT_EQ(cells(window), kept) << pulled;
    window.newPage(0, true);
  }
}

TEST_F(MessageWindowTest, ADamagedBlockFailsAndKeepsTheGeometry) {
  MessageWindow window;
  setupMain(window, "frame.png");
  MemoryFile file(256);
  window.save(file.file, 0);
  const std::vector<uint8_t> whole(file.bytes.begin(), file.bytes.begin() + 20 + 4 + 9 + 40);
  for (size_t cut : {size_t{10}, size_t{30}, whole.size() - 1}) {
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
    MessageWindow target;
    target.setup(&compositor, &owner, 60, 59, 5, 6, 70, 80, 1, 2, nullptr, 0, 0, 50);
    KTFile in;
    in.openImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
    EXPECT_THROW(target.load(in, 0), KTErrorException) << cut;
    EXPECT_EQ((std::vector<int32_t>{target.x(), target.y(), target.width(), target.height()}),
              (std::vector<int32_t>{5, 6, 70, 80}))
        << cut;
  }
}

}  // namespace
}  // namespace textbox_test
