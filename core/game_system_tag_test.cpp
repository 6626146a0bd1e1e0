#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/effect_test_support.h"
#include "core/testing/game_test_support.h"
#include "foundation/kt_exception.h"
#include "graphics/picture_file.h"
#include "graphics/z_keys.h"
#include "platform/testing/test_clock.h"
#include "platform/text/cp932.h"
#include "platform/window/window.h"

namespace {

using namespace effect_test;

// A picture file of w x h lines in the game folder.
void writePicture(const std::string& path, int32_t w, int32_t h) {
  AlphaSurface picture;
  paint(picture, w, h, [](int x, int y) { return Colour{x & 255, y & 255, 40}; });
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder);
  KTFile file;
  ASSERT_TRUE(file.open(path.c_str(), 1));
  ASSERT_TRUE(writePng(picture, file));
}

std::vector<std::string> callsWith(const CallLog& log, const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& call : log.calls()) {
    if (call.rfind(prefix, 0) == 0) out.push_back(call);
  }
  return out;
}

// The owner window: the web address a send hands over is read while the send lasts.
class AddressOwner : public TestOwner {
 public:
  using TestOwner::TestOwner;
  intptr_t sendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, platform::Waitable& cancel) override {
    if (wParam == kRequestWebAddress) address = reinterpret_cast<const char*>(lParam);
    return TestOwner::sendMessage(message, wParam, wParam == kRequestWebAddress ? 0 : lParam, cancel);
  }
  std::string address;
};

class SystemTagTest : public GameFolderTestWith<FlowGame> {
 protected:
  SystemTagTest() : owner(log) {}
  void SetUp() override {
    GameFolderTestWith<FlowGame>::SetUp();
    game.createEvents();
    game.loadEvent.create(true, false);
    game.owner = &owner;
  }
  void TearDown() override {
    game.owner = nullptr;
    GameFolderTestWith<FlowGame>::TearDown();
  }
  void system(const std::string& tag) { game.onSystemTag(kt(tag)); }
  std::vector<std::string> callsStartingWith(const std::string& prefix) { return callsWith(log, prefix); }

  AddressOwner owner;
};

TEST_F(SystemTagTest, InitForgetsTheLocalStateAndTellsTheDebuggerTheGlobals) {
  game.variable(kt("a"), false).setValue(kt("1"));
  game.variable(kt("g"), true).setValue(kt("2"));
  log.clear();
  system("<SYSTEM init=\"false\">");
  EXPECT_EQ(game.variables().localVariables().count(), 1);
  EXPECT_TRUE(log.calls().empty());

  system("<SYSTEM init=\"true\">");
  EXPECT_EQ(game.variables().localVariables().count(), 0);
  EXPECT_EQ(game.variables().globalVariables().count(), 1);
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"main.clearBacklog", "debug.reset", "debug.reg:g=2 1"}));
}

TEST_F(SystemTagTest, CommandsAskTheWindowForTheSettingsAndWebAddresses) {
  struct Case {
    const char* tag;
    std::vector<std::string> sends;
    std::string address;
  } cases[] = {
      {"<SYSTEM cmd=\"1\" value=\"CONFIG\">", {"owner.send:410 4 40003"}, ""},
      {"<SYSTEM cmd=\"go\" value=\"url\" url=\"example.org/a?b\">", {"owner.send:410 2 0"}, "http://example.org/a?b"},
      {"<SYSTEM cmd=\"1\" value=\"other\">", {}, ""},
      {"<SYSTEM cmd=\"1\">", {}, ""},
      {"<SYSTEM value=\"config\">", {}, ""},  // without cmd the value is not looked at
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    log.clear();
    owner.address.clear();
    system(c.tag);
    EXPECT_EQ(log.calls(), c.sends);
    EXPECT_EQ(owner.address, c.address);
  }
}

TEST_F(SystemTagTest, MenuSetsTheMaskFromTheDigitsAfterItsFirstCharacterAndEndsTheTag) {
  struct Case {
    std::string menu;
    int32_t mask;
  } cases[] = {
      {"#0003", 3},
      {"x1A", 0x1a},
      {platform::cp932::fromUtf8("＃ff"), 0xff},  // a double-byte first character is skipped whole
      {"#", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    game.setMenuDisableMask(-1);
    system("<SYSTEM menu=\"" + c.menu + "\" VIEW=\"OPEN\">");
    EXPECT_EQ(game.menuDisableMask(), c.mask);
  }
  EXPECT_TRUE(log.calls().empty());  // the overlay is not opened
}

TEST_F(SystemTagTest, AnEndingWithoutRollEndsTheSkipAndClearsAndCommitsTheStage) {
  game.skipping = true;
  game.soundFlags().voicePlaying = true;
  game.setBackgroundParams(kt("bg"), 0, 0, 100, 0, 0);
  system("<SYSTEM cmd=\"1\" value=\"ending\" skip=\"1\">");
  EXPECT_FALSE(game.skipping);
  EXPECT_FALSE(game.soundFlags().voicePlaying);
  EXPECT_TRUE(game.stage().background().fileName.isEmpty());
  EXPECT_EQ(callsStartingWith("sound."), (std::vector<std::string>{"sound.restoreBgmVolume", "sound.resetVoiceEnd"}));
  EXPECT_TRUE(log.contains("skip.hide:0"));
  EXPECT_TRUE(log.contains("commit:normal,0,"));
  EXPECT_TRUE(callsStartingWith("screen.addSprite").empty());
}

// The overlay's two halves slide together from above and below over ten steps of 10 ms while
// the three pictures fade in, and apart again while they fade out; then they are removed.
TEST_F(SystemTagTest, TheOverlaySlidesInAndOutInTenStepsAndIsRemoved) {
  writePicture("view1.png", 11, 4);
  writePicture("view2.png", 12, 4);
  writePicture("view3.png", 13, 4);
  widgets.picks.assign(20, {-2});  // every 10 ms wait runs out

  // Where 42 and 41 stand and how opaque 42, 41 and 43 are at each redraw of the steps.
  struct Step {
    int32_t y42, y41, opacity42, opacity41, opacity43;
    bool operator==(const Step&) const = default;
  };
  auto steps = [&] {
    std::map<int32_t, int32_t> y, opacity;
    std::vector<Step> out;
    for (const std::string& call : log.calls()) {
      int32_t z = 0, a = 0, b = 0;
      if (std::sscanf(call.c_str(), "screen.move:%d %d,%d", &z, &a, &b) == 3) y[z] = b;
      if (std::sscanf(call.c_str(), "screen.moveBy:%d %d,%d", &z, &a, &b) == 3) y[z] += b;
      if (std::sscanf(call.c_str(), "screen.opacity:%d %d", &z, &a) == 2) opacity[z] = a;
      if (call == "screen.invalidate:0 1") out.push_back({y[42], y[41], opacity[42], opacity[41], opacity[43]});
    }
    return out;
  };

  system("<SYSTEM VIEW=\"open\">");
  const std::vector<std::string> added = callsStartingWith("screen.addSprite");
  EXPECT_EQ(added, (std::vector<std::string>{"screen.addSprite:42 w11 key-2 frames0 visible0",
                                             "screen.addSprite:41 w12 key-2 frames0 visible0",
                                             "screen.addSprite:43 w13 key-2 frames0 visible0"}));
  std::vector<Step> in;
  for (int32_t k = 1; k <= 10; ++k) in.push_back({100 - 10 * k, -100 + 10 * k, 5 * (k - 1), 5 * (k - 1), 10 * (k - 1)});
  EXPECT_EQ(steps(), in);
  EXPECT_EQ(callsStartingWith("widgets.startTimer"), std::vector<std::string>(10, "widgets.startTimer:10"));
  EXPECT_EQ(log.calls().back(), "screen.redraw");

  log.clear();
  system("<SYSTEM VIEW=\"close\">");
  std::vector<Step> out;
  for (int32_t k = 1; k <= 10; ++k) out.push_back({10 * k, -10 * k, 55 - 5 * k, 55 - 5 * k, 110 - 10 * k});
  EXPECT_EQ(steps(), out);  // from the open overlay's places (0, 0)
  const std::vector<std::string> calls = log.calls();
  ASSERT_GE(calls.size(), 7u);
  const std::vector<std::string> tail(calls.end() - 7, calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"screen.hide:42 0", "screen.hide:41 0", "screen.hide:43 0",
                                            "screen.redraw", "screen.remove:42", "screen.remove:41",
                                            "screen.remove:43"}));
}

// The position display shows channel 0's playing and stop positions in the window's title every
// 10 ms, until the program ends.
TEST_F(SystemTagTest, TheTestCommandShowsTheMusicPositionUntilExit) {
  class WindowOwner : public TestOwner {
   public:
    using TestOwner::TestOwner;
    platform::WindowHandle windowHandle() const override { return window.handle(); }
    platform::Window window{40, 30};
  } windowOwner(log);
  game.owner = &windowOwner;
  platform::TestClock clock(0);
  sound.channel0Current = 1234500;
  sound.channel0Stop = 98765400;
  std::thread engine([&] { system("<SYSTEM cmd=\"1\" value=\"test\">"); });

  bool shown = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!shown && std::chrono::steady_clock::now() < until) {
    if (clock.waitForTimedWaits(1, 100)) clock.advance(10);
    shown = platform::windowText(windowOwner.window.handle()) == "12345 / 987654";
  }
  EXPECT_TRUE(shown);
  sound.channel0Current = 2000000;
  sound.channel0Stop = 0;  // no stream any more: the title stays
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  clock.advance(10);
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  game.exitEvent.set();
  engine.join();
  EXPECT_EQ(platform::windowText(windowOwner.window.handle()), "12345 / 987654");
  game.owner = &owner;
}

class EndingRollTest : public EngineEffectTest {
 protected:
  void SetUp() override {
    EngineEffectTest::SetUp();
    recorder.watched = {200, 201, 202, 203, 204};
  }
  void runEnding(const std::string& tag, const std::vector<uint32_t>& steps,
                 const std::function<void(size_t)>& atWait = nullptr) {
    runOnEngine(tag, [&] { game.onSystemTag(kt(tag)); }, steps, atWait);
  }
  // The shots of the roll's own frames: those before its sprites fade.
  std::vector<Shot> shotsOf(int32_t z) {
    std::vector<Shot> out;
    for (const Shot& s : recorder.shots()) {
      if (s.places.count(z)) out.push_back(s);
    }
    return out;
  }
  std::vector<std::string> callsStartingWith(const std::string& prefix) { return callsWith(log, prefix); }
  void setMusic(uint32_t current, uint32_t stop) {
    sound.bgmCurrent = current;
    sound.bgmStop = stop;
  }
};

// The roll moves up one line a frame, paced so that its last line comes 4.5 s before the music
// ends; with less music than that left it runs as fast as it is drawn; then it stays 5 s and
// fades out in 25 frames.
TEST_F(EndingRollTest, TheRollKeepsTimeWithTheMusicItPlaysTo) {
  writePicture("CG/roll.png", 8, 40);
  struct Case {
    const char* music;
    uint32_t current, stop;  // 10-us units
    uint32_t lineWait;       // ms
  } cases[] = {
      // A minute left: (6,000,000 - 450,000) / 40 lines / 100 = 1387 ms a line.
      {"a minute left", 100000, 6100000, 1387},
      // Under 3 s left: all of it, 200,000 / 40 / 100.
      {"2 s left", 50000, 250000, 50},
      {"4 s left, less than the lead", 0, 400000, 0},
      {"no music", 0, 0, 0},
      {"a position past the end", 500, 400, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.music);
    recorder.clearShots();
    log.clear();
    setMusic(c.current, c.stop);
    const uint32_t start = clock.now();
    std::vector<uint32_t> steps(c.lineWait ? 40 : 0, c.lineWait);
    steps.push_back(5000);
    runEnding("<SYSTEM cmd=\"1\" value=\"ending\" roll=\"roll\">", steps);
    ASSERT_FALSE(error);
    const std::vector<Shot> shots = recorder.shots();
    ASSERT_EQ(shots.size(), 40u + 25u);
    for (size_t k = 0; k < 40; ++k) {
      EXPECT_EQ(shots[k].places.at(200), (Place{0, 600 - static_cast<int32_t>(k)})) << k;
      EXPECT_EQ(shots[k].opacity.at(200), 100) << k;
      EXPECT_EQ(shots[k].time - start, c.lineWait * k) << k;
    }
    for (size_t k = 0; k < 25; ++k) {
      EXPECT_EQ(shots[40 + k].opacity.at(200), 96 - 4 * static_cast<int32_t>(k)) << k;
      EXPECT_EQ(shots[40 + k].time - start, c.lineWait * 40 + 5000) << k;
    }
    EXPECT_FALSE(hasSprite(200));
    EXPECT_EQ(log.calls().back(), "sound.restoreBgmVolume");
  }
}

// A roll picture that does not load has no lines: only the pause and the fade are left.
TEST_F(EndingRollTest, ARollPictureThatDoesNotLoadOnlyPausesAndFades) {
  setMusic(0, 6000000);
  runEnding("<SYSTEM cmd=\"1\" value=\"ending\" roll=\"missing\">", {5000});
  ASSERT_FALSE(error);
  EXPECT_EQ(recorder.shots().size(), 25u);
  EXPECT_FALSE(hasSprite(200));
}

// Pictures of the list fade in beside the roll in turn, each over 100 steps of three frames in
// four, the first once 300 lines have passed; the frames below follow the algorithm by hand for
// a roll of 600 lines and two pictures (spacing (600 - 300) / 3 = 100 lines).
TEST_F(EndingRollTest, ThePicturesOfTheListFadeInBesideTheRollInTurn) {
  writePicture("CG/roll.png", 8, 600);
  writePicture("CG/a.png", 30, 20);
  writePicture("CG/b.png", 40, 20);
  runEnding("<SYSTEM cmd=\"1\" value=\"ending\" roll=\"roll\" file=\"a;;b;\">", {5000});
  ASSERT_FALSE(error);
  const std::vector<Shot> shots = recorder.shots();
  ASSERT_EQ(shots.size(), 600u + 25u);
  struct Expect {
    size_t frame;
    int32_t z;
    int32_t opacity;  // -1: no sprite
    Place place;
  } expected[] = {
      {300, 201, -1, {}},
      {301, 201, 1, {300, 50}},      // line 301: the first turn begins
      {304, 201, 3, {300, 50}},      // every fourth frame leaves the fade as it was
      {433, 201, 100, {300, 50}},    // the 100th step
      {433, 202, -1, {}},
      {434, 202, 1, {420, 300}},     // the next turn: past its threshold of 400 already
      {566, 202, 100, {420, 300}},
      {566, 201, 100, {300, 50}},    // slot 3, not slot 0, is the one two back of slot 1
      {567, 201, 99, {300, 50}},     // a turn past the list: the first picture fades out
      {567, 203, -1, {}},
      {599, 201, 75, {300, 50}},
      {599, 202, 100, {420, 300}},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE("frame " + std::to_string(e.frame) + " sprite " + std::to_string(e.z));
    const Shot& shot = shots[e.frame];
    ASSERT_EQ(shot.opacity.count(e.z), e.opacity < 0 ? 0u : 1u);
    if (e.opacity < 0) continue;
    EXPECT_EQ(shot.opacity.at(e.z), e.opacity);
    EXPECT_EQ(shot.places.at(e.z), e.place);
    EXPECT_TRUE(shot.visible.at(e.z));
  }
  // The fade lowers every sprite by 4 a frame, never below 0.
  EXPECT_EQ(shots.back().opacity.at(200), 0);
  EXPECT_EQ(shots.back().opacity.at(201), 3);
  EXPECT_EQ(shots.back().opacity.at(202), 0);
  for (int32_t z = 200; z <= 204; ++z) EXPECT_FALSE(hasSprite(z)) << z;

  // One name without ";" is no list at all.
  recorder.clearShots();
  runEnding("<SYSTEM cmd=\"1\" value=\"ending\" roll=\"roll\" file=\"a\">", {5000});
  for (const Shot& shot : recorder.shots()) EXPECT_EQ(shot.places.count(201), 0u);
}

// With skip a click fades the music out over 3 s and the roll's sprites out by 4 a frame,
// ending the roll when it is gone; without, a click does nothing but end the pause after it.
TEST_F(EndingRollTest, AClickSkipsTheRollOnlyWhenTheEndingMaySkip) {
  writePicture("CG/roll.png", 8, 40);
  setMusic(0, 200000);  // 50 ms a line
  game.variable(kt("fast"), false).setValue(kt("1"));

  runEnding("<SYSTEM cmd=\"1\" value=\"ending\" roll=\"roll\" skip=\"#fast\">", std::vector<uint32_t>(28, 50),
            [&](size_t k) {
              if (k == 2) game.clickEvent.set();
            });
  ASSERT_FALSE(error);
  EXPECT_EQ(callsStartingWith("sound.bgm"), (std::vector<std::string>{"sound.bgm:-,1,0,100,3000,0,0"}));
  std::vector<int32_t> opacities;
  for (const Shot& s : shotsOf(200)) opacities.push_back(s.opacity.at(200));
  ASSERT_EQ(opacities.size(), 3u + 2u * 25u);  // a fading frame draws twice
  EXPECT_EQ(opacities[3], 96);
  EXPECT_EQ(opacities.back(), 0);
  EXPECT_FALSE(game.clickEvent.handle()->isSet());
  EXPECT_FALSE(hasSprite(200));

  log.clear();
  recorder.clearShots();
  std::vector<uint32_t> steps(40, 50);
  steps.push_back(5000);
  runEnding("<SYSTEM cmd=\"1\" value=\"ending\" roll=\"roll\" skip=\"0\">", steps, [&](size_t k) {
    if (k == 2 || k == 40) game.clickEvent.set();
  });
  ASSERT_FALSE(error);
  EXPECT_TRUE(callsStartingWith("sound.bgm").empty());
  EXPECT_EQ(recorder.shots().size(), 40u + 25u);
}

TEST_F(EndingRollTest, TheEndAndLogoScreensFollowTheRollEachUntilAClickOr10s) {
  writePicture("CG/roll.png", 8, 2);
  runEnding("<SYSTEM cmd=\"1\" value=\"ending\" roll=\"roll\" end=\"fin\" logo=\"maker\">", {5000, 10000, 3000},
            [&](size_t k) {
              if (k == 2) game.clickEvent.set();
            });
  ASSERT_FALSE(error);
  EXPECT_EQ(callsStartingWith("commit:"),
            (std::vector<std::string>{"commit:normal,0,", "commit:fade,7,", "commit:fade,7,"}));
  EXPECT_EQ(str(game.stage().background().fileName), "maker");
  EXPECT_EQ(game.stage().background().zoom, 100);
}

// Exit and load end the roll and its screens through the engine's exceptions, and the timer
// resolution is lowered again (runOnEngine checks it).
TEST_F(EndingRollTest, ExitAndLoadEndTheRollAndGiveBackTheTimerResolution) {
  writePicture("CG/roll.png", 8, 40);
  setMusic(0, 200000);
  for (bool exit : {true, false}) {
    for (size_t at : {size_t{1}, size_t{40}}) {  // a line's wait, the pause after the roll
      SCOPED_TRACE(std::string(exit ? "exit" : "load") + " at wait " + std::to_string(at));
      std::vector<uint32_t> steps(at + 1, 50);
      runEnding("<SYSTEM cmd=\"1\" value=\"ending\" roll=\"roll\" end=\"fin\">", steps, [&](size_t k) {
        if (k == at) (exit ? game.exitEvent : game.loadEvent).set();
      });
      ASSERT_TRUE(error);
      if (exit) {
        EXPECT_THROW(std::rethrow_exception(error), exitException);
      } else {
        EXPECT_THROW(std::rethrow_exception(error), loadException);
      }
      game.exitEvent.reset();
      game.loadEvent.reset();
    }
  }
}

}  // namespace
