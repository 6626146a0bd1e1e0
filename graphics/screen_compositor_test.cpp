/*
 * Checks ScreenCompositor against pixel-by-pixel references: each test paints pictures, places
 * them as sprites, drives the compositor and compares its back buffer, the window's frame buffer
 * and the dirty rectangles with a reference built from blend_model. CompositorTest owns one
 * started compositor over a window and a back buffer, and place() records each sprite in placed so
 * that compose() can rebuild the expected scene from the same data. TransitionTest leaves an old
 * scene in the back buffer and a new one in the sprites, so each transition step is checked
 * against a model applied to the old scene. Further tests cover compositors without a usable
 * window, the sine table, and thumbnail files, whose area-average filter is written out in
 * averaged().
 */
#include "graphics/screen_compositor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/game_settings.h"
#include "foundation/kt_file.h"
#include "graphics/alpha_surface.h"
#include "graphics/dib_surface.h"
#include "graphics/sine_table.h"
#include "graphics/testing/blend_model.h"
#include "graphics/testing/golden_picture.h"
#include "graphics/z_keys.h"
#include "platform/testing/scoped_temp_folder.h"

namespace {

using Picture = std::unique_ptr<DibImage>;

// Screen size shared by the window, the back buffer, the full-screen pictures and every
// full-screen rectangle below.
constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;

// A picture whose colour at (x, y) is f(x, y) = {blue, green, red}, with an alpha plane of
// alpha(x, y) when given.
template <typename Colour>
void paint(AlphaSurface& p, int32_t w, int32_t h, Colour colour) {
  // The picture is 24-bit, so pixelAddress gives three bytes, filled from indexes 0, 1 and 2 of
  // the colour; values are cast to uint8_t, so any outside 0..255 would wrap.
  ASSERT_TRUE(p.create(w, h, 24));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      auto c = colour(x, y);
      uint8_t* px = p.pixelAddress(x, y);
      px[0] = static_cast<uint8_t>(c[0]);
      px[1] = static_cast<uint8_t>(c[1]);
      px[2] = static_cast<uint8_t>(c[2]);
    }
  }
}

template <typename Alpha>
void addPlane(AlphaSurface& p, Alpha alpha) {
  // Uses p.width() and p.height(), so it must follow paint(); the plane is 8-bit, one alpha byte
  // per colour pixel.
  ASSERT_TRUE(p.alphaPlane().create(p.width(), p.height(), 8));
  for (int32_t y = 0; y < p.height(); ++y) {
    for (int32_t x = 0; x < p.width(); ++x) *p.alphaAddress(x, y) = static_cast<uint8_t>(alpha(x, y));
  }
}

// How the test placed a sprite, for the reference composition.
struct Placed {
  // Sort key for compose() and the key the sprite is added under in the compositor.
  int32_t z;
  AlphaSurface* picture;
  int32_t x, y;
  // -1 makes compose() key on the colour of the picture's pixel (0, 0); any other value is handed
  // to drawPixel unchanged.
  int32_t key = -2;
  // Percent; compose() caps it at 100 before turning it into a blend byte.
  int32_t opacity = 100;
  // Number of frames side by side in the picture; 0 means the whole width is one frame.
  int32_t frames = 0;
  int32_t frame = 0;
  bool visible = true;
};

// The sprites composed over out in ascending z, inside clip, pixel by pixel.
void compose(DibImage& out, std::vector<Placed> sprites, bool mmx, const KTRect& clip,
             bool skipTransparent) {
  // Sorting the copy leaves the caller's vector in placement order, which the tests index into.
  std::sort(sprites.begin(), sprites.end(), [](const Placed& a, const Placed& b) { return a.z < b.z; });
  for (const Placed& s : sprites) {
    // skipTransparent true models redraw, which skips opacity 0; false models redrawDirect, which
    // still draws it.
    if (!s.visible || (skipTransparent && s.opacity <= 0)) continue;
    const AlphaSurface& p = *s.picture;
    // For example the 64-pixel-wide text with frames 2 gives frames 32 pixels wide.
    const int32_t fw = s.frames ? p.width() / s.frames : p.width();
    const bool plane = p.hasAlpha();
    const int key = s.key == -1 ? blend_model::colourOf(p.pixelAddress(0, 0)) : s.key;
    const int a = blend_model::opacityByte(std::min(s.opacity, 100));
    // Rows run from the later of the clip top and the sprite top to the earliest of the clip
    // bottom, the sprite bottom and the output height; columns are bounded the same way by the
    // frame width.
    for (int32_t y = std::max(clip.top, s.y); y < std::min({clip.bottom, s.y + p.height(), out.height()}); ++y) {
      for (int32_t x = std::max(clip.left, s.x); x < std::min({clip.right, s.x + fw, out.width()}); ++x) {
        // The source column is shifted into the chosen frame: frame 1 of a 32-wide frame at x -
        // s.x = 3 reads column 35.
        const int32_t sx = s.frame * fw + x - s.x;
        const int32_t sy = y - s.y;
        // Without an alpha plane every pixel is given full alpha 255.
        blend_model::drawPixel(out.pixelAddress(x, y), p.pixelAddress(sx, sy), a, plane,
                               plane ? *p.alphaAddress(sx, sy) : 255, key, mmx);
      }
    }
  }
}

// Bounding box of both rectangles, used as the area a move changes.
KTRect unite(const KTRect& a, const KTRect& b) {
  KTRect r;
  r.left = std::min(a.left, b.left);
  r.top = std::min(a.top, b.top);
  r.right = std::max(a.right, b.right);
  r.bottom = std::max(a.bottom, b.bottom);
  return r;
}

// Each edge is checked on its own so a failure names the wrong edge.
void expectRect(const KTRect& r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  EXPECT_EQ(r.left, left);
  EXPECT_EQ(r.top, top);
  EXPECT_EQ(r.right, right);
  EXPECT_EQ(r.bottom, bottom);
}

// A started compositor over a window and its back buffer, with a scene of pictures: a
// background, two bust-ups with alpha planes (the second also keyed, at opacity 50), a
// message frame at opacity 50 and keyed text.
class CompositorTest : public ::testing::Test {
 protected:
  // The back buffer is created before start, which receives it and the window handle; the pictures
  // are painted afterwards, since sprites are only added in place().
  CompositorTest() : window(kWidth, kHeight) {
    EXPECT_TRUE(backBuffer.create(kWidth, kHeight, 24));
    compositor.start(window.handle(), &backBuffer);
    // Each lambda returns {blue, green, red}; at y = 30 the background's green is 60, a value the
    // opacity test relies on.
    paint(background, kWidth, kHeight, [](int x, int y) { return std::array{x * 3 / 2, y * 2, 255 - x - y / 2}; });
    paint(bustA, 60, 100, [](int x, int y) { return std::array{200, 40 + x * 3, y * 2}; });
    // A transparent band at x < 5 or y < 4; elsewhere (x·9 + y·3) % 300 is capped at 255.
    addPlane(bustA, [](int x, int y) { return (x < 5 || y < 4) ? 0 : std::min(255, (x * 9 + y * 3) % 300); });
    // Pixels with (x + y) % 13 == 0 are {255, 0, 255}; pixel (0, 0) is one of them, so key -1 on
    // bustB keys out exactly that colour.
    paint(bustB, 50, 70, [](int x, int y) { return (x + y) % 13 == 0 ? std::array{255, 0, 255} : std::array{x * 5, 255 - y, 128}; });
    addPlane(bustB, [](int x, int y) { return y > 60 ? 255 : (x * 17 + y) & 255; });
    paint(frame, kWidth, 40, [](int x, int y) { return std::array{30 + y, 30, 90 + x / 2}; });
    // Pixel (0, 0) is white, so the text placed with key -1 drops its white cells and keeps the
    // black ones.
    paint(text, 64, 16, [](int x, int y) { return (x / 3 + y / 3) % 3 ? std::array{0, 0, 0} : std::array{255, 255, 255}; });
  }
  // Stop before the members go, since the compositor holds the back buffer and window handle.
  ~CompositorTest() override { compositor.stop(); }

  // Mirrors one Placed into the compositor in a fixed order and records it for expectedScene;
  // addSprite's false leaves the sprite hidden until showSprite, and opacity and frame are only
  // sent when they differ from their defaults.
  void place(const Placed& s) {
    compositor.addSprite(s.z, s.picture, s.key, s.frames, false);
    compositor.moveSpriteTo(s.z, s.x, s.y);
    if (s.opacity != 100) compositor.setSpriteOpacity(s.z, s.opacity);
    if (s.frame) compositor.setSpriteFrame(s.z, s.frame, false);
    if (s.visible) compositor.showSprite(s.z, false);
    placed.push_back(s);
  }
  void placeScene() {
    // Field order is z, picture, x, y, key, opacity, frames, frame, visible.
    place({zkey::kBackground, &background, 0, 0});
    // 60 wide at x 120 reaches 180, so compose() cuts it at 160.
    place({2, &bustA, 120, 30});  // runs off the right edge
    place({3, &bustB, 40, 10, -1, 50});
    place({zkey::kMessageFrame, &frame, 0, 80, -2, 50});
    place({zkey::kMessageText, &text, 8, 88, -1});
    place({zkey::kSystemPictures[0], &bustA, 0, 0, -2, 100, 0, 0, false});  // hidden
  }
  // Full-screen clip with opacity 0 skipped, as redraw does; the background covers the whole
  // output, so its starting contents do not matter.
  Picture expectedScene(bool mmx) {
    auto out = std::make_unique<DibImage>();
    EXPECT_TRUE(out->create(kWidth, kHeight, 24));
    compose(*out, placed, mmx, KTRect(0, 0, kWidth, kHeight), true);
    return out;
  }
  // Converts a snapshot of what the window shows into a DibImage for golden comparison.
  Picture frameBuffer() {
    auto out = std::make_unique<DibImage>();
    golden::fromFrame(window.frameBuffer().snapshot(), *out);
    return out;
  }
  // The window's accumulated dirty area; calling it before a step keeps earlier presents out of
  // the next check.
  platform::PixelRect takeWindowDirty() { return platform::FrameBuffer::Access(window.frameBuffer()).takeDirty(); }

  platform::Window window;
  DibSurface backBuffer;
  ScreenCompositor compositor;
  AlphaSurface background, bustA, bustB, frame, text;
  std::vector<Placed> placed;
};

TEST_F(CompositorTest, ComposesTheSceneAndRedrawsOnlyWhatAMoveChanged) {
  // Both passes run on the same compositor, so the scene is emptied and placed again under each
  // MMX setting.
  for (int mmx : {0, 1}) {
    blend_model::MmxSetting setting(mmx);
    SCOPED_TRACE(mmx ? "MMX forms" : "plain forms");
    // removeSprite(-1) is used here to empty the sprite list before each pass.
    compositor.removeSprite(-1);
    placed.clear();
    placeScene();
    // With true the rectangle is drawn and presented at once, as the checks of back buffer, window
    // and an empty dirty rectangle that follow show.
    compositor.invalidate(KTRect(0, 0, kWidth, kHeight), true);
    Picture scene = expectedScene(mmx);
    EXPECT_TRUE(golden::matches(mmx ? "scene_mmx" : "scene_plain", backBuffer, *scene));
    EXPECT_TRUE(golden::matches(mmx ? "scene_window_mmx" : "scene_window_plain", *frameBuffer(), *scene));
    EXPECT_EQ(takeWindowDirty(), (platform::PixelRect{0, 0, kWidth, kHeight}));
    expectRect(compositor.dirtyRect(), 0, 0, 0, 0);

    // Mark the back buffer: whatever the next redraw leaves alone keeps the mark.
    backBuffer.fill(nullptr, 0x563412);
    // bustB is 50×70 at (40, 10): before is {40, 10, 90, 80}; after the move it is {65, 25, 115,
    // 95}, and their union {40, 10, 115, 95} is the dirty rectangle checked below.
    const KTRect before = compositor.findSprite(3)->rect;
    compositor.moveSpriteBy(3, 25, 15);
    // placed[2] is bustB, the third entry placeScene adds.
    placed[2].x += 25;
    placed[2].y += 15;
    const KTRect changed = unite(before, compositor.findSprite(3)->rect);
    expectRect(compositor.dirtyRect(), 40, 10, 115, 95);
    compositor.redraw();

    // Inside the changed area both buffers must show the moved scene; outside it the back buffer
    // keeps the fill mark and the window keeps the old scene, proving that only the dirty area was
    // drawn and blitted.
    Picture moved = expectedScene(mmx);
    DibImage expectedBack, expectedWindow;
    golden::copy(*moved, expectedBack);
    golden::copy(*scene, expectedWindow);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        bool inside = x >= changed.left && x < changed.right && y >= changed.top && y < changed.bottom;
        if (inside) {
          blend_model::copy(expectedWindow.pixelAddress(x, y), moved->pixelAddress(x, y));
        } else {
          uint8_t* p = expectedBack.pixelAddress(x, y);
          p[0] = 0x56;  // fill stores 0x563412 as these bytes
          p[1] = 0x34;
          p[2] = 0x12;
        }
      }
    }
    EXPECT_TRUE(golden::matches(mmx ? "moved_mmx" : "moved_plain", backBuffer, expectedBack));
    EXPECT_TRUE(golden::matches(mmx ? "moved_window_mmx" : "moved_window_plain", *frameBuffer(), expectedWindow));
    // The blit to the window covers exactly the union of old and new rectangles.
    EXPECT_EQ(takeWindowDirty(), (platform::PixelRect{40, 10, 115, 95}));
  }
}

TEST_F(CompositorTest, SpriteOperationsMarkWhatTheyChange) {
  compositor.addSprite(5, &bustA, -2, 0, false);
  expectRect(compositor.dirtyRect(), 0, 0, 0, 0);  // adding marks nothing
  compositor.moveSpriteTo(5, 10, 20);
  // bustA is 60×100, so at (10, 20) its rectangle is {10, 20, 70, 120}; a hidden sprite's old
  // position is not marked.
  expectRect(compositor.dirtyRect(), 10, 20, 70, 120);  // hidden: only the new rectangle
  compositor.redraw();
  compositor.moveSpriteBy(5, -10, -20);
  // Still hidden, so only the new rectangle at the origin is marked.
  expectRect(compositor.dirtyRect(), 0, 0, 60, 100);
  compositor.redraw();

  compositor.showSprite(5, false);
  compositor.moveSpriteBy(5, 5, 0);
  // Old {0, 0, 60, 100} united with new {5, 0, 65, 100}.
  expectRect(compositor.dirtyRect(), 0, 0, 65, 100);  // visible: old and new
  compositor.redraw();
  // A negative opacity marks nothing, while 150 is capped at 100 and marks the sprite's whole
  // rectangle even though the opacity did not change.
  compositor.setSpriteOpacity(5, -1);
  expectRect(compositor.dirtyRect(), 0, 0, 0, 0);
  compositor.setSpriteOpacity(5, 150);
  EXPECT_EQ(compositor.findSprite(5)->opacity, 100);
  expectRect(compositor.dirtyRect(), 5, 0, 65, 100);
  compositor.redraw();
  // A negative key names no sprite, so nothing is marked.
  compositor.setSpriteFrame(-5, 1, false);
  expectRect(compositor.dirtyRect(), 0, 0, 0, 0);
  compositor.setSpriteFrame(5, 1, false);
  EXPECT_EQ(compositor.findSprite(5)->frameIndex, 1);
  expectRect(compositor.dirtyRect(), 5, 0, 65, 100);
  // With true the area is no longer left dirty, as the empty rectangle after it shows.
  compositor.hideSprite(5, true);
  EXPECT_EQ(compositor.findSprite(5)->visible, 0);
  expectRect(compositor.dirtyRect(), 0, 0, 0, 0);

  // Keys without sprites do nothing.
  compositor.moveSpriteBy(99, 1, 1);
  compositor.showSprite(99, false);
  compositor.setSpriteOpacity(99, 50);
  compositor.invalidateSprite(99, false);
  expectRect(compositor.dirtyRect(), 0, 0, 0, 0);
  EXPECT_EQ(compositor.findSprite(99), nullptr);

  // A second sprite on a key replaces the first.
  compositor.addSprite(5, &text, -1, 2, true);
  Sprite* s = compositor.findSprite(5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->picture, &text);
  EXPECT_EQ(s->colourKey, -1);
  EXPECT_EQ(s->visible, 1);
  EXPECT_EQ(s->frameWidth(), 32);
  expectRect(s->rect, 0, 0, 32, 16);
  // Removing a visible sprite still marks nothing.
  compositor.removeSprite(5);
  EXPECT_EQ(compositor.findSprite(5), nullptr);
  expectRect(compositor.dirtyRect(), 0, 0, 0, 0);
}

// Removal alone does not redraw, so the old pixels remain until something else dirties that area.
TEST_F(CompositorTest, RemovedSpritesStayOnScreenUntilTheirAreaIsRedrawn) {
  blend_model::MmxSetting setting(0);
  place({zkey::kBackground, &background, 0, 0});
  place({2, &bustA, 20, 10});
  compositor.invalidate(KTRect(0, 0, kWidth, kHeight), true);
  Picture withBust = expectedScene(false);

  compositor.removeSprite(2);
  compositor.redraw();  // nothing is dirty
  EXPECT_TRUE(golden::matches("removed_kept", backBuffer, *withBust));
  // Drops bustA from the reference so it matches the full redraw.
  placed.pop_back();
  compositor.invalidate(KTRect(0, 0, kWidth, kHeight), true);
  EXPECT_TRUE(golden::matches("removed_redrawn", backBuffer, *expectedScene(false)));
}

TEST_F(CompositorTest, ADirtyRectangleOffTheScreenIsDroppedUndrawn) {
  place({zkey::kBackground, &background, 0, 0});
  compositor.redraw();
  takeWindowDirty();
  backBuffer.fill(nullptr, 0x010203);
  // left kWidth with right 10 leaves nothing on the screen, so the rectangle is discarded: no
  // dirty area, no blit, and the fill's first byte 0x01 survives.
  compositor.invalidate(KTRect(kWidth, 0, 10, 10), true);
  expectRect(compositor.dirtyRect(), 0, 0, 0, 0);
  EXPECT_TRUE(takeWindowDirty().empty());
  EXPECT_EQ(backBuffer.pixelAddress(0, 0)[0], 0x01);
}

// Opacity 0 is skipped by redraw and drawn by redrawDirect with the opacity byte 0, which the
// plain masked kernel still mixes: d × 255 >> 8.
TEST_F(CompositorTest, RedrawDirectDrawsTransparentSpritesIntoTheBackBuffer) {
  blend_model::MmxSetting setting(0);
  place({zkey::kBackground, &background, 0, 0});
  place({2, &bustA, 0, 0, -2, 0});
  compositor.invalidate(KTRect(0, 0, kWidth, kHeight), true);
  EXPECT_TRUE(golden::matches("opacity0_redraw", backBuffer, *expectedScene(false)));

  backBuffer.fill(nullptr, 0xC8C8C8);
  // false only marks the screen; redrawDirect then draws it and shows it in the window.
  compositor.invalidate(KTRect(0, 0, kWidth, kHeight), false);
  compositor.redrawDirect();
  DibImage expected;
  ASSERT_TRUE(expected.create(kWidth, kHeight, 24));
  expected.fill(nullptr, 0xC8C8C8);
  // false here keeps the opacity 0 sprite, unlike expectedScene.
  compose(expected, placed, false, KTRect(0, 0, kWidth, kHeight), false);
  // The green at y = 30 is 60, and 60 × 255 >> 8 = 59.
  EXPECT_EQ(expected.pixelAddress(30, 30)[1], 59);  // the background's 60, one step darker
  EXPECT_TRUE(golden::matches("opacity0_direct", backBuffer, expected));
  EXPECT_TRUE(golden::matches("opacity0_direct_window", *frameBuffer(), expected));
}

// Covers a null handle and the handle of a window already destroyed; neither may receive drawing,
// and the live bystander window must get no dirty area.
TEST(CompositorWindowTest, WithoutAWindowOnlyTheBackBufferIsDrawn) {
  platform::Window bystander(32, 32);
  platform::WindowHandle gone;
  {
    platform::Window closed(32, 32);
    gone = closed.handle();
  }
  for (platform::WindowHandle window : {platform::WindowHandle{nullptr}, gone}) {
    DibSurface backBuffer;
    ASSERT_TRUE(backBuffer.create(32, 32, 24));
    AlphaSurface picture;
    paint(picture, 32, 32, [](int x, int y) { return std::array{x, y, 9}; });
    ScreenCompositor compositor;
    compositor.start(window, &backBuffer);
    // start holds the back buffer's lock on the calling thread until stop.
    EXPECT_TRUE(backBuffer.lock.heldByCurrentThread());
    compositor.addSprite(0, &picture, -2, 0, true);
    compositor.invalidateSprite(0, true);
    // Pixel (31, 30) has green y = 30, so invalidateSprite with true drew into the back buffer.
    EXPECT_EQ(backBuffer.pixelAddress(31, 30)[1], 30);
    compositor.transition(ScreenCompositor::kCrossFade, 255, nullptr);
    compositor.stop();
    EXPECT_FALSE(backBuffer.lock.heldByCurrentThread());
    EXPECT_EQ(compositor.findSprite(0), nullptr);
  }
  EXPECT_TRUE(platform::FrameBuffer::Access(bystander.frameBuffer()).dirty().empty());
}

// The back buffer is destroyed after stop, so every later call must leave it alone; the screen
// rectangle is empty again.
TEST(CompositorWindowTest, AfterStopNothingReachesTheBackBuffer) {
  ScreenCompositor compositor;
  AlphaSurface picture;
  paint(picture, 8, 8, [](int x, int y) { return std::array{x, y, 1}; });
  {
    DibSurface backBuffer;
    ASSERT_TRUE(backBuffer.create(8, 8, 24));
    compositor.start(nullptr, &backBuffer);
    compositor.stop();
  }
  compositor.addSprite(0, &picture, -2, 0, true);
  compositor.invalidate(KTRect(0, 0, 8, 8), true);
  compositor.redrawDirect();
  compositor.transition(ScreenCompositor::kStripes, 64, nullptr);
  expectRect(compositor.screenRect(), 0, 0, 0, 0);
}

TEST(CompositorWindowTest, ClearForgetsTheScreenAndTheDisplayDevice) {
  ScreenCompositor compositor;
  DibSurface backBuffer;
  ASSERT_TRUE(backBuffer.create(16, 8, 24));
  compositor.start(nullptr, &backBuffer);
  expectRect(compositor.screenRect(), 0, 0, 16, 8);
  EXPECT_EQ(compositor.workSurface().width(), 16);
  // Only a distinct pointer value for the getter to return; the test never uses it as a device.
  auto* device = reinterpret_cast<DisplayDevice*>(&backBuffer);
  compositor.setDisplayDevice(device);
  EXPECT_EQ(compositor.displayDevice(), device);
  AlphaSurface picture;
  compositor.addSprite(3, &picture, -2, 0, false);
  compositor.clear();
  expectRect(compositor.screenRect(), 0, 0, 0, 0);
  EXPECT_EQ(compositor.displayDevice(), nullptr);
  EXPECT_EQ(compositor.findSprite(3), nullptr);
  compositor.stop();
}

// ---- Transitions ----

// The old scene is in the back buffer (and the window), the new one in the sprites; each step
// is checked from the old scene against the reference of its type.
class TransitionTest : public CompositorTest {
 protected:
  // oldScene and newScene are full-screen with different patterns, so any pixel a step takes from
  // the wrong one shows.
  TransitionTest() {
    paint(oldScene, kWidth, kHeight, [](int x, int y) { return std::array{255 - x, 100 + y, (x * y) & 255}; });
    paint(newScene, kWidth, kHeight, [](int x, int y) { return std::array{x, 255 - y, 40 + (x ^ y) % 200}; });
    place({zkey::kBackground, &newScene, 0, 0});
    compositor.invalidate(KTRect(0, 0, kWidth, kHeight), false);
    // Composes newScene into the work surface, the source the transitions read the new scene from.
    compositor.transition(99, 0, nullptr);  // an unknown type only composes the new scene
    EXPECT_TRUE(golden::matches("transition_work", compositor.workSurface(), newScene));
  }
  void restoreOld() {
    // Copies kWidth × 3 bytes per row back into the back buffer, then clears the window's dirty
    // area so each step's blit is checked alone.
    for (int32_t y = 0; y < kHeight; ++y) std::copy_n(oldScene.pixelAddress(0, y), kWidth * 3, backBuffer.pixelAddress(0, y));
    takeWindowDirty();
  }
  // The step's result: the old scene with f(out pixel, old pixel, new pixel, x, y) applied.
  template <typename Step>
  Picture expected(Step step) {
    // Starts from the old scene and lets step change each pixel using the new scene's pixel at the
    // same place.
    auto out = std::make_unique<DibImage>();
    golden::copy(oldScene, *out);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) step(out->pixelAddress(x, y), newScene.pixelAddress(x, y), x, y);
    }
    return out;
  }

  AlphaSurface oldScene, newScene;
};

TEST_F(TransitionTest, CrossFadeMixesTheWholeScreen) {
  for (int amount : {0, 1, 64, 128, 255, 256}) {
    restoreOld();
    compositor.transition(ScreenCompositor::kCrossFade, amount, nullptr);
    // 255 copies the new scene; otherwise amount & 255 is the mix weight, so 0 and 256 both leave
    // the old scene, and 1, 64 and 128 mix.
    Picture want = expected([&](uint8_t* d, const uint8_t* s, int, int) {
      if (amount == 255) {
        blend_model::copy(d, s);
      } else if ((amount & 255) != 0) {
        blend_model::mix(d, s, amount & 255, false);  // always the plain form
      }
    });
    EXPECT_TRUE(golden::matches("crossfade_" + std::to_string(amount), backBuffer, *want));
    EXPECT_EQ(takeWindowDirty(), (platform::PixelRect{0, 0, kWidth, kHeight}));
  }
}

TEST_F(TransitionTest, RuleWipeFollowsTheRulePictureInBothForms) {
  DibImage rule;
  ASSERT_TRUE(rule.create(kWidth, kHeight, 8));
  for (int32_t y = 0; y < kHeight; ++y) {
    // A deterministic 8-bit rule with values varying from pixel to pixel.
    for (int32_t x = 0; x < kWidth; ++x) *rule.pixelAddress(x, y) = static_cast<uint8_t>((x + 2 * y + (x * 7919 % 31)) & 255);
  }
  for (int mmx : {0, 1}) {
    blend_model::MmxSetting setting(mmx);
    for (int amount : {0, 25, 57, 64, 128, 255}) {
      restoreOld();
      compositor.transition(ScreenCompositor::kRuleWipe, amount, &rule);
      Picture want = expected([&](uint8_t* d, const uint8_t* s, int x, int y) {
        // The rule threshold is four times the amount: 64 gives 256 and 255 gives 1020; amount 0
        // draws nothing.
        if (amount) blend_model::rulePixel(d, s, *rule.pixelAddress(x, y), 4 * amount);
      });
      EXPECT_TRUE(golden::matches("rule_" + std::to_string(amount), backBuffer, *want)) << "mmx " << mmx;
    }
  }

  // The steps of a wipe build on each other and end on the new scene.
  restoreOld();
  DibImage want;
  golden::copy(oldScene, want);
  // Each wipe step works on the previous step's result, so the reference applies the steps one
  // after another to the same image.
  for (int amount = 0; amount <= 240; amount += 16) {
    compositor.transition(ScreenCompositor::kRuleWipe, amount, &rule);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        if (amount) blend_model::rulePixel(want.pixelAddress(x, y), newScene.pixelAddress(x, y), *rule.pixelAddress(x, y), 4 * amount);
      }
    }
  }
  EXPECT_TRUE(golden::matches("rule_steps", backBuffer, want));
  // After the last step a full redraw must leave exactly the new scene.
  compositor.transition(ScreenCompositor::kRuleWipe, 255, &rule);
  compositor.invalidate(KTRect(0, 0, kWidth, kHeight), true);
  EXPECT_TRUE(golden::matches("rule_end", backBuffer, newScene));
}

TEST_F(TransitionTest, RulePicturesLargerThanTheScreenAreCutToIt) {
  DibImage rule;
  ASSERT_TRUE(rule.create(kWidth + 40, kHeight + 30, 8));  // zero everywhere
  restoreOld();
  compositor.transition(ScreenCompositor::kRuleWipe, 64, &rule);
  // Amount 64 gives threshold 256 against the all-zero rule, only over the screen's area.
  Picture want = expected([](uint8_t* d, const uint8_t* s, int, int) { blend_model::rulePixel(d, s, 0, 256); });
  EXPECT_TRUE(golden::matches("rule_large", backBuffer, *want));
  EXPECT_EQ(takeWindowDirty(), (platform::PixelRect{0, 0, kWidth, kHeight}));

  // A smaller rule draws and blits only its own area.
  DibImage small;
  ASSERT_TRUE(small.create(30, 20, 8));
  restoreOld();
  compositor.transition(ScreenCompositor::kRuleWipe, 255, &small);
  want = expected([](uint8_t* d, const uint8_t* s, int x, int y) {
    // Amount 255 gives threshold 1020; only the rule's 30×20 area changes and only that area is
    // blitted.
    if (x < 30 && y < 20) blend_model::rulePixel(d, s, 0, 1020);
  });
  EXPECT_TRUE(golden::matches("rule_small", backBuffer, *want));
  EXPECT_EQ(takeWindowDirty(), (platform::PixelRect{0, 0, 30, 20}));
}

TEST_F(TransitionTest, PictureFadeMovesTowardThePicture) {
  DibImage white;
  ASSERT_TRUE(white.create(kWidth, kHeight, 8));
  white.fill(nullptr, 255);  // index 255 is white
  for (int amount : {64, 200, 256}) {
    restoreOld();
    compositor.transition(ScreenCompositor::kPictureFade, amount, &white);
    Picture want = expected([&](uint8_t* d, const uint8_t*, int, int) {
      // Moves every channel toward 255 by amount/256: d = 100 at amount 64 gives (155·64 + 25600)
      // >> 8 = 138, and amount 256 gives 255.
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(((255 - d[c]) * amount + d[c] * 256) >> 8);
    });
    EXPECT_TRUE(golden::matches("picturefade_" + std::to_string(amount), backBuffer, *want));
  }
  // After amount 256 the screen is white.
  EXPECT_EQ(backBuffer.pixelAddress(7, 7)[1], 255);

  // A 24-bit picture larger than the screen is cut to it.
  AlphaSurface large;
  paint(large, kWidth + 9, kHeight + 1, [](int x, int y) { return std::array{x & 255, y, 77}; });
  restoreOld();
  compositor.transition(ScreenCompositor::kPictureFade, 255, &large);
  // Amount 255 copies the picture, read from its top-left kWidth × kHeight area.
  Picture want = expected([&](uint8_t* d, const uint8_t*, int x, int y) { blend_model::copy(d, large.pixelAddress(x, y)); });
  EXPECT_TRUE(golden::matches("picturefade_large", backBuffer, *want));
  EXPECT_EQ(takeWindowDirty(), (platform::PixelRect{0, 0, kWidth, kHeight}));
}

TEST_F(TransitionTest, MissingPicturesDrawAndBlitNothing) {
  DibImage unloaded;
  for (int type : {ScreenCompositor::kRuleWipe, ScreenCompositor::kPictureFade}) {
    // A null pointer and an image never created both count as missing: the old scene stays and
    // nothing is blitted.
    for (const DibImage* picture : {static_cast<const DibImage*>(nullptr), static_cast<const DibImage*>(&unloaded)}) {
      restoreOld();
      compositor.transition(type, 128, picture);
      EXPECT_TRUE(golden::matches("missing_picture", backBuffer, oldScene));
      EXPECT_TRUE(takeWindowDirty().empty());
    }
  }
  DibImage packed;  // half a byte a pixel: no rule for the wipe
  ASSERT_TRUE(packed.create(kWidth, kHeight, 4));
  restoreOld();
  compositor.transition(ScreenCompositor::kRuleWipe, 128, &packed);
  EXPECT_TRUE(golden::matches("packed_rule", backBuffer, oldScene));
  EXPECT_TRUE(takeWindowDirty().empty());
}

TEST_F(TransitionTest, StripesCopyMoreRowsOfEveryEightAsTheAmountGrows) {
  // Rows copied per group of eight are amount / 8 + 1 up to 8, so 8 gives 2, 48 gives 7 and 56 or
  // more give 8; amount 0 copies none.
  for (auto [amount, rows] : {std::pair{0, 0}, {8, 2}, {16, 3}, {32, 5}, {48, 7}, {56, 8}, {255, 8}}) {
    restoreOld();
    compositor.transition(ScreenCompositor::kStripes, amount, nullptr);
    Picture want = expected([&](uint8_t* d, const uint8_t* s, int, int y) {
      if (amount && y % 8 < rows) blend_model::copy(d, s);
    });
    EXPECT_TRUE(golden::matches("stripes_" + std::to_string(amount), backBuffer, *want));
  }
}

TEST_F(TransitionTest, TransformTurnsTheSceneAroundTheCorner) {
  for (int angle : {0, 1, 10, 30, 44, 45, 46, 90}) {
    restoreOld();
    compositor.transition(ScreenCompositor::kTransform, angle, nullptr);
    // c and s are the cosine and sine scaled by 1024 / 4; at angles 45 and 90 d = c·(c − s) is 0,
    // so those steps draw nothing.
    const int64_t c = sineTable[angle + 90] / 4;
    const int64_t s = sineTable[angle] / 4;
    const int64_t d = c * (c - s);
    Picture want = expected([&](uint8_t* out, const uint8_t* fresh, int x, int y) {
      if (angle == 0) {
        blend_model::copy(out, fresh);
        return;
      }
      if (d == 0) return;
      auto into = [](int64_t v, int64_t size) {
        while (v >= size) v -= size;
        while (v < 0) v += size;
        return v;
      };
      // At angle 30, c = 886 / 4 = 221 and s = 128, so d = 20553; pixel (10, 0) reads u = 565760 /
      // 20553 = 27 and v = −15, wrapped to 105.
      int64_t u = into((x * c + y * s) * 256 / d, kWidth);
      int64_t v = into((y * c - x * s) * 256 / d, kHeight);
      blend_model::copy(out, newScene.pixelAddress(static_cast<int32_t>(u), static_cast<int32_t>(v)));
    });
    EXPECT_TRUE(golden::matches("transform_" + std::to_string(angle), backBuffer, *want));
  }
}

// Type 5 draws nothing yet still blits the whole screen, unlike the missing-picture cases.
TEST_F(TransitionTest, OtherTypesDrawNothingButShowTheScreen) {
  restoreOld();
  compositor.transition(5, 128, nullptr);
  EXPECT_TRUE(golden::matches("unknown_type", backBuffer, oldScene));
  EXPECT_EQ(takeWindowDirty(), (platform::PixelRect{0, 0, kWidth, kHeight}));
}

TEST(SineTableTest, HoldsTheFloorOfTheTrueSine) {
  for (int i = 0; i < 360; ++i) {
    long double v = 1024.0L * std::sin(static_cast<long double>(i) * 3.14159265358979323846264338327950288L / 180.0L);
    long double nearest = std::round(v);
    // Values within 1e-9 of an integer take that integer, so exact entries such as 512 at 30 are
    // not floored down by rounding error.
    int want = std::fabs(v - nearest) < 1e-9L ? static_cast<int>(nearest) : static_cast<int>(std::floor(v));
    EXPECT_EQ(sineTable[i], want) << i;
  }
  EXPECT_EQ(sineTable[30], 512);
  EXPECT_EQ(sineTable[210], -512);
  EXPECT_EQ(sineTable[360], -1);
  // sine accepts angles outside 0..359: 450 reads as 90 and −90 as 270.
  EXPECT_EQ(sine(450), 1024);
  EXPECT_EQ(sine(-90), -1024);
}

// ---- Thumbnails ----

// The area average of the thumbnail filter, written out.
Picture averaged(const DibImage& source, int percent) {
  // s is the scale in 1/1024 steps and e the source pixels per output pixel: 10 percent gives s =
  // 102 and e = 10.
  const int64_t s = percent * 1024 / 100;
  const int64_t e = 1024 / s;
  const int32_t w = static_cast<int32_t>(percent * int64_t{source.width()} / 100);
  const int32_t h = static_cast<int32_t>(percent * int64_t{source.height()} / 100);
  auto out = std::make_unique<DibImage>();
  EXPECT_TRUE(out->create(w, h, 24));
  for (int32_t i = 0; i < h; ++i) {
    for (int32_t k = 0; k < w; ++k) {
      int64_t y0 = i * 1024 / s, x0 = k * 1024 / s;
      // The span ends one pixel past e source pixels, cut at the picture's last row or column.
      int64_t y1 = std::min<int64_t>(y0 + e, source.height() - 1), x1 = std::min<int64_t>(x0 + e, source.width() - 1);
      uint64_t sum[3] = {0, 0, 0}, total = 0;
      for (int64_t y = y0; y <= y1; ++y) {
        // Rows inside the span weigh s and the last one only what remains of the output pixel: at
        // 10 percent, i = 0 gives row 10 the weight 1024 − 1020 = 4; at 25 percent that remainder
        // is 0.
        uint64_t wy = (y == y1 && y1 != y0) ? (i + 1) * 1024 - s * y1 : s;
        for (int64_t x = x0; x <= x1; ++x) {
          uint64_t wx = (x == x1 && x1 != x0) ? (k + 1) * 1024 - s * x1 : s;
          const uint8_t* p = source.pixelAddress(static_cast<int32_t>(x), static_cast<int32_t>(y));
          for (int c = 0; c < 3; ++c) sum[c] += p[c] * wx * wy;
          total += wx * wy;
        }
      }
      uint8_t* o = out->pixelAddress(k, i);
      // With no weight at all the output pixel is black.
      for (int c = 0; c < 3; ++c) o[c] = total ? static_cast<uint8_t>(sum[c] / total) : 0;
    }
  }
  return out;
}

TEST_F(CompositorTest, WritesThumbnailsOfTheWorkSurface) {
  platform::ScopedTempFolder folder;
  placeScene();
  compositor.invalidate(KTRect(0, 0, kWidth, kHeight), true);
  for (int percent : {10, 25, 100}) {
    KTFile out;
    ASSERT_TRUE(out.open("thumb.png", 1));
    // Sizes are truncated: 10 percent of 160×120 is 16×12.
    ASSERT_TRUE(compositor.writeThumbnail(percent, out));
    out.close();
    AlphaSurface back;
    ASSERT_TRUE(back.load("thumb.png"));
    ASSERT_TRUE(back.hasAlpha());
    EXPECT_EQ(back.width(), kWidth * percent / 100);
    EXPECT_EQ(back.height(), kHeight * percent / 100);
    for (int32_t y = 0; y < back.height(); ++y) {
      for (int32_t x = 0; x < back.width(); ++x) ASSERT_EQ(*back.alphaAddress(x, y), 255);
    }
    DibImage colour;
    golden::copy(back, colour);
    // At 100 percent the thumbnail is the scene under the game's MMX setting; smaller sizes must
    // match the area average of the work surface.
    EXPECT_TRUE(golden::matches("thumbnail_" + std::to_string(percent), colour,
                                *(percent == 100 ? expectedScene(GameSettings::MMXUsed) : averaged(compositor.workSurface(), percent))));
  }
  KTFile out;
  ASSERT_TRUE(out.open("empty.png", 1));
  // Percent 0 gives a 0×0 thumbnail and writeThumbnail reports failure.
  EXPECT_FALSE(compositor.writeThumbnail(0, out));
}

}  // namespace
