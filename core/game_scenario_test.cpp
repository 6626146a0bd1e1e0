// The sample game played through the real Game on its real parts, headless, with input
// written as the window writes it: clicks, Enter, Space, the wheel, the arrows, the popup menu
// and a pick. It runs on the test clock, which moves on only while the game waits on it, so
// the transitions, the scroll, the quake and the ending roll run step by step as on time, and
// the compositor's timer ticks only between those steps. At every wait for the user, and at
// two waits of the ending, the composed screen is compared with a golden picture.
//
// The golden pictures (core/testdata/golden/demo/) are this player's own output, kept only to
// see change: they catch any change of what the game shows, not a screen that was wrong when
// they were made. What must hold whatever the goldens say is checked beside them: the stage
// outside the windows is the background picture exactly (after the scroll the wide picture at
// its last point, after the wave and the quake the pond undisturbed), the page's link hides and
// comes back, slot 99 is written at the choice, the picks lead where the script says. On a mismatch
// golden-out/NAME.new.png, .expected.png and .diff.png are written beside the test program;
// KT_GOLDEN_DUMP=1 writes every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/testing/headless_game_test_support.h"
#include "foundation/testing/settings_test_support.h"
#include "graphics/continuous_effects.h"
#include "graphics/testing/golden_picture.h"
#include "graphics/z_keys.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/testing/test_clock.h"
#include "platform/text/cp932.h"
#include "platform/time/clock.h"
#include "resources/program_resources.h"
#include "scenario/script_file.h"
#include "scenario/tag_table.h"
#include "scenario/testing/script_test_support.h"
#include "tools/demo_game/demo_game.h"
#include "ui/choice_widget.h"

namespace {

// The settings the frames depend on: text drawn at once, transitions and quakes on, no window
// fade, translucent windows, anti-aliased text.
struct SettingsForFrames {
  ScopedSetting speed{GameSettings::MessageSpeed, 0};
  ScopedSetting skipEffect{GameSettings::SkipEffect, 0};
  ScopedSetting messageEffect{GameSettings::MessageEffect, 0};
  ScopedSetting translucent{GameSettings::BackgroundTrans, 1};
  ScopedSetting antialiasing{GameSettings::Antialiasing, 1};
};

KTRect rectOf(headless::Player& player, int32_t id) {
  Widget* w = player.parts.group.findById(id);
  EXPECT_NE(w, nullptr) << id;
  return w ? w->rect() : KTRect();
}

int32_t centreX(const KTRect& r) { return (r.left + r.right) / 2; }
int32_t centreY(const KTRect& r) { return (r.top + r.bottom) / 2; }

class DemoScenario : public ScriptFolderTest {
 protected:
  void SetUp() override {
    runFolder_ = std::filesystem::current_path();
    ScriptFolderTest::SetUp();
    resetContinuousEffects();
    std::string error;
    ASSERT_TRUE(demo_game::build(KT_DEMO_SOURCE, ".", error)) << error;
    resources::installPlayerResources();
  }
  void TearDown() override {
    platform::setModuleResources(nullptr);
    ScriptFolderTest::TearDown();
  }

  // Plays until the game waits for the user, then compares the screen with golden NAME.
  void expectScreen(const std::string& name) {
    ASSERT_TRUE(player.play(clock)) << name << ": the game did not wait for input";
    compareScreen(name);
  }
  // Plays until the game waits on the clock for at least ms, then compares.
  void expectScreenInWait(const std::string& name, uint32_t ms) {
    ASSERT_TRUE(player.play(clock, [&] { return clock.msToEarliestDeadline() >= ms; }) && !player.waitsForInput())
        << name << ": the game did not wait " << ms << " ms";
    compareScreen(name);
  }
  void compareScreen(const std::string& name) {
    DibImage actual;
    player.frame(actual);
    const std::string path = std::string(std::getenv("KT_SOURCE_DIR")) + "/testdata/golden/demo/" + name + ".png";
    DibImage expected;
    const bool found = std::filesystem::exists(path) && expected.load(path.c_str()) && expected.width() > 0;
    // The pictures of a mismatch go beside the test program, not into the game's folder. The
    // engine waits meanwhile, so nothing opens a file while the current folder is elsewhere.
    const std::filesystem::path game = std::filesystem::current_path();
    std::filesystem::current_path(runFolder_);
    if (found) {
      EXPECT_TRUE(golden::matches("demo_" + name, actual, expected));
    } else {
      std::filesystem::create_directories("golden-out");
      golden::writePicture(actual, "golden-out/demo_" + name + ".new.png");
      ADD_FAILURE() << "no golden picture " << path << "; see golden-out/demo_" << name << ".new.png";
    }
    std::filesystem::current_path(game);
  }

  // Rows top to bottom of the screen equal the picture's, from its column left on.
  void expectBackgroundRows(const char* picture, int32_t top, int32_t bottom, int32_t left = 0) {
    DibImage background;
    ASSERT_TRUE(background.load(picture));
    ASSERT_GE(background.width(), left + 800);
    DibImage actual;
    player.frame(actual);
    for (int32_t y = top; y < bottom; ++y) {
      ASSERT_EQ(0, std::memcmp(actual.pixelAddress(0, y), background.pixelAddress(left, y), 800 * 3))
          << picture << " row " << y;
    }
  }

  std::filesystem::path runFolder_;
  SettingsForFrames settings;
  // The name entry, answered as the player would.
  platform::ScriptedDialogs dialogs;
  platform::TestClock clock;
  headless::Player player{headless::Timer::kStepped};
};

TEST_F(DemoScenario, PlaysTheSampleGameToItsEnd) {
  player.start();

  // The title page; the stage above the message window is the title picture.
  expectScreen("title");
  expectBackgroundRows("CG\\title.png", 0, 400);
  player.click(400, 200);

  // The menu. Its second option asks the window for the settings dialog (the headless window
  // only records the request) and comes back to the menu, which shows as before.
  expectScreen("menu");
  const KTRect settingsOption = rectOf(player, 2);
  player.click(centreX(settingsOption), centreY(settingsOption));
  expectScreen("settings_closed");
  const std::vector<std::string> asked = player.owner.requests();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "send 1040 4 40003"), asked.end());
  player.click(20, 20);
  expectScreen("menu");
  // The first option begins: the name entry shows the defaults, OK takes them, and the text
  // names the hero by them.
  dialogs.onDialog(113, [](platform::DialogDriver& d) {
    EXPECT_EQ(platform::getDlgItemText(d.dialog(), 1006, 100), platform::cp932::fromUtf8("冬木"));
    EXPECT_EQ(platform::getDlgItemText(d.dialog(), 1007, 100), platform::cp932::fromUtf8("湊"));
    d.key(platform::VK_RETURN);
  });
  const KTRect startOption = rectOf(player, 1);
  player.click(centreX(startOption), centreY(startOption));
  expectScreen("named");
  EXPECT_EQ(dialogs.dialogsShown(), std::vector<int32_t>{113});
  EXPECT_EQ(player.game.variable(KTString("sei", -1), true).value().view(), platform::cp932::fromUtf8("冬木"));
  EXPECT_EQ(player.game.variable(KTString("mei", -1), true).value().view(), platform::cp932::fromUtf8("湊"));
  player.click(20, 20);

  // A K tag inside the first page; Enter goes on.
  expectScreen("page1_k");
  player.key(13);

  // The page's end. Its link: a click on it hides the links, the next click shows them, and
  // the one after that goes on (here the wheel, which acts as a click).
  expectScreen("page1");
  const int32_t linkId = zkey::kMessageText + 1;
  const KTRect link = rectOf(player, linkId);
  player.click(centreX(link), centreY(link));
  ASSERT_TRUE(player.play(clock));
  EXPECT_FALSE(player.parts.group.findById(linkId)->shown());
  player.click(20, 20);
  ASSERT_TRUE(player.play(clock));
  EXPECT_TRUE(player.parts.group.findById(linkId)->shown());
  player.wheel(false);

  // The English page: Space hides the window, the next click only brings it back.
  expectScreen("page2_k");
  player.key(32);
  ASSERT_TRUE(player.play(clock));
  EXPECT_FALSE(player.parts.mainWindow.visible());
  expectBackgroundRows("CG\\room.png", 400, 600);
  player.click(20, 20);
  ASSERT_TRUE(player.play(clock));
  EXPECT_TRUE(player.parts.mainWindow.visible());
  player.wheel(true);
  expectScreen("page2");
  player.click(20, 20);

  // The choice of three: slot 99 is written before the pick; the menu closed without a pick
  // leaves the wait; the pointer over the second option hovers it; a click picks it.
  expectScreen("choice");
  EXPECT_TRUE(std::filesystem::exists("SAVE/save99.dat"));
  EXPECT_TRUE(std::filesystem::exists("SAVE/save99"));
  player.owner.menuChoice = WidgetGroup::kMenuCancel;
  player.rightClick(20, 20);
  ASSERT_TRUE(player.play(clock));
  const KTRect second = rectOf(player, 2);
  player.move(centreX(second), centreY(second));
  expectScreen("choice_hover");
  EXPECT_EQ(player.parts.group.hovered(), 2);
  player.click(centreX(second), centreY(second));

  // The library's page, then the paths: the arrows walk the text items (the emblem is never
  // chosen) and Enter picks the hovered one.
  expectScreen("library");
  player.click(20, 20);
  // The walk out: the wide picture scrolled and stays at its last point.
  expectScreen("walk");
  expectBackgroundRows("CG\\garden_wide.png", 0, 400, 600);
  player.click(20, 20);
  expectScreen("paths");
  player.key(39);
  ASSERT_TRUE(player.play(clock));
  EXPECT_EQ(player.parts.group.hovered(), 1);
  player.key(39);
  ASSERT_TRUE(player.play(clock));
  EXPECT_EQ(player.parts.group.hovered(), 2);
  player.key(37);
  expectScreen("paths_hover");
  player.key(13);

  expectScreen("left");
  player.click(20, 20);

  // The box changes, which hides the window; the wave then redraws the whole screen from the
  // composed picture at every tick of the timer while the script waits for a click.
  expectScreen("pond");
  expectBackgroundRows("CG\\pond.png", 0, 400);
  player.click(20, 20);
  ASSERT_TRUE(player.play(clock));
  EXPECT_FALSE(player.parts.mainWindow.visible());
  expectBackgroundRows("CG\\pond.png", 0, 600);
  ASSERT_TRUE(player.tick(clock));
  expectScreen("pond_wave");
  player.click(20, 20);

  // The wave stops, the quake shakes every layer and leaves it where it was: the stage is the
  // pond again, undisturbed.
  expectScreen("quake");
  expectBackgroundRows("CG\\pond.png", 0, 400);
  player.click(20, 20);
  expectScreen("promise");
  player.click(20, 20);

  // The ending: the roll (drawn as fast as it goes, there being no music) stops on its last
  // 600 rows for 5 s; a click ends the pause, then the end screen waits 10 s for a click.
  expectScreenInWait("ending_roll", 5000);
  {
    KTScopedLock guard(player.screen.lock);
    const Sprite* roll = player.screen.findSprite(zkey::kFirstEndingRoll);
    ASSERT_NE(roll, nullptr);
    EXPECT_EQ(roll->rect.top, 601 - (roll->rect.bottom - roll->rect.top));
  }
  player.click(20, 20);
  expectScreenInWait("ending_end", 10000);
  expectBackgroundRows("CG\\end.png", 0, 600);
  player.click(20, 20);

  // END closes the window without a question.
  EXPECT_EQ(player.waitForEnd(), 0);
  const std::vector<std::string> requests = player.owner.requests();
  EXPECT_EQ(requests.back(), "hide");
  EXPECT_NE(std::find(requests.begin(), requests.end(), "post 16 0"), requests.end());
  EXPECT_NE(std::find(requests.begin(), requests.end(), "send 1040 3 1310740"), requests.end());
  EXPECT_EQ(player.game.closing, 1);
}

// A game path ("\\" between parts) as a path of the folder.
std::filesystem::path hostPath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// The settings dialog's voice test plays one of the test voices of game.ini from VOICE\, and a
// message link reads the file it names from Script\: the built folder holds every one of them.
TEST_F(DemoScenario, HoldsTheTestVoicesAndTheFilesItsLinksName) {
  std::ifstream ini("game.ini", std::ios::binary);
  const std::string iniText((std::istreambuf_iterator<char>(ini)), {});
  std::vector<VoiceClass> classes;
  std::vector<KTString> voices;
  GameProfile::parseVoiceSections(KTString(iniText.data(), static_cast<int32_t>(iniText.size())), classes, voices);
  ASSERT_FALSE(voices.empty());
  for (const KTString& voice : voices) {
    // A name without an extension is a WAVE file.
    const std::string name = voice.view().find('.') == std::string_view::npos ? voice.text() + std::string(".wav")
                                                                                : voice.text();
    EXPECT_TRUE(std::filesystem::is_regular_file(hostPath("VOICE\\" + name))) << name;
  }

  std::vector<std::string> links;
  for (const auto& entry : std::filesystem::directory_iterator("Script")) {
    ScriptFile script;
    script.load(KTString(("Script\\" + entry.path().filename().string()).c_str(), -1));
    for (const ScriptToken& token : script.tokens()) {
      if (token.code == kTagT) links.push_back(tagAttribute(token.text, "href").text());
    }
  }
  ASSERT_FALSE(links.empty());
  for (const std::string& link : links) {
    EXPECT_FALSE(link.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(hostPath("Script\\" + link))) << link;
  }
}

}  // namespace
