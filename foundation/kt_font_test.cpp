/*
 * Checks the default record, which host face the default and a changed record resolve to, that
 * editing logFont has no effect until create, and that copies share the font.
 */
#include "foundation/kt_font.h"

#include <gtest/gtest.h>

namespace {

// "ＭＳ ゴシック"
constexpr char kGothic[] = "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E";

TEST(KTFont, DefaultsDescribeThe32PixelDefaultFace) {
  const KTFont font;
  const platform::LogFont& r = font.logFont;
  EXPECT_EQ(r.height, -32);
  // OR-ing the fields is zero only when each one is zero.
  EXPECT_EQ(r.width | r.escapement | r.orientation, 0);
  EXPECT_EQ(r.weight, 400);
  EXPECT_EQ(r.italic | r.underline | r.strikeOut, 0);
  // The character set, precisions, quality and pitch must equal these GDI values of the constants
  // the constructor names.
  EXPECT_EQ(r.charSet, 128);
  EXPECT_EQ(r.outPrecision, 2);
  EXPECT_EQ(r.clipPrecision, 1);
  EXPECT_EQ(r.quality, 3);
  EXPECT_EQ(r.pitchAndFamily, 1);
  EXPECT_EQ(r.face(),
            "\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E");  // ＭＳ Ｐゴシック
  // The constructor makes no font; the handle stays null until create or setup.
  EXPECT_EQ(font.handle(), nullptr);
}

TEST(KTFont, DefaultFontResolvesToAJapaneseFace) {
  KTFont font;
  font.create();
  ASSERT_NE(font.handle(), nullptr);
  // On the test host, the default face resolves to this installed family.
  EXPECT_EQ(font.handle()->family(), "IPAPGothic");
  EXPECT_EQ(font.handle()->pixelHeight(), 32);
  EXPECT_FALSE(font.handle()->syntheticBold());
  EXPECT_TRUE(font.handle()->hasGlyph(U'ゴ'));
  EXPECT_EQ(font.handle()->logFont(), font.logFont);
}

TEST(KTFont, SetupAndCreateReplaceTheFont) {
  KTFont font;
  platform::LogFont record = font.logFont;
  record.height = -24;
  record.weight = 700;
  record.setFace(kGothic);
  font.setup(record);
  ASSERT_NE(font.handle(), nullptr);
  EXPECT_EQ(font.logFont, record);
  EXPECT_EQ(font.handle()->family(), "IPAGothic");
  EXPECT_EQ(font.handle()->pixelHeight(), 24);
  // Weight 700 is met by synthetic bolding, not a separate bold face.
  EXPECT_TRUE(font.handle()->syntheticBold());

  // Changing the record alone changes nothing until create.
  font.logFont.height = -12;
  // logFont is only a record: the held font keeps 24 pixels until create is called.
  EXPECT_EQ(font.handle()->pixelHeight(), 24);
  font.create();
  EXPECT_EQ(font.handle()->pixelHeight(), 12);
}

TEST(KTFont, CopiesKeepTheirFontPastTheOriginal) {
  KTFont copy;
  {
    KTFont original;
    original.logFont.height = -12;
    original.create();
    // The copy shares the original's font, so the handle stays valid after the original is
    // destroyed.
    copy = original;
  }
  ASSERT_NE(copy.handle(), nullptr);
  EXPECT_EQ(copy.handle()->pixelHeight(), 12);
  EXPECT_EQ(copy.logFont.height, -12);
}

}  // namespace
