#include "core/stage/stage_layers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/game.h"
#include "core/screen_compositor_link.h"
#include "foundation/game_settings.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "graphics/testing/golden_picture.h"
#include "graphics/testing/painted_picture.h"
#include "graphics/zoom_filters.h"
#include "scenario/testing/script_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string str(const KTString& s) { return std::string(s.view()); }

Colour pattern(int x, int y) { return {(x * 5) & 255, (y * 3) & 255, (x ^ y) & 255}; }

// Layers built on a compositor that is not started: its sprites are kept but nothing is drawn.
class LayerTest : public ScriptFolderTest {
 protected:
  LayerTest() : link(screen), game(GameLinks{nullptr, nullptr, nullptr, nullptr, &link, nullptr}) {}

  void SetUp() override {
    ScriptFolderTest::SetUp();
    std::filesystem::create_directories("CG");
  }

  // Writes CG/<name>.png (name may hold a folder) and returns the picture as written.
  const AlphaSurface& file(const std::string& name, int32_t w, int32_t h, bool withAlpha = false,
                           const std::function<Colour(int, int)>& colour = pattern) {
    auto& picture = files_.emplace_back(std::make_unique<AlphaSurface>());
    paint(*picture, w, h, colour, withAlpha ? std::function<int(int, int)>([](int x, int) { return x < 2 ? 0 : 255; })
                                             : nullptr);
    std::filesystem::create_directories(std::filesystem::path("CG/" + name).parent_path());
    golden::writePicture(*picture, "CG/" + name + ".png");
    return *picture;
  }

  Sprite* sprite(int32_t z) {
    KTScopedLock guard(screen.lock);
    return screen.findSprite(z);
  }
  void expectRect(int32_t z, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Sprite* s = sprite(z);
    ASSERT_NE(s, nullptr) << "key " << z;
    EXPECT_EQ((std::array{s->rect.left, s->rect.top, s->rect.right, s->rect.bottom}),
              (std::array{left, top, right, bottom}))
        << "key " << z;
  }
  bool seen(const char* name) const { return game.isGraphicSeen(KTString(name, -1)) != 0; }

  ScreenCompositor screen;
  ScreenCompositorLink link;
  Game game;

 private:
  std::vector<std::unique_ptr<AlphaSurface>> files_;
};

TEST_F(LayerTest, BackgroundCoversTheStage) {
  BackgroundLayer& bg = game.stage().background();
  bg.fileName = kt("#FF8000");
  bg.build(game, link, 0);
  EXPECT_EQ(bg.dirty, 0);
  ASSERT_NE(sprite(0), nullptr);
  EXPECT_TRUE(sprite(0)->visible);
  expectRect(0, 0, 0, 800, 600);
  EXPECT_EQ(at(bg.picture, 10, 10), (Colour{0x00, 0x80, 0xFF}));  // orange
  EXPECT_TRUE(game.variables().seenGraphics().empty());                       // no file was loaded

  // At natural size the picture is placed at x, y.
  const AlphaSurface& source = file("bg", 400, 300);
  bg.fileName = kt("bg");
  bg.x = -5;
  bg.y = 7;
  bg.dirty = 1;
  bg.build(game, link, 0);
  EXPECT_TRUE(golden::matches("background_natural", bg.picture, source));
  expectRect(0, -5, 7, 395, 307);
  EXPECT_TRUE(seen("bg"));

  // Scaled, the sprite stays at (0, 0) and x, y are where sampling starts: at zoom 50 with
  // x = 10 the first five columns stay black.
  bg.zoom = 50;
  bg.x = 10;
  bg.y = 0;
  bg.dirty = 1;
  bg.build(game, link, 0);
  expectRect(0, 0, 0, 200, 150);
  EXPECT_EQ(at(bg.picture, 4, 3), (Colour{0, 0, 0}));
  EXPECT_EQ(at(bg.picture, 5, 3), at(source, 0, 6));

  // A clean background is not built again.
  bg.fileName = kt("#0000FF");
  bg.build(game, link, 0);
  EXPECT_EQ(bg.picture.width(), 200);
}

TEST_F(LayerTest, BackgroundFallsBackToBlack) {
  file("clear", 30, 20, true);
  struct Case {
    const char* name;
    int32_t zoom;
  };
  BackgroundLayer& bg = game.stage().background();
  for (const Case& c : {Case{"missing", 100}, Case{"missing", 50}, Case{"clear", 0}, Case{"", 100}}) {
    // A picture with an alpha plane first, so that nothing of it may stay.
    bg.fileName = kt("clear");
    bg.zoom = 100;
    bg.dirty = 1;
    bg.build(game, link, 0);
    ASSERT_TRUE(bg.picture.hasAlpha());
    bg.fileName = kt(c.name);
    bg.zoom = c.zoom;
    bg.dirty = 1;
    bg.build(game, link, 0);
    ASSERT_EQ(bg.picture.width(), 800) << c.name << " " << c.zoom;
    ASSERT_EQ(bg.picture.height(), 600) << c.name << " " << c.zoom;
    EXPECT_FALSE(bg.picture.hasAlpha()) << c.name << " " << c.zoom;
    EXPECT_EQ(at(bg.picture, 799, 599), (Colour{0, 0, 0})) << c.name << " " << c.zoom;
    EXPECT_TRUE(sprite(0) && sprite(0)->visible) << c.name << " " << c.zoom;
  }
  EXPECT_TRUE(seen("missing"));  // recorded under the name it was asked for
}

TEST_F(LayerTest, ShadeBlursOnlyWithShadingOnAndNoSkipping) {
  const AlphaSurface& source = file("bg", 40, 30);
  AlphaSurface blurred;
  paint(blurred, 40, 30, pattern);
  boxBlur(blurred, blurred, 2);
  struct Case {
    int32_t shade, shading;
    bool skipping, blurs;
  };
  const int32_t savedShading = GameSettings::shading;
  for (const Case& c : {Case{2, 0, false, true}, Case{2, 1, false, false}, Case{2, 0, true, false},
                        Case{0, 0, false, false}, Case{-3, 0, false, false}}) {
    GameSettings::shading = c.shading;
    game.skipping = c.skipping;
    BackgroundLayer& bg = game.stage().background();
    bg.fileName = kt("bg");
    bg.shade = c.shade;
    bg.dirty = 1;
    bg.build(game, link, 0);
    const std::string name = "shade_" + std::to_string(c.shade) + "_" + std::to_string(c.shading) + "_" +
                             std::to_string(c.skipping);
    EXPECT_TRUE(golden::matches(name, bg.picture, c.blurs ? blurred : source));
  }
  GameSettings::shading = savedShading;
  game.skipping = false;
}

TEST_F(LayerTest, PictureLayerTakesItsOpacityPlaceAndZoom) {
  const AlphaSurface& source = file("glass", 60, 40, true);
  PictureLayer& layer = game.stage().pictureLayers()[1];
  struct Case {
    int32_t alpha, zoom, x, y;
    int32_t opacity;
    std::array<int32_t, 4> rect;
  };
  const Case cases[] = {
      {60, 100, 30, 20, 60, {30, 20, 90, 60}},
      {150, 50, 30, 20, 100, {30, 20, 60, 40}},  // opacity held to 0..100; small pictures are moved
      {-20, 200, 30, 20, 0, {0, 0, 120, 80}},    // enlarged ones start at x, y and stay at (0, 0)
  };
  for (const Case& c : cases) {
    layer.setup(c.zoom, kt("glass"), c.alpha, 1, c.x, c.y);
    layer.build(game, link, 8);
    EXPECT_EQ(layer.dirty, 0);
    EXPECT_EQ(layer.zKey, 8);
    ASSERT_NE(sprite(8), nullptr);
    EXPECT_EQ(sprite(8)->opacity, c.opacity) << c.alpha;
    EXPECT_TRUE(sprite(8)->visible);
    expectRect(8, c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
    EXPECT_TRUE(layer.picture.hasAlpha());
  }
  // At 200 % sampling starts at (-30, -20): the source's corner lies at (60, 40).
  EXPECT_EQ(at(layer.picture, 60, 40), at(source, 0, 0));
  EXPECT_EQ(*layer.picture.alphaAddress(59, 39), 0);

  // A file that cannot be loaded shows nothing: the old sprite goes.
  layer.setup(100, kt("missing"), 100, 1, 0, 0);
  layer.build(game, link, 8);
  EXPECT_EQ(sprite(8), nullptr);
  EXPECT_EQ(layer.zKey, -1);
  EXPECT_EQ(layer.dirty, 0);

  // No name: nothing is built.
  layer.setup(100, KTString(), 100, 1, 0, 0);
  layer.build(game, link, 8);
  EXPECT_EQ(sprite(8), nullptr);
  EXPECT_EQ(layer.dirty, 1);
}

TEST_F(LayerTest, BustupStandsOnItsPlace) {
  file("hana/body", 300, 400, true);
  file("hana/face", 300, 400, true);
  file("hana_smile", 200, 500);
  file("ribbon", 200, 50, true, [](int, int) { return Colour{1, 2, 3}; });
  BustupLayer& slot = game.stage().bustups()[0];

  // Composed at natural size: centred on x, top at y.
  slot.setup(kt("hana"), kt("body"), kt("face"), KTString(), kt("ON"), kt("center"), 400, 20);
  slot.build(game, link, 2);
  expectRect(2, 250, 20, 550, 420);
  EXPECT_TRUE(seen("hana\\body"));
  EXPECT_TRUE(seen("hana\\face"));

  // Scaled: a raised top is cut and the sprite's top is at the stage's edge.
  slot.zoom = 50;
  slot.y = -40;
  slot.dirty = 1;
  slot.build(game, link, 2);
  expectRect(2, 325, 0, 475, 200);

  // A single picture 500 high at y = 0 stands on the bottom edge; its front part is drawn over it.
  slot.zoom = 100;
  slot.change(kt("hana"), kt("smile"), kt("ON"), 400, 0);
  slot.front = kt("ribbon");
  slot.build(game, link, 2);
  expectRect(2, 300, 100, 500, 600);
  EXPECT_TRUE(seen("hana_smile"));
  EXPECT_TRUE(seen("ribbon"));
  EXPECT_NE(at(slot.picture, 100, 10), pattern(100, 10));
  EXPECT_EQ(at(slot.picture, 100, 60), pattern(100, 60));

  // Parts that cannot be loaded show nothing.
  slot.setup(kt("nobody"), kt("body"), KTString(), KTString(), kt("ON"), kt("center"), 400, 0);
  slot.build(game, link, 2);
  EXPECT_EQ(sprite(2), nullptr);
  EXPECT_EQ(slot.dirty, 0);

  // An inactive slot is not built.
  BustupLayer& other = game.stage().bustups()[1];
  other.build(game, link, 3);
  EXPECT_EQ(sprite(3), nullptr);
}

// A place from a script or ALIGN.INI may lie anywhere: the sprite's place wraps at 32 bits.
TEST_F(LayerTest, ABustupFarOffTheStageWraps) {
  file("hana/body", 300, 400);
  file("hana_smile", 200, 500);
  BustupLayer& slot = game.stage().bustups()[0];
  slot.setup(kt("hana"), kt("body"), KTString(), KTString(), kt("ON"), kt("far"), INT32_MIN + 10, 0);
  slot.build(game, link, 2);
  ASSERT_NE(sprite(2), nullptr);
  EXPECT_EQ(sprite(2)->rect.left, INT32_MAX - 139);

  slot.change(kt("hana"), kt("smile"), kt("ON"), 0, INT32_MAX);
  slot.build(game, link, 2);
  ASSERT_NE(sprite(2), nullptr);
  EXPECT_EQ(sprite(2)->rect.top, INT32_MIN + 99);
}

TEST_F(LayerTest, ALayerWithoutASpriteRemovesNothing) {
  AlphaSurface someone;
  paint(someone, 4, 4, pattern);
  link.addSprite(5, &someone, -2, 0, true);
  file("hana/body", 30, 40);

  BustupLayer& fresh = game.stage().bustups()[0];
  fresh.removeSprite();
  EXPECT_NE(sprite(5), nullptr);

  // After copyFrom and after a load the slot has no key: its old sprite is gone, others stay.
  BustupLayer& built = game.stage().bustups()[1];
  built.setup(kt("hana"), kt("body"), KTString(), KTString(), kt("ON"), KTString(), 0, 0);
  built.build(game, link, 3);
  ASSERT_NE(sprite(3), nullptr);
  built.copyFrom(fresh);
  EXPECT_EQ(built.zKey, -1);
  EXPECT_EQ(sprite(3), nullptr);
  built.removeSprite();
  EXPECT_NE(sprite(5), nullptr);
}

// ---- Save blocks ----

struct BlockWriter {
  Bytes bytes;
  BlockWriter& word(int32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  BlockWriter& text(const std::string& s) {
    word(static_cast<int32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  // x, y, zoom, zoom type, shade; opacity from version 2 on.
  BlockWriter& layer(int32_t version) {
    word(-12).word(34).word(150).word(2).word(3);
    if (version > 1) word(40);
    return *this;
  }
};

class SaveBlockTest : public LayerTest {
 protected:
  Bytes saved(const Layer& layer, int32_t version) {
    {
      KTFile out;
      EXPECT_TRUE(out.open("block.dat", 1));
      layer.save(out, version);
    }
    std::ifstream in("block.dat", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void load(Layer& layer, Bytes bytes, int32_t version) {
    image_ = std::move(bytes);
    KTFile in;
    in.openImage(image_.data(), static_cast<uint32_t>(image_.size()));
    layer.load(in, version);
  }

 private:
  Bytes image_;
};

TEST_F(SaveBlockTest, BlocksRoundTripByteForByte) {
  for (int32_t version : {1, 2}) {
    SCOPED_TRACE(version);
    const Bytes file = BlockWriter().text("bg01").layer(version).bytes;
    BackgroundLayer bg;
    load(bg, file, version);
    EXPECT_STREQ(bg.fileName.text(), "bg01");
    EXPECT_EQ((std::array{bg.x, bg.y, bg.zoom, bg.zoomType, bg.shade, bg.alpha, bg.dirty, bg.zKey}),
              (std::array{-12, 34, 150, 2, 3, version > 1 ? 40 : 100, 1, -1}));
    EXPECT_EQ(saved(bg, version), file);

    // The picture layer's block is the same; its number is not in it.
    PictureLayer glass;
    glass.number = 3;
    load(glass, file, version);
    EXPECT_EQ(saved(glass, version), file);

    const Bytes bust = BlockWriter()
                           .text("hana").text("b1").text("f1").text("r1").text("five").text("ON").text("left")
                           .word(1).word(0).word(0).word(0).word(1)
                           .layer(version)
                           .bytes;
    BustupLayer slot;
    load(slot, bust, version);
    EXPECT_EQ((std::array{str(slot.name), str(slot.body), str(slot.face), str(slot.front), str(slot.fifth),
                          str(slot.mode), str(slot.align)}),
              (std::array<std::string, 7>{"hana", "b1", "f1", "r1", "five", "ON", "left"}));
    EXPECT_EQ((std::array{slot.composed, slot.active, slot.alpha, slot.dirty, slot.zKey}),
              (std::array{1, 1, version > 1 ? 40 : 100, 1, -1}));
    EXPECT_EQ(saved(slot, version), bust);
  }
}

TEST_F(SaveBlockTest, LoadingTidiesWhatItReads) {
  // Opacity outside 0..100 is held to it; the three further words are read and written as 0.
  Bytes bust = BlockWriter()
                   .text("hana").text("").text("").text("").text("").text("ON").text("")
                   .word(0).word(7).word(8).word(9).word(1)
                   .word(0).word(0).word(100).word(0).word(0).word(250)
                   .bytes;
  BustupLayer slot;
  load(slot, bust, 2);
  EXPECT_EQ(slot.alpha, 100);
  const Bytes written = saved(slot, 2);
  EXPECT_EQ(Bytes(written.begin() + 38, written.begin() + 50), Bytes(12, 0));

  // The layer's sprite of the state before goes with the load.
  file("glass", 20, 10);
  PictureLayer& layer = game.stage().pictureLayers()[2];
  layer.setup(100, kt("glass"), 100, 2, 0, 0);
  layer.build(game, link, 9);
  ASSERT_NE(sprite(9), nullptr);
  load(layer, BlockWriter().text("other").layer(2).bytes, 2);
  EXPECT_EQ(sprite(9), nullptr);
  EXPECT_EQ(layer.zKey, -1);
  EXPECT_EQ(layer.dirty, 1);
  EXPECT_EQ(layer.picture.bits(), nullptr);

  // A block that ends early is damage.
  Bytes cut = BlockWriter().text("bg01").layer(2).bytes;
  cut.resize(cut.size() - 2);
  BackgroundLayer bg;
  EXPECT_THROW(load(bg, cut, 2), KTErrorException);
}

}  // namespace
