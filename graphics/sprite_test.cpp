/*
 * Checks lerpPixel's per-channel mix and Sprite's setup and drawing. The drawing checks run
 * against pixel-by-pixel reference models. setPicture is checked for its defaults and for sizing
 * one frame at the current corner. drawRows is run over every 24-bit path (plane, key and opacity)
 * in both MMX forms, and over 8-bit palette pictures mixed through the blend callback. drawPart is
 * checked for frame selection, hidden sprites, clipping at both pictures' edges and frame indices
 * out of range, and a plane of the wrong size is checked to be ignored. Each expected image starts
 * as a golden::copy of the destination, gets the reference applied, and is compared with
 * golden::matches under a name.
 */
#include "graphics/sprite.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/game_settings.h"
#include "graphics/alpha_surface.h"
#include "graphics/testing/blend_model.h"
#include "graphics/testing/golden_picture.h"

namespace {

constexpr int kMagenta = 0xFF00FF;  // blue + red, as a 24-bit key

// A w x h 24-bit picture whose pixels vary in every channel, with magenta at the top-left and
// on one diagonal, and (when wanted) an alpha plane holding 0, 255 and values between.
void makePicture(AlphaSurface& p, int32_t w, int32_t h, bool withPlane) {
  ASSERT_TRUE(p.create(w, h, 24));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* px = p.pixelAddress(x, y);
      // The diagonal x == y includes (0, 0), so the top-left pixel is always magenta.
      bool magenta = x == y;
      px[0] = magenta ? 255 : static_cast<uint8_t>(40 * x + 255 * (y & 1));
      px[1] = magenta ? 0 : static_cast<uint8_t>(255 - 30 * y);
      px[2] = magenta ? 255 : static_cast<uint8_t>(255 * ((x + y) & 1));
    }
  }
  if (!withPlane) return;
  ASSERT_TRUE(p.alphaPlane().create(w, h, 8));
  // Seven levels, including the extremes 0 and 255, are cycled by (x + 2y) % 7, so each row starts
  // two levels further on.
  const uint8_t levels[] = {0, 255, 128, 1, 254, 64, 200};
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) *p.alphaAddress(x, y) = levels[(x + 2 * y) % 7];
  }
}

void makeDestination(DibImage& d, int32_t w, int32_t h) {
  ASSERT_TRUE(d.create(w, h, 24));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* px = d.pixelAddress(x, y);
      px[0] = 255;
      px[1] = static_cast<uint8_t>(17 * x);
      px[2] = static_cast<uint8_t>(90 + 20 * y);
    }
  }
}

TEST(LerpPixelTest, MixesEachChannel) {
  // Each case matches ((b - a) * t + a * 256) >> 8. For example, a 255, b 0 and t 128 gives
  // (-32640 + 65280) >> 8 = 127; t 0 keeps a, and t 256 gives b.
  struct Case {
    uint8_t a, b;
    int32_t t;
    uint8_t out;
  } cases[] = {{0, 255, 0, 0}, {0, 255, 256, 255}, {255, 0, 128, 127}, {255, 255, 128, 255},
               {10, 20, 128, 15}, {200, 100, 255, 100}, {200, 100, 1, 199}};
  for (const Case& c : cases) {
    const uint8_t a[3] = {c.a, 0, 77};
    const uint8_t b[3] = {c.b, 255, 77};
    uint8_t out[3];
    lerpPixel(out, a, b, c.t);
    EXPECT_EQ(out[0], c.out) << int{c.a} << " " << int{c.b} << " " << c.t;
    // Channel 1 mixes 0 toward 255, giving (255 * t) >> 8; channel 2 has equal ends, so it stays
    // 77.
    EXPECT_EQ(out[1], (255 * c.t) >> 8);
    EXPECT_EQ(out[2], 77);
  }
}

TEST(SpriteTest, SetPictureSizesOneFrameAtTheCurrentCorner) {
  AlphaSurface p;
  makePicture(p, 12, 5, false);
  Sprite s;
  EXPECT_EQ(s.visible, 0);
  EXPECT_EQ(s.opacity, 100);
  EXPECT_EQ(s.colourKey, -2);
  EXPECT_EQ(s.blend, &lerpPixel);
  // The rectangle is moved first so the test can see setPicture keep the corner while replacing
  // the size with the picture's 12 x 5.
  s.rect = KTRect(30, 40, 1, 1);
  s.setPicture(&p, &p.alphaPlane(), -1, 0);
  EXPECT_EQ(s.rect.left, 30);
  EXPECT_EQ(s.rect.top, 40);
  EXPECT_EQ(s.rect.right, 42);
  EXPECT_EQ(s.rect.bottom, 45);
  s.setPicture(&p, nullptr, -2, 3);
  // Three frames across 12 columns make each frame 4 wide, while the height stays 5.
  EXPECT_EQ(s.frameWidth(), 4);
  EXPECT_EQ(s.rect.bottom - s.rect.top, 5);
  s.setPicture(nullptr, nullptr, -2, 0);
  EXPECT_EQ(s.frameWidth(), 0);
}

// Every 24-bit path (plane or not, key none, top-left or given, three opacities) in both forms
// against the pixel-by-pixel reference.
TEST(SpriteTest, DrawRowsChoosesTheKernelOfEachPath) {
  for (int mmx : {0, 1}) {
    blend_model::MmxSetting setting(mmx);
    for (bool plane : {false, true}) {
      for (int key : {-2, -1, 0x00FF00FF}) {
        // 150 is expected to act as 100, as the reference clamps with std::min.
        for (int opacity : {0, 50, 100, 150}) {
          AlphaSurface picture;
          makePicture(picture, 7, 5, plane);
          DibImage drawn, expected;
          makeDestination(drawn, 9, 7);
          golden::copy(drawn, expected);
          Sprite s;
          s.setPicture(&picture, &picture.alphaPlane(), key, 0);
          s.opacity = opacity;
          // Draws picture columns 1 to 6 and rows 0 to 4 at destination (2, 1), so picture (1 + x,
          // y) lands on (2 + x, 1 + y).
          s.drawRows(drawn, 2, 1, 1, 0, 6, 5);

          const int a = blend_model::opacityByte(std::min(opacity, 100));
          const int resolved = key == -1 ? kMagenta : key;
          for (int32_t y = 0; y < 5; ++y) {
            for (int32_t x = 0; x < 6; ++x) {
              // Without a plane the reference is given a full mask of 255.
              int m = plane ? *picture.alphaAddress(1 + x, y) : 255;
              blend_model::drawPixel(expected.pixelAddress(2 + x, 1 + y),
                                     picture.pixelAddress(1 + x, y), a, plane, m, resolved, mmx);
            }
          }
          EXPECT_TRUE(golden::matches("sprite_rows", drawn, expected))
              << "mmx " << mmx << " plane " << plane << " key " << key << " opacity " << opacity;
        }
      }
    }
  }
}

TEST(SpriteTest, PalettePicturesMixTheirColoursThroughTheCallback) {
  for (bool plane : {false, true}) {
    for (int key : {-2, -1, 3}) {
      AlphaSurface picture;
      ASSERT_TRUE(picture.create(4, 3, 8));
      for (int i = 0; i < 8; ++i) picture.palette()[i] = {uint8_t(30 * i), uint8_t(255 - 30 * i), uint8_t(i * i), 0};
      for (int32_t y = 0; y < 3; ++y) {
        // Indices (x + 3y) % 8 put index 0 at the top-left, which key -1 resolves to.
        for (int32_t x = 0; x < 4; ++x) *picture.pixelAddress(x, y) = static_cast<uint8_t>((x + 3 * y) % 8);
      }
      if (plane) {
        ASSERT_TRUE(picture.alphaPlane().create(4, 3, 8));
        for (int32_t y = 0; y < 3; ++y) {
          // Column 1 has alpha 0 and is skipped, while the rest get 60x + y.
          for (int32_t x = 0; x < 4; ++x) *picture.alphaAddress(x, y) = static_cast<uint8_t>(x == 1 ? 0 : 60 * x + y);
        }
      }
      DibImage drawn, expected;
      makeDestination(drawn, 4, 3);
      golden::copy(drawn, expected);
      Sprite s;
      s.setPicture(&picture, &picture.alphaPlane(), key, 0);
      s.opacity = 50;
      s.drawRows(drawn, 0, 0, 0, 0, 4, 3);

      const int a = blend_model::opacityByte(50);
      const int keyIndex = key == -1 ? 0 : key;  // index 0 sits at the top-left
      for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
          int index = *picture.pixelAddress(x, y);
          if (key != -2 && index == keyIndex) continue;
          // With a plane the weight is alpha * opacity byte >> 8. Mixing then takes d toward the
          // colour, e.g. d 100, colour 200 and w 128 give (12800 + 25600) >> 8 = 150.
          int w = plane ? (*picture.alphaAddress(x, y) * a) >> 8 : a;
          if (plane && w == 0) continue;
          const platform::RgbQuad& c = picture.palette()[index];
          // Palette entries are reordered to blue, green, red, the byte order of a 24-bit pixel.
          const uint8_t colour[3] = {c.blue, c.green, c.red};
          uint8_t* d = expected.pixelAddress(x, y);
          for (int ch = 0; ch < 3; ++ch) d[ch] = static_cast<uint8_t>(((colour[ch] - d[ch]) * w + d[ch] * 256) >> 8);
        }
      }
      EXPECT_TRUE(golden::matches("sprite_palette", drawn, expected)) << "plane " << plane << " key " << key;
    }
  }

  // The callback is the sprite's own.
  AlphaSurface picture;
  ASSERT_TRUE(picture.create(2, 1, 8));
  picture.palette()[0] = {1, 2, 3, 0};
  DibImage drawn;
  makeDestination(drawn, 2, 1);
  Sprite s;
  s.setPicture(&picture, nullptr, -2, 0);
  // Static so the capture-free lambda, which converts to the callback's function pointer, can
  // reach it.
  static int calls;
  calls = 0;
  s.blend = [](uint8_t* out, const uint8_t*, const uint8_t* b, int32_t t) {
    ++calls;
    // b carries the entry's colour in blue, green, red order, so out[0] takes red, 3, and t
    // arrives as 255 at opacity 100 without a plane.
    out[0] = b[2];
    out[1] = static_cast<uint8_t>(t);
  };
  s.drawRows(drawn, 0, 0, 0, 0, 2, 1);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(drawn.pixelAddress(1, 0)[0], 3);
  EXPECT_EQ(drawn.pixelAddress(1, 0)[1], 255);
}

TEST(SpriteTest, DrawPartTakesTheFrameAndStaysInsideBothPictures) {
  AlphaSurface picture;
  makePicture(picture, 12, 4, false);  // three frames of 4 x 4
  Sprite s;
  s.setPicture(&picture, nullptr, -2, 3);
  s.frameIndex = 1;

  DibImage drawn, expected;
  makeDestination(drawn, 6, 6);
  golden::copy(drawn, expected);
  // Not yet visible, so nothing is drawn and expected stays as copied.
  s.drawPart(1, 1, drawn, 2, 2, 3, 3);
  EXPECT_TRUE(golden::matches("sprite_hidden", drawn, expected)) << "hidden sprites draw nothing";

  s.visible = 1;
  s.drawPart(1, 1, drawn, 2, 2, 3, 3);
  for (int32_t y = 0; y < 3; ++y) {
    // Frame 1 starts at column 4, so offset (row 1, column 1) reads picture (5 + x, 1 + y).
    for (int32_t x = 0; x < 3; ++x) blend_model::copy(expected.pixelAddress(2 + x, 2 + y), picture.pixelAddress(5 + x, 1 + y));
  }
  EXPECT_TRUE(golden::matches("sprite_frame", drawn, expected));

  // Cut at the destination's edge and at the picture's: the last frame's part runs off both.
  s.frameIndex = 2;
  // Frame 2 starts at column 8, and column offset 2 leaves two columns (10, 11), which also reach
  // the destination's right edge at 6. Row -1 is cut, so destination rows 0 to 2 read picture rows
  // 1 to 3.
  s.drawPart(0, 2, drawn, 4, -1, 4, 4);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 2; ++x) blend_model::copy(expected.pixelAddress(4 + x, y), picture.pixelAddress(10 + x, 1 + y));
  }
  EXPECT_TRUE(golden::matches("sprite_cut", drawn, expected));

  // A frame index past the frames (or before them) reads nothing outside the picture.
  for (int index : {3, 40, -1, INT32_MAX}) {
    s.frameIndex = index;
    s.drawPart(0, 0, drawn, 0, 0, 4, 4);
  }
  EXPECT_TRUE(golden::matches("sprite_outside", drawn, expected));
}

TEST(SpriteTest, IgnoresAPlaneThatDoesNotFitThePicture) {
  AlphaSurface picture, other;
  makePicture(picture, 4, 4, false);
  makePicture(other, 3, 3, true);
  DibImage drawn, expected;
  makeDestination(drawn, 4, 4);
  golden::copy(drawn, expected);
  Sprite s;
  // The 3 x 3 plane does not fit the 4 x 4 picture, so the drawing is expected to be a plain copy.
  s.setPicture(&picture, &other.alphaPlane(), -2, 0);
  s.drawRows(drawn, 0, 0, 0, 0, 4, 4);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) blend_model::copy(expected.pixelAddress(x, y), picture.pixelAddress(x, y));
  }
  EXPECT_TRUE(golden::matches("sprite_plane_size", drawn, expected));
}

}  // namespace
