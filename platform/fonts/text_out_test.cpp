#include "platform/fonts/text_out.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace platform {
namespace {

constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kA = 0x82A0;  // あ

class TextOutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BitmapInfo info{};
    info.header.size = sizeof(BitmapInfoHeader);
    info.header.width = 64;
    info.header.height = 40;  // bottom-up, as the programs' pictures are
    info.header.planes = 1;
    info.header.bitCount = 24;
    section_ = createDibSection(nullptr, info, DIB_RGB_COLORS);
    dc_.selectBitmap(section_.get());
  }

  std::unique_ptr<Font> font(uint8_t underline = 0) {
    LogFont f;
    f.height = -24;
    f.weight = FW_NORMAL;
    f.underline = underline;
    f.charSet = SHIFTJIS_CHARSET;
    f.setFace(kDefaultFaceName);
    return Font::create(f);
  }

  uint32_t pixel(int x, int y) {
    const uint8_t* p = section_->row(y) + x * 3;
    return uint32_t{p[2]} | uint32_t{p[1]} << 8 | uint32_t{p[0]} << 16;
  }

  std::set<std::pair<int, int>> pixelsOf(uint32_t colour) {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < section_->rows(); ++y) {
      for (int x = 0; x < section_->width(); ++x) {
        if (pixel(x, y) == colour) out.emplace(x, y);
      }
    }
    return out;
  }

  std::unique_ptr<DibSection> section_;
  DeviceContext dc_;
};

TEST_F(TextOutTest, DrawsTheMonochromeGlyphAtItsCell) {
  const std::unique_ptr<Font> f = font();
  ASSERT_TRUE(textOut(dc_, *f, 3, 5, "\x82\xa0", kRed));
  // Exactly the glyph's pixels, at the cell's top-left plus the origin; nothing else changes.
  const auto glyph = f->glyph(kA, GlyphMode::mono);
  std::set<std::pair<int, int>> expected;
  const int left = 3 + glyph->metrics.gmptGlyphOrigin.x;
  const int top = 5 + f->textMetrics().ascent - glyph->metrics.gmptGlyphOrigin.y;
  for (int y = 0; y < glyph->rows; ++y) {
    for (int x = 0; x < glyph->width; ++x) {
      if (glyph->levels[y * glyph->width + x]) expected.emplace(left + x, top + y);
    }
  }
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(pixelsOf(kRed), expected);
  EXPECT_EQ(pixelsOf(0).size() + expected.size(), size_t{64 * 40});
}

TEST_F(TextOutTest, OpaqueBackgroundFillsTheExtent) {
  const std::unique_ptr<Font> f = font();
  const uint32_t background = kBlue;
  ASSERT_TRUE(textOut(dc_, *f, 2, 1, "Ab", kRed, &background));
  const TextSize extent = f->textExtent("Ab");
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 2 && x < 2 + extent.cx && y >= 1 && y < 1 + extent.cy;
      if (inside) {
        EXPECT_NE(pixel(x, y), 0u) << x << "," << y;
      } else {
        EXPECT_EQ(pixel(x, y), 0u) << x << "," << y;
      }
    }
  }
  EXPECT_FALSE(pixelsOf(kRed).empty());
}

TEST_F(TextOutTest, UnderlineRunsUnderTheBaselineAcrossTheAdvances) {
  const std::unique_ptr<Font> f = font(1);
  ASSERT_TRUE(textOut(dc_, *f, 0, 0, "  ", kRed));  // blanks: only the underline is drawn
  const int top = f->textMetrics().ascent + f->underlineOffset();
  const int width = f->textExtent("  ").cx;
  std::set<std::pair<int, int>> expected;
  for (int y = top; y < top + f->underlineThickness(); ++y) {
    for (int x = 0; x < width; ++x) expected.emplace(x, y);
  }
  EXPECT_EQ(pixelsOf(kRed), expected);
  EXPECT_LT(top + f->underlineThickness(), f->textMetrics().height + 1);
}

TEST_F(TextOutTest, ClipsToTheSectionAndNeedsATrueColourSection) {
  const std::unique_ptr<Font> f = font(1);
  const uint32_t background = kBlue;
  EXPECT_TRUE(textOut(dc_, *f, -10, -12, "\x82\xa0\x82\xa0\x82\xa0", kRed, &background));
  EXPECT_TRUE(textOut(dc_, *f, 50, 30, "\x82\xa0\x82\xa0", kRed, &background));
  // Only whole pixels of the two colours were written (AddressSanitizer guards the edges).
  EXPECT_EQ(pixel(50, 30), kBlue);
  EXPECT_EQ(pixelsOf(0).size() + pixelsOf(kRed).size() + pixelsOf(kBlue).size(), size_t{64 * 40});
  EXPECT_FALSE(pixelsOf(kRed).empty());

  BitmapInfo info{};
  info.header.size = sizeof(BitmapInfoHeader);
  info.header.width = 8;
  info.header.height = 8;
  info.header.planes = 1;
  info.header.bitCount = 8;
  std::unique_ptr<DibSection> palette = createDibSection(nullptr, info, DIB_RGB_COLORS);
  DeviceContext other;
  EXPECT_FALSE(textOut(other, *f, 0, 0, "x", kRed));
  other.selectBitmap(palette.get());
  EXPECT_FALSE(textOut(other, *f, 0, 0, "x", kRed));
}

}  // namespace
}  // namespace platform
