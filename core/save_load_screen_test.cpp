// The save and load screen's slot buttons and scrolling, against slot files written by the
// game itself or built here byte by byte.
#include "core/save_load_screen.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/save_test_support.h"
#include "foundation/save_stream.h"
#include "platform/gdi/shapes.h"
#include "platform/window/window_messages.h"
#include "scenario/script_test_support.h"

namespace {

namespace fs = std::filesystem;
using save_test::sj;

void writeFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string u32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
  return s;
}
std::string text(const std::string& s) { return u32(static_cast<uint32_t>(s.size())) + s; }

// A bottom-up 24-bit BMP of one colour (0x00BBGGRR).
std::string bmp(int32_t width, int32_t height, uint32_t colour) {
  const int32_t stride = (width * 3 + 3) & ~3;
  std::string rows;
  for (int32_t y = 0; y < height; ++y) {
    std::string row;
    for (int32_t x = 0; x < width; ++x) {
      row += static_cast<char>(colour >> 16);
      row += static_cast<char>(colour >> 8);
      row += static_cast<char>(colour);
    }
    row.resize(stride, '\0');
    rows += row;
  }
  std::string info = u32(40) + u32(width) + u32(height) + std::string("\x01\x00\x18\x00", 4) + u32(0) +
                     u32(static_cast<uint32_t>(rows.size())) + u32(0) + u32(0) + u32(0) + u32(0);
  std::string file = "BM" + u32(static_cast<uint32_t>(14 + info.size() + rows.size())) + u32(0) + u32(14 + 40);
  return file + info + rows;
}

uint32_t pixel(const DibImage& picture, int32_t x, int32_t y) {
  const uint8_t* p = picture.pixelAddress(x, y);
  return p[2] | (p[1] << 8) | (p[0] << 16);
}

class SaveSlotButtonTest : public ScriptFolderTest {
 protected:
  void SetUp() override {
    ScriptFolderTest::SetUp();
    write("Script/main.txt", save_test::kScript);
  }
};

TEST_F(SaveSlotButtonTest, AnEmptySlotShowsNoDataAndOnlySavingTakesIt) {
  writeFile("SAVE/save04", bmp(80, 60, 0x00FF0000));
  writeFile("SAVE/comm04.txt", "shown before");
  SaveSlotButton button;
  ASSERT_TRUE(button.readSlot(4, 0));
  EXPECT_EQ(pixel(button.thumbnail, 10, 10), 0x00FF0000u);

  // The comment and slot files alone are no data: the thumbnail makes the slot.
  writeFile("SAVE/comm05.txt", "orphan");
  writeFile("SAVE/save05.dat", u32(8));
  for (int32_t mode : {0, 1}) {
    EXPECT_EQ(button.readSlot(5, mode), mode == 1);
    EXPECT_EQ(button.slot, 5);
    EXPECT_EQ(button.hasData, 0);
    EXPECT_EQ(button.timeText.view(), "----/--/-- --:--:--");
    EXPECT_TRUE(button.comment.isEmpty());
    EXPECT_TRUE(button.dateText.isEmpty());
    EXPECT_EQ(pixel(button.thumbnail, 10, 10), 0u);
  }
}

TEST_F(SaveSlotButtonTest, ASavedSlotShowsItsThumbnailTimeDateAndComment) {
  save_test::SaveRig rig;
  save_test::fillFullState(rig.game, rig.window, rig.sound);
  const KTString comment = sj("春の日の記録");
  ASSERT_TRUE(rig.game.saveSlot(7, &comment));
  // 2002-12-03 06:46:53 in a zone nine hours east of UTC.
  const timespec times[2] = {{1038865613, 0}, {1038865613, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, "SAVE/save07", times, 0), 0);
  const char* zone = std::getenv("TZ");
  const std::string saved = zone ? zone : "";
  setenv("TZ", "JST-9", 1);
  tzset();

  SaveSlotButton button;
  EXPECT_TRUE(button.readSlot(7, 0));
  zone ? setenv("TZ", saved.c_str(), 1) : unsetenv("TZ");
  tzset();
  EXPECT_EQ(button.hasData, 1);
  EXPECT_EQ(button.timeText.view(), "2002/12/03 06:46:53");
  EXPECT_EQ(button.dateText.view(), sj("春の日").view());
  EXPECT_EQ(button.comment.view(), comment.view());
  EXPECT_EQ(button.thumbnailPath.view(), "SAVE\\save07");
  // The thumbnail is the stage the game showed, 80 x 60 from its top-left corner.
  AlphaSurface written;
  written.load("SAVE\\save07");
  for (auto [x, y] : {std::pair{0, 0}, {40, 30}, {79, 59}}) EXPECT_EQ(pixel(button.thumbnail, x, y), pixel(written, x, y));
}

TEST_F(SaveSlotButtonTest, APictureSmallerThanTheThumbnailLeavesTheRestBlack) {
  writeFile("SAVE/save01", bmp(80, 60, 0x00FFFFFF));
  writeFile("SAVE/save02", bmp(30, 20, 0x000000FF));
  SaveSlotButton button;
  button.readSlot(1, 1);
  button.readSlot(2, 1);
  EXPECT_EQ(pixel(button.thumbnail, 29, 19), 0x000000FFu);
  EXPECT_EQ(pixel(button.thumbnail, 30, 19), 0u);
  EXPECT_EQ(pixel(button.thumbnail, 29, 20), 0u);

  writeFile("SAVE/save03", "\x89PNG\r\n\x1a\n damaged");
  EXPECT_TRUE(button.readSlot(3, 0));  // a damaged picture is still a slot, shown black
  EXPECT_EQ(pixel(button.thumbnail, 0, 0), 0u);
}

TEST_F(SaveSlotButtonTest, CommentsLongerThanTheButtonAreCutByBytes) {
  struct Case {
    std::string stored, shown;
  } cases[] = {
      {std::string(36, 'a'), std::string(36, 'a')},
      {std::string(37, 'b'), std::string(32, 'b') + "..."},
      // The cut counts bytes: it may fall between the bytes of a double-byte character.
      {std::string(31, 'c') + "\x82\xa0" + std::string(10, 'd'), std::string(31, 'c') + "\x82..."},
      {"", ""},
  };
  writeFile("SAVE/save00", bmp(8, 8, 0));
  for (const Case& c : cases) {
    writeFile("SAVE/comm00.txt", c.stored);
    SaveSlotButton button;
    button.readSlot(0, 0);
    EXPECT_EQ(button.comment.view(), c.shown) << c.stored;
  }
}

// The slot file's head: version, script and position, choice records, then the locals.
std::string slotHead(uint32_t version, const std::string& records, uint32_t recordCount,
                     const std::vector<std::pair<std::string, std::string>>& locals) {
  std::string s = u32(version) + text("Script\\main.txt") + u32(3) + u32(recordCount) + records;
  s += u32(static_cast<uint32_t>(locals.size()));
  for (const auto& [name, value] : locals) s += text(name) + text(value);
  return s;
}

TEST(SlotVariableTest, TheFirstDateVariableIsFoundInEitherRecordForm) {
  // Current form: marker 1, href, text, disabled, kind, hover and click sounds.
  const std::string current = u32(1) + text("#a") + text("yes") + u32(0) + u32(0xFFFF) + text("") + text("");
  // Old form of version 4: href, text, condition.
  const std::string old = text("#a") + text("yes") + text("");
  const std::string damagedCount = u32(8) + text("Script\\main.txt") + u32(3) + u32(0x7FFFFFFF);
  struct Case {
    std::string file;
    bool found;
    std::string value;
  } cases[] = {
      {slotHead(8, current, 1, {{"count", "1"}, {"Date", "spring"}, {"date", "later"}}), true, "spring"},
      {slotHead(4, old + old, 2, {{"DATE", "winter"}}), true, "winter"},
      {slotHead(8, "", 0, {{"dates", "no"}}), false, ""},
      {damagedCount, false, ""},  // a count past the end, never a loop of that size
      {slotHead(8, current, 1, {{"date", "cut"}}).substr(0, 60), false, ""},
  };
  for (Case& c : cases) {
    KTFile file;
    file.openImage(reinterpret_cast<uint8_t*>(c.file.data()), static_cast<uint32_t>(c.file.size()));
    KTString value("stale", -1);
    EXPECT_EQ(Game::readSlotVariable(file, "date", value), c.found);
    EXPECT_EQ(value.view(), c.value);
  }
}

TEST(SaveLoadDialogTest, ScrollingStaysWithinTheFirstSlots) {
  using platform::SB_BOTTOM, platform::SB_ENDSCROLL, platform::SB_LINEDOWN, platform::SB_LINEUP,
      platform::SB_PAGEDOWN, platform::SB_PAGEUP, platform::SB_THUMBTRACK, platform::SB_THUMBPOSITION;
  struct Case {
    uint32_t request;
    int32_t from, track, to;
  } cases[] = {
      {SB_LINEUP, 0, 0, 0},      {SB_LINEUP, 10, 0, 9},        {SB_LINEDOWN, 55, 0, 55},
      {SB_LINEDOWN, 54, 0, 55},  {SB_PAGEUP, 3, 0, 0},         {SB_PAGEUP, 30, 0, 25},
      {SB_PAGEDOWN, 52, 0, 55},  {SB_PAGEDOWN, 20, 0, 25},     {SB_THUMBTRACK, 4, 41, 41},
      {SB_THUMBPOSITION, 4, 17, 17}, {SB_BOTTOM, 12, 0, 12},   {SB_ENDSCROLL, 12, 40, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SaveLoadDialog::scrolled(c.request, c.from, c.track), c.to) << c.request << " from " << c.from;
  }
  // One notch of any size moves one slot.
  EXPECT_EQ(SaveLoadDialog::wheeled(-360, 10), 11);
  EXPECT_EQ(SaveLoadDialog::wheeled(-1, 55), 55);
  EXPECT_EQ(SaveLoadDialog::wheeled(120, 10), 9);
  EXPECT_EQ(SaveLoadDialog::wheeled(0, 0), 0);

  for (auto [last, first] : {std::pair{-1, 0}, {99, 0}, {3, 3}, {55, 55}, {58, 55}}) {
    EXPECT_EQ(SaveLoadDialog::firstVisibleSlot(last), first) << last;
  }
}

TEST(SaveLoadDialogTest, TheScaleIsTheDesktopsPixelsPerInchOver96) {
  platform::setLogicalPixelsPerInch(120, 144);
  double x = 0, y = 0;
  computeDpiScale(x, y);
  platform::setLogicalPixelsPerInch(96, 96);
  EXPECT_DOUBLE_EQ(x, 1.25);
  EXPECT_DOUBLE_EQ(y, 1.5);
}

TEST_F(SaveSlotButtonTest, PaintingShowsTheStateByEdgesAndThumbnailPlace) {
  writeFile("SAVE/save09", bmp(80, 60, 0x0000FF00));
  SaveSlotButton button;
  button.readSlot(9, 0);
  const uint32_t shadow = platform::getSysColor(platform::COLOR_BTNSHADOW);
  const uint32_t grey = platform::getSysColor(platform::COLOR_GRAYTEXT);
  struct Case {
    uint32_t action, state;
    uint32_t topLeft, bottomRight;
    int32_t thumbnailAt;
  } cases[] = {
      {platform::ODA_SELECT, platform::ODS_SELECTED, shadow, 0x00FFFFFF, 3},
      {platform::ODA_DRAWENTIRE, platform::ODS_SELECTED | platform::ODS_FOCUS, grey, 0, 2},  // drawn whole: not pressed
      {platform::ODA_FOCUS, platform::ODS_FOCUS, grey, 0, 2},
      {platform::ODA_DRAWENTIRE, 0, 0x00FFFFFF, shadow, 2},
  };
  for (const Case& c : cases) {
    DibSurface face;
    ASSERT_TRUE(face.create(SaveSlotButton::kWidth, SaveSlotButton::kHeight, 24));
    button.paint(*face.deviceContext(), c.action, c.state);
    EXPECT_EQ(pixel(face, 200, 0), c.topLeft);
    EXPECT_EQ(pixel(face, 0, 30), c.topLeft);
    EXPECT_EQ(pixel(face, 200, 65), c.bottomRight);
    EXPECT_EQ(pixel(face, 398, 30), c.bottomRight);
    EXPECT_EQ(pixel(face, 300, 62), 0x00663000u);  // the face
    const int32_t at = c.thumbnailAt;
    EXPECT_EQ(pixel(face, at, at), 0x0000FF00u);
    EXPECT_EQ(pixel(face, at + 79, at + 59), 0x0000FF00u);
    EXPECT_EQ(pixel(face, at - 1 + (at == 2 ? 81 : 0), at + 10), 0x00663000u);
    // White text in the number's place and the time's.
    auto whiteIn = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
      int n = 0;
      for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) n += pixel(face, x, y) == 0x00FFFFFF;
      return n;
    };
    EXPECT_GT(whiteIn(94, 8, 142, 34), 20);
    EXPECT_GT(whiteIn(142, 8, 398, 21), 20);
    EXPECT_EQ(whiteIn(96, 40, 398, 60), 0);  // no comment
  }
}

}  // namespace
