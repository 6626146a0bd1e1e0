#include "platform/gdi/shapes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

// A small section of the depth, filled with '.', read back as one text row per picture row
// with '#' for the colour drawn.
struct Canvas {
  Canvas(int32_t width, int32_t height, uint16_t bits) {
    BitmapInfo info{};
    info.header.size = 40;
    info.header.width = width;
    info.header.height = height;  // bottom-up, as the programs make them
    info.header.planes = 1;
    info.header.bitCount = bits;
    section = createDibSection(nullptr, info, DIB_RGB_COLORS);
    dc.selectBitmap(section.get());
  }
  std::vector<std::string> rows(uint32_t colour) {
    std::vector<std::string> out;
    const int bytes = section->header().bitCount / 8;
    for (int32_t y = 0; y < section->rows(); ++y) {
      std::string line;
      for (int32_t x = 0; x < section->width(); ++x) {
        const uint8_t* p = section->row(y) + x * bytes;
        const uint32_t c = p[2] | (p[1] << 8) | (p[0] << 16);
        line += c == colour ? '#' : (c == 0 ? '.' : '?');
      }
      out.push_back(line);
    }
    return out;
  }
  std::unique_ptr<DibSection> section;
  DeviceContext dc;
};

TEST(ShapesTest, FillsTheRectangleClippedInBothDepths) {
  for (uint16_t bits : {24, 32}) {
    Canvas canvas(5, 4, bits);
    ASSERT_TRUE(fillRect(canvas.dc, {3, -2, 9, 2}, 0x00336699));
    EXPECT_EQ(canvas.rows(0x00336699), (std::vector<std::string>{"...##", "...##", ".....", "....."})) << bits;
  }
}

TEST(ShapesTest, AWidePenCoversItsSquareAroundEachPixelAndBothEnds) {
  Canvas canvas(8, 6, 24);
  const PixelPoint edge[] = {{6, 1}, {1, 1}, {1, 4}};
  ASSERT_TRUE(polyline(canvas.dc, edge, 2, 0x00FFFFFF));
  EXPECT_EQ(canvas.rows(0x00FFFFFF),
            (std::vector<std::string>{"#######.", "#######.", "##......", "##......", "##......", "........"}));

  Canvas thin(4, 4, 24);
  const PixelPoint diagonal[] = {{0, 0}, {3, 3}};
  ASSERT_TRUE(polyline(thin.dc, diagonal, 1, 0x00FFFFFF));
  EXPECT_EQ(thin.rows(0x00FFFFFF), (std::vector<std::string>{"#...", ".#..", "..#.", "...#"}));
}

TEST(ShapesTest, NothingToDrawIntoIsRefused) {
  DeviceContext empty;
  EXPECT_FALSE(fillRect(empty, {0, 0, 1, 1}, 0));
  const PixelPoint line[] = {{0, 0}, {1, 0}};
  EXPECT_FALSE(polyline(empty, line, 1, 0));
  Canvas paletted(4, 4, 8);
  EXPECT_FALSE(fillRect(paletted.dc, {0, 0, 1, 1}, 0));
}

TEST(ShapesTest, TheLogicalPixelsPerInchAreTheDesktopSetting) {
  EXPECT_EQ(getDeviceCaps(nullptr, LOGPIXELSX), 96);
  setLogicalPixelsPerInch(120, 144);
  EXPECT_EQ(getDeviceCaps(nullptr, LOGPIXELSX), 120);
  EXPECT_EQ(getDeviceCaps(nullptr, LOGPIXELSY), 144);
  setLogicalPixelsPerInch(0, -1);  // no setting: the default
  EXPECT_EQ(getDeviceCaps(nullptr, LOGPIXELSY), 96);
  EXPECT_EQ(getDeviceCaps(nullptr, BITSPIXEL), 24);
}

}  // namespace
}  // namespace platform
