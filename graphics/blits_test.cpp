/*
 * Checks the blits against a scalar model of their rules. The main test draws random 8- and 24-bit
 * pictures, with or without alpha planes, through random keys, opacities and rectangles that stick
 * out of both pictures: it applies modelPixel to a snapshot of the destination taken before the
 * call, makes the real call and compares colour and alpha bytes. Smaller tests pin single cases:
 * the top-left key, alpha accumulation and the MMXUsed setting, blendRect's weights and keys,
 * copyRectMmx clipping, and pictures that are not drawn on. BlitOntoTest changes the global
 * GameSettings::MMXUsed and sets it back to 1.
 */
#include "graphics/blits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "foundation/game_settings.h"
#include "graphics/alpha_surface.h"
#include "graphics/blend_kernels.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Weight 255 is the top and falls short of the source: d 0, s 255, w 255 gives 254.
uint8_t plainMix(int d, int s, int w) { return static_cast<uint8_t>((d * (255 - w) + s * w) >> 8); }
// Equals (s x w + d x (256 - w)) >> 8, which is never negative for w in 0..256, so the shift is
// exact; w 256 gives s.
uint8_t mmxMix(int d, int s, int w) { return static_cast<uint8_t>(((s - d) * w + d * 256) >> 8); }

enum class Call { kBlitPlain, kBlitMmx, kOntoPlain, kOntoMmx };

// What one pixel becomes, written out from the blits' rules; da is the destination's alpha
// byte or null.
void modelPixel(Call call, uint8_t* d, uint8_t* da, const AlphaSurface& src, int x, int y,
                int key, int a) {
  const bool mmx = call == Call::kBlitMmx || call == Call::kOntoMmx;
  const bool onto = call == Call::kOntoPlain || call == Call::kOntoMmx;
  const bool keyed = key != -2;
  const bool plane = src.hasAlpha();
  // m is 0 without a plane; every branch that reads it also needs a plane.
  const int m = plane ? *src.alphaAddress(x, y) : 0;
  const uint8_t* s = src.pixelAddress(x, y);
  auto mixAll = [&](const uint8_t* c, int w, bool useMmx) {
    for (int k = 0; k < 3; ++k) d[k] = useMmx ? mmxMix(d[k], c[k], w) : plainMix(d[k], c[k], w);
  };
  // 8-bit sources are handled first, as in draw, so they never touch da; the index is compared
  // with the key's low byte, and the MMX mix serves both forms.
  if (src.bitsPerPixel() == 8) {
    if (keyed && s[0] == (key & 255)) return;
    const platform::RgbQuad& q = src.palette()[s[0]];
    const uint8_t c[3] = {q.blue, q.green, q.red};
    mixAll(c, plane ? (m * a) >> 8 : a, true);
    return;
  }
  const bool match = keyed && pixelColour(s) == key;
  // da is non-null only for onto calls onto a picture with a plane, the alphaOnto case; the raw m
  // is added to it, capped at 255.
  if (onto && plane && da) {
    if (match) return;
    mixAll(s, (m * a) >> 8, true);
    *da = static_cast<uint8_t>(std::min(255, *da + m));
  } else if (onto && plane && !mmx) {
    int w = m + a - 255;
    if (match || w <= 0) return;
    mixAll(s, w, true);
  } else if (plane && keyed) {
    if (!match) mixAll(s, (m * a) >> 8, true);
  } else if (plane) {
    if (m == 0) return;
    if (m * a == 65025) {
      std::copy(s, s + 3, d);
    } else {
      mixAll(s, (m * a) >> 8, mmx);
    }
  } else if (keyed) {
    if (!match) mixAll(s, a, true);
  } else if (a == 255) {
    std::copy(s, s + 3, d);
  } else if (a != 0) {
    mixAll(s, a, mmx);
  }
}

// A picture of few colours (so keys match), an optional plane, and for 8-bit a palette.
void randomPicture(std::mt19937& rng, AlphaSurface& p, int w, int h, int bits, bool plane) {
  ASSERT_TRUE(p.create(w, h, bits));
  // Half the 24-bit pixels come from four fixed colours, so the key 0xFF00FF and the top-left
  // colour hit often; 8-bit indices stay in 0..5, so the key 3 and the top-left index hit too.
  static const uint8_t colours[4][3] = {{255, 0, 255}, {0, 0, 0}, {12, 200, 99}, {255, 255, 255}};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* px = p.pixelAddress(x, y);
      if (bits == 8) {
        px[0] = static_cast<uint8_t>(rng() % 6);
      } else if (rng() % 2) {
        const uint8_t* c = colours[rng() % 4];
        std::copy(c, c + 3, px);
      } else {
        for (int k = 0; k < 3; ++k) px[k] = static_cast<uint8_t>(rng());
      }
    }
  }
  if (bits == 8) {
    for (int i = 0; i < 256; ++i) {
      p.palette()[i] = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                        static_cast<uint8_t>(rng()), 0};
    }
  }
  if (plane) {
    ASSERT_TRUE(p.alphaPlane().create(w, h, 8));
    // Half the alpha bytes are the edge values 0, 255, 128 and 1, the rest random.
    const uint8_t levels[] = {0, 255, 128, 1};
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        *p.alphaAddress(x, y) = rng() % 2 ? levels[rng() % 4] : static_cast<uint8_t>(rng());
      }
    }
  }
}

struct Snapshot {
  Bytes colour, alpha;
};

// Copies 3 x width colour bytes and width alpha bytes per row, leaving out any row padding, so
// only pixels are compared.
Snapshot snapshot(const AlphaSurface& p) {
  Snapshot s;
  for (int y = 0; y < p.height(); ++y) {
    s.colour.insert(s.colour.end(), p.pixelAddress(0, y), p.pixelAddress(0, y) + 3 * p.width());
    if (p.hasAlpha()) {
      s.alpha.insert(s.alpha.end(), p.alphaAddress(0, y), p.alphaAddress(0, y) + p.width());
    }
  }
  return s;
}

TEST(BlitTest, EveryPathMatchesItsRulesClippedToBothPictures) {
  std::mt19937 rng(11);
  const Call calls[] = {Call::kBlitPlain, Call::kBlitMmx, Call::kOntoPlain, Call::kOntoMmx};
  for (int round = 0; round < 1500; ++round) {
    SCOPED_TRACE(round);
    // One source in four is 8-bit; destinations are always 24-bit.
    const int bits = rng() % 4 == 0 ? 8 : 24;
    const bool srcPlane = rng() % 2, dstPlane = rng() % 2;
    AlphaSurface src, dst, model;
    const int sw = 1 + rng() % 37, sh = 1 + rng() % 9, dw = 1 + rng() % 41, dh = 1 + rng() % 9;
    randomPicture(rng, src, sw, sh, bits, srcPlane);
    randomPicture(rng, dst, dw, dh, 24, dstPlane);
    randomPicture(rng, model, dw, dh, 24, dstPlane);
    Snapshot start = snapshot(dst);
    // Corners may be negative and sizes zero or larger than the pictures, so clipping is exercised
    // on every side.
    const int dx = static_cast<int>(rng() % 50) - 10, dy = static_cast<int>(rng() % 14) - 3;
    const int sx = static_cast<int>(rng() % 44) - 4, sy = static_cast<int>(rng() % 12) - 2;
    const int w = static_cast<int>(rng() % 50), h = static_cast<int>(rng() % 12);
    const int keys[] = {-2, -1, 0xFF00FF, 3};
    const int key = keys[rng() % 4];
    const int percents[] = {0, 100, 50, 1, 99};
    const int percent = rng() % 2 ? percents[rng() % 5] : static_cast<int>(rng() % 101);
    const Call call = calls[rng() % 4];

    const int a = opacityTable[percent];
    // Resolves -1 as the blits must: the top-left colour for 24-bit, the top-left index for 8-bit.
    const int resolved = key != -1 ? key
                         : bits == 24 ? pixelColour(src.pixelAddress(0, 0))
                                      : src.pixelAddress(0, 0)[0];
    for (int i = 0; i < h; ++i) {
      for (int j = 0; j < w; ++j) {
        int x = sx + j, y = sy + i, tx = dx + j, ty = dy + i;
        // Pixels outside either picture are skipped, which is the clip rule; planes here are as
        // large as their pictures.
        if (x < 0 || y < 0 || x >= sw || y >= sh || tx < 0 || ty < 0 || tx >= dw || ty >= dh) {
          continue;
        }
        size_t at = size_t(ty) * dw + tx;
        uint8_t* d = start.colour.data() + 3 * at;
        uint8_t* da = dstPlane && (call == Call::kOntoPlain || call == Call::kOntoMmx)
                          ? start.alpha.data() + at
                          : nullptr;
        // The model edits start in place, so after the loops it holds the expected picture.
        modelPixel(call, d, da, src, x, y, resolved, a);
      }
    }
    // The real call gets the unresolved key, so resolving -1 is checked too.
    switch (call) {
      case Call::kBlitPlain: blitPlain(src, dst, dx, dy, sx, sy, w, h, key, percent); break;
      case Call::kBlitMmx: blitMmx(src, dst, dx, dy, sx, sy, w, h, key, percent); break;
      case Call::kOntoPlain: blitOntoPlain(src, dst, dx, dy, sx, sy, w, h, key, percent); break;
      case Call::kOntoMmx: blitOntoMmx(src, dst, dx, dy, sx, sy, w, h, key, percent); break;
    }
    Snapshot got = snapshot(dst);
    ASSERT_EQ(got.colour, start.colour) << "call " << int(call) << " bits " << bits << " key "
                                        << key << " percent " << percent;
    ASSERT_EQ(got.alpha, start.alpha);
  }
}

TEST(BlitTest, TopLeftKeySkipsThatColourEverywhere) {
  AlphaSurface src, dst;
  ASSERT_TRUE(src.create(4, 1, 24));
  ASSERT_TRUE(dst.create(4, 1, 24));
  src.fill(nullptr, 0xFF00FF);  // magenta
  KTRect second(1, 0, 1, 1);
  src.fill(&second, 0x00FF00);
  dst.fill(nullptr, 0x0000FF);
  blitMmx(src, dst, 0, 0, 0, 0, 4, 1, kTopLeftColourKey, 100);
  for (int x = 0; x < 4; ++x) {
    // Pixels 0, 2 and 3 carry the top-left colour and keep the destination; pixel 1 is mixed by
    // the keyed rule at weight 255, which lands one short in the green byte (255 x 255 >> 8 =
    // 254).
    int want = x == 1 ? ((255 * 255 + 0) >> 8) << 8 | ((0 * 255 + 255) >> 8) : 0xFF0000;
    EXPECT_EQ(pixelColour(dst.pixelAddress(x, 0)), want) << x;
  }
}

TEST(BlitOntoTest, AccumulatesAlphaAndFollowsTheSetting) {
  AlphaSurface part, target;
  ASSERT_TRUE(part.create(1, 1, 24));
  ASSERT_TRUE(part.alphaPlane().create(1, 1, 8));
  *part.alphaAddress(0, 0) = 128;
  ASSERT_TRUE(target.create(1, 1, 24));
  ASSERT_TRUE(target.alphaPlane().create(1, 1, 8));
  // Each call adds the source alpha 128 to the destination's; the colour is mixed too but not
  // checked.
  blitOnto(part, target, 0, 0, 0, 0, 1, 1, kNoColourKey, 100);
  EXPECT_EQ(*target.alphaAddress(0, 0), 128);
  blitOnto(part, target, 0, 0, 0, 0, 1, 1, kNoColourKey, 100);
  EXPECT_EQ(*target.alphaAddress(0, 0), 255) << "min(255, 128 + 128)";

  // Onto a picture without a plane the two forms differ: plain weighs m + a - 255.
  AlphaSurface flat[2];
  for (int mmx : {0, 1}) {
    ASSERT_TRUE(flat[mmx].create(1, 1, 24));
    part.fill(nullptr, 0xFFFFFF);
    // The setting picks the form inside blitOnto; it is set back to 1 afterwards so later tests
    // see the MMX form.
    GameSettings::MMXUsed = mmx;
    blitOnto(part, flat[mmx], 0, 0, 0, 0, 1, 1, kNoColourKey, 90);
  }
  GameSettings::MMXUsed = 1;
  const int a = opacityTable[90];
  // part still has alpha 128: flat[0] took the plain weight 128 + a - 255, flat[1] the masked
  // weight (128 x a) >> 8.
  EXPECT_EQ(flat[0].pixelAddress(0, 0)[0], mmxMix(0, 255, 128 + a - 255));
  EXPECT_EQ(flat[1].pixelAddress(0, 0)[0], mmxMix(0, 255, (128 * a) >> 8));
}

TEST(BlendRectTest, WeightsAndKeys) {
  AlphaSurface white8, grey24, dst;
  ASSERT_TRUE(white8.create(3, 2, 8));
  white8.fill(nullptr, 255);
  ASSERT_TRUE(grey24.create(3, 2, 24));
  grey24.fill(nullptr, 0x808080);
  ASSERT_TRUE(dst.create(3, 2, 24));
  dst.fill(nullptr, 0x102030);

  // At 256 the 24-bit path keeps only the low byte 0, so the destination keeps its fill.
  blendRect(grey24, dst, 0, 0, 0, 0, 3, 2, kNoColourKey, 256);
  EXPECT_EQ(pixelColour(dst.pixelAddress(2, 1)), 0x302010) << "256 has low byte 0";
  blendRect(grey24, dst, 0, 0, 0, 0, 3, 2, kNoColourKey, 128);
  EXPECT_EQ(dst.pixelAddress(0, 0)[0], plainMix(0x10, 0x80, 128));
  // The 9 x 9 request at (1, 1) is clipped to 2 x 1 and copied at 255.
  blendRect(grey24, dst, 1, 1, 0, 0, 9, 9, kNoColourKey, 255);
  EXPECT_EQ(pixelColour(dst.pixelAddress(2, 1)), 0x808080);
  blendRect(white8, dst, 0, 0, 0, 0, 3, 2, kNoColourKey, 256);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(pixelColour(dst.pixelAddress(x, y)), 0xFFFFFF);
  }
  // The key -1 of an 8-bit source is its top-left index.
  dst.fill(nullptr, 0);
  white8.pixelAddress(1, 0)[0] = 7;
  white8.palette()[7] = {10, 20, 30, 0};
  // Every pixel sharing white8's top-left index is left black; (1, 0) takes palette entry 7
  // exactly at weight 256.
  blendRect(white8, dst, 0, 0, 0, 0, 3, 2, kTopLeftColourKey, 256);
  EXPECT_EQ(pixelColour(dst.pixelAddress(0, 0)), 0);
  EXPECT_EQ(pixelColour(dst.pixelAddress(1, 0)), 30 << 16 | 20 << 8 | 10);
}

TEST(CopyRectTest, CopiesTheClippedRectangle) {
  AlphaSurface src, dst;
  ASSERT_TRUE(src.create(10, 3, 24));
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 10; ++x) {
      uint8_t* p = src.pixelAddress(x, y);
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 1;
    }
  }
  ASSERT_TRUE(dst.create(9, 2, 24));
  // dx -1 drops the first source column and dy 1 leaves destination row 0 at 0; destination (0, 1)
  // gets source (1, 0) and (8, 1) gets (9, 0); key 123 and alpha 45 change nothing.
  copyRectMmx(src, dst, -1, 1, 0, 0, 20, 20, 123, 45);
  EXPECT_EQ(pixelColour(dst.pixelAddress(0, 0)), 0);
  EXPECT_EQ(pixelColour(dst.pixelAddress(0, 1)), 1 << 16 | 0 << 8 | 1);
  EXPECT_EQ(pixelColour(dst.pixelAddress(8, 1)), 1 << 16 | 0 << 8 | 9);
}

TEST(BlitTest, UnusablePicturesDrawNothing) {
  AlphaSurface empty, deep, dst;
  ASSERT_TRUE(deep.create(2, 2, 32));
  ASSERT_TRUE(dst.create(2, 2, 24));
  dst.fill(nullptr, 0x123456);
  // empty has no pixels and deep is 32-bit, so none of these three calls draws.
  blitMmx(empty, dst, 0, 0, 0, 0, 2, 2, -2, 100);
  blitPlain(deep, dst, 0, 0, 0, 0, 2, 2, -2, 100);
  blendRect(deep, dst, 0, 0, 0, 0, 2, 2, -2, 255);
  EXPECT_EQ(pixelColour(dst.pixelAddress(1, 1)), 0x563412);
  AlphaSurface grey;
  ASSERT_TRUE(grey.create(2, 2, 8));
  blitMmx(dst, grey, 0, 0, 0, 0, 2, 2, -2, 100);  // 8-bit destinations are not drawn on
  EXPECT_EQ(grey.bits()[0], 0);
}

}  // namespace
