// The click wait, the timed wait and the text-flow tags over a widget group whose select loop
// answers from a script: the link, plain-click and end rules, auto mode, skipping, WAIT, BOX,
// the blink hook and the fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/game_test_support.h"
#include "foundation/testing/settings_test_support.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"
#include "ui/link_widget.h"

namespace {

using Calls = std::vector<std::string>;
using Pick = RecordingWidgets::Pick;

// Keeps the settings a test changes.
struct SettingsKept {
  ScopedSetting autoHitret{GameSettings::AutoHitret};
  ScopedSetting hitretWait{GameSettings::HitretWait};
  ScopedSetting timeOut{GameSettings::TimeOut};
  ScopedSetting messageEffect{GameSettings::MessageEffect};
  ScopedSetting skipEffect{GameSettings::SkipEffect};
};

class TextFlowTest : public GameFolderTestWith<FlowGame> {
 protected:
  TextFlowTest() { link.kind = Widget::kLink; }

  // The calls that start with one of the prefixes.
  Calls only(std::initializer_list<std::string> prefixes) const {
    Calls out;
    for (const std::string& call : log.calls()) {
      for (const std::string& p : prefixes) {
        if (call.rfind(p, 0) == 0) {
          out.push_back(call);
          break;
        }
      }
    }
    return out;
  }
  size_t selects() const { return only({"widgets.select"}).size(); }

  SettingsKept settings;
  LinkWidget link;
};

TEST_F(TextFlowTest, AClickWaitShowsTheMarkUntilAPlainClickAndCleansUp) {
  widgets.picks = {{-1}, {0}};  // Esc is ignored; the click ends the wait
  EXPECT_EQ(game.waitClick(-1), 0);
  EXPECT_EQ(log.calls(),
            (Calls{"main.waitIcon:1", "screen.hook:0 set", "widgets.wheel:0,0", "screen.redraw", "widgets.updateHover",
                   "widgets.startTimer:-1", "widgets.select:00", "widgets.select:00", "main.showLinks",
                   "widgets.updateHover", "screen.redraw", "sound.resetVoiceEnd", "sound.stopVoice",
                   "widgets.wheel:-1,-1", "widgets.cancelTimer", "screen.clearTimerCallback:0", "main.waitIcon:0",
                   "screen.redraw"}));
}

TEST_F(TextFlowTest, TheClickRulesOfTheWaits) {
  struct Case {
    const char* what;
    std::vector<Pick> picks;
    size_t selects;
    Calls links;
  };
  const Case cases[] = {
      {"a link hides the links; two plain clicks go on", {{61, &link}, {0}, {0}}, 3,
       {"main.hideLinks", "main.showLinks", "main.showLinks"}},
      {"the time-out ends the wait", {{-2}}, 1, {}},
      {"after a link the time-out does not", {{61, &link}, {-2}, {0}, {0}}, 4,
       {"main.hideLinks", "main.showLinks", "main.showLinks"}},
      {"the voice end ends it", {{-3}}, 1, {}},
  };
  for (const Case& c : cases) {
    log.clear();
    widgets.picks = c.picks;
    game.waitClick(-1);
    EXPECT_EQ(selects(), c.selects) << c.what;
    EXPECT_EQ(only({"main.hideLinks", "main.showLinks"}), c.links) << c.what;
    EXPECT_TRUE(widgets.picks.empty()) << c.what;
  }
}

TEST_F(TextFlowTest, AutoModeTimesThePageEndUnlessAVoicePlays) {
  GameSettings::AutoHitret = 1;
  GameSettings::TimeOut = 20;
  game.autoMode = 1;
  widgets.picks = {{-2}};
  game.waitClick(-1);
  EXPECT_EQ(only({"widgets.startTimer"}), Calls{"widgets.startTimer:1100"});

  log.clear();
  game.soundFlags().voicePlaying = true;
  sound.voiceEnd.set();
  widgets.picks = {{0}};
  game.waitClick(4000);
  EXPECT_EQ(only({"widgets.startTimer"}), Calls{"widgets.startTimer:4000"});
  // The wait's end stops the voice.
  EXPECT_FALSE(game.soundFlags().voicePlaying);
  EXPECT_FALSE(sound.voiceEnd.handle()->isSet());
}

TEST_F(TextFlowTest, SkippingWaitsForNothing) {
  game.skipping = true;
  EXPECT_EQ(game.waitClick(-1), 0);
  EXPECT_EQ(game.waitTime(3000, true, false, false), 1);
  EXPECT_EQ(log.calls(), (Calls{"screen.redraw", "screen.redraw"}));
  game.skip().withoutDrawing = true;
  log.clear();
  EXPECT_EQ(game.waitTime(3000, true, false, false), 1);
  EXPECT_EQ(log.calls(), Calls{});
}

TEST_F(TextFlowTest, TheTimedWaitTellsAClickFromTheTimeOut) {
  struct Case {
    bool clickEndsAsTimeout;
    std::vector<Pick> picks;
    int32_t result;
    size_t selects;
  };
  const Case cases[] = {
      {false, {{-2}}, 0, 1},                 // the time ran out
      {false, {{0}}, 1, 1},                  // a click cut it short
      {true, {{0}}, 0, 1},                   // a key may skip it: as the time-out
      {true, {{61, &link}}, 0, 1},           // a link is a click there too
      {false, {{61, &link}, {0}, {0}}, 1, 3},  // a link, then two clicks
      {false, {{-3}}, 0, 1},                 // the sound ended
  };
  for (const Case& c : cases) {
    log.clear();
    widgets.picks = c.picks;
    EXPECT_EQ(game.waitTime(500, c.clickEndsAsTimeout, false, false), c.result);
    EXPECT_EQ(selects(), c.selects);
    EXPECT_EQ(only({"widgets.startTimer", "widgets.cancelTimer"}),
              (Calls{"widgets.startTimer:500", "widgets.cancelTimer"}));
  }
}

TEST_F(TextFlowTest, WaitTagAttributes) {
  struct Case {
    const char* tag;
    Calls calls;
  };
  const Case cases[] = {
      {"<WAIT time=\"3000\">", {"widgets.startTimer:3000", "widgets.select:00"}},
      {"<WAIT>", {"widgets.startTimer:-1", "widgets.select:00"}},
      {"<WAIT time=\"soon\">", {"widgets.startTimer:-1", "widgets.select:00"}},
      // A time is a number only when all of it is: digits (full-width ones too) and minus signs.
      {"<WAIT time=\"3s\">", {"widgets.startTimer:-1", "widgets.select:00"}},
      {"<WAIT time=\"\x82\x52\x82\x4f\x82\x4f\x82\x4f\">", {"widgets.startTimer:3000", "widgets.select:00"}},
      // Unquoted, the time reads on to the tag's last quote: no number, so no time-out.
      {"<WAIT time=100 keyskip=\"false\">", {"widgets.startTimer:-1", "widgets.select:00", "main.showLinks"}},
      {"<WAIT time=\"100\" sync=\"true\">", {"widgets.startTimer:100", "widgets.select:01"}},
      // Not skippable by a key: the click is a click, and the links come back.
      {"<WAIT time=\"100\" keyskip=\"false\">", {"widgets.startTimer:100", "widgets.select:00", "main.showLinks"}},
  };
  for (const Case& c : cases) {
    log.clear();
    widgets.picks = {{0}};
    game.onWaitTag(KTString(c.tag, -1));
    EXPECT_EQ(only({"widgets.startTimer", "widgets.select", "main.showLinks"}), c.calls) << c.tag;
  }
}

TEST_F(TextFlowTest, TheBlinkHookHidesTheMarkAfterElevenTicksAndShowsItElevenLater) {
  widgets.picks = {{0}};
  widgets.onSelect = [&] {
    for (int i = 0; i < 22; ++i) compositor.tick();
  };
  game.waitClick(-1);
  EXPECT_EQ(only({"main.waitIcon"}), (Calls{"main.waitIcon:1", "main.waitIcon:0", "main.waitIcon:1", "main.waitIcon:0"}));
}

TEST_F(TextFlowTest, AVoiceWithHitretWaitStartsTheClickWaitOneSecondLate) {
  GameSettings::HitretWait = 1;
  game.createEvents();
  game.loadEvent.create(true, false);
  game.soundFlags().voicePlaying = true;
  widgets.picks = {{0}};
  platform::TestClock clock;
  std::thread engine([&] { game.waitClick(-1); });
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  clock.advance(999);
  EXPECT_FALSE(log.contains("main.waitIcon:1"));
  clock.advance(1);
  engine.join();
  EXPECT_EQ(only({"main.waitIcon", "screen.redraw"}).front(), "screen.redraw");
  EXPECT_TRUE(log.contains("main.waitIcon:1"));
}

TEST_F(TextFlowTest, TheFadeStepsSixteenLevelsOnTheClockAndAClickEndsIt) {
  game.createEvents();
  game.loadEvent.create(true, false);
  platform::TestClock clock;
  // Runs the fade on a thread of its own; each time it waits after a new level, the clock
  // moves on by one level's 25 ms (or the click comes, when clickAt levels are drawn).
  const auto fade = [&](size_t clickAt) {
    std::atomic<bool> done{false};
    std::thread engine([&] {
      game.fadeScreen(16, 0);
      done = true;
    });
    size_t driven = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < until) {
      const size_t levels = only({"screen.transition"}).size();
      if (clock.timedWaits() >= 1 && levels > driven) {
        driven = levels;
        if (levels == clickAt) {
          game.clickEvent.set();
        } else {
          clock.advance(25);
        }
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    }
    if (!done) {
      ADD_FAILURE() << "the fade did not end";
      game.exitEvent.set();
    }
    engine.join();
  };

  fade(0);
  Calls expected;
  for (int level = 0; level < 256; level += 16) expected.push_back("screen.transition:4 " + std::to_string(level));
  expected.push_back("screen.invalidateRect:0,0,800,600 0");
  expected.push_back("screen.redraw");
  EXPECT_EQ(log.calls(), expected);

  // A click ends it after the first level; without the effect setting it only redraws.
  log.clear();
  fade(1);
  EXPECT_EQ(log.calls(), (Calls{"screen.transition:4 0", "screen.invalidateRect:0,0,800,600 0", "screen.redraw"}));
  log.clear();
  GameSettings::MessageEffect = 0;
  game.fadeScreen(16, 0);
  EXPECT_EQ(log.calls(), Calls{"screen.redraw"});
}

TEST_F(TextFlowTest, BoxTagsChooseALayoutOrPlaceTheBoxUnderACharacter) {
  for (int32_t i = 0; i < kTextBoxStyles; ++i) {
    TextBoxStyle& s = game.profile().boxStyles[static_cast<size_t>(i)];
    s.BoxLeft = 10 * i;
    s.Boxtop = 400 + i;
    s.BoxWidth = 300;
    s.BoxHeight = 150;
    s.MarginWidth = 20;
    s.MarginHeight = 10;
  }
  game.profile().boxStyles[2].framename.assign("Data\\frame2");
  const std::string layout2 = "main.setUpBox:20,402 300x150 frame:Data\\frame2";
  game.onBoxTag(KTString("<BOX type=\"2\">", -1));
  game.onBoxTag(KTString("<BOX type=\"2\">", -1));  // the box in use: nothing
  game.onBoxTag(KTString("<BOX type=\"10\">", -1));
  EXPECT_EQ(log.calls(), (Calls{"main.hide:1", layout2}));
  EXPECT_EQ(game.messageBoxState().currentBox, 2);

  // A character at the right edge: the box ends at x = 800.
  log.clear();
  BustupLayer& slot = game.stage().bustups()[1];
  slot.name.assign("hana");
  slot.zKey = 3;
  compositor.spriteRects[3] = KTRect(600, 100, 300, 500);
  game.onBoxTag(KTString("<BOX name=\"hana\">", -1));
  EXPECT_EQ(log.calls(), (Calls{"main.hide:1", "main.setUpBox:500,401 300x150 frame:"}));
  EXPECT_EQ(game.messageBoxState().currentBox, -1);

  // A name no character has (its sprite is missing too): layout 0 where it stands.
  log.clear();
  game.onBoxTag(KTString("<BOX name=\"nobody\">", -1));
  EXPECT_EQ(log.calls(), Calls{"main.setUpBox:0,400 300x150 frame:"});
}

}  // namespace
