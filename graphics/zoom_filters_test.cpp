#include "graphics/zoom_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "graphics/alpha_surface.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A picture as the models see it: top row first, 3 colour bytes and (optionally) 1 alpha byte
// per pixel.
struct Pic {
  int w = 0, h = 0;
  Bytes c, a;
  bool plane() const { return !a.empty(); }
  uint8_t* px(int x, int y) { return &c[3 * (size_t(y) * w + x)]; }
  uint8_t& al(int x, int y) { return a[size_t(y) * w + x]; }
};

Pic randomPic(std::mt19937& rng, int w, int h, bool plane) {
  Pic p{w, h, Bytes(3 * size_t(w) * h), plane ? Bytes(size_t(w) * h) : Bytes()};
  for (auto& v : p.c) v = static_cast<uint8_t>(rng());
  for (auto& v : p.a) v = rng() % 3 == 0 ? 0 : static_cast<uint8_t>(rng());
  return p;
}

void toSurface(const Pic& p, AlphaSurface& s) {
  ASSERT_TRUE(s.create(p.w, p.h, 24));
  if (p.plane()) {
    ASSERT_TRUE(s.alphaPlane().create(p.w, p.h, 8));
  }
  for (int y = 0; y < p.h; ++y) {
    std::copy_n(&p.c[3 * size_t(y) * p.w], 3 * p.w, s.pixelAddress(0, y));
    if (p.plane()) std::copy_n(&p.a[size_t(y) * p.w], p.w, s.alphaAddress(0, y));
  }
}

Pic fromSurface(const AlphaSurface& s) {
  Pic p{s.width(), s.height(), {}, {}};
  for (int y = 0; y < p.h; ++y) {
    p.c.insert(p.c.end(), s.pixelAddress(0, y), s.pixelAddress(0, y) + 3 * p.w);
    if (s.hasAlpha()) p.a.insert(p.a.end(), s.alphaAddress(0, y), s.alphaAddress(0, y) + p.w);
  }
  return p;
}

int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// ---- The filters written out pixel by pixel ----

void modelNearest(bool second, Pic& src, Pic& dst, int sx, int sy, int cols, int rows, int pc) {
  int64_t s = pc * 256 / 100;
  for (int i = 0; i < std::min(rows, dst.h); ++i) {
    for (int j = 0; j < std::min(cols, dst.w); ++j) {
      int64_t x = second ? floorDiv((sx + j) * 256LL, s) : floorDiv(j * 256LL, s) + sx;
      int64_t y = second ? floorDiv((sy + i) * 256LL, s) : floorDiv(i * 256LL, s) + sy;
      if (x < 0 || y < 0 || x >= src.w || y >= src.h) continue;
      int a = src.plane() ? src.al(int(x), int(y)) : 255;
      if (a == 0) continue;
      std::copy_n(src.px(int(x), int(y)), 3, dst.px(j, i));
      if (dst.plane()) dst.al(j, i) = static_cast<uint8_t>(a);
    }
  }
}

void modelBilinear(bool second, Pic& src, Pic& dst, int sx, int sy, int cols, int rows, int pc) {
  int64_t t = 25600 / pc;
  auto at = [&](int64_t x, int64_t y, int c) -> int {
    if (x >= src.w || y >= src.h) return 0;
    return c < 3 ? src.px(int(x), int(y))[c] : src.al(int(x), int(y));
  };
  for (int i = 0; i < std::min(rows, dst.h); ++i) {
    for (int j = 0; j < std::min(cols, dst.w); ++j) {
      int64_t X = second ? (sx + j) * t : sx * 256LL + j * t;
      int64_t Y = second ? (sy + i) * t : sy * 256LL + i * t;
      if (X < 0 || Y < 0 || (X >> 8) >= src.w || (Y >> 8) >= src.h) continue;
      int64_t xi = X >> 8, yi = Y >> 8;
      int fx = int(X & 255), fy = int(Y & 255);
      auto lerp = [&](int c) {
        int top = (at(xi + 1, yi, c) - at(xi, yi, c)) * fx + at(xi, yi, c) * 256;
        int bottom = (at(xi + 1, yi + 1, c) - at(xi, yi + 1, c)) * fx + at(xi, yi + 1, c) * 256;
        return uint8_t(((bottom - top) * fy + top * 256) >> 16);
      };
      if (src.plane() && dst.plane()) {
        dst.al(j, i) = lerp(3);
        if (dst.al(j, i) == 0) continue;
      }
      for (int c = 0; c < 3; ++c) dst.px(j, i)[c] = lerp(c);
    }
  }
  if (!src.plane() && dst.plane()) std::fill(dst.a.begin(), dst.a.end(), 255);
}

void modelAverage(bool second, Pic& src, Pic& dst, int sx, int sy, int cols, int rows, int pc) {
  int64_t s = pc * 256 / 100, e = 256 / s;
  // The last column and row are measured from the same origin as their index.
  auto weight = [&](int64_t l, int64_t l0, int64_t l1, int64_t j, int64_t start) -> int64_t {
    if (l == l0) return second ? s : (s * l) % 256 + s;
    if (l == l1) return second ? (start + j + 1) * 256 - s * l : (j + 1) * 256 - s * (l - start);
    return s;
  };
  for (int i = 0; i < std::min(rows, dst.h); ++i) {
    for (int j = 0; j < std::min(cols, dst.w); ++j) {
      int64_t y0 = second ? floorDiv((sy + i) * 256LL, s) : floorDiv(i * 256LL, s) + sy;
      int64_t x0 = second ? floorDiv((sx + j) * 256LL, s) : floorDiv(j * 256LL, s) + sx;
      if (x0 < 0 || y0 < 0 || x0 >= src.w || y0 >= src.h) continue;
      int64_t y1 = std::min<int64_t>(y0 + e, src.h - 1), x1 = std::min<int64_t>(x0 + e, src.w - 1);
      uint64_t sum[4] = {}, total = 0;
      for (int64_t k = y0; k <= y1; ++k) {
        for (int64_t l = x0; l <= x1; ++l) {
          int64_t w = weight(l, x0, x1, j, sx) * weight(k, y0, y1, i, sy);
          EXPECT_GE(w, 0);
          for (int c = 0; c < 3; ++c) sum[c] += src.px(int(l), int(k))[c] * uint64_t(w);
          sum[3] += (src.plane() ? src.al(int(l), int(k)) : 255) * uint64_t(w);
          total += uint64_t(w);
        }
      }
      if (total == 0) continue;
      if (dst.plane()) {
        dst.al(j, i) = uint8_t(sum[3] / total);
        if (dst.al(j, i) == 0) continue;
      }
      for (int c = 0; c < 3; ++c) dst.px(j, i)[c] = uint8_t(sum[c] / total);
    }
  }
}

// The blur as written: one window per pixel, read from the source as it is at that moment.
void modelBlur(Pic& src, Pic& dst, int r) {
  r = std::max(r, 0);
  for (int y = 0; y < std::min(src.h, dst.h); ++y) {
    for (int x = 0; x < std::min(src.w, dst.w); ++x) {
      uint32_t sum[4] = {}, n = 0;
      for (int k = std::max(0, y - r); k <= std::min(src.h, y + r + 1) - 1; ++k) {
        for (int l = std::max(0, x - r); l <= std::min(src.w, x + r + 1) - 1; ++l) {
          for (int c = 0; c < 3; ++c) sum[c] += src.px(l, k)[c];
          if (src.plane()) sum[3] += src.al(l, k);
          ++n;
        }
      }
      for (int c = 0; c < 3; ++c) dst.px(x, y)[c] = uint8_t(sum[c] / n);
      if (src.plane() && dst.plane()) dst.al(x, y) = uint8_t(sum[3] / n);
    }
  }
  if (!src.plane() && dst.plane()) std::fill(dst.a.begin(), dst.a.end(), 255);
}

void modelThumbnail(Pic& dst, int pc, Pic& src, int sx, int sy, int w, int h) {
  int64_t s = pc * 1024 / 100, e = 1024 / s;
  auto weight = [&](int64_t l, int64_t l0, int64_t l1, int64_t k, int64_t start) -> int64_t {
    return l == l1 && l1 != l0 ? (k + 1) * 1024 - s * (l - start) : s;
  };
  for (int i = 0; i < std::min(h, dst.h); ++i) {
    for (int k = 0; k < std::min(w, dst.w); ++k) {
      int64_t y0 = sy + floorDiv(i * 1024LL, s), x0 = sx + floorDiv(k * 1024LL, s);
      if (x0 < 0 || y0 < 0) continue;
      int64_t y1 = std::min<int64_t>(y0 + e, src.h - 1), x1 = std::min<int64_t>(x0 + e, src.w - 1);
      uint64_t sum[3] = {}, total = 0;
      for (int64_t row = y0; row <= y1; ++row) {
        for (int64_t col = x0; col <= x1; ++col) {
          int64_t wt = weight(col, x0, x1, k, sx) * weight(row, y0, y1, i, sy);
          EXPECT_GE(wt, 0);
          for (int c = 0; c < 3; ++c) sum[c] += src.px(int(col), int(row))[c] * uint64_t(wt);
          total += uint64_t(wt);
        }
      }
      if (total == 0) continue;
      for (int c = 0; c < 3; ++c) dst.px(k, i)[c] = uint8_t(sum[c] / total);
    }
  }
}

// ---- Against the models ----

TEST(ZoomTest, EveryTypeAndFamilyMatchesItsFormula) {
  std::mt19937 rng(21);
  const int percents[] = {1, 7, 10, 33, 50, 75, 99, 100, 101, 150, 200, 333, 1000};
  for (int round = 0; round < 800; ++round) {
    SCOPED_TRACE(round);
    const bool second = rng() % 2, srcPlane = rng() % 2, dstPlane = rng() % 2;
    const int type = static_cast<int>(rng() % 4) - 1;
    const int percent = percents[rng() % std::size(percents)];
    Pic src = randomPic(rng, 1 + rng() % 23, 1 + rng() % 13, srcPlane);
    Pic dst = randomPic(rng, 1 + rng() % 19, 1 + rng() % 11, dstPlane);
    const int sx = static_cast<int>(rng() % 20) - 5, sy = static_cast<int>(rng() % 16) - 4;
    const int cols = static_cast<int>(rng() % 25), rows = static_cast<int>(rng() % 15);
    AlphaSurface s, d;
    toSurface(src, s);
    toSurface(dst, d);
    (second ? zoomBlitAlpha : zoomBlit)(s, d, sx, sy, cols, rows, percent, type);
    if (type == -1) modelNearest(second, src, dst, sx, sy, cols, rows, percent);
    if (type == 0 || type == 1) modelBilinear(second, src, dst, sx, sy, cols, rows, percent);
    if (type == 2) modelAverage(second, src, dst, sx, sy, cols, rows, percent);
    Pic got = fromSurface(d);
    ASSERT_EQ(got.c, dst.c) << "type " << type << " second " << second << " percent " << percent
                            << " start " << sx << "," << sy;
    ASSERT_EQ(got.a, dst.a);
  }
}

TEST(ZoomTest, NaturalSizeReproducesTheSource) {
  std::mt19937 rng(22);
  Pic src = randomPic(rng, 13, 7, true);
  for (int type : {-1, 0, 1, 2}) {
    for (bool second : {false, true}) {
      AlphaSurface s, d;
      toSurface(src, s);
      ASSERT_TRUE(d.create(13, 7, 24));
      ASSERT_TRUE(d.alphaPlane().create(13, 7, 8));
      (second ? zoomBlitAlpha : zoomBlit)(s, d, 0, 0, 13, 7, 100, type);
      Pic got = fromSurface(d);
      for (size_t i = 0; i < src.a.size(); ++i) {
        if (src.a[i] == 0) continue;  // a clear pixel's colour is not drawn
        ASSERT_EQ(got.a[i], src.a[i]) << type;
        for (int c = 0; c < 3; ++c) ASSERT_EQ(got.c[3 * i + c], src.c[3 * i + c]) << type;
      }
    }
  }
}

TEST(ZoomTest, EdgesAndUnknownTypes) {
  AlphaSurface s, d;
  ASSERT_TRUE(s.create(2, 1, 24));
  s.fill(nullptr, 0xC8C8C8);  // 200
  ASSERT_TRUE(d.create(4, 1, 24));
  d.fill(nullptr, 0x0A0A0A);
  for (int type : {3, -2}) zoomBlit(s, d, 0, 0, 4, 1, 200, type);
  EXPECT_EQ(d.pixelAddress(3, 0)[0], 10);
  zoomBlit(s, d, 0, 0, 4, 1, 0, kZoomNearest);  // outside the filters' domain
  EXPECT_EQ(d.pixelAddress(0, 0)[0], 10);
  zoomBlit(s, d, 0, 0, 4, 1, 200, kZoomBilinear);
  EXPECT_EQ(d.pixelAddress(2, 0)[0], 200);
  EXPECT_EQ(d.pixelAddress(3, 0)[0], 100) << "half the edge pixel, half black";
  d.fill(nullptr, 0x0A0A0A);
  zoomBlit(s, d, 1, 0, 4, 1, 100, kZoomNearest);
  EXPECT_EQ(d.pixelAddress(0, 0)[0], 200);
  EXPECT_EQ(d.pixelAddress(1, 0)[0], 10) << "outside the source: left as it was";
}

TEST(ZoomTest, AreaAverageWithAStartOffsetStaysWithinItsPixels) {
  // A gradient: an area weight that wrapped would pull the mean far outside its pixels.
  AlphaSurface s, d;
  ASSERT_TRUE(s.create(64, 64, 24));
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) std::fill_n(s.pixelAddress(x, y), 3, static_cast<uint8_t>(4 * x));
  }
  ASSERT_TRUE(d.create(16, 16, 24));
  zoomBlit(s, d, 20, 20, 16, 16, 50, kZoomAverage);
  for (int j = 0; j < 16; ++j) {
    int lo = 4 * (20 + 2 * j), hi = std::min(4 * (22 + 2 * j), 252);
    EXPECT_GE(d.pixelAddress(j, 5)[0], lo) << j;
    EXPECT_LE(d.pixelAddress(j, 5)[0], hi) << j;
  }
}

TEST(BoxBlurTest, MatchesTheWindowMeanInPlaceAndBetweenPictures) {
  std::mt19937 rng(23);
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE(round);
    const bool inPlace = rng() % 2, srcPlane = rng() % 2, dstPlane = rng() % 2;
    const int radius = static_cast<int>(rng() % 8) - 2;
    Pic src = randomPic(rng, 1 + rng() % 30, 1 + rng() % 20, srcPlane);
    AlphaSurface s, d;
    toSurface(src, s);
    if (inPlace) {
      boxBlur(s, s, radius);
      modelBlur(src, src, radius);
      Pic got = fromSurface(s);
      ASSERT_EQ(got.c, src.c) << "radius " << radius;
      ASSERT_EQ(got.a, src.a);
    } else {
      Pic dst = randomPic(rng, 1 + rng() % 30, 1 + rng() % 20, dstPlane);
      toSurface(dst, d);
      boxBlur(s, d, radius);
      modelBlur(src, dst, radius);
      Pic got = fromSurface(d);
      ASSERT_EQ(got.c, dst.c) << "radius " << radius;
      ASSERT_EQ(got.a, dst.a);
    }
  }
}

TEST(BoxBlurTest, RadiusZeroOrLessCopiesAndCornersUseTheirWindow) {
  std::mt19937 rng(24);
  Pic src = randomPic(rng, 9, 5, false);
  for (int radius : {0, -3}) {
    AlphaSurface s, d;
    toSurface(src, s);
    ASSERT_TRUE(d.create(9, 5, 24));
    boxBlur(s, d, radius);
    EXPECT_EQ(fromSurface(d).c, src.c) << radius;
  }
  // Radius 1 at the top-left corner: the 2 x 2 pixels there.
  AlphaSurface s, d;
  toSurface(src, s);
  ASSERT_TRUE(d.create(9, 5, 24));
  boxBlur(s, d, 1);
  int sum = src.px(0, 0)[1] + src.px(1, 0)[1] + src.px(0, 1)[1] + src.px(1, 1)[1];
  EXPECT_EQ(d.pixelAddress(0, 0)[1], sum / 4);
}

TEST(DownscaleTest, MatchesItsFormula) {
  std::mt19937 rng(25);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    Pic src = randomPic(rng, 1 + rng() % 60, 1 + rng() % 40, false);
    Pic dst = randomPic(rng, 1 + rng() % 12, 1 + rng() % 9, false);
    const int percents[] = {1, 10, 25, 33, 50, 100, 150};
    const int percent = percents[rng() % std::size(percents)];
    const int sx = static_cast<int>(rng() % 12) - 2, sy = static_cast<int>(rng() % 10) - 2;
    const int w = static_cast<int>(rng() % 14), h = static_cast<int>(rng() % 11);
    AlphaSurface s, d;
    toSurface(src, s);
    toSurface(dst, d);
    downscaleAverage(d, percent, s, sx, sy, w, h);
    modelThumbnail(dst, percent, src, sx, sy, w, h);
    ASSERT_EQ(fromSurface(d).c, dst.c) << percent << " " << sx << "," << sy;
  }
}

TEST(DownscaleTest, ScreenToThumbnailWeighsTheClippedLastColumn) {
  // Only the last column of the screen is white: the last thumbnail column covers columns
  // 793..799, the six first weighing 102 and the clipped last one 80 x 1024 - 102 x 799 = 422.
  AlphaSurface screen, thumb;
  ASSERT_TRUE(screen.create(800, 600, 24));
  KTRect lastColumn(799, 0, 1, 600);
  screen.fill(&lastColumn, 0xFFFFFF);
  ASSERT_TRUE(thumb.create(80, 60, 24));
  downscaleAverage(thumb, 10, screen, 0, 0, 80, 60);
  for (int y : {0, 30, 59}) {
    EXPECT_EQ(thumb.pixelAddress(79, y)[0], 255 * 422 / (6 * 102 + 422)) << y;
    EXPECT_EQ(thumb.pixelAddress(78, y)[0], 0) << y;
  }
}

}  // namespace
