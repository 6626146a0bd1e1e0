// The save data: slot files and "save.dat" through a game with a real compositor and message
// window. The expected bytes are built here from the file layouts (an independent model of the
// format), never taken from the writer's own output.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/testing/game_test_support.h"
#include "core/testing/save_test_support.h"
#include "foundation/kt_exception.h"
#include "graphics/alpha_surface.h"

namespace {

using save_test::FakeSound;
using save_test::SaveRig;
using save_test::sj;
using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Wraps a C string into a KTString with a length argument of -1, the shorthand every test here
// uses for names, values and tags.
KTString t(const char* s) { return KTString(s, -1); }

// Reads the whole file as raw bytes; a file that cannot be opened reads as no bytes, which the
// comparisons then report as a mismatch.
Bytes fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Makes the parent folder first, so a damaged or hand-built slot file can be planted before any
// save has made "SAVE"; the stream truncates, so old content never survives.
void writeBytes(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// The layout model: little-endian words and counted texts.
class Layout {
 public:
  // Four bytes, lowest first: u32(0x0102) appends 02 01 00 00.
  Layout& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  // Keeps only the low 16 bits of v: u16(0x12345) appends 45 23.
  Layout& u16(uint32_t v) {
    bytes.push_back(uint8_t(v));
    bytes.push_back(uint8_t(v >> 8));
    return *this;
  }
  // A counted text is a 32-bit length followed by the bytes, with no terminator: text("on")
  // appends 02 00 00 00 'o' 'n'.
  Layout& text(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  Layout& text(const KTString& s) { return text(s.view()); }
  // A flag list is a 32-bit count and then one byte per flag, 1 for any nonzero value: {1, 0, 5}
  // gives 03 00 00 00 01 00 01.
  Layout& flags(const std::vector<int32_t>& f) {
    u32(static_cast<uint32_t>(f.size()));
    for (int32_t v : f) bytes.push_back(v != 0);
    return *this;
  }
  // Six words in the order x, y, zoom, zoomType, shade, alpha; olderSlot writes only the first
  // five for version 1.
  Layout& layer(const Layer& l) { return u32(l.x).u32(l.y).u32(l.zoom).u32(l.zoomType).u32(l.shade).u32(l.alpha); }
  // A file layer is its file name followed by the six layer words.
  Layout& fileLayer(const FileLayer& l) { return text(l.fileName).layer(l); }
  // Seven texts, then composed, three words written as 0 whatever the record holds, active, and
  // last the layer words.
  Layout& bustup(const BustupLayer& b) {
    text(b.name).text(b.body).text(b.face).text(b.front).text(b.fifth).text(b.mode).text(b.align);
    return u32(b.composed).u32(0).u32(0).u32(0).u32(b.active).layer(b);
  }
  // The built image, compared directly or spliced into bytes read from disk.
  Bytes bytes;
};

// Every test starts with Script/main.txt written from the shared test script, so the game has a
// script to name in its slot files.
class SaveDataTest : public ScriptFolderTest {
 protected:
  void SetUp() override {
    ScriptFolderTest::SetUp();
    write("Script/main.txt", save_test::kScript);
  }

  // The slot file of the full state as the layouts give it: script block, choices, locals, the
  // stage, the font face, the main message window with its text box, the sound block, disc,
  // box, auto mode and the three spare words.
  static Bytes expectedSlotFile(SaveRig& rig) {
    Game& g = rig.game;
    Layout l;
    // Version word 8, the script name with its backslash, then the word 1 that closes the script
    // block.
    l.u32(8).text("Script\\main.txt").u32(1);
    // Choice count 2, matching the two records that follow.
    l.u32(2);
    // A choice record: a leading word, href, text, the disabled word, the kind 0xFFFF, then hover
    // and click sound names; the round trip reads these back as "on", "push" and disabled 1 on the
    // second.
    l.u32(1).text(sj("#left")).text(sj("左へ行く")).u32(0).u32(0xFFFF).text("on").text("push");
    l.u32(1).text(sj("#right")).text(sj("右へ")).u32(1).u32(0xFFFF).text("").text("");
    // Two locals as name and value pairs; the number 12 is stored as the text "12".
    l.u32(2).text("date").text(sj("春の日")).text("count").text("12");
    // The layers come from the filled stage at run time, so only their order and per-layer layout
    // are fixed here.
    l.fileLayer(g.stage().background());
    for (const BustupLayer& b : g.stage().bustups()) l.bustup(b);
    for (const PictureLayer& p : g.stage().pictureLayers()) l.fileLayer(p);
    l.text(sj("ＭＳ ゴシック"));
    // The box edges are taken from the window rather than written as numbers, since fillFullState
    // sets them.
    const KTRect& box = rig.window.box();
    // Page text, the four box edges, a word 1 and the text again; the round trip sees page text
    // "hello" and one backlog entry.
    l.text("hello").u32(box.left).u32(box.top).u32(box.right).u32(box.bottom).u32(1).text("hello");
    // An empty text and ten fixed words, the same ten that olderSlot writes for every version.
    l.text("").u32(40).u32(420).u32(720).u32(160).u32(20).u32(12).u32(0).u32(0).u32(60).u32(59);
    // The music name with two words, then four name and word pairs; the round trip restarts
    // exactly the two named sounds and reads 0x80 as the music flags.
    l.text("bgm01").u32(1).u32(0x80).text("").u32(0).text("").u32(0).text("rain").u32(0x10).text("").u32(0);
    // Disc name, current box 3, auto mode 1, then the three spare words as 0.
    l.text("disc2").u32(3).u32(1).u32(0).u32(0).u32(0);
    return l.bytes;
  }
};

TEST_F(SaveDataTest, TheSlotFilesAndSaveDatHoldTheLayoutsBytes) {
  SaveRig rig;
  save_test::fillFullState(rig.game, rig.window, rig.sound);
  // A null comment makes the game build the default one from the page, here "hello".
  ASSERT_TRUE(rig.game.saveSlot(3, nullptr));

  EXPECT_EQ(fileBytes("SAVE/save03.dat"), expectedSlotFile(rig));
  EXPECT_EQ(fileBytes("SAVE/comm03.txt"), Bytes({'h', 'e', 'l', 'l', 'o'}));  // the default comment
  AlphaSurface thumbnail;
  // The thumbnail has no extension and is loaded by its backslash path; 80 by 60 is what every
  // saved slot gets here.
  thumbnail.load("SAVE\\save03");
  EXPECT_EQ(thumbnail.width(), 80);
  EXPECT_EQ(thumbnail.height(), 60);

  Layout d;
  // save.dat version 3, a 16-bit global count of 1, then the global "cleared" with value "1".
  d.u32(3).u16(1).text("cleared").text("1");
  // The read-flag registry: count 2, then each script name with its flag list; the main script's
  // flags come from the live script, so only their layout is modeled.
  d.u32(2).text("Script\\main.txt").flags(rig.game.scriptHolder().script().readFlags());
  d.text("Script\\other.txt").flags({1, 0, 1});
  // Last saved slot and last user slot, both 3 after saving slot 3.
  d.u32(3).u32(3);
  // Seen graphics: a count and then one name each.
  d.u32(2).text("bg01").text("ev02");
  // Seven settings words; the round trip reads the voice volume 90 back from them.
  d.u32(1).u32(1).u32(0).u32(1).u32(40).u32(90).u32(100);
  // Voice-class values: count 2, then one word per class.
  d.u32(2).u32(1).u32(0);
  EXPECT_EQ(fileBytes("SAVE/save.dat"), d.bytes);
  // Nothing of the replacement is left over.
  for (const auto& entry : fs::directory_iterator("SAVE")) EXPECT_NE(entry.path().extension(), ".tmp");
}

// The same state saved, loaded into a new game and saved again must give byte-for-byte the same
// slot file.
TEST_F(SaveDataTest, ARoundTripRestoresEveryFieldAndSavesTheSameBytes) {
  Bytes first;
  {
    SaveRig rig;
    save_test::fillFullState(rig.game, rig.window, rig.sound);
    ASSERT_TRUE(rig.game.saveSlot(3, nullptr));
    first = fileBytes("SAVE/save03.dat");
  }
  SaveRig rig;
  Game& g = rig.game;
  // save.dat is read before the slot, which is where the read flags and seen graphics checked
  // below come from.
  g.loadSystemData();
  EXPECT_FALSE(g.saveData().systemDataDamaged());
  ASSERT_TRUE(g.loadSlot(3));

  EXPECT_EQ(g.scriptHolder().script().name().view(), "Script\\main.txt");
  // Index 0 with the token text "hello": the slot keeps the token being run, so the resumed script
  // takes it again rather than skipping it.
  EXPECT_EQ(g.scriptHolder().script().currentIndex(), 0u);  // the last token taken runs again
  EXPECT_EQ(g.scriptHolder().currentTokenText().view(), "hello");
  ASSERT_EQ(g.choices().choiceCount, 2u);
  EXPECT_EQ(g.choices().choiceItems[0].text.view(), sj("左へ行く").view());
  EXPECT_EQ(g.choices().choiceItems[0].hoverSound.view(), "on");
  EXPECT_EQ(g.choices().choiceItems[0].clickSound.view(), "push");
  EXPECT_EQ(g.choices().choiceItems[1].href.view(), "#right");
  EXPECT_EQ(g.choices().choiceItems[1].disabled, 1);
  EXPECT_EQ(g.variables().localVariables().count(), 2);
  EXPECT_EQ(g.variable(t("date"), false).value().view(), sj("春の日").view());
  EXPECT_EQ(g.variable(t("cleared"), true).value().view(), "1");
  EXPECT_EQ(g.stage().background().fileName.view(), "bg01");
  EXPECT_EQ(g.stage().background().zoom, 150);
  EXPECT_EQ(g.stage().bustups()[0].name.view(), "girl");
  EXPECT_EQ(g.stage().bustups()[0].active, 1);
  EXPECT_EQ(g.stage().pictureLayers()[1].fileName.view(), "glass");
  EXPECT_EQ(g.stage().pictureLayers()[1].alpha, 70);
  EXPECT_EQ(g.stage().pictureLayers()[1].number, 1);
  EXPECT_EQ(g.profile().fontFace.view(), sj("ＭＳ ゴシック").view());
  EXPECT_EQ(rig.window.pageText().view(), "hello");
  EXPECT_EQ(rig.window.backlogSize(), 1);
  // Only the two sounds with names are restarted; the entries with empty names start nothing.
  EXPECT_EQ(rig.sound.restarted, (std::vector<std::string>{"bgm01", "rain"}));
  EXPECT_EQ(rig.sound.bgmFlags, 0x80);
  EXPECT_EQ(rig.sound.stored.voiceVolume, 90);
  EXPECT_EQ(g.discName().view(), "disc2");
  EXPECT_EQ(g.messageBoxState().currentBox, 3);
  EXPECT_EQ(g.autoMode.load(), 1);
  EXPECT_EQ(g.menuDisableMask(), 0);
  // Both last slots come from save.dat, which the first save wrote with 3 and 3.
  EXPECT_EQ(g.saveData().lastSavedSlot(), 3);
  EXPECT_EQ(g.saveData().lastUserSlot(), 3);
  EXPECT_EQ(g.isGraphicSeen(t("ev02")), 1);
  EXPECT_EQ(g.variables().readFlagRegistry().size(), 2u);
  EXPECT_EQ(g.scriptHolder().script().readFlags()[0], 1);  // put back from save.dat

  // The command step takes the restored token again; then the state saves to the same bytes.
  int32_t code = 0;
  // Taking the restored token once puts the script where it stood at the first save; without this
  // step the second file would differ in the script block.
  g.scriptHolder().nextToken(code);
  ASSERT_TRUE(g.saveSlot(4, nullptr));
  EXPECT_EQ(fileBytes("SAVE/save04.dat"), first);
  // A save to slot 4 moves the last user slot from 3 to 4.
  EXPECT_EQ(g.saveData().lastUserSlot(), 4);
}

// The window's thread checks a slot the screen gave while the engine may be loading one: each
// reads the file into memory of its own, so the load's texts never change under it.
TEST_F(SaveDataTest, ACheckOnAnotherThreadLeavesALoadWhole) {
  Bytes first;
  {
    SaveRig rig;
    save_test::fillFullState(rig.game, rig.window, rig.sound);
    // Forty more page lines make the window block large, so each load has more to read while the
    // checker runs.
    for (int i = 0; i < 40; ++i) rig.window.appendText(sj("昨日の話の続き " + std::to_string(i)), true);
    ASSERT_TRUE(rig.game.saveSlot(3, nullptr));
    first = fileBytes("SAVE/save03.dat");
  }
  SaveRig rig;
  Game& g = rig.game;
  std::atomic<bool> done{false};
  std::atomic<int> checks{0}, refused{0};
  // The checker loops until the loads end; checkSlot returning false on a whole file counts as a
  // refusal, which must stay at 0.
  std::thread checker([&] {
    while (!done) {
      if (!g.checkSlot(3)) ++refused;
      ++checks;
    }
  });
  // The loads begin once the checks run (bounded: a checker that never starts fails below).
  for (int i = 0; i < 5000 && checks == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  int loaded = 0;
  for (int i = 0; i < 40; ++i) loaded += g.loadSlot(3) ? 1 : 0;
  done = true;
  checker.join();
  EXPECT_EQ(loaded, 40);
  EXPECT_GT(checks.load(), 0);
  EXPECT_EQ(refused.load(), 0);
  // 41 is the one line from fillFullState plus the forty appended; after forty loads it is still
  // 41, so a load replaces the backlog rather than adding to it.
  EXPECT_EQ(rig.window.backlogSize(), 41);
  int32_t code = 0;
  g.scriptHolder().nextToken(code);
  ASSERT_TRUE(g.saveSlot(4, nullptr));
  // After forty loads raced by checks, the state still saves to the bytes first written.
  EXPECT_EQ(fileBytes("SAVE/save04.dat"), first);
}

TEST_F(SaveDataTest, TheAutomaticSlotMovesOnlyTheLastSavedSlot) {
  SaveRig rig;
  Game& g = rig.game;
  // Slot 5 is a user save; slot 99 is then the automatic one.
  ASSERT_TRUE(g.saveSlot(5, nullptr));
  ASSERT_TRUE(g.saveSlot(99, nullptr));
  EXPECT_EQ(g.saveData().lastSavedSlot(), 99);
  // Slot 99 moves only the last saved slot; the last user slot stays at 5.
  EXPECT_EQ(g.saveData().lastUserSlot(), 5);
  EXPECT_TRUE(fs::exists("SAVE/save99.dat"));
}

TEST_F(SaveDataTest, TheSlotFilesAreNamedWithTheSlotInTwoDigits) {
  struct Case {
    int32_t slot;
    const char* thumbnail;
    const char* comment;
    const char* state;
  };
  for (const Case& c : {Case{0, "SAVE\\save00", "SAVE\\comm00.txt", "SAVE\\save00.dat"},
                        Case{7, "SAVE\\save07", "SAVE\\comm07.txt", "SAVE\\save07.dat"},
                        Case{99, "SAVE\\save99", "SAVE\\comm99.txt", "SAVE\\save99.dat"},
                        Case{-1, "SAVE\\save-1", "SAVE\\comm-1.txt", "SAVE\\save-1.dat"},
                        Case{100, "SAVE\\save100", "SAVE\\comm100.txt", "SAVE\\save100.dat"}}) {
    // The names are built for any number, even refused ones: at least two digits, so 7 gives "07",
    // while -1 stays "-1" and 100 stays "100".
    EXPECT_EQ(SaveData::thumbnailPath(c.slot).view(), c.thumbnail);
    EXPECT_EQ(SaveData::commentPath(c.slot).view(), c.comment);
    EXPECT_EQ(SaveData::slotPath(c.slot).view(), c.state);
  }
}

TEST_F(SaveDataTest, SlotNumbersOutsideTheSlotsAreRefused) {
  SaveRig rig;
  Game& g = rig.game;
  // Each number around the accepted ones is refused, both for saving and loading: 99 saves in the
  // test above, but 98 and 100 beside it do not.
  for (int32_t slot : {-1, 60, 98, 100}) {
    EXPECT_FALSE(g.saveSlot(slot, nullptr)) << slot;
    EXPECT_FALSE(g.loadSlot(slot)) << slot;
  }
  // A refused save leaves the last saved slot at the -1 a fresh game starts with, and writes no
  // file.
  EXPECT_EQ(g.saveData().lastSavedSlot(), -1);
  EXPECT_FALSE(fs::exists("SAVE/save60.dat"));
  EXPECT_FALSE(fs::exists("SAVE/save-1.dat"));
}

TEST_F(SaveDataTest, AFailedWriteKeepsTheOldFilesAndTheLastSlots) {
  SaveRig rig;
  Game& g = rig.game;
  save_test::fillFullState(g, rig.window, rig.sound);
  ASSERT_TRUE(g.saveSlot(2, nullptr));
  const Bytes state = fileBytes("SAVE/save02.dat");
  const Bytes comment = fileBytes("SAVE/comm02.txt");
  const Bytes thumbnail = fileBytes("SAVE/save02");
  // Last slots set to 7, so a failed save can be seen not to move them to 2.
  g.saveData().setLastSlots(7, 7);

  // The state's temporary file cannot be made: the thumbnail and comment are not replaced either.
  std::ofstream("SAVE/save02.dat.tmp").put('x');
  fs::permissions("SAVE/save02.dat.tmp", fs::perms::owner_read);
  // A changed local, so a save that did land would write different state bytes.
  g.variable(t("count"), false).setValue(t("13"));
  KTString other("other comment", -1);
  EXPECT_FALSE(g.saveSlot(2, &other));
  EXPECT_EQ(fileBytes("SAVE/save02.dat"), state);
  EXPECT_EQ(fileBytes("SAVE/comm02.txt"), comment);
  EXPECT_EQ(fileBytes("SAVE/save02"), thumbnail);
  EXPECT_EQ(g.saveData().lastSavedSlot(), 7);
  EXPECT_EQ(g.saveData().lastUserSlot(), 7);

  // "save.dat" that cannot be replaced is a failure too, and keeps its old bytes.
  fs::permissions("SAVE/save02.dat.tmp", fs::perms::owner_all);
  const Bytes global = fileBytes("SAVE/save.dat");
  std::ofstream("SAVE/save.dat.tmp").put('x');
  fs::permissions("SAVE/save.dat.tmp", fs::perms::owner_read);
  EXPECT_FALSE(g.saveSlot(2, &other));
  // The comment file does take the new comment; only save.dat keeps its old bytes, and the save
  // still reports failure.
  EXPECT_EQ(fileBytes("SAVE/comm02.txt"), Bytes(other.view().begin(), other.view().end()));
  EXPECT_EQ(fileBytes("SAVE/save.dat"), global);
}

TEST_F(SaveDataTest, ADamagedSlotLeavesTheGameAsItWas) {
  {
    SaveRig rig;
    save_test::fillFullState(rig.game, rig.window, rig.sound);
    ASSERT_TRUE(rig.game.saveSlot(1, nullptr));
  }
  const Bytes whole = fileBytes("SAVE/save01.dat");
  Layout countPastEnd;  // more choice records than the file can hold
  // Version 8 and the script block, then a choice count of 0x40000000, far more records than the
  // few bytes left could hold.
  countPastEnd.u32(8).text("Script\\main.txt").u32(1).u32(0x40000000);
  Layout hugeText;  // a script name longer than the file
  // A length word of 0xFFFFFFF0 where the script name should begin.
  hugeText.u32(8).u32(0xFFFFFFF0).u32(1);
  std::vector<Bytes> damaged = {countPastEnd.bytes, hugeText.bytes};
  // Every prefix of the whole file at steps of 7 bytes, starting with the empty file at cut 0.
  for (size_t cut = 0; cut < whole.size(); cut += 7) damaged.emplace_back(whole.begin(), whole.begin() + cut);

  SaveRig rig;
  Game& g = rig.game;
  // The local, background, pending choice and page below are set before any load; each must be
  // intact after every refused load.
  g.variable(t("mine"), false).setValue(t("kept"));
  g.setBackgroundParams(t("bg09"), 0, 0, 100, 0, 0);
  g.choices().choiceCount = 1;
  g.choices().choiceItems[0].text = t("pending");
  rig.window.appendText(t("my page"), false);
  CallLog log;
  // The owner records every message box the game shows.
  TestOwner owner(log);
  g.owner = &owner;
  for (size_t i = 0; i < damaged.size(); ++i) {
    writeBytes("SAVE/save01.dat", damaged[i]);
    log.clear();
    EXPECT_FALSE(g.loadSlot(1)) << i;
    // One box per refused load, with the same text and trailing field for every kind of damage.
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"owner.box:" + std::string(sj("セーブデータが壊れています。").view()) +
                                                     "||40030"}))
        << i;
    EXPECT_EQ(g.variable(t("mine"), false).value().view(), "kept") << i;
    EXPECT_EQ(g.variables().localVariables().count(), 1) << i;
    EXPECT_EQ(g.stage().background().fileName.view(), "bg09") << i;
    EXPECT_EQ(g.choices().choiceCount, 1u) << i;
    EXPECT_EQ(g.choices().choiceItems[0].text.view(), "pending") << i;
    EXPECT_EQ(rig.window.pageText().view(), "my page") << i;
    // No sound was cleared, so the game was not changed before the damage showed.
    EXPECT_EQ(rig.sound.clears, 0) << i;
  }
  fs::remove("SAVE/save01.dat");
  log.clear();
  // A missing file shows a box with a different text, and still changes nothing.
  EXPECT_FALSE(g.loadSlot(1));  // missing
  EXPECT_EQ(log.calls(),
            (std::vector<std::string>{"owner.box:" + std::string(sj("セーブデータがありません。").view()) + "||40030"}));
  EXPECT_EQ(g.variable(t("mine"), false).value().view(), "kept");
  // The owner is cleared before the stack-held owner goes out of scope.
  g.owner = nullptr;
}

TEST_F(SaveDataTest, SixChoiceRecordsKeepFiveAndReadOn) {
  SaveRig rig;
  Game& g = rig.game;
  save_test::fillFullState(g, rig.window, rig.sound);
  // fillFullState leaves two choices; three more make five.
  for (int i = 0; i < 3; ++i) g.addChoice(t("#x"), t("more"), KTString(), KTString(), KTString(), KTString());
  g.choices().choiceItems[4].text = t("fifth");
  ASSERT_TRUE(g.saveSlot(0, nullptr));
  // Splice a sixth record in behind the five and count it.
  Bytes bytes = fileBytes("SAVE/save00.dat");
  // 4 for the version, 4 for the name's length, 15 for "Script\\main.txt" and 4 for the word after
  // it: byte 27 is the low byte of the choice count.
  const size_t countAt = 4 + 4 + std::string_view("Script\\main.txt").size() + 4;
  ASSERT_EQ(bytes[countAt], 5);
  bytes[countAt] = 6;
  Layout sixth;
  // The sixth record in the current layout with kind 0xFFFF.
  sixth.u32(1).text("#six").text("sixth").u32(0).u32(0xFFFF).text("").text("");
  size_t at = countAt + 4;
  KTFile walk;
  // The five records are walked with the reader's own ChoiceItem::read over the bytes in memory,
  // so the splice point is found without counting record lengths by hand.
  walk.openImage(bytes.data() + at, static_cast<uint32_t>(bytes.size() - at));
  for (int i = 0; i < 5; ++i) {
    ChoiceItem skip;
    ChoiceItem::read(walk, skip);
  }
  // What the walk left unread gives the offset right after the fifth record.
  at = bytes.size() - walk.bytesLeft();
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), sixth.bytes.begin(), sixth.bytes.end());
  writeBytes("SAVE/save00.dat", bytes);

  SaveRig other;
  ASSERT_TRUE(other.game.loadSlot(0));
  // The sixth record is read and dropped: five choices stay, and the auto mode and disc after it
  // still read right, so the fields stay in step.
  EXPECT_EQ(other.game.choices().choiceCount, 5u);
  EXPECT_EQ(other.game.choices().choiceItems[4].text.view(), "fifth");
  EXPECT_EQ(other.game.autoMode.load(), 1);  // read on past the sixth
  EXPECT_EQ(other.game.discName().view(), "disc2");
}

// ---- older slot files

// A slot file of an older version from the layout of that version: the script block, the
// records, the locals, the layers, the face, the window and the sound block.
Bytes olderSlot(uint32_t version, const std::vector<Bytes>& records, int pictureLayers) {
  // The word after the script name is 0 here, where the current layout writes 1.
  Layout l;
  l.u32(version).text("Script\\main.txt").u32(0).u32(static_cast<uint32_t>(records.size()));
  for (const Bytes& r : records) l.bytes.insert(l.bytes.end(), r.begin(), r.end());
  l.u32(1).text("v").text("old");
  // A layer holds five words, plus the alpha word from version 2 on; every case below is version 2
  // or newer, so all get six.
  auto layer = [&](Layout& out) {
    out.u32(0).u32(0).u32(100).u32(0).u32(0);
    if (version > 1) out.u32(100);
  };
  l.text("bgold");
  layer(l);
  // Five bustups with empty texts and the same five words as the current layout.
  for (int i = 0; i < 5; ++i) {
    l.text("").text("").text("").text("").text("").text("").text("").u32(0).u32(0).u32(0).u32(0).u32(0);
    layer(l);
  }
  // The caller gives 3 picture layers for versions before 3 and 5 after.
  for (int i = 0; i < pictureLayers; ++i) {
    l.text("p" + std::to_string(i));
    layer(l);
  }
  l.text("face");
  // The window block with box 0, 0, 10, 10; from version 1 on a further word follows.
  l.text("").u32(0).u32(0).u32(10).u32(10);
  if (version > 0) l.u32(0);
  l.text("").u32(40).u32(420).u32(720).u32(160).u32(20).u32(12).u32(0).u32(0).u32(60).u32(59);
  l.text("");
  // From version 4 the sound block adds two words and four name and word pairs.
  if (version >= 4) {
    l.u32(1).u32(0);
    for (int i = 0; i < 4; ++i) l.text("").u32(0);
  }
  // Only from version 7 does the file hold a disc name; older loads keep the game's own.
  if (version >= 7) l.text("discX");
  return l.bytes;
}

Bytes oldRecord(const std::string& href, const std::string& text) {
  // A record before version 5: three texts and no words, the third always "#c=1".
  return Layout().text(href).text(text).text("#c=1").bytes;
}

Bytes record(const std::string& href, uint32_t kind) {
  // A record from version 5 on; the kind word is 0xFFFF for a text choice.
  return Layout().u32(1).text(href).text(href + " text").u32(0).u32(kind).text("").text("").bytes;
}

TEST_F(SaveDataTest, OlderSlotFilesFollowTheirVersion) {
  struct Case {
    uint32_t version;
    std::vector<Bytes> records;
    int pictureLayers;
    std::vector<std::string> choices;
    const char* disc;
  };
  const Case cases[] = {
      {2, {oldRecord("#a", "A"), oldRecord("#b", "B")}, 3, {"#a", "#b"}, "keep"},
      {4, {oldRecord("#a", "A")}, 5, {"#a"}, "keep"},
      {5, {record("#a", 0xFFFF), record("#b", 7)}, 5, {"#a", "#b"}, "keep"},  // every record is a text choice
      {6, {record("#a", 0xFFFF), record("#p", 1), record("#b", 0xFFFF)}, 5, {"#a", "#b"}, "keep"},
      {7, {record("#a", 0xFFFF)}, 5, {"#a"}, "discX"},
  };
  for (const Case& c : cases) {
    writeBytes("SAVE/save07.dat", olderSlot(c.version, c.records, c.pictureLayers));
    SaveRig rig;
    Game& g = rig.game;
    // Disc, box and the fourth picture layer are set before the load, to see which of them the
    // load keeps.
    g.setDiscName(t("keep"));
    g.messageBoxState().currentBox = 4;
    g.stage().pictureLayers()[3].fileName = t("staying");
    ASSERT_TRUE(g.loadSlot(7)) << c.version;
    std::vector<std::string> choices;
    for (uint32_t i = 0; i < g.choices().choiceCount; ++i) choices.push_back(std::string(g.choices().choiceItems[i].href.view()));
    EXPECT_EQ(choices, c.choices) << c.version;
    EXPECT_EQ(g.variable(t("v"), false).value().view(), "old") << c.version;
    EXPECT_EQ(g.stage().background().fileName.view(), "bgold") << c.version;
    EXPECT_EQ(g.stage().pictureLayers()[2].fileName.view(), "p2") << c.version;
    // Three picture layers before version 3: the fourth keeps what the reset left.
    EXPECT_EQ(g.stage().pictureLayers()[3].fileName.view(), c.pictureLayers == 3 ? "staying" : "p3") << c.version;
    EXPECT_EQ(g.discName().view(), c.disc) << c.version;
    EXPECT_EQ(g.messageBoxState().currentBox, 0) << c.version;  // the reset's box; versions below 8 hold none
    EXPECT_EQ(g.profile().fontFace.view(), "face") << c.version;
  }
}

TEST_F(SaveDataTest, ASlotFileOfANewerVersionIsRefused) {
  Layout newer;
  newer.u32(9).text("Script\\main.txt").u32(0);
  writeBytes("SAVE/save08.dat", newer.bytes);
  SaveRig rig;
  Game& g = rig.game;
  g.variable(t("mine"), false).setValue(t("kept"));
  // Version 9 is refused and the local set above survives.
  EXPECT_FALSE(g.loadSlot(8));
  EXPECT_EQ(g.variables().localVariables().count(), 1);

  // readState itself reads nothing past the version.
  Bytes bytes = newer.bytes;
  KTFile file;
  file.openImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  g.readState(file);
  // readState takes only the version word, leaving 4 bytes fewer, and sets no local.
  EXPECT_EQ(file.bytesLeft(), bytes.size() - 4);
  EXPECT_EQ(g.variables().localVariables().count(), 1);
}

// ---- save.dat

TEST_F(SaveDataTest, OlderSaveDatFollowsItsVersion) {
  SaveRig rig;
  Game& g = rig.game;
  // Two voice classes at 5, last user slot 42, music volume 33 and one seen graphic, so each read
  // below can show which of these it keeps.
  g.profile().voiceClasses = {{t("a"), 5}, {t("b"), 5}};
  g.saveData().setLastSlots(g.saveData().lastSavedSlot(), 42);
  rig.sound.stored.bgmVolume = 33;
  g.markGraphicSeen(t("CG\\old.*"));

  auto read = [&](const Bytes& bytes) {
    // The read works on a copy of the bytes that lives until the read ends; each read must also
    // report no damage.
    Bytes image = bytes;
    KTFile file;
    file.openImage(image.data(), static_cast<uint32_t>(image.size()));
    g.readSystemData(file);
    EXPECT_FALSE(g.saveData().systemDataDamaged());
  };
  // Version 1: no last user slot, no sound settings, no voice classes.
  read(Layout().u32(1).u16(1).text("g").text("1").u32(1).text("A").flags({1}).u32(7).u32(1).text("s1").bytes);
  EXPECT_EQ(g.saveData().lastSavedSlot(), 7);
  // Version 1 holds no last user slot, so it takes the last saved slot 7 instead of keeping 42.
  EXPECT_EQ(g.saveData().lastUserSlot(), 7);
  EXPECT_EQ(rig.sound.stored.bgmVolume, 33);
  EXPECT_EQ(g.profile().voiceClasses[0].value, 5);
  EXPECT_EQ(g.isGraphicSeen(t("s1")), 1);
  // The seen graphics are replaced by those read, so "old" is no longer seen.
  EXPECT_EQ(g.isGraphicSeen(t("old")), 0);

  // Version 2: more voice values than classes; the rest is not read.
  read(Layout().u32(2).u16(0).u32(0).u32(4).u32(0).u32(1).u32(0).u32(0).u32(0).u32(20).u32(30).u32(40)
           .u32(3).u32(1).u32(0).u32(1).bytes);
  EXPECT_EQ(g.saveData().lastUserSlot(), 4);
  EXPECT_EQ(rig.sound.stored.bgmVolume, 20);
  EXPECT_EQ(rig.sound.stored.seVolume, 100);
  // Only the first two of the three values 1, 0, 1 are taken, one per class.
  EXPECT_EQ(g.profile().voiceClasses[0].value, 1);
  EXPECT_EQ(g.profile().voiceClasses[1].value, 0);

  // The oldest layout has no version word; its first word is 0 and the rest stays.
  g.saveData().setLastSlots(g.saveData().lastSavedSlot(), 11);
  // Six zero bytes read as a 16-bit global count and a 32-bit registry count, both 0, then the
  // last saved slot 9; the last user slot keeps 11.
  read(Layout().u16(0).u16(0).u16(0).u32(9).bytes);
  EXPECT_EQ(g.saveData().lastSavedSlot(), 9);
  EXPECT_EQ(g.saveData().lastUserSlot(), 11);
  // The read replaces the globals, so the "g" read earlier is gone.
  EXPECT_EQ(g.variables().globalVariables().count(), 0);

  // Two names that differ only in case are two entries; a repeated name keeps its first.
  read(Layout().u32(3).u16(0).u32(3).text("A").flags({1}).text("a").flags({0}).text("A").flags({0, 0})
           .u32(1).u32(1).u32(0).u32(1).u32(0).u32(0).u32(0).u32(60).u32(100).u32(100).u32(0).bytes);
  ASSERT_EQ(g.variables().readFlagRegistry().size(), 2u);
  EXPECT_EQ(g.variables().readFlagRegistry()[t("A")], (std::vector<int32_t>{1}));
}

TEST_F(SaveDataTest, ADamagedSaveDatIsKeptAsideBeforeItIsWritten) {
  SaveRig rig;
  Game& g = rig.game;
  g.variable(t("g"), true).setValue(t("9"));
  g.saveData().setLastSlots(5, g.saveData().lastUserSlot());
  ASSERT_TRUE(g.saveSystemData());
  Bytes damaged = fileBytes("SAVE/save.dat");
  // Byte 4 is the low byte of the 16-bit global count: 0x40 claims 64 globals where the file holds
  // one.
  damaged[4] = 0x40;  // a global count far past the end
  writeBytes("SAVE/save.dat", damaged);

  SaveRig next;
  next.game.loadSystemData();
  EXPECT_TRUE(next.game.saveData().systemDataDamaged());
  // A damaged read keeps no globals from the file.
  EXPECT_EQ(next.game.variables().globalVariables().count(), 0);
  // The first write after a damaged read copies the old bytes to save.dat.damaged, writes a new
  // file and clears the damaged state.
  ASSERT_TRUE(next.game.saveSystemData());
  EXPECT_EQ(fileBytes("SAVE/save.dat.damaged"), damaged);
  EXPECT_NE(fileBytes("SAVE/save.dat"), damaged);
  EXPECT_FALSE(next.game.saveData().systemDataDamaged());

  // Cut short at every byte: what was read before stays, and the read says it was damaged.
  const Bytes whole = fileBytes("SAVE/save.dat");
  // Every prefix, from the empty one up to all but the last byte, must be reported as damaged.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    Bytes bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    FakeSound sound;
    // A game linked to nothing but a sound, enough for reading save.dat.
    Game reader(GameLinks{nullptr, nullptr, nullptr, &sound});
    KTFile file;
    file.openImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
    reader.readSystemData(file);
    EXPECT_TRUE(reader.saveData().systemDataDamaged()) << cut;
  }
}

TEST_F(SaveDataTest, SaveDatKeepsAtMostTheGlobalsItsCountCanHold) {
  SaveRig rig;
  Game& g = rig.game;
  // 65536 globals, one more than a 16-bit count can hold.
  for (int i = 0; i < 65536; ++i) {
    auto* v = new ScriptVariable(KTString(std::to_string(i).c_str(), -1));
    g.variables().globalVariables().add(v, true);
  }
  ASSERT_TRUE(g.saveSystemData());
  SaveRig next;
  next.game.loadSystemData();
  EXPECT_FALSE(next.game.saveData().systemDataDamaged());
  // Only the first 65535 in order are kept, so the last one read is "65534".
  EXPECT_EQ(next.game.variables().globalVariables().count(), 65535);
  EXPECT_EQ(next.game.variables().globalVariables().tail()->object->nameText().view(), "65534");
}

// ---- the comment

TEST_F(SaveDataTest, TheDefaultCommentIsTheLastPageWithoutTags) {
  CallLog log;
  RecordingWindow window(log, "main");
  Game g(GameLinks{nullptr, &window});
  auto comment = [&](std::vector<std::string> entries) {
    window.texts.entries.clear();
    for (const std::string& e : entries) window.texts.entries.push_back(sj(e));
    KTString out;
    g.buildSaveComment(out);
    // The comment is turned into UTF-8 so it can be compared with the expected texts.
    return std::string(platform::cp932::toUtf8(out.view()));
  };
  // Tags are dropped and the entry ends at its first "\r", giving "あいう".
  EXPECT_EQ(comment({"あ<B>い</B>う\rえ"}), "あいう");
  // The entries after the newest page mark "\r\r" are joined, giving "今日は晴れ".
  EXPECT_EQ(comment({"前\r\r", "今日は", "晴れ"}), "今日は晴れ");  // the page mark ends it
  // Here the newest entry holds the mark itself; the text before it, "a", is what is taken.
  EXPECT_EQ(comment({"a\r\rb"}), "a");  // the newest is always taken
  EXPECT_EQ(comment({"x<y"}), "xy");    // "<" without ">" goes alone
  EXPECT_EQ(comment({}), "");
  // While a choice is pending, the comment is the first choice's text and the page is not used.
  g.choices().choicePending = 1;
  g.choices().choiceItems[0].text = sj("左へ");
  EXPECT_EQ(comment({"ignored"}), "左へ");
}

// ---- the tags

TEST_F(SaveDataTest, TheSaveAndLoadTags) {
  SaveRig rig;
  Game& g = rig.game;
  save_test::fillFullState(g, rig.window, rig.sound);
  // A SAVE tag writes all three slot files and moves the last saved slot.
  g.onSaveTag(t("<SAVE No=\"3\">"));
  EXPECT_TRUE(fs::exists("SAVE/save03"));
  EXPECT_TRUE(fs::exists("SAVE/comm03.txt"));
  EXPECT_TRUE(fs::exists("SAVE/save03.dat"));
  EXPECT_EQ(g.saveData().lastSavedSlot(), 3);
  ASSERT_TRUE(g.saveSlot(99, nullptr));

  // "new" in either case loads the last saved slot 99: the pending slot is set, the load event
  // signalled, and loadException thrown to leave the tag.
  for (const char* tag : {"<LOAD No=\"new\">", "<LOAD No=\"NEW\">"}) {
    // Pending slot and event are reset before each tag, so each one must set them anew.
    g.setPendingLoadSlot(-1);
    g.loadEvent.reset();
    EXPECT_THROW(g.onLoadTag(t(tag)), loadException) << tag;
    EXPECT_EQ(g.pendingLoadSlot(), 99) << tag;
    EXPECT_EQ(platform::waitForSingleObject(*g.loadEvent.handle(), 0), platform::kWaitObject0) << tag;
  }
  g.setPendingLoadSlot(-1);
  EXPECT_THROW(g.onLoadTag(t("<LOAD No=\"3\">")), loadException);
  EXPECT_EQ(g.pendingLoadSlot(), 3);

  // No slot saved yet, a slot without a file and a slot outside the slots do nothing.
  SaveRig fresh;
  fresh.game.onLoadTag(t("<LOAD No=\"new\">"));
  fresh.game.onLoadTag(t("<LOAD No=\"12\">"));
  fresh.game.onLoadTag(t("<LOAD No=\"61\">"));
  fresh.game.onSaveTag(t("<SAVE No=\"61\">"));
  EXPECT_EQ(fresh.game.pendingLoadSlot(), -1);
  EXPECT_FALSE(fs::exists("SAVE/save61.dat"));

  // A SAVE that fails says so in one box: the refused slot number, or the file not written.
  CallLog log;
  TestOwner owner(log);
  g.owner = &owner;
  // A read-only leftover .tmp makes the save to slot 5 fail at its state file.
  std::ofstream("SAVE/save05.dat.tmp").put('x');
  fs::permissions("SAVE/save05.dat.tmp", fs::perms::owner_read);
  struct Case {
    const char* tag;
    std::string box;
  };
  for (const Case& c : {Case{"<SAVE No=\"61\">", std::string(sj("スロット番号 61 は使えません。").view())},
                        Case{"<SAVE No=\"5\">", std::string(kWriteFailedText)}}) {
    log.clear();
    g.onSaveTag(t(c.tag));
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"owner.box:" + c.box + "||40030"})) << c.tag;
  }
  // The refused state write leaves no thumbnail for slot 5 either.
  EXPECT_FALSE(fs::exists("SAVE/save05"));
  g.owner = nullptr;
}

}  // namespace
