/*
 * Drives Game::initialize and Game::shutdown with links that each log their calls into one shared
 * CallLog, so the order of calls across links can be compared. The tests check the settings taken
 * from game.ini and the registry, the order of the start-up milestones, that shutdown writes
 * "save.dat" and that a second shutdown does nothing. They also check that the engine closes
 * itself when there is no start script.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/game.h"
#include "core/startup_control.h"
#include "core/testing/game_test_support.h"
#include "foundation/game_settings.h"
#include "platform/registry/registry.h"
#include "platform/testing/fixed_system_info.h"
#include "platform/testing/scoped_system_info.h"
#include "platform/testing/scoped_test_registry.h"

namespace {

// "設定".
const std::string kSettings = "\x90\xdd\x92\xe8";

// Logs the compositor's start and stop and the debug binding. Returning false from
// bindDebugLibrary keeps initialize from turning on file dropping for the window.
class RecordingStartup : public StartupControl {
 public:
  explicit RecordingStartup(CallLog& log) : log_(log) {}
  void startCompositor(platform::WindowHandle, DisplayDevice* device) override {
    // The suffix shows that initialize handed over its display device rather than null.
    log_.add(std::string("startup.compositor") + (device ? " with device" : ""));
  }
  void stopCompositor() override { log_.add("startup.stopCompositor"); }
  bool bindDebugLibrary(platform::WindowHandle, Game*) override {
    log_.add("startup.debug");
    return false;
  }

 private:
  CallLog& log_;
};

class GameStartupTest : public ScriptFolderTest {
 protected:
  GameStartupTest()
      : mainWindow(log, "main"),
        skipIndicator(log, "skip"),
        sound(log),
        compositor(log),
        widgets(log),
        debug(log),
        startup(log),
        owner(log),
        game(log, GameLinks{&debug, &mainWindow, &skipIndicator, &sound, &compositor, &widgets, &startup}) {
    // initialize measures this fixed processor; the first test expects GameSettings::MMXUsed to
    // come out as 1 from it.
    machine.setProcessor("GenuineIntel", 6, 8, 3, true, 800);
  }
  void TearDown() override {
    // Stops the engine thread before the base class tears down the script folder.
    game.stop();
    ScriptFolderTest::TearDown();
  }

  // The calls of interest in the order they came.
  std::vector<std::string> milestones(const std::vector<std::string>& wanted) {
    std::vector<std::string> out;
    for (const std::string& call : log.calls()) {
      for (const std::string& w : wanted) {
        if (call == w) out.push_back(call);
      }
    }
    return out;
  }

  platform::ScopedTestRegistry registry;
  platform::FixedSystemInfo machine;
  platform::ScopedSystemInfo installed{machine};
  CallLog log;
  RecordingWindow mainWindow;
  RecordingWindow skipIndicator;
  RecordingSound sound;
  RecordingCompositor compositor;
  RecordingWidgets widgets;
  RecordingDebug debug;
  RecordingStartup startup;
  TestOwner owner;
  RecordingGame game;
};

TEST_F(GameStartupTest, StartsUpInOrderAndShutsDownWritingTheGlobalData) {
  // Both start and menu are given, so titleScript must take menu while the jump still goes to the
  // start script.
  write("game.ini", "[" + kSettings + "]\r\nName=demo\r\nstart=first.txt\r\nmenu=title.txt\r\n");
  write("Script/first.txt", "Hello");
  std::filesystem::create_directories("SAVE");
  {
    Game earlier;
    // A "save.dat" written beforehand gives loadSystemData a file to read at start-up.
    ASSERT_TRUE(earlier.saveSystemData());
  }
  platform::RegistryKey key;
  ASSERT_EQ(platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, "Software\\quillmarc\\demo", key, nullptr), 0u);
  // A registry value different from the default shows that loadSettings reads the game's own key.
  key.setDword("MessageSpeed", 1);

  game.initialize(&owner, kt("demo"), kt("Demo"));
  // The script runs on the engine thread after initialize resumes it, so the test waits for its
  // output.
  ASSERT_TRUE(log.waitFor("main.append:Hello"));
  EXPECT_EQ(str(game.profile().name), "demo");
  EXPECT_EQ(str(game.profile().title), "Demo");
  EXPECT_EQ(str(game.profile().titleScript), "title.txt");
  EXPECT_EQ(GameSettings::MessageSpeed, 1);
  EXPECT_EQ(GameSettings::MMXUsed, 1);
  // The sound is set up on the engine thread (at any time after its start) before "save.dat"
  // hands it its settings; the windows are built after the jump, and the script runs last.
  const std::string face = std::string("main.setUp:") + GameProfile::kDefaultFontFace;
  EXPECT_EQ(milestones({"startup.compositor with device", "startup.debug", "sound.loadSettings", face, "widgets.start",
                        "main.append:Hello"}),
            (std::vector<std::string>{"startup.compositor with device", "startup.debug", "sound.loadSettings", face,
                                      "widgets.start", "main.append:Hello"}));
  // sound.init runs on the engine thread at no fixed point, so it is checked only against
  // sound.loadSettings and not against the other milestones.
  EXPECT_EQ(milestones({"sound.init", "sound.loadSettings"}),
            (std::vector<std::string>{"sound.init", "sound.loadSettings"}));
  // With the file removed, its existence after shutdown proves that shutdown wrote it.
  std::filesystem::remove("SAVE/save.dat");
  log.clear();
  game.shutdown();
  EXPECT_TRUE(std::filesystem::exists("SAVE/save.dat"));
  EXPECT_EQ(milestones({"screen.pauseTimer", "startup.stopCompositor"}),
            (std::vector<std::string>{"screen.pauseTimer", "startup.stopCompositor"}));
  EXPECT_FALSE(game.thread.handle()->stillActive());
  EXPECT_TRUE(game.profile().name.isEmpty());
  EXPECT_TRUE(game.scriptHolder().script().name().isEmpty());

  // Once only.
  log.clear();
  std::filesystem::remove("SAVE/save.dat");
  // The profile name is now empty, so shutdown returns at once: no calls and no file.
  game.shutdown();
  EXPECT_TRUE(log.calls().empty());
  EXPECT_FALSE(std::filesystem::exists("SAVE/save.dat"));
}

TEST_F(GameStartupTest, WithoutAStartScriptTheEngineEndsAndNothingIsWritten) {
  write("game.ini", "[" + kSettings + "]\r\nName=demo\r\n");
  game.initialize(&owner, kt("demo"), kt("Demo"));
  // Without a start script there is no jump, and the engine posts to its owner to close the
  // window.
  ASSERT_TRUE(log.waitFor("owner.post:10 0 0"));  // the engine closes the window itself
  EXPECT_EQ(game.closing, 1);
  // No script was loaded, so shutdown skips writing "save.dat".
  game.shutdown();
  EXPECT_FALSE(std::filesystem::exists("SAVE/save.dat"));
}

}  // namespace
