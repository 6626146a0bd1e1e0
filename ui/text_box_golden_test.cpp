// A page of Japanese text with ruby, bold and a link, drawn with the real IPA font,
// anti-aliased and plain, against golden pictures (compared exactly: the font and FreeType come
// from the packages the test command installs). On a mismatch golden-out/NAME.new.png and
// NAME.diff.png are written beside the test program; KT_GOLDEN_DUMP=1 writes every picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "graphics/golden_picture.h"
#include "ui/text_box_test_support.h"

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

INSTANTIATE_TEST_SUITE_P(TextBox, GoldenPage, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Antialiased" : "Plain";
                         });

}  // namespace
}  // namespace textbox_test
