/*
 * Checks SpriteComposer against drawing each sprite whole with drawPart, and checks that it skips
 * blending where a fully opaque sprite covers one below. Random scenes are built from seven
 * picture kinds: a background plus fourteen sprites, some off the target, hidden, keyed or
 * translucent. For each of twelve seeds, three clips and both MMXUsed settings, two targets get
 * the same fill pattern. One is drawn sprite by sprite in list order, and the other is composed
 * row by row after every sprite is added. The two are then compared byte for byte. A second test
 * swaps in a counting blend callback on the lower sprite to see how many of its pixels were
 * blended.
 */
#include "graphics/sprite_composer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "foundation/game_settings.h"
#include "graphics/alpha_surface.h"

namespace {

// Size of both the composed and the expected target; samePixels compares exactly this many rows
// and bytes.
constexpr int32_t kWidth = 160, kHeight = 90;

// Opaque and Keyed pictures get no alpha plane, Palette pictures are 8-bit, and Frames sprites are
// set up with two frames.
enum class Kind { Opaque, Figure, Translucent, Keyed, PlaneKeyed, Palette, Frames };

// A picture of the kind: its pixels random, its plane (where it has one) opaque inside with
// a soft edge and a clear outside, so that opaque runs of every length occur.
std::unique_ptr<AlphaSurface> makePicture(Kind kind, int32_t w, int32_t h, std::mt19937& rng) {
  // Each channel byte is rng() % 4 * 85, so one of 0, 85, 170 or 255; the Palette key of 85
  // therefore hits about a quarter of the indices.
  auto p = std::make_unique<AlphaSurface>();
  const bool palette = kind == Kind::Palette;
  EXPECT_TRUE(p->create(w, h, palette ? 8 : 24));
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = p->pixelAddress(0, y);
    // Fills w bytes per row for 8-bit and w * 3 for 24-bit.
    for (int32_t i = 0; i < w * (palette ? 1 : 3); ++i) row[i] = static_cast<uint8_t>(rng() % 4 * 85);
  }
  if (palette) {
    for (int i = 0; i < 256; ++i) p->palette()[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7, 0};
  }
  if (kind == Kind::Opaque || kind == Kind::Keyed) return p;
  // Alpha is min(255, edge * 60), where edge is the distance to the nearest border: 0 on the
  // border, then 60, 120, 180, 240, and 255 from five pixels in. The hole sets x = w/3+1 to w/3+3
  // to 90 on rows where y % 5 == 2, e.g. columns 21 to 23 when w is 60.
  EXPECT_TRUE(p->alphaPlane().create(w, h, 8));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const int32_t edge = std::min({x, y, w - 1 - x, h - 1 - y});
      // A hole in the middle rows breaks the opaque run in two.
      const bool hole = y % 5 == 2 && x > w / 3 && x < w / 3 + 4;
      *p->alphaAddress(x, y) = hole ? 90 : static_cast<uint8_t>(std::min(255, edge * 60));
    }
  }
  return p;
}

// Sprites are given raw pointers into pictures, and unique_ptr keeps each picture at one address
// while the vector grows.
struct Scene {
  std::vector<std::unique_ptr<AlphaSurface>> pictures;
  std::vector<Sprite> sprites;
};

Scene makeScene(unsigned seed) {
  std::mt19937 rng(seed);
  Scene scene;
  const Kind kinds[] = {Kind::Opaque, Kind::Figure, Kind::Translucent, Kind::Keyed,
                        Kind::PlaneKeyed, Kind::Palette, Kind::Frames};
  // The background first, then sprites of every kind, several of them opaque, some partly off
  // the target.
  scene.pictures.push_back(makePicture(Kind::Opaque, kWidth, kHeight, rng));
  scene.sprites.emplace_back();
  // The background has key -2 (no key) and 0 frames, and keeps the corner setPicture leaves it at.
  scene.sprites.back().setPicture(scene.pictures.back().get(), &scene.pictures.back()->alphaPlane(), -2, 0);
  scene.sprites.back().visible = 1;
  for (int i = 0; i < 14; ++i) {
    const Kind kind = kinds[rng() % std::size(kinds)];
    // Width runs from 8 to 127 and height from 4 to 73.
    const int32_t w = 8 + static_cast<int32_t>(rng() % 120), h = 4 + static_cast<int32_t>(rng() % 70);
    scene.pictures.push_back(makePicture(kind, w, h, rng));
    AlphaSurface* p = scene.pictures.back().get();
    Sprite s;
    // -1 keys on the top-left pixel's colour, 85 is one of the four index values written for
    // Palette pictures, and -2 means no key.
    const int32_t key = kind == Kind::Keyed || kind == Kind::PlaneKeyed ? -1 : kind == Kind::Palette ? 85 : -2;
    s.setPicture(p, &p->alphaPlane(), key, kind == Kind::Frames ? 2 : 0);
    // x lands in -30..169 and y in -20..99, so some sprites run off each edge; the size setPicture
    // gave is kept.
    s.rect = KTRect(static_cast<int32_t>(rng() % (kWidth + 40)) - 30, static_cast<int32_t>(rng() % (kHeight + 30)) - 20,
                    s.rect.right - s.rect.left, s.rect.bottom - s.rect.top);
    // About one sprite in eight is hidden.
    s.visible = rng() % 8 != 0;
    // One non-translucent sprite in six gets opacity 99, which is not fully opaque.
    s.opacity = kind == Kind::Translucent ? 60 : rng() % 6 == 0 ? 99 : 100;
    // A second frame, or one past the picture, which draws nothing.
    if (kind == Kind::Frames) s.frameIndex = static_cast<int32_t>(rng() % 3);
    scene.sprites.push_back(s);
  }
  return scene;
}

// All three channels get (x * 7 + y * 3) & 255, so any pixel drawn where it should not be shows up
// as a difference.
void fillTarget(DibImage& target) {
  ASSERT_TRUE(target.create(kWidth, kHeight, 24));
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) std::memset(target.pixelAddress(x, y), (x * 7 + y * 3) & 255, 3);
  }
}

bool samePixels(const DibImage& a, const DibImage& b) {
  for (int32_t y = 0; y < kHeight; ++y) {
    if (std::memcmp(a.pixelAddress(0, y), b.pixelAddress(0, y), size_t{kWidth} * 3) != 0) return false;
  }
  return true;
}

TEST(SpriteComposerTest, LeavingOutCoveredPixelsDrawsWhatDrawingEverySpriteWholeDraws) {
  // The whole target, an inner rectangle, and one reaching past the left, top and bottom: (-20,
  // -5, 60, 200) ends at right 40, bottom 195.
  const KTRect clips[] = {KTRect(0, 0, kWidth, kHeight), KTRect(13, 7, 101, 60), KTRect(-20, -5, 60, 200)};
  for (int32_t mmx : {0, 1}) {
    GameSettings::MMXUsed = mmx;
    for (unsigned seed = 1; seed <= 12; ++seed) {
      Scene scene = makeScene(seed);
      for (const KTRect& clip : clips) {
        DibImage expected, composed;
        fillTarget(expected);
        fillTarget(composed);
        // The clip is cut to the target for the reference; (-20, -5, 60, 200) becomes left 0, top
        // 0, right 40, bottom 90.
        const KTRect cut(std::max(clip.left, 0), std::max(clip.top, 0), 0, 0);
        const int32_t right = std::min(clip.right, kWidth), bottom = std::min(clip.bottom, kHeight);
        for (Sprite& s : scene.sprites) {
          // Each sprite's rectangle is intersected with the cut clip; drawPart takes the row
          // offset into the sprite first, then the column offset, then the destination corner and
          // size.
          const int32_t left = std::max(s.rect.left, cut.left), top = std::max(s.rect.top, cut.top);
          const int32_t r = std::min(s.rect.right, right), b = std::min(s.rect.bottom, bottom);
          if (r <= left || b <= top) continue;
          s.drawPart(top - s.rect.top, left - s.rect.left, expected, left, top, r - left, b - top);
        }
        // Takes the same MMX choice as the global, so both kernels are compared against the
        // reference.
        SpriteComposer composer(composed, clip, mmx != 0);
        for (const Sprite& s : scene.sprites) composer.add(s);
        for (int32_t y = composer.clip().top; y < composer.clip().bottom; ++y) composer.composeRow(y);
        // The three clips have distinct left edges (0, 13, -20), so clip.left identifies the clip.
        EXPECT_TRUE(samePixels(expected, composed)) << "seed " << seed << " mmx " << mmx << " clip " << clip.left;
      }
    }
  }
  // Leaves the global at 1 after the loop has set it to 0 and 1.
  GameSettings::MMXUsed = 1;
}

int gBlends = 0;
// Counts each call, then blends with lerpPixel so the pixels stay the same as the default.
void countingBlend(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t t) {
  ++gBlends;
  lerpPixel(out, a, b, t);
}

TEST(SpriteComposerTest, SpritesUnderOpaqueOnesAreNotDrawnThere) {
  std::mt19937 rng(3);
  auto below = makePicture(Kind::Palette, 40, 10, rng);
  // With its plane released, the lower palette sprite has no alpha plane; each of its 40 x 10
  // pixels goes through its blend callback once when drawn.
  below->alphaPlane().release();
  auto opaque = makePicture(Kind::Opaque, 60, 20, rng);
  auto figure = makePicture(Kind::Figure, 60, 20, rng);
  // The lower sprite covers target rows 10 to 19, which are figure rows 5 to 14. Of the hole rows
  // (y % 5 == 2), only rows 7 and 12 fall there, each with three hole columns, giving 6 blends. At
  // opacity 99 the cover is not opaque, so all 400 pixels blend.
  struct Case {
    AlphaSurface* above;
    int32_t opacity;
    int blends;
  } cases[] = {
      {opaque.get(), 100, 0},
      // Only the three pixels of the figure's hole, in two rows, let the sprite below through.
      {figure.get(), 100, 6},
      {opaque.get(), 99, 400},
  };
  for (const Case& c : cases) {
    Sprite under, over;
    under.setPicture(below.get(), &below->alphaPlane(), -2, 0);
    under.blend = countingBlend;
    under.rect = KTRect(10, 10, 40, 10);
    over.setPicture(c.above, &c.above->alphaPlane(), -2, 0);
    // The figure's soft edge lies outside the sprite below.
    over.rect = KTRect(0, 5, 60, 20);
    over.opacity = c.opacity;
    under.visible = over.visible = 1;
    DibImage target;
    fillTarget(target);
    SpriteComposer composer(target, KTRect(0, 0, kWidth, kHeight), true);
    composer.add(under);
    composer.add(over);
    // Reset after add, so only blends done by composeRow are counted.
    gBlends = 0;
    for (int32_t y = 0; y < kHeight; ++y) composer.composeRow(y);
    EXPECT_EQ(gBlends, c.blends) << c.opacity;
  }
}

}  // namespace
