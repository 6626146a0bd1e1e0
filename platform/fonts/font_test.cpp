#include "platform/fonts/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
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

// Characters by their code page 932 value.
constexpr uint32_t kA = 0x82A0;          // あ
constexpr uint32_t kKanji = 0x889F;      // 亜
constexpr uint32_t kFullStop = 0x8142;   // 。
constexpr uint32_t kWideBlank = 0x8140;  // the full-width blank

std::unique_ptr<Font> defaultFont(int32_t height = -24, int32_t weight = FW_NORMAL,
                                  uint8_t italic = 0) {
  LogFont f = record(kDefaultFaceName, height);
  f.weight = weight;
  f.italic = italic;
  return Font::create(f);
}

std::vector<uint8_t> gray4(const Font& font, uint32_t c, GlyphMetrics& gm) {
  const uint32_t size = font.glyphOutline(c, GGO_GRAY4_BITMAP, gm, 0, nullptr);
  std::vector<uint8_t> bits(size);
  if (size) {
    EXPECT_EQ(font.glyphOutline(c, GGO_GRAY4_BITMAP, gm, size, bits.data()), size);
  }
  return bits;
}

TEST(Font, MetricsComeFromTheOs2Table) {
  // usWinAscent 1802 and usWinDescent 401 of 2048 units, each scaled to the em and rounded.
  struct Case {
    int32_t height;
    int32_t ascent;
    int32_t descent;
  };
  for (const Case& c : {Case{-24, 21, 5}, Case{-12, 11, 2}, Case{32, 26, 6}}) {
    const std::unique_ptr<Font> font = defaultFont(c.height);
    ASSERT_NE(font, nullptr);
    const TextMetrics& m = font->textMetrics();
    EXPECT_EQ(m.ascent, c.ascent) << c.height;
    EXPECT_EQ(m.descent, c.descent) << c.height;
    EXPECT_EQ(m.height, c.ascent + c.descent) << c.height;
    EXPECT_EQ(m.internalLeading, m.height - font->pixelHeight()) << c.height;
    EXPECT_EQ(m.weight, FW_NORMAL);
  }
}

TEST(Font, ExtentSumsTheAdvancesByTheCellHeight) {
  const std::unique_ptr<Font> font = defaultFont();
  GlyphMetrics a, x, blank, wide;
  font->glyphOutline(kA, GGO_METRICS, a, 0, nullptr);
  font->glyphOutline('x', GGO_METRICS, x, 0, nullptr);
  font->glyphOutline(' ', GGO_METRICS, blank, 0, nullptr);
  font->glyphOutline(kWideBlank, GGO_METRICS, wide, 0, nullptr);
  EXPECT_EQ(wide.gmCellIncX, 24);  // a full-width character takes the em
  EXPECT_GT(blank.gmCellIncX, 0);

  // "あx 　" and a lead byte left alone at the end, which counts as one character.
  const TextSize size = font->textExtent("\x82\xa0x \x81\x40");
  EXPECT_EQ(size.cx, a.gmCellIncX + x.gmCellIncX + blank.gmCellIncX + wide.gmCellIncX);
  EXPECT_EQ(size.cy, font->textMetrics().height);
  EXPECT_EQ(font->textExtent("").cx, 0);
  EXPECT_EQ(font->textExtent("").cy, font->textMetrics().height);
  EXPECT_GT(font->textExtent("\x82").cx, 0);
}

TEST(Font, GrayGlyphsHaveSeventeenLevelsInPaddedRows) {
  const std::unique_ptr<Font> font = defaultFont();
  for (uint32_t c : {kA, kKanji, kFullStop, uint32_t{'A'}, uint32_t{'i'}}) {
    GlyphMetrics gm;
    const std::vector<uint8_t> bits = gray4(*font, c, gm);
    const uint32_t stride = (gm.gmBlackBoxX + 3) / 4 * 4;
    ASSERT_EQ(bits.size(), stride * gm.gmBlackBoxY) << c;
    std::vector<int> seen(256, 0);
    for (uint32_t y = 0; y < gm.gmBlackBoxY; ++y) {
      for (uint32_t xx = 0; xx < stride; ++xx) {
        const uint8_t v = bits[y * stride + xx];
        if (xx >= gm.gmBlackBoxX) {
          EXPECT_EQ(v, 0) << "padding of " << c;
        }
        ++seen[v];
      }
    }
    EXPECT_EQ(std::accumulate(seen.begin() + 17, seen.end(), 0), 0) << c;
    EXPECT_GT(seen[16], 0) << c;  // solid strokes
    EXPECT_GT(std::accumulate(seen.begin() + 1, seen.begin() + 16, 0), 0) << c;  // soft edges
    // The black box is tight and lies in the cell.
    EXPECT_GT(gm.gmptGlyphOrigin.y, 0) << c;
    EXPECT_LE(gm.gmptGlyphOrigin.y, font->textMetrics().ascent) << c;
    EXPECT_LE(int(gm.gmBlackBoxY) - gm.gmptGlyphOrigin.y, font->textMetrics().descent + 1) << c;
    bool topLit = false;
    for (uint32_t xx = 0; xx < gm.gmBlackBoxX; ++xx) topLit |= bits[xx] != 0;
    EXPECT_TRUE(topLit) << c;
  }
}

TEST(Font, GlyphOutlineFormatsAndSizes) {
  const std::unique_ptr<Font> font = defaultFont();
  GlyphMetrics gm;
  const uint32_t gray = font->glyphOutline(kA, GGO_GRAY4_BITMAP, gm, 0, nullptr);
  ASSERT_NE(gray, GDI_ERROR);
  std::vector<uint8_t> buffer(gray);
  EXPECT_EQ(font->glyphOutline(kA, GGO_GRAY4_BITMAP, gm, gray - 1, buffer.data()), GDI_ERROR);
  EXPECT_EQ(font->glyphOutline(kA, 6, gm, 0, nullptr), GDI_ERROR);  // another format

  GlyphMetrics mono;
  const uint32_t bitmap = font->glyphOutline(kA, GGO_BITMAP, mono, 0, nullptr);
  EXPECT_EQ(bitmap, (mono.gmBlackBoxX + 31) / 32 * 4 * mono.gmBlackBoxY);
  std::vector<uint8_t> bits(bitmap);
  ASSERT_EQ(font->glyphOutline(kA, GGO_BITMAP, mono, bitmap, bits.data()), bitmap);
  EXPECT_NE(std::count(bits.begin(), bits.end(), 0), int(bits.size()));
  EXPECT_EQ(mono.gmCellIncX, gm.gmCellIncX);  // the mode never changes the layout

  // Blanks have no pixels: nothing to fetch, a 1 x 1 box and their advance.
  for (uint32_t blank : {uint32_t{' '}, kWideBlank}) {
    EXPECT_EQ(font->glyphOutline(blank, GGO_GRAY4_BITMAP, gm, 0, nullptr), 0u);
    EXPECT_EQ(gm.gmBlackBoxX, 1u);
    EXPECT_EQ(gm.gmBlackBoxY, 1u);
    EXPECT_GT(gm.gmCellIncX, 0);
  }
}

TEST(Font, CharactersWithoutGlyphTakeTheDefaultGlyph) {
  const std::unique_ptr<Font> font = defaultFont();
  // 0x80 and 0xFD have no Unicode character; 0xEFFC is a pair no character uses.
  GlyphMetrics g1, g2, g3;
  const std::vector<uint8_t> a = gray4(*font, 0x80, g1);
  const std::vector<uint8_t> b = gray4(*font, 0xFD, g2);
  const std::vector<uint8_t> c = gray4(*font, 0xEFFC, g3);
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(g1.gmCellIncX, g3.gmCellIncX);
}

TEST(Font, SyntheticBoldAndItalic) {
  const std::unique_ptr<Font> plain = defaultFont();
  const std::unique_ptr<Font> bold = defaultFont(-24, FW_BOLD);
  const std::unique_ptr<Font> italic = defaultFont(-24, FW_NORMAL, 1);
  GlyphMetrics p, b, i;
  const std::vector<uint8_t> pb = gray4(*plain, 'l', p);
  const std::vector<uint8_t> bb = gray4(*bold, 'l', b);
  const std::vector<uint8_t> ib = gray4(*italic, 'l', i);

  // Bold: one pixel wider and one more of advance, starting where the plain glyph starts.
  EXPECT_EQ(b.gmCellIncX, p.gmCellIncX + 1);
  EXPECT_EQ(b.gmBlackBoxX, p.gmBlackBoxX + 1);
  EXPECT_EQ(b.gmptGlyphOrigin.x, p.gmptGlyphOrigin.x);
  auto ink = [](const std::vector<uint8_t>& v) { return std::accumulate(v.begin(), v.end(), 0); };
  EXPECT_GT(ink(bb), ink(pb));
  EXPECT_EQ(bold->textExtent("ll").cx, plain->textExtent("ll").cx + 2);

  // Italic: the same advance; the upright stroke of "l" leans to the right.
  EXPECT_EQ(i.gmCellIncX, p.gmCellIncX);
  EXPECT_GT(i.gmBlackBoxX, p.gmBlackBoxX + 2);
  EXPECT_EQ(i.gmBlackBoxY, p.gmBlackBoxY);
  const uint32_t stride = (i.gmBlackBoxX + 3) / 4 * 4;
  auto firstLit = [&](uint32_t row) {
    for (uint32_t xx = 0; xx < i.gmBlackBoxX; ++xx) {
      if (ib[row * stride + xx] != 0) return xx;
    }
    return i.gmBlackBoxX;
  };
  EXPECT_GT(firstLit(0), firstLit(i.gmBlackBoxY - 1) + 2);
}

TEST(Font, FontsMadeAnewTakeTheFaceAlreadyOpen) {
  // Sizes no other test uses, so that no face of them is open yet.
  const uint64_t start = Font::facesOpened();
  { const std::unique_ptr<Font> first = defaultFont(-23); }
  EXPECT_EQ(Font::facesOpened(), start + 1);
  // The face outlives its last font, and every style of the size draws with it.
  const std::unique_ptr<Font> again = defaultFont(-23);
  const std::unique_ptr<Font> bold = defaultFont(-23, FW_BOLD);
  const std::unique_ptr<Font> italic = defaultFont(-23, FW_NORMAL, 1);
  EXPECT_EQ(Font::facesOpened(), start + 1);
  EXPECT_TRUE(bold->syntheticBold());
  EXPECT_TRUE(italic->syntheticItalic());

  // Another size of the same file is a face of its own: glyphs of both, fetched in turn, keep
  // their sizes.
  const std::unique_ptr<Font> twice = defaultFont(-46);
  EXPECT_EQ(Font::facesOpened(), start + 2);
  GlyphMetrics small, large, smallAgain;
  gray4(*again, kKanji, small);
  gray4(*twice, kKanji, large);
  gray4(*again, kA, smallAgain);
  EXPECT_NEAR(large.gmBlackBoxY, 2 * small.gmBlackBoxY, 2);
  EXPECT_EQ(again->textMetrics().height, defaultFont(-23)->textMetrics().height);
  EXPECT_LT(smallAgain.gmBlackBoxY, 24u);
}

TEST(Font, OnlyAFewFacesNoFontUsesStayOpen) {
  const uint64_t start = Font::facesOpened();
  const std::unique_ptr<Font> held = defaultFont(-61);
  for (int32_t size = -70; size > -90; --size) defaultFont(size);
  EXPECT_EQ(Font::facesOpened(), start + 21);
  // The face in use stays open however many others came after; the first unused one is gone.
  defaultFont(-61);
  EXPECT_EQ(Font::facesOpened(), start + 21);
  defaultFont(-70);
  EXPECT_EQ(Font::facesOpened(), start + 22);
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

TEST(Font, ThreadsRenderGlyphsOfOneFontAtTheSameTime) {
  const std::unique_ptr<Font> font = defaultFont(-19);  // a size no other test renders
  const std::string text = "\x8a\xbf\x8e\x9a\x82\xcc\x95\x5c\x8e\xa6" "ABC";  // 漢字の表示ABC
  std::vector<std::thread> threads;
  std::vector<int32_t> widths(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) widths[t] = font->textExtent(text).cx;
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_GT(widths[0], 0);
  EXPECT_EQ(widths, std::vector<int32_t>(4, widths[0]));
}

}  // namespace
}  // namespace platform
