/*
 * Tests the bitmap header rules, section creation, selection in a memory context and the
 * one-to-one copies of stretchDibBits. infoFor builds a 40-byte header with zero compression and
 * no colours-used count, so the colour-table size follows from the depth unless a test sets that
 * count. The copy tests select a fresh zeroed 24-bit section into a compatible context and read
 * the target bytes through row.
 */
#include "platform/gdi/device_context.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

BitmapInfo infoFor(int32_t width, int32_t height, uint16_t bits) {
  BitmapInfo info{};
  info.header.size = 40;
  info.header.width = width;
  info.header.height = height;
  info.header.planes = 1;
  info.header.bitCount = bits;
  return info;
}

TEST(BitmapInfoTest, StrideAndColorTable) {
  EXPECT_EQ(dibStride(3, 24), 12);
  EXPECT_EQ(dibStride(1, 8), 4);
  EXPECT_EQ(dibStride(5, 1), 4);
  EXPECT_EQ(dibStride(65536, 24), 196608);  // in 64 bits: no wrap for any 32-bit width

  BitmapInfoHeader h = infoFor(1, 1, 8).header;
  // With colorsUsed 0 at 8 bits per pixel, the count is 2^8.
  EXPECT_EQ(colorTableEntries(h), 256u);
  h.colorsUsed = 16;
  EXPECT_EQ(colorTableEntries(h), 16u);
  h.compression = BI_BITFIELDS;
  EXPECT_EQ(colorTableEntries(h), 15u);
  h = infoFor(1, 1, 24).header;
  EXPECT_EQ(colorTableEntries(h), 0u);
  h.size = 12;  // too short to hold the field
  h.colorsUsed = 4;
  EXPECT_EQ(colorTableEntries(h), 0u);
}

TEST(DibSectionTest, RefusesWhatCannotBeBuilt) {
  EXPECT_EQ(createDibSection(nullptr, infoFor(0, 10, 24), DIB_RGB_COLORS), nullptr);
  EXPECT_EQ(createDibSection(nullptr, infoFor(10, 0, 24), DIB_RGB_COLORS), nullptr);
  EXPECT_EQ(createDibSection(nullptr, infoFor(10, 10, 7), DIB_RGB_COLORS), nullptr);
  // 196608 bytes per row times 21846 rows is about 4.3e9 bytes, far above kMaxSectionBytes.
  EXPECT_EQ(createDibSection(nullptr, infoFor(65536, 21846, 24), DIB_RGB_COLORS), nullptr);
  auto s = createDibSection(nullptr, infoFor(3, -2, 24), DIB_RGB_COLORS);
  ASSERT_NE(s, nullptr);
  // 3 pixels of 3 bytes are 9 bytes, padded to 12; two rows make 24.
  EXPECT_EQ(s->stride(), 12);
  EXPECT_EQ(s->rows(), 2);
  EXPECT_EQ(s->byteCount(), 24u);
  // A negative height stores rows top-down, so row 1 begins one stride after row 0.
  EXPECT_EQ(s->row(1), s->bits() + 12);  // top-down
}

TEST(DeviceContextTest, SelectReturnsThePreviousObject) {
  auto dc = createCompatibleDC(nullptr);
  auto a = createDibSection(dc.get(), infoFor(2, 2, 24), DIB_RGB_COLORS);
  auto b = createDibSection(dc.get(), infoFor(2, 2, 24), DIB_RGB_COLORS);
  EXPECT_EQ(dc->selectBitmap(a.get()), nullptr);
  EXPECT_EQ(dc->selectBitmap(b.get()), a.get());
  EXPECT_EQ(dc->selectedBitmap(), b.get());
  PaletteEntry e{1, 2, 3, 0};
  Palette p(0x300, std::span(&e, 1));
  EXPECT_EQ(dc->selectPalette(&p, false), nullptr);
  EXPECT_EQ(dc->selectPalette(nullptr, false), &p);
}

TEST(StretchDibBitsTest, CopiesOneToOneClippedToTheTarget) {
  auto dc = createCompatibleDC(nullptr);
  auto target = createDibSection(dc.get(), infoFor(4, 3, 24), DIB_RGB_COLORS);
  dc->selectBitmap(target.get());

  // A 3 x 2 bottom-up 24-bit source: pixel (x, y) has blue x, green y, red 9.
  BitmapInfo src = infoFor(3, 2, 24);
  uint8_t bits[24] = {};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) {
      // Bottom-up: picture row y is stored at row 1 - y.
      uint8_t* p = bits + (1 - y) * 12 + x * 3;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 9;
    }
  }
  // Placed at (2, 2): only column 0..1 of row 0 fits.
  EXPECT_EQ(stretchDibBits(*dc, 2, 2, 3, 2, 0, 0, 3, 2, bits, src, DIB_RGB_COLORS, SRCCOPY), 1);
  const uint8_t* row2 = target->row(2);
  // Target pixel 2 (bytes 6..8) is source pixel (0, 0), so its blue is 0. Byte 9 is the blue of
  // source pixel (1, 0), and byte 11 is that pixel's red.
  EXPECT_EQ(row2[6], 0);
  EXPECT_EQ(row2[9], 1);
  EXPECT_EQ(row2[11], 9);
  // Rows 0 and 1 keep the zeros the section was created with.
  for (int y = 0; y < 2; ++y) {
    for (int i = 0; i < 12; ++i) EXPECT_EQ(target->row(y)[i], 0) << y << " " << i;
  }
  // dw 3 differs from sw 6, so the call is refused before any pixel is touched.
  EXPECT_EQ(stretchDibBits(*dc, 0, 0, 3, 2, 0, 0, 6, 4, bits, src, DIB_RGB_COLORS, SRCCOPY), 0)
      << "stretching is not drawn";
}

TEST(StretchDibBitsTest, LooksUpColourTableEntries) {
  auto dc = createCompatibleDC(nullptr);
  auto target = createDibSection(dc.get(), infoFor(2, 1, 24), DIB_RGB_COLORS);
  dc->selectBitmap(target.get());
  BitmapInfo src = infoFor(2, 1, 8);
  src.header.colorsUsed = 2;
  src.colors[1] = {10, 20, 30, 0};
  src.colors[7] = {1, 1, 1, 0};  // outside the two used entries
  // One 8-bit row of two pixels padded to 4 bytes. Index 1 is in the table; index 7 lies past the
  // two used entries.
  uint8_t bits[4] = {1, 7, 0, 0};
  EXPECT_EQ(stretchDibBits(*dc, 0, 0, 2, 1, 0, 0, 2, 1, bits, src, DIB_RGB_COLORS, SRCCOPY), 1);
  const uint8_t* p = target->row(0);
  EXPECT_EQ(p[0], 10);
  EXPECT_EQ(p[1], 20);
  EXPECT_EQ(p[2], 30);
  // Pixel 1 has index 7, which is past the table, so it comes out black.
  EXPECT_EQ(p[3], 0);
  EXPECT_EQ(p[5], 0);
}

}  // namespace
}  // namespace platform
