// A page of Japanese text with ruby, bold and a link, drawn with the real IPA font,
// anti-aliased and plain, against golden pictures (compared exactly: the font and FreeType come
// from the packages the test command installs). The golden pictures are this renderer's own
// output, kept only to see change: they catch any change of the drawing, not a drawing that was
// wrong when they were made. What is right is checked against an independent model: the
// platform font's glyph bitmaps placed by the test itself at the positions the advances give.
// On a mismatch golden-out/NAME.new.png and NAME.diff.png are written beside the test program;
// KT_GOLDEN_DUMP=1 writes every picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/testing/golden_picture.h"
#include "ui/testing/text_box_test_support.h"

namespace textbox_test {
namespace {

constexpr uint32_t kBackground = 0x604040;  // 0x00BBGGRR

// The text picture as the message window's sprite shows it: black is its colour key, every
// other pixel is laid over the background by its alpha.
void compose(TextBox& box, DibImage& out) {
  AlphaSurface& picture = box.picture();
  out.create(picture.width(), picture.height(), 24);
  const uint8_t bg[3] = {uint8_t(kBackground >> 16), uint8_t(kBackground >> 8), uint8_t(kBackground)};
  for (int32_t y = 0; y < picture.height(); ++y) {
    for (int32_t x = 0; x < picture.width(); ++x) {
      const uint8_t* p = picture.pixelAddress(x, y);
      const bool keyed = p[0] == 0 && p[1] == 0 && p[2] == 0;
      const int a = keyed ? 0 : *picture.alphaPlane().pixelAddress(x, y);
      uint8_t* o = out.pixelAddress(x, y);
      for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>((p[c] * a + bg[c] * (255 - a) + 127) / 255);
    }
  }
}

void expectGolden(TextBox& box, const std::string& name) {
  DibImage actual;
  compose(box, actual);
  const char* source = std::getenv("KT_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string path = std::string(source) + "/testdata/golden/" + name + ".png";
  DibImage expected;
  if (!std::filesystem::exists(path) || !expected.load(path.c_str()) || expected.width() == 0) {
    std::filesystem::create_directories("golden-out");
    golden::writePicture(actual, "golden-out/" + name + ".new.png");
    FAIL() << "no golden picture " << path << "; see golden-out/" << name << ".new.png";
  }
  EXPECT_TRUE(golden::matches(name, actual, expected));
}

class GoldenPage : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    savedSpeed_ = GameSettings::MessageSpeed.load();
    savedAntialiasing_ = GameSettings::Antialiasing.load();
    GameSettings::MessageSpeed = 0;
  }
  void TearDown() override {
    GameSettings::MessageSpeed = savedSpeed_;
    GameSettings::Antialiasing = savedAntialiasing_;
  }

 private:
  int32_t savedSpeed_ = 0;
  int32_t savedAntialiasing_ = 1;
};

TEST_P(GoldenPage, JapaneseTextWithRubyBoldAndALink) {
  GameSettings::Antialiasing = GetParam() ? 1 : 0;
  FakeOwner owner;
  TextBox box;
  owner.main = &box;
  owner.face = sj("ＭＳ Ｐゴシック");
  box.init(&owner, 400, 150);
  box.noLineStart = sj(kNoLineStart);
  box.noLineEnd = sj(kNoLineEnd);
  box.render(sj("<R text=きょう>今日</R>は<B>とても良い天気</B>ですね。「<T href=walk>散歩</T>に"
                "行きましょう」と彼女は言った。Let's go for a walk!"),
             false);
  ASSERT_EQ(owner.links.size(), 1u);
  EXPECT_TRUE(owner.clickWaits.empty());
  expectGolden(box, GetParam() ? "page_antialiased" : "page_plain");
}

// The model of an anti-aliased glyph: its outline's levels at the cell's origin, colour and
// alpha level x 16 - 1 wherever the level is not 0, clipped to the picture.
void placeGlyph(const platform::Font& font, uint32_t character, int32_t x, int32_t y, uint32_t colour,
                DibImage& colours, DibImage& alpha) {
  if (character == ' ') return;
  platform::GlyphMetrics gm;
  const uint32_t size = font.glyphOutline(character, platform::GGO_GRAY4_BITMAP, gm, 0, nullptr);
  ASSERT_NE(size, platform::GDI_ERROR);
  std::vector<uint8_t> levels(size);
  ASSERT_NE(font.glyphOutline(character, platform::GGO_GRAY4_BITMAP, gm, size, levels.data()), platform::GDI_ERROR);
  const int32_t stride = (static_cast<int32_t>(gm.gmBlackBoxX) + 3) / 4 * 4;
  const int32_t left = x + gm.gmptGlyphOrigin.x;
  const int32_t top = y + font.textMetrics().ascent - gm.gmptGlyphOrigin.y;
  for (int32_t row = 0; row < static_cast<int32_t>(gm.gmBlackBoxY); ++row) {
    for (int32_t col = 0; col < static_cast<int32_t>(gm.gmBlackBoxX); ++col) {
      const uint8_t level = levels[static_cast<size_t>(row * stride + col)];
      const int32_t px = left + col, py = top + row;
      if (level == 0 || px < 0 || py < 0 || px >= colours.width() || py >= colours.height()) continue;
      uint8_t* c = colours.pixelAddress(px, py);
      c[0] = uint8_t(colour >> 16);
      c[1] = uint8_t(colour >> 8);
      c[2] = uint8_t(colour);
      *alpha.pixelAddress(px, py) = static_cast<uint8_t>(std::min(level * 16 - 1, 255));
    }
  }
}

TEST(TextBoxModel, APageIsItsGlyphsPlacedAtTheirAdvances) {
  const int32_t savedSpeed = GameSettings::MessageSpeed.load(), savedAntialiasing = GameSettings::Antialiasing.load();
  GameSettings::MessageSpeed = 0;
  GameSettings::Antialiasing = 1;
  FakeOwner owner;
  TextBox box;
  owner.main = &box;
  box.init(&owner, 400, 150);
  const KTString text = sj("今日は良い天気ですね。\nLet's go for a walk!");
  box.render(text, false);
  GameSettings::MessageSpeed = savedSpeed;
  GameSettings::Antialiasing = savedAntialiasing;

  // One line after the other, each character one advance after the one before; the shadow
  // 2 pixels right of and below the character, drawn before it.
  ASSERT_NE(box.mainFont.handle(), nullptr);
  const platform::Font& font = *box.mainFont.handle();
  DibImage colours, alpha;
  ASSERT_TRUE(colours.create(box.picture().width(), box.picture().height(), 24));
  ASSERT_TRUE(alpha.create(box.picture().width(), box.picture().height(), 8));
  int32_t x = 0, y = TextBox::kFirstLineTop, lineHeight = 0;
  for (const char* p = text.text(); *p;) {
    if (*p == '\n') {
      y += lineHeight + TextBox::kLineGap;
      x = 0;
      lineHeight = 0;
      ++p;
      continue;
    }
    const bool pair = platform::cp932::isLeadByte(static_cast<uint8_t>(*p));
    const uint32_t character = pair ? uint32_t(uint8_t(p[0])) << 8 | uint8_t(p[1]) : uint8_t(p[0]);
    const platform::TextSize cell = font.textExtent(std::string_view(p, pair ? 2 : 1));
    placeGlyph(font, character, x + 2, y + 2, TextBox::kShadowColour, colours, alpha);
    placeGlyph(font, character, x, y, 0xFFFFFF, colours, alpha);
    x += cell.cx;
    lineHeight = std::max(lineHeight, cell.cy);
    p += pair ? 2 : 1;
  }
  EXPECT_TRUE(golden::matches("page_model_colours", box.picture(), colours));
  int alphaWrong = 0;
  for (int32_t py = 0; py < alpha.height(); ++py) {
    for (int32_t px = 0; px < alpha.width(); ++px) {
      alphaWrong += *alpha.pixelAddress(px, py) != *box.picture().alphaPlane().pixelAddress(px, py);
    }
  }
  EXPECT_EQ(alphaWrong, 0);
}

bool samePlanes(TextBox& a, TextBox& b) {
  AlphaSurface& pa = a.picture();
  AlphaSurface& pb = b.picture();
  if (pa.width() != pb.width() || pa.height() != pb.height() || pa.width() == 0) return false;
  for (int32_t y = 0; y < pa.height(); ++y) {
    if (std::memcmp(pa.pixelAddress(0, y), pb.pixelAddress(0, y), static_cast<size_t>(pa.width()) * 3) != 0 ||
        std::memcmp(pa.alphaPlane().pixelAddress(0, y), pb.alphaPlane().pixelAddress(0, y),
                    static_cast<size_t>(pa.width())) != 0) {
      return false;
    }
  }
  return true;
}

// A page drawn in a box that drew other pages before is the page a new box draws: no glyph
// kept from one font is drawn for another (sizes, bold, ruby, fonts made again from the same
// records), and a new page leaves nothing of the last, drawn grey or by text output, nor of
// glyphs cut at the picture's bottom edge.
TEST(TextBoxInk, APageDrawnAfterOthersIsThePageANewBoxDraws) {
  const int32_t savedSpeed = GameSettings::MessageSpeed.load(), savedAntialiasing = GameSettings::Antialiasing.load();
  GameSettings::MessageSpeed = 0;
  struct Page {
    const char* text;
    int32_t antialiasing;
  };
  const Page pages[] = {
      {"あいう漢字。", 1},
      {"<FONT size=40>あいう漢字。</FONT>", 1},
      {"<B>あいう</B>漢字<R text=かんじ>漢字</R>。", 1},
      {"あいう漢字。", 0},
      {"あいう漢字。<FONT size=40>あいう</FONT>", 1},
  };
  auto setUp = [](FakeOwner& owner, TextBox& box) {
    owner.main = &box;
    owner.face = sj("ＭＳ Ｐゴシック");
    box.init(&owner, 300, 60);
  };
  FakeOwner owner;
  TextBox box;
  setUp(owner, box);
  for (const Page& page : pages) {
    GameSettings::Antialiasing = page.antialiasing;
    box.newPage(false, false);
    box.render(sj(page.text), false);
    FakeOwner freshOwner;
    TextBox fresh;
    setUp(freshOwner, fresh);
    fresh.render(sj(page.text), false);
    EXPECT_TRUE(samePlanes(box, fresh)) << page.text;
    ASSERT_TRUE(box.redrawPage());
    EXPECT_TRUE(samePlanes(box, fresh)) << page.text << " drawn again";
  }
  GameSettings::MessageSpeed = savedSpeed;
  GameSettings::Antialiasing = savedAntialiasing;
}

INSTANTIATE_TEST_SUITE_P(TextBox, GoldenPage, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Antialiased" : "Plain";
                         });

}  // namespace
}  // namespace textbox_test
