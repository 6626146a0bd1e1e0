#include "platform/fonts/font.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform {
namespace {

// "ＭＳ ゴシック"
constexpr char kGothic[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

LogFont record(std::string_view face, int32_t height = -32) {
  LogFont f;
  f.height = height;
  f.weight = FW_NORMAL;
  f.charSet = SHIFTJIS_CHARSET;
  f.outPrecision = OUT_CHARACTER_PRECIS;
  f.clipPrecision = CLIP_CHARACTER_PRECIS;
  f.quality = NONANTIALIASED_QUALITY;
  f.pitchAndFamily = FIXED_PITCH;
  f.setFace(face);
  return f;
}

TEST(Font, DefaultFaceIsAJapaneseFace) {
  const std::unique_ptr<Font> font = Font::create(record(kDefaultFaceName));
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->family(), "IPAPGothic");
  EXPECT_EQ(font->pixelHeight(), 32);
  EXPECT_TRUE(font->hasGlyph(U'あ'));
  EXPECT_TRUE(font->hasGlyph(U'表'));
  EXPECT_TRUE(font->hasGlyph(U'Ａ'));
  EXPECT_FALSE(font->syntheticBold());
  EXPECT_FALSE(font->syntheticItalic());
  EXPECT_EQ(font->logFont(), record(kDefaultFaceName));
}

TEST(Font, FaceNamesMapThroughAliasesAndFontconfig) {
  struct Case {
    std::string face;
    const char* family;
  };
  const Case cases[] = {
      {kGothic, "IPAGothic"},
      {"IPAGothic", "IPAGothic"},      // a face fontconfig knows by itself
      {"ipapgothic", "IPAPGothic"},    // fontconfig's names ignore ASCII case
      {"No Such Face", "IPAPGothic"},  // unknown: the default face, not fontconfig's guess
      {"", "IPAPGothic"},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<Font> font = Font::create(record(c.face));
    ASSERT_NE(font, nullptr) << c.face;
    EXPECT_EQ(font->family(), c.family) << c.face;
    EXPECT_TRUE(font->hasGlyph(U'あ')) << c.face;
  }
}

TEST(Font, HeightsAndWidthsGiveTheEmSize) {
  // IPAPGothic: 2048 units per em, usWinAscent 1802 + usWinDescent 401, xAvgCharWidth 956.
  struct Case {
    int32_t height;
    int32_t width;
    int pixelHeight;
    int pixelWidth;
  };
  const Case cases[] = {
      {-24, 0, 24, 24},         {-12, 0, 12, 12},           {32, 0, 30, 30},  // 32 * 2048 / 2203
      {0, 0, 15, 15},           {-32, 16, 32, 34},                            // 16 * 2048 / 956
      {-100000, 0, 2048, 2048}, {INT32_MIN, 0, 2048, 2048}, {-1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    LogFont f = record(kDefaultFaceName, c.height);
    f.width = c.width;
    const std::unique_ptr<Font> font = Font::create(f);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->pixelHeight(), c.pixelHeight) << c.height << " " << c.width;
    EXPECT_EQ(font->pixelWidth(), c.pixelWidth) << c.height << " " << c.width;
  }
}

TEST(Font, StylesTheFaceLacksAreSynthetic) {
  LogFont f = record(kDefaultFaceName);
  f.weight = FW_BOLD;
  f.italic = 1;
  const std::unique_ptr<Font> font = Font::create(f);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->family(), "IPAPGothic");
  EXPECT_TRUE(font->syntheticBold());
  EXPECT_TRUE(font->syntheticItalic());
}

TEST(Font, RecordCutsLongFaceNames) {
  LogFont f;
  f.setFace(std::string(40, 'x'));
  EXPECT_EQ(f.face(), std::string(31, 'x'));
  EXPECT_EQ(f.faceName[31], '\0');
}

TEST(Font, ThreadsCreateFontsAtTheSameTime) {
  std::vector<std::thread> threads;
  std::vector<int> opened(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&opened, t] {
      for (int i = 0; i < 5; ++i) {
        const std::unique_ptr<Font> font = Font::create(record(t % 2 ? kGothic : kDefaultFaceName));
        if (font && font->hasGlyph(U'あ')) ++opened[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(opened, std::vector<int>(4, 5));
}

}  // namespace
}  // namespace platform
