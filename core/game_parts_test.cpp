// The Game on its real parts: the windows set up through their links on a real compositor, and
// the page's links owned by the page, not by the widget group that lists them.
#include "core/game_parts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/testing/game_test_support.h"
#include "graphics/dib_surface.h"
#include "graphics/screen_compositor.h"
#include "graphics/testing/quiet_compositor.h"
#include "graphics/z_keys.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"

namespace {

class GamePartsTest : public ScriptFolderTest {
 protected:
  GamePartsTest() : parts(screen), game(parts.links()) {
    EXPECT_TRUE(backBuffer.create(800, 600, 24));
    screen.start(nullptr, &backBuffer);
    parts.bind(game);
    TextBoxStyle& box = game.profile().boxStyles[0];
    box.BoxLeft = 50;
    box.Boxtop = 400;
    box.BoxWidth = 700;
    box.BoxHeight = 180;
    box.MarginWidth = 20;
    box.MarginHeight = 10;
  }
  ~GamePartsTest() override {
    game.stop();
    screen.stop();
  }

  DibSurface backBuffer;
  QuietCompositor screen;
  GameParts parts;
  Game game;
};

TEST_F(GamePartsTest, TheResetSetsTheWindowsUpOnTheScreen) {
  game.resetTextWindows();
  MessageWindow& main = parts.mainWindow;
  EXPECT_EQ((std::vector<int32_t>{main.x(), main.y(), main.width(), main.height()}),
            (std::vector<int32_t>{50, 400, 700, 180}));
  EXPECT_EQ(main.box().left, 70);
  EXPECT_EQ(main.backlogRecording, 1);
  EXPECT_NE(main.owner(), nullptr);
  EXPECT_NE(screen.findSprite(zkey::kMessageFrame), nullptr);
  EXPECT_EQ(parts.skipIndicator.x(), 330);
  EXPECT_EQ(parts.skipIndicator.textSpeedOn, 0);
  EXPECT_NE(parts.group.timerThreadHandle(), nullptr);
  EXPECT_EQ(parts.group.owner()->compositor(), &screen);
}

TEST_F(GamePartsTest, APageKeepsItsLinksWhenTheGroupIsEmptied) {
  game.resetTextWindows();
  MessageWindow& main = parts.mainWindow;
  main.appendText(KTString("<T href=\"next\">link</T>", -1), true);
  ASSERT_EQ(main.linkCount(), 1);
  ASSERT_EQ(parts.group.widgets().count(), 1);
  const int32_t id = zkey::kMessageText + 1;
  EXPECT_EQ(parts.group.findById(id)->kind, Widget::kLink);

  // The scene commit empties the group; the page still shows and hides its link.
  parts.group.removeById(-1);
  main.show(false);
  main.hide(false);
  main.newPage(false, true);
  EXPECT_EQ(main.linkCount(), 0);
  EXPECT_EQ(screen.findSprite(2 * id + 160), nullptr);
}

TEST_F(GamePartsTest, TheBacklogScreenRunsForTheGamesSelectOwner) {
  platform::TestClock clock;  // the slides wait on it; a click ends each at once
  game.createEvents();
  game.loadEvent.create(true, false);
  game.resetTextWindows();
  parts.mainWindow.appendText(KTString("older\r\r", -1), true);
  parts.mainWindow.appendText(KTString("newest", -1), true);
  std::thread engine([&] { game.showBacklog(); });
  // Clicks whatever waits on the clock (the fades and slides) until the select loop waits.
  auto clickThrough = [&](const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), until);
      if (clock.timedWaits() > 0) game.clickEvent.set();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  clickThrough([&] { return game.inputEvent.handle()->waiterCount() > 0; });
  ASSERT_TRUE(game.inputEvent.handle()->waitForWaiters(1));
  {
    KTScopedLock guard(screen.lock);
    EXPECT_NE(screen.findSprite(81), nullptr);  // the screen's own window
    EXPECT_NE(screen.findSprite(82), nullptr);  // its side panel
  }
  EXPECT_EQ(game.menuDisableMask() & 0xA2, 0xA2);
  game.inputCode = 27;  // Esc
  game.inputEvent.set();
  std::atomic<bool> ended{false};
  std::thread watcher([&] {
    engine.join();
    ended = true;
  });
  clickThrough([&] { return ended.load(); });
  watcher.join();
  KTScopedLock guard(screen.lock);
  EXPECT_EQ(screen.findSprite(81), nullptr);
  EXPECT_EQ(screen.findSprite(82), nullptr);
  EXPECT_EQ(game.menuDisableMask(), 0);
}

}  // namespace
