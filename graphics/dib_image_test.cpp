#include "graphics/dib_image.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/kt_exception.h"
#include "graphics/alpha_surface.h"
#include "graphics/dib_surface.h"
#include "platform/gdi/device_context.h"

namespace {

std::vector<uint8_t> pixel(const DibImage& p, int x, int y) {
  const uint8_t* a = p.pixelAddress(x, y);
  return {a[0], a[1], a[2]};
}

TEST(DibImageTest, GeometryOfCreatedPictures) {
  struct Case {
    int32_t w, h, bpp;
    int32_t stride;
  } cases[] = {{3, 2, 24, 12}, {1, 1, 8, 4}, {4, 1, 24, 12}, {5, 3, 8, 8}, {800, 600, 24, 2400}};
  for (const Case& c : cases) {
    DibImage p;
    ASSERT_TRUE(p.create(c.w, c.h, c.bpp));
    EXPECT_EQ(p.stride(), c.stride);
    EXPECT_EQ(p.width(), c.w);
    EXPECT_EQ(p.height(), c.h);
    EXPECT_EQ(p.header()->header.size, 40u);
    EXPECT_EQ(p.header()->header.planes, 1);
    EXPECT_EQ(p.palette(), p.header()->colors);
    // Bottom-up: the top-left pixel is in the last stored row.
    EXPECT_EQ(p.pixelAddress(0, 0), p.bits() + (c.h - 1) * c.stride);
    EXPECT_EQ(p.pixelAddress(1, c.h - 1), p.bits() + c.bpp / 8);
  }
  DibImage p;
  ASSERT_TRUE(p.create(3, 2, 24));
  EXPECT_EQ(p.pixelAddress(0, 0), p.bits() + 12);
}

TEST(DibImageTest, EightBitPicturesStartBlackAndWhite) {
  DibImage p;
  ASSERT_TRUE(p.create(2, 2, 8));
  const platform::RgbQuad* t = p.palette();
  EXPECT_EQ(std::memcmp(&t[0], "\0\0\0\0", 4), 0);
  EXPECT_EQ(std::memcmp(&t[255], "\xff\xff\xff\0", 4), 0);
  for (int i = 1; i < 255; ++i) EXPECT_EQ(t[i].red | t[i].green | t[i].blue, 0) << i;
}

TEST(DibImageTest, ZeroSizeLeavesOnlyTheHeader) {
  DibImage p;
  EXPECT_TRUE(p.create(0, 600, 24));
  EXPECT_NE(p.header(), nullptr);
  EXPECT_EQ(p.bits(), nullptr);
  EXPECT_EQ(p.width(), 0);
  EXPECT_EQ(p.height(), 0);
  p.fill(nullptr, 0xFFFFFF);  // nothing to fill
}

TEST(DibImageTest, SizesOverTheLimitStayEmpty) {
  // 65536 x 21846 x 3 bytes wraps to 128 KiB in 32 bits.
  for (auto [w, h] : {std::pair{65536, 21846}, {-1, 10}, {10, -1}, {20000, 20000},
                      {INT32_MAX, INT32_MAX}}) {
    DibImage p;
    ASSERT_TRUE(p.create(4, 4, 24));
    EXPECT_FALSE(p.create(w, h, 24)) << w << "x" << h;
    EXPECT_EQ(p.header(), nullptr);
    EXPECT_EQ(p.bits(), nullptr);
    DibSurface s;
    EXPECT_FALSE(s.create(w, h, 24));
    EXPECT_EQ(s.bits(), nullptr);
  }
  DibImage p;
  EXPECT_FALSE(p.create(4, 4, 7));
}

TEST(DibImageTest, MemoryThatCannotBeCommittedRaisesTheStatusValue) {
  PictureMemory::setCommitLimitForTesting(4096);
  DibImage p;
  bool caughtAsError = false;
  uint32_t status = 0;
  try {
    try {
      p.create(100, 100, 24);
    } catch (const KTErrorException&) {
      caughtAsError = true;
    }
  } catch (uint32_t value) {
    status = value;
  }
  PictureMemory::setCommitLimitForTesting(0);
  EXPECT_FALSE(caughtAsError);
  EXPECT_EQ(status, 0xC0000017u);
}

TEST(DibImageTest, FillStoresTheColourBlueGreenRed) {
  DibImage p;
  ASSERT_TRUE(p.create(3, 2, 24));
  p.fill(nullptr, 0x000000FF);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(pixel(p, x, y), (std::vector<uint8_t>{0, 0, 0xFF}));
  }
  EXPECT_EQ(p.bits()[9], 0) << "row padding is left alone";
}

TEST(DibImageTest, FillClipsItsRectangle) {
  DibImage p;
  ASSERT_TRUE(p.create(4, 3, 24));
  KTRect partly(2, -1, 10, 2);  // columns 2..3 of row 0
  p.fill(&partly, 0x112233);
  KTRect outside(4, 0, 5, 5);
  p.fill(&outside, 0xFFFFFF);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      std::vector<uint8_t> want =
          y == 0 && x >= 2 ? std::vector<uint8_t>{0x11, 0x22, 0x33} : std::vector<uint8_t>{0, 0, 0};
      EXPECT_EQ(pixel(p, x, y), want) << x << "," << y;
    }
  }
  DibImage grey;
  ASSERT_TRUE(grey.create(3, 1, 8));
  KTRect first(0, 0, 1, 1);
  grey.fill(&first, 0xABCDEF);
  EXPECT_EQ(grey.bits()[0], 0xEF);
  EXPECT_EQ(grey.bits()[1], 0);
}

PictureMemory headerFor(int32_t w, int32_t h, uint16_t bpp) {
  PictureMemory m = PictureMemory::commit(40);
  platform::BitmapInfoHeader hd{};
  hd.size = 40;
  hd.width = w;
  hd.height = h;
  hd.planes = 1;
  hd.bitCount = bpp;
  std::memcpy(m.data(), &hd, 40);
  return m;
}

TEST(DibImageTest, AttachTakesRowsThatFitTheHeader) {
  DibImage p;
  PictureMemory bits = PictureMemory::commit(24);
  bits.data()[12] = 7;
  ASSERT_TRUE(p.attach(headerFor(3, 2, 24), std::move(bits)));
  EXPECT_EQ(p.stride(), 12);
  EXPECT_EQ(p.pixelAddress(0, 0)[0], 7);
  EXPECT_EQ(p.palette(), nullptr);

  EXPECT_FALSE(p.attach(headerFor(3, 2, 24), PictureMemory::commit(23)));
  EXPECT_EQ(p.header(), nullptr);
  EXPECT_FALSE(p.attach(headerFor(65536, 21846, 24), PictureMemory::commit(131072)));
}

TEST(DibImageTest, TopDownPicturesCountTheirRows) {
  DibImage p;
  ASSERT_TRUE(p.attach(headerFor(2, -3, 24), PictureMemory::commit(24)));
  EXPECT_EQ(p.height(), 3);
  EXPECT_EQ(p.pixelAddress(1, 2), p.bits() + 2 * 8 + 3);
}

TEST(DibSurfaceTest, CreateSelectsASectionIntoItsOwnContext) {
  DibSurface s;
  ASSERT_TRUE(s.create(4, 2, 24));
  ASSERT_NE(s.deviceContext(), nullptr);
  platform::DibSection* section = s.deviceContext()->selectedBitmap();
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->bits(), s.bits());
  EXPECT_EQ(s.stride(), 12);
  s.fill(nullptr, 0x0000FF);
  EXPECT_EQ(section->row(0)[2], 0xFF);
  s.release();
  EXPECT_EQ(s.deviceContext(), nullptr);
  EXPECT_EQ(s.width(), 0);
}

TEST(DibSurfaceTest, AttachCopiesTheRowsWithTheirStride) {
  PictureMemory bits = PictureMemory::commit(24);
  for (int i = 0; i < 24; ++i) bits.data()[i] = static_cast<uint8_t>(i + 1);
  DibSurface s;
  ASSERT_TRUE(s.attach(headerFor(3, 2, 24), std::move(bits)));
  ASSERT_NE(s.deviceContext(), nullptr);
  EXPECT_EQ(s.stride(), 12);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(s.bits()[i], i + 1);
}

TEST(DibImageTest, PaintCopiesThePictureToAContext) {
  DibSurface screen;
  ASSERT_TRUE(screen.create(4, 3, 24));
  DibImage colour;
  ASSERT_TRUE(colour.create(2, 2, 24));
  colour.fill(nullptr, 0x102030);
  KTRect corner(1, 1, 1, 1);
  colour.fill(&corner, 0x0000FF);
  colour.paint(*screen.deviceContext());
  EXPECT_EQ(pixel(screen, 0, 0), (std::vector<uint8_t>{0x10, 0x20, 0x30}));
  EXPECT_EQ(pixel(screen, 1, 1), (std::vector<uint8_t>{0, 0, 0xFF}));
  EXPECT_EQ(pixel(screen, 2, 0), (std::vector<uint8_t>{0, 0, 0}));

  DibImage indexed;
  ASSERT_TRUE(indexed.create(3, 1, 8));
  indexed.palette()[9] = {1, 2, 3, 0};
  indexed.bits()[0] = 9;
  indexed.bits()[1] = 255;
  indexed.paint(*screen.deviceContext());
  EXPECT_EQ(pixel(screen, 0, 0), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(pixel(screen, 1, 0), (std::vector<uint8_t>{255, 255, 255}));
  EXPECT_EQ(pixel(screen, 2, 0), (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(screen.deviceContext()->selectedPalette(), nullptr) << "the old palette is back";
}

TEST(AlphaSurfaceTest, IsAMemoryPictureWithAPlane) {
  AlphaSurface s;
  EXPECT_FALSE(s.hasAlpha());
  EXPECT_EQ(s.alphaBits(), nullptr);
  ASSERT_TRUE(s.create(3, 2, 24));
  EXPECT_EQ(s.deviceContext(), nullptr);
  EXPECT_FALSE(s.hasAlpha());
  ASSERT_TRUE(s.alphaPlane().create(3, 2, 8));
  EXPECT_TRUE(s.hasAlpha());
  EXPECT_EQ(s.alphaAddress(0, 0), s.alphaBits() + 4);
  EXPECT_EQ(s.alphaAddress(2, 1), s.alphaBits() + 2);
  s.release();
  EXPECT_FALSE(s.hasAlpha());
  EXPECT_EQ(s.bits(), nullptr);
  DibImage& base = s;
  EXPECT_EQ(base.alphaAddress(0, 0), nullptr);
}

}  // namespace
