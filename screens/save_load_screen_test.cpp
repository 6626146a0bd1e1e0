// The save and load screen's slot buttons and scrolling, against slot files written by the
// game itself or built here byte by byte.
#include "screens/save_load_screen.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/testing/save_test_support.h"
#include "foundation/game_settings.h"
#include "foundation/save_stream.h"
#include "graphics/testing/golden_picture.h"
#include "platform/gdi/shapes.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/testing/scripted_message_boxes.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"
#include "resources/program_resources.h"
#include "scenario/testing/script_test_support.h"
#include "screens/screen_link.h"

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
    EXPECT_EQ(SaveData::readSlotVariable(file, "date", value), c.found);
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

// ---- the screen, run as a user would through the scripted responder

using platform::DialogDriver;

intptr_t ownerProcedure(platform::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  return platform::defWindowProc(w, m, wp, lp);
}

// The game window the screen opens over; the game's own boxes are recorded.
class ScreenOwner : public EngineOwner {
 public:
  platform::WindowHandle windowHandle() const override { return window; }
  void postMessage(uint32_t, uintptr_t, intptr_t) override {}
  intptr_t sendMessage(uint32_t, uintptr_t, intptr_t, platform::Waitable&) override { return 0; }
  void hide() override {}
  void warpCursor(int32_t, int32_t) override {}
  int32_t messageBox(const KTString& text, const KTString&, uint32_t) override {
    boxes.emplace_back(text.view());
    return platform::IDOK;
  }

  platform::WindowHandle window;
  std::vector<std::string> boxes;
};

class SaveLoadScreenTest : public SaveSlotButtonTest {
 protected:
  void SetUp() override {
    runFolder_ = fs::current_path();
    SaveSlotButtonTest::SetUp();
    const char* zone = std::getenv("TZ");
    zone_ = zone ? std::optional<std::string>(zone) : std::nullopt;
    setenv("TZ", "UTC", 1);
    tzset();
    editComment_ = GameSettings::EditComment;
    resources::installPlayerResources();
    platform::registerClass({"ScreenOwner", 0, ownerProcedure, 0x00000000});
    platform::CreateWindowParams p;
    p.className = "ScreenOwner";
    p.style = platform::WS_POPUP | platform::WS_VISIBLE;
    p.x = 100;
    p.y = 80;
    p.width = 800;
    p.height = 600;
    owner.window = platform::createWindow(p);
    rig = std::make_unique<save_test::SaveRig>(nullptr, &screens);
    rig->game.owner = &owner;
    rig->game.resume();
    rig->window.appendText(sj("夕暮れの駅で"), true);
    rig->windowLink.show(false);
  }
  void TearDown() override {
    rig.reset();
    platform::destroyWindow(owner.window);
    platform::setModuleResources(nullptr);
    GameSettings::EditComment = editComment_;
    zone_ ? setenv("TZ", zone_->c_str(), 1) : unsetenv("TZ");
    tzset();
    SaveSlotButtonTest::TearDown();
  }

  // Saves the slot with a "date" and a comment, then gives it a thumbnail of one colour
  // written at a fixed time (2002-12-03 06:46 UTC, a minute later per slot).
  void saveSlot(int32_t slot, const std::string& date, const std::string& comment, uint32_t colour) {
    rig->game.variable(KTString("date", -1), false).setValue(sj(date));
    const KTString text = sj(comment);
    ASSERT_TRUE(rig->game.saveSlot(slot, &text));
    const std::string name = "SAVE/save" + std::string(slot < 10 ? "0" : "") + std::to_string(slot);
    writeFile(name, bmp(80, 60, colour));
    const timespec at[2] = {{1038898013 + 60 * slot, 0}, {1038898013 + 60 * slot, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), at, 0), 0);
  }

  // The screen in mode for slot -1, ended should a script leave it open.
  int32_t runScreen(int32_t mode) {
    save_test::QuitWatchdog watchdog;
    const int32_t result = mode == 1 ? rig->game.showSaveDialog(-1) : rig->game.showLoadDialog(-1);
    EXPECT_FALSE(watchdog.expired()) << "the screen was left open";
    return result;
  }

  // While the screen is open the engine and the compositor's timer are paused and the main
  // message window is hidden.
  bool enginePaused() const {
    return !rig->game.runEvent.handle()->isSet() && rig->link.timerPauses == 1 && !rig->windowLink.isShown();
  }
  bool engineRunning() const {
    return rig->game.runEvent.handle()->isSet() && rig->link.timerPauses == 0 && rig->windowLink.isShown();
  }

  // The colour the screen shows at a point of the dialog's client area.
  static uint32_t shownAt(DialogDriver& d, int32_t x, int32_t y) {
    const platform::FrameSnapshot frame = d.screenshot();
    const platform::PixelPoint root = platform::clientToScreen(platform::rootOf(d.dialog()), {0, 0});
    const platform::PixelPoint at = platform::clientToScreen(d.dialog(), {x, y});
    const uint8_t* p = frame.row(at.y - root.y) + 3 * (at.x - root.x);
    return p[2] | (p[1] << 8) | (p[0] << 16);
  }
  // The middle of the thumbnail of button i.
  static uint32_t thumbnailShown(DialogDriver& d, int32_t i) { return shownAt(d, 30 + 2 + 40, 44 + 66 * i + 2 + 30); }

  // The golden pictures are this screen's own output, kept only to see when its look changes;
  // the behaviour is checked beside them.
  void expectScreen(DialogDriver& d, const std::string& name) {
    const platform::FrameSnapshot frame = d.screenshot();
    const platform::PixelRect r = platform::windowRect(d.dialog());
    const platform::PixelPoint root = platform::clientToScreen(platform::rootOf(d.dialog()), {0, 0});
    DibImage actual;
    actual.create(r.width(), r.height(), 24);
    for (int32_t y = 0; y < r.height(); ++y) {
      std::copy_n(frame.row(r.top - root.y + y) + 3 * (r.left - root.x), static_cast<size_t>(r.width()) * 3,
                  actual.pixelAddress(0, y));
    }
    const std::string path =
        std::string(std::getenv("KT_SOURCE_DIR")) + "/testdata/golden/save_load_screen/" + name + ".png";
    DibImage expected;
    const bool found = fs::exists(path) && expected.load(path.c_str()) && expected.width() > 0;
    const fs::path game = fs::current_path();
    fs::current_path(runFolder_);
    if (found) {
      EXPECT_TRUE(golden::matches("save_load_screen_" + name, actual, expected));
    } else {
      fs::create_directories("golden-out");
      golden::writePicture(actual, "golden-out/save_load_screen_" + name + ".new.png");
      ADD_FAILURE() << "no golden picture " << path << "; see golden-out/save_load_screen_" << name << ".new.png";
    }
    fs::current_path(game);
  }

  static std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  ScreenOwner owner;
  ScreenLink screens;
  std::unique_ptr<save_test::SaveRig> rig;
  platform::ScriptedDialogs dialogs;
  platform::ScriptedMessageBoxes boxes;

 private:
  fs::path runFolder_;
  std::optional<std::string> zone_;
  int32_t editComment_ = 1;
};

constexpr uint32_t kRed = 0x000000FF, kGreen = 0x0000FF00, kBlue = 0x00FF0000, kYellow = 0x0000FFFF;
// データを上書きしますが、よろしいでしょうか？
const std::string kOverwriteQuestion = sj("データを上書きしますが、よろしいでしょうか？").text();

TEST_F(SaveLoadScreenTest, SavingAsksBeforeOverwritingAndEndsOnceTheSlotIsWritten) {
  // Saved newest last, so the screen opens at slot 0.
  saveSlot(7, "冬", "seven", kYellow);
  saveSlot(3, "秋の夜", "月がきれいだ", kBlue);
  saveSlot(1, "夏", std::string(40, 'x'), kGreen);
  saveSlot(0, "春の日", "はじまり", kRed);
  ASSERT_EQ(rig->game.saveData().lastUserSlot(), 0);
  const std::string before = fileText("SAVE/save03.dat");
  GameSettings::EditComment = 1;
  boxes.answer(platform::IDNO);
  boxes.answer(platform::IDYES);

  bool pausedMeanwhile = false;
  dialogs.onDialog(SaveLoadDialog::kTemplate, [&](DialogDriver& d) {
    pausedMeanwhile = enginePaused();
    expectScreen(d, "save_first_page");
    EXPECT_EQ(thumbnailShown(d, 0), kRed);
    EXPECT_EQ(thumbnailShown(d, 1), kGreen);
    EXPECT_EQ(thumbnailShown(d, 3), kBlue);
    EXPECT_EQ(thumbnailShown(d, 2), 0u);  // empty, but a slot to save into
    for (int id = 300; id < 305; ++id) EXPECT_TRUE(platform::isWindowEnabled(platform::getDlgItem(d.dialog(), id))) << id;

    // Declined: nothing written, the screen stays.
    d.press(303);
    EXPECT_EQ(boxes.requests().size(), 1u);
    EXPECT_EQ(fileText("SAVE/save03.dat"), before);
    EXPECT_TRUE(platform::isWindowVisible(d.dialog()));

    // The second page shows slots 5 to 9.
    d.scroll(SaveLoadDialog::kScrollBarId, platform::SB_PAGEDOWN);
    EXPECT_EQ(platform::sendDlgItemMessage(d.dialog(), SaveLoadDialog::kScrollBarId, platform::SBM_GETPOS, 0, 0), 5);
    EXPECT_EQ(thumbnailShown(d, 2), kYellow);
    EXPECT_EQ(thumbnailShown(d, 3), 0u);
    d.scroll(SaveLoadDialog::kScrollBarId, platform::SB_PAGEUP);
    EXPECT_EQ(thumbnailShown(d, 3), kBlue);

    // Confirmed: the comment dialog starts with the default comment, and its text is saved.
    dialogs.onDialog(CommentDialog::kTemplate, [&](DialogDriver& c) {
      EXPECT_EQ(platform::getDlgItemText(c.dialog(), CommentDialog::kEditId, 100), sj("夕暮れの駅で").view());
      c.type(CommentDialog::kEditId, sj("書き直した").text());
      c.press(platform::IDC_OK);
    });
    d.press(303);
  });
  EXPECT_EQ(runScreen(1), 0);
  EXPECT_TRUE(pausedMeanwhile);
  EXPECT_TRUE(engineRunning());
  EXPECT_EQ(dialogs.dialogsShown(), (std::vector<int32_t>{SaveLoadDialog::kTemplate, CommentDialog::kTemplate}));
  ASSERT_EQ(boxes.requests().size(), 2u);
  for (const platform::MessageBoxRequest& box : boxes.requests()) {
    EXPECT_EQ(box.text, kOverwriteQuestion);
    EXPECT_EQ(box.caption, sj("確認してください").view());
    EXPECT_EQ(box.flags & 0xF, platform::MB_YESNO);
  }
  EXPECT_EQ(fileText("SAVE/comm03.txt"), sj("書き直した").view());
  EXPECT_NE(fileText("SAVE/save03.dat"), before);
  EXPECT_EQ(rig->game.saveData().lastUserSlot(), 3);

  // The next screen opens at the slot just saved; cancelling changes nothing.
  int32_t firstShown = -1;
  dialogs.onDialog(SaveLoadDialog::kTemplate, [&](DialogDriver& d) {
    firstShown = static_cast<int32_t>(
        platform::sendDlgItemMessage(d.dialog(), SaveLoadDialog::kScrollBarId, platform::SBM_GETPOS, 0, 0));
    d.key(platform::VK_ESCAPE);
  });
  EXPECT_EQ(runScreen(1), 0);
  EXPECT_EQ(firstShown, 3);
  EXPECT_EQ(fileText("SAVE/comm03.txt"), sj("書き直した").view());
  EXPECT_TRUE(engineRunning());
}

TEST_F(SaveLoadScreenTest, LoadingTakesOnlySlotsThatHoldDataAndLeavesTheLoadToTheEngine) {
  saveSlot(2, "a", "two", kGreen);
  saveSlot(57, "b", "damaged", kRed);
  saveSlot(58, "c", "fifty-eight", kBlue);
  writeFile("SAVE/save57.dat", u32(8) + "xx");
  // The screen opens at the newest save, the first slot shown at most 55: slot 58 is the fourth.
  platform::setLogicalPixelsPerInch(120, 120);
  bool pausedMeanwhile = false;
  dialogs.onDialog(SaveLoadDialog::kTemplate, [&](DialogDriver& d) {
    platform::setLogicalPixelsPerInch(96, 96);
    pausedMeanwhile = enginePaused();
    auto position = [&] {
      return platform::sendDlgItemMessage(d.dialog(), SaveLoadDialog::kScrollBarId, platform::SBM_GETPOS, 0, 0);
    };
    EXPECT_EQ(position(), 55);
    EXPECT_EQ(thumbnailShown(d, 3), kBlue);
    for (auto [id, enabled] : {std::pair{300, false}, {301, false}, {302, true}, {303, true}, {304, false}}) {
      EXPECT_EQ(platform::isWindowEnabled(platform::getDlgItem(d.dialog(), id)), enabled) << id;
    }
    // The close button is sized by the screen's scale: 125 x 25 at 120 pixels per inch.
    const platform::PixelRect close = platform::windowRect(platform::getDlgItem(d.dialog(), SaveLoadDialog::kCloseButtonId));
    EXPECT_EQ(close.left, 321);
    EXPECT_EQ(close.top, 384);
    EXPECT_EQ(close.width(), 125);
    EXPECT_EQ(close.height(), 25);

    // One wheel notch of any size moves one slot; the scroll bar takes the focus.
    platform::sendMessage(d.dialog(), platform::WM_MOUSEWHEEL, platform::makeWParam(0, -360), 0);
    EXPECT_EQ(position(), 55);
    EXPECT_EQ(platform::getFocus(), platform::getDlgItem(d.dialog(), SaveLoadDialog::kScrollBarId));
    platform::sendMessage(d.dialog(), platform::WM_MOUSEWHEEL, platform::makeWParam(0, 1), 0);
    EXPECT_EQ(position(), 54);
    EXPECT_EQ(thumbnailShown(d, 4), kBlue);
    EXPECT_TRUE(platform::isWindowEnabled(platform::getDlgItem(d.dialog(), 304)));
    platform::sendMessage(d.dialog(), platform::WM_MOUSEWHEEL, platform::makeWParam(0, -platform::WHEEL_DELTA), 0);
    EXPECT_EQ(position(), 55);

    d.press(300);  // an empty slot cannot be loaded
    EXPECT_TRUE(platform::isWindowVisible(d.dialog()));
    d.press(303);
  });
  EXPECT_EQ(runScreen(0), 1);
  EXPECT_TRUE(pausedMeanwhile);
  EXPECT_EQ(rig->game.pendingLoadSlot(), 58);
  EXPECT_TRUE(rig->game.loadEvent.handle()->isSet());
  // The engine runs on to its load, which shows the window again and runs the timer.
  EXPECT_TRUE(rig->game.runEvent.handle()->isSet());
  EXPECT_EQ(rig->link.timerPauses, 1);
  EXPECT_FALSE(rig->windowLink.isShown());
  rig->link.resumeTimer();
  rig->windowLink.show(false);
  rig->game.loadEvent.reset();
  rig->game.setPendingLoadSlot(-1);

  // A slot whose state cannot be read is refused once the screen is closed; so is nothing.
  for (auto answer : std::vector<std::function<void(DialogDriver&)>>{[](DialogDriver& d) { d.press(302); },
                                                                   [](DialogDriver& d) { d.close(); }}) {
    dialogs.onDialog(SaveLoadDialog::kTemplate, answer);
    EXPECT_EQ(runScreen(0), 0);
    EXPECT_EQ(rig->game.pendingLoadSlot(), -1);
    EXPECT_FALSE(rig->game.loadEvent.handle()->isSet());
    EXPECT_TRUE(engineRunning());
  }
  EXPECT_EQ(owner.boxes, std::vector<std::string>{std::string(sj("セーブデータが壊れています。").view())});
}

TEST_F(SaveLoadScreenTest, TheCommentDialogCanBeCancelledOrLeftOutAndAFailedWriteKeepsTheScreen) {
  GameSettings::EditComment = 1;
  dialogs.onDialog(SaveLoadDialog::kTemplate, [&](DialogDriver& d) {
    dialogs.onDialog(CommentDialog::kTemplate, [](DialogDriver& c) { c.close(); });
    d.press(301);
    EXPECT_FALSE(fs::exists("SAVE/save01"));
    EXPECT_TRUE(platform::isWindowVisible(d.dialog()));
    d.key(platform::VK_ESCAPE);
  });
  EXPECT_EQ(runScreen(1), 0);

  // Without comment editing the default comment is saved at once.
  GameSettings::EditComment = 0;
  dialogs.onDialog(SaveLoadDialog::kTemplate, [&](DialogDriver& d) {
    // A slot file that cannot be replaced: one box, nothing saved, the screen stays.
    writeFile("SAVE/save04.dat.tmp", "x");
    fs::permissions("SAVE/save04.dat.tmp", fs::perms::owner_read);
    d.press(304);
    EXPECT_FALSE(fs::exists("SAVE/save04"));
    EXPECT_TRUE(platform::isWindowVisible(d.dialog()));
    d.press(301);
  });
  EXPECT_EQ(runScreen(1), 0);
  EXPECT_EQ(dialogs.dialogsShown(),
            (std::vector<int32_t>{SaveLoadDialog::kTemplate, CommentDialog::kTemplate, SaveLoadDialog::kTemplate}));
  EXPECT_EQ(fileText("SAVE/comm01.txt"), sj("夕暮れの駅で").view());
  ASSERT_EQ(boxes.requests().size(), 1u);
  EXPECT_EQ(boxes.requests()[0].text, kWriteFailedText);
  EXPECT_TRUE(engineRunning());
}

}  // namespace
