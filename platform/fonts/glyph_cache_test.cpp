#include "platform/fonts/glyph_cache.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

std::unique_ptr<Font> font(int32_t height, int32_t weight = FW_NORMAL) {
  LogFont f;
  f.height = height;
  f.weight = weight;
  f.charSet = SHIFTJIS_CHARSET;
  f.setFace(kDefaultFaceName);
  return Font::create(f);
}

GlyphKey key(uint32_t character) {
  GlyphKey k;
  k.face = 1;
  k.pixelWidth = k.pixelHeight = 24;
  k.character = character;
  return k;
}

TEST(GlyphCache, FontsOfOneFaceAndSizeShareTheirGlyphs) {
  // Fonts made anew from the same record (as each page of a message box makes them) find the
  // glyphs the first one rendered; another size, style or mode is another glyph.
  const std::unique_ptr<Font> first = font(-23);
  const std::unique_ptr<Font> second = font(-23);
  const std::unique_ptr<Font> bold = font(-23, FW_BOLD);
  const std::unique_ptr<Font> larger = font(-25);
  const auto glyph = first->glyph(0x82A0, GlyphMode::gray);  // あ
  const uint64_t hits = glyphCache().hits();
  EXPECT_EQ(second->glyph(0x82A0, GlyphMode::gray), glyph);
  EXPECT_EQ(glyphCache().hits(), hits + 1);
  EXPECT_NE(bold->glyph(0x82A0, GlyphMode::gray), glyph);
  EXPECT_NE(larger->glyph(0x82A0, GlyphMode::gray), glyph);
  EXPECT_NE(first->glyph(0x82A0, GlyphMode::mono), glyph);
  EXPECT_NE(first->glyph(0x82A2, GlyphMode::gray), glyph);
}

TEST(GlyphCache, DropsTheLeastRecentlyUsedWhenFull) {
  GlyphCache cache(2);
  auto a = std::make_shared<Glyph>();
  auto b = std::make_shared<Glyph>();
  auto c = std::make_shared<Glyph>();
  cache.insert(key('a'), a);
  cache.insert(key('b'), b);
  EXPECT_EQ(cache.find(key('a')), a);  // 'a' is now the most recent
  cache.insert(key('c'), c);
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.find(key('b')), nullptr);
  EXPECT_EQ(cache.find(key('a')), a);
  EXPECT_EQ(cache.find(key('c')), c);
  // A second insert for a key keeps the glyph held.
  EXPECT_EQ(cache.insert(key('c'), std::make_shared<Glyph>()), c);
  EXPECT_EQ(cache.hits(), 3u);
  EXPECT_EQ(cache.misses(), 1u);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.find(key('a')), nullptr);
}

TEST(GlyphCache, FaceIdsNameFilesAndIndexes) {
  const uint32_t a = faceIdFor("/fonts/a.ttf", 0);
  EXPECT_EQ(faceIdFor("/fonts/a.ttf", 0), a);
  EXPECT_NE(faceIdFor("/fonts/a.ttf", 1), a);
  EXPECT_NE(faceIdFor("/fonts/b.ttf", 0), a);
}

}  // namespace
}  // namespace platform
