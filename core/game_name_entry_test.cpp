// NAMEENTRY: the name entry over the game window, filled from two global variables or the
// tag's defaults, and the names it leaves stored back into them and shown by the text.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "core/name_entry_link.h"
#include "core/testing/game_test_support.h"
#include "core/testing/headless_game_test_support.h"
#include "foundation/kt_error_box.h"
#include "foundation/testing/settings_test_support.h"
#include "platform/sync/event.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/testing/test_clock.h"
#include "platform/text/cp932.h"
#include "platform/time/clock.h"
#include "platform/window/message_loop.h"
#include "resources/program_resources.h"

namespace {

using namespace platform;

std::string sj(std::string_view utf8) { return cp932::fromUtf8(utf8); }

// The game window of the test thread is the dialog's owner.
class GameWindowFixture {
 protected:
  GameWindowFixture() {
    resources::installPlayerResources();
    mainWindowHandle = window.handle();
  }
  ~GameWindowFixture() {
    mainWindowHandle = nullptr;
    setModuleResources(nullptr);
  }
  Window window;
};

class NameEntryTagTest : public GameFolderTestWith<FlowGame>, protected GameWindowFixture {
 protected:
  NameEntryTagTest() : GameFolderTestWith(nullptr, &dialog) {}
  std::string global(const char* name) { return str(game.variable(kt(name), true).value()); }

  NameEntryLink dialog;
};

TEST_F(NameEntryTagTest, TheVariablesOrTheDefaultsStartTheDialogAndReceiveWhatItLeaves) {
  struct Case {
    const char* what;
    const char* held1;
    const char* held2;
    std::pair<const char*, const char*> shown;
    std::function<void(DialogDriver&)> answer;
    std::pair<const char*, const char*> stored;
  } cases[] = {
      {"both empty: the defaults", "", "", {"山田", "太郎"},
       [](DialogDriver& d) {
         d.type(1006, sj("鈴木"));
         d.type(1007, sj("花子"));
         d.press(1);
       },
       {"鈴木", "花子"}},
      {"one held: no defaults", "佐藤", "", {"佐藤", ""}, [](DialogDriver& d) { d.key(VK_ESCAPE); }, {"佐藤", ""}},
      {"both held, typed over and Esc", "佐藤", "一郎", {"佐藤", "一郎"},
       [](DialogDriver& d) {
         d.type(1006, sj("鈴木"));
         d.key(VK_ESCAPE);
       },
       {"佐藤", "一郎"}},
  };
  for (const Case& c : cases) {
    game.variable(kt("sei"), true).setValue(kt(sj(c.held1)));
    game.variable(kt("mei"), true).setValue(kt(sj(c.held2)));
    std::pair<std::string, std::string> shown;
    ScriptedDialogs dialogs;
    dialogs.onDialog(113, [&](DialogDriver& d) {
      shown = {getDlgItemText(d.dialog(), 1006, 100), getDlgItemText(d.dialog(), 1007, 100)};
      c.answer(d);
    });
    log.clear();
    loadScript(sj("<NAMEENTRY name1=\"sei\" name2=\"mei\" def1=\"山田\" def2=\"太郎\">"));
    run();
    EXPECT_EQ(dialogs.dialogsShown(), std::vector<int32_t>{113}) << c.what;
    EXPECT_EQ(shown, (std::pair{sj(c.shown.first), sj(c.shown.second)})) << c.what;
    EXPECT_EQ(global("sei"), sj(c.stored.first)) << c.what;
    EXPECT_EQ(global("mei"), sj(c.stored.second)) << c.what;
    EXPECT_TRUE(log.contains("debug.reg:sei=" + sj(c.stored.first) + " 1")) << c.what;
  }
  // The variables are global ones, made when missing.
  EXPECT_EQ(game.variables().localVariables().count(), 0);
}

// Without the name entry link the tag says so and touches nothing: no dialog, no variables.
class NameEntryMissingTest : public GameFolderTestWith<FlowGame>, protected GameWindowFixture {};

TEST_F(NameEntryMissingTest, TheTagSaysSoAndLeavesTheVariables) {
  ScriptedDialogs dialogs;
  loadScript(sj("<NAMEENTRY name1=\"sei\" name2=\"mei\" def1=\"山田\" def2=\"太郎\">"));
  run();
  EXPECT_TRUE(game.reportedNotSupported("the name entry"));
  EXPECT_TRUE(dialogs.dialogsShown().empty());
  EXPECT_EQ(game.variables().globalVariables().count(), 0);
  for (const std::string& call : log.calls()) EXPECT_NE(call.rfind("debug.reg:", 0), 0u) << call;
}

// The engine on its own thread: the dialog runs on the window's thread while the engine waits,
// and the names then appear where the text refers to them.
class NameEntryScenario : public ScriptFolderTest, protected GameWindowFixture {
 protected:
  void SetUp() override {
    ScriptFolderTest::SetUp();
    write("game.ini", sj("[設定]\r\nName=names\r\nstart=start.txt\r\n"));
    write("TEXTBOX.INI", "[BOX0]\r\nBoxLeft=40\r\nBoxtop=410\r\nBoxWidth=720\r\nBoxHeight=170\r\n"
                         "MarginWidth=28\r\nMarginHeight=14\r\ntransparency=50\r\n");
  }

  // Plays the script until the engine waits for a click, serving this thread's window and
  // dialogs meanwhile; the screen then.
  void play(const std::string& script, DibImage& screen) {
    write("Script/start.txt", script);
    headless::Player player;
    player.start();
    std::atomic<bool> waiting{false};
    Event done(true, false);
    std::thread watcher([&] {
      waiting = player.waitForInput();
      done.set();
      postMessage(window.handle(), WM_NULL, 0, 0);
    });
    runModalLoop([&] { return waitForSingleObject(done, 0) == kWaitObject0; });
    watcher.join();
    ASSERT_TRUE(waiting.load());
    player.frame(screen);
  }

  ScopedSetting speed{GameSettings::MessageSpeed, 0};
  ScopedSetting messageEffect{GameSettings::MessageEffect, 0};
  TestClock clock;
};

TEST_F(NameEntryScenario, TheNamesTypedAreShownByTheText) {
  ScriptedDialogs dialogs;
  dialogs.onDialog(113, [](DialogDriver& d) {
    EXPECT_EQ(getDlgItemText(d.dialog(), 1006, 100), sj("山田"));
    d.type(1006, sj("長谷川まりこさん"));  // six characters fit
    d.type(1007, sj("花子"));
    d.key(VK_RETURN);
  });
  DibImage named, written, defaults;
  play(sj("<NAMEENTRY name1=\"sei\" name2=\"mei\" def1=\"山田\" def2=\"太郎\">{sei}・{mei}さん<K>"), named);
  play(sj("長谷川まりこ・花子さん<K>"), written);
  play(sj("山田・太郎さん<K>"), defaults);
  EXPECT_EQ(dialogs.dialogsShown(), std::vector<int32_t>{113});
  auto differing = [](const DibImage& a, const DibImage& b) {
    int64_t n = 0;
    for (int32_t y = 0; y < a.height(); ++y) {
      for (int32_t x = 0; x < a.width() * 3; ++x) n += a.pixelAddress(0, y)[x] != b.pixelAddress(0, y)[x];
    }
    return n;
  };
  ASSERT_EQ(named.width(), written.width());
  EXPECT_EQ(differing(named, written), 0);
  EXPECT_GT(differing(named, defaults), 0);  // the text is on the screen
}

}  // namespace
