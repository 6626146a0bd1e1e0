// Movies through the Game: the MOVIE tag's request on the engine's side, and the window's side
// that plays it in the sound front end's movie player over a headless game window, ends it on
// the graph's notice or on the engine's request, and keeps the last frame on the background.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "core/game.h"
#include "core/game_sound_link.h"
#include "foundation/game_settings.h"
#include "platform/media/audio_mixer.h"
#include "platform/testing/capture_audio_backend.h"
#include "platform/text/cp932.h"
#include "platform/window/message_loop.h"
#include "platform/window/window.h"
#include "scenario/testing/script_test_support.h"
#include "tools/media_fixtures/media_fixtures.h"

namespace {

// A game window the engine posts to: posts go to its queue, the rest is not used here.
class WindowOwner : public EngineOwner {
 public:
  platform::WindowHandle windowHandle() const override { return window.handle(); }
  void postMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    platform::postMessage(window.handle(), message, wParam, lParam);
  }
  intptr_t sendMessage(uint32_t, uintptr_t, intptr_t, platform::Waitable&) override { return 0; }
  void hide() override {}
  void warpCursor(int32_t, int32_t) override {}
  int32_t messageBox(const KTString&, const KTString&, uint32_t) override { return platform::IDOK; }

  // The next message of the kind in the window's queue.
  bool take(uint32_t message, platform::Message& out) {
    return platform::peekMessage(out, window.handle(), message, message, platform::PM_REMOVE);
  }

  platform::Window window{800, 600};
};

// The centre's blue byte of frame i of the fixture tells frames apart well enough.
int blueOf(int frame) {
  uint8_t bgr[3];
  fixtures::movieFrameBgr(frame, bgr);
  return bgr[0];
}

class GameMovieTest : public ScriptFolderTest {
 protected:
  static constexpr int kFrames = 10;

  void SetUp() override {
    ScriptFolderTest::SetUp();
    std::filesystem::create_directories("MOVIE");
    write("MOVIE/op.mpg", fixtures::encodeMpegMovie(320, 240, kFrames,
                                                    fixtures::toneSamples(44100 * kFrames / 25, 2, 44100), 2, 44100));
    game.createEvents();
    game.owner = &owner;
    game.stage().background().picture.create(800, 600, 24);
    GameSettings::MovieMode = 1;
    GameSettings::MovieSkip = 0;
  }
  void TearDown() override {
    front.movie().close();
    game.owner = nullptr;
    GameSettings::MovieMode = 1;
    GameSettings::MovieSkip = 0;
    ScriptFolderTest::TearDown();
  }
  void runTag(const std::string& tag) {
    write("Script/test.txt", platform::cp932::fromUtf8(tag));
    game.scriptHolder().script().load(kt("Script\\test.txt"));
    game.stepCommand();
  }
  bool running() { return game.runEvent.handle()->isSet(); }
  // Pulls the sound until the graph's notice reaches the window. Until the movie's sound has
  // reached the mixer a pull mixes silence at once, so the bound is a generous time (one that
  // holds on a loaded machine), not a count of pulls.
  bool pullToNotice() {
    platform::Message m;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      if (owner.take(MoviePlayer::kGraphNotice, m)) return true;
      if (!capture.pull(1024)) return false;
      capture.clear();  // nothing here reads the mix: a long wait keeps no memory
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  platform::CaptureAudioBackend capture;
  GameSound front;
  GameSoundLink link{front};
  WindowOwner owner;
  Game game{GameLinks{nullptr, nullptr, nullptr, &link, nullptr, nullptr}};
};

TEST_F(GameMovieTest, TheTagPausesTheEngineAndPostsItsRequest) {
  struct Case {
    const char* tag;
    int32_t movieSkip;
    int32_t x, y, skippable;
  };
  const Case cases[] = {
      {"<MOVIE src=\"MOVIE\\op.mpg\" senterx=\"10\" sentery=\"-20\">", 0, 10, -20, 0},
      {"<MOVIE src=\"MOVIE\\op.mpg\" skip=\"1\">", 0, 0, 0, 1},
      {"<MOVIE src=\"MOVIE\\op.mpg\" skip=\"flag\">", 0, 0, 0, 1},  // a variable's value
      {"<MOVIE src=\"MOVIE\\op.mpg\" skip=\"0\">", 0, 0, 0, 0},
      {"<MOVIE src=\"MOVIE\\op.mpg\" skip=\"0\">", 1, 0, 0, 1},  // MovieSkip makes every movie skippable
  };
  game.variable(kt("flag"), false).setValue(kt("3"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    GameSettings::MovieSkip = c.movieSkip;
    game.resume();
    game.inputCode = 1;
    game.clickEvent.set();
    runTag(c.tag);
    EXPECT_FALSE(running());
    EXPECT_EQ(game.inputCode, 0);
    EXPECT_FALSE(game.clickEvent.handle()->isSet());
    EXPECT_EQ((std::vector<int32_t>{game.movie().offsetX, game.movie().offsetY, game.movie().skippable}),
              (std::vector<int32_t>{c.x, c.y, c.skippable}));
    platform::Message m;
    ASSERT_TRUE(owner.take(kMessageEngineRequest, m));
    EXPECT_EQ(m.wParam, kRequestMovie);
    EXPECT_STREQ(reinterpret_cast<const char*>(m.lParam), "MOVIE\\op.mpg");
  }

  // Skipping without drawing (unread text too), the tag does nothing.
  game.resume();
  GameSettings::SkipMessage = 1;
  game.skipping = true;
  game.skip().withoutDrawing = true;
  runTag("<MOVIE src=\"MOVIE\\op.mpg\">");
  game.skipping = false;
  game.skip().withoutDrawing = false;
  GameSettings::SkipMessage = 0;
  EXPECT_TRUE(running());
  platform::Message m;
  EXPECT_FALSE(owner.take(kMessageEngineRequest, m));
}

TEST_F(GameMovieTest, PlaysToItsEndAndKeepsTheLastFrameOnTheBackground) {
  game.movie().offsetX = 0;
  game.movie().skippable = 0;
  GameSettings::MovieMode = 0;  // its own size, in the middle
  game.startMovie(kt("MOVIE\\op.mpg"));
  EXPECT_FALSE(running());
  EXPECT_TRUE(game.movieRunning());
  EXPECT_FALSE(link.skippableMovieRunning());
  // A notice before the end leaves the movie running.
  game.pollMovie();
  EXPECT_TRUE(game.movieRunning());

  ASSERT_TRUE(pullToNotice());
  game.pollMovie();
  EXPECT_TRUE(running());
  EXPECT_FALSE(game.movieRunning());
  EXPECT_FALSE(front.movie().hasGraph());
  const AlphaSurface& stage = game.stage().background().picture;
  EXPECT_NEAR(stage.pixelAddress(400, 300)[0], blueOf(kFrames - 1), 8);
  EXPECT_EQ(stage.pixelAddress(100, 100)[0], 0);
  EXPECT_EQ(front.movie().bits(), nullptr);  // the player's frame is let go
}

TEST_F(GameMovieTest, TheLastFrameGoesOntoAsMuchOfTheBackgroundAsThereIs) {
  struct Case {
    int width, height;  // 0: the background was never built
  };
  for (const Case c : {Case{0, 0}, Case{640, 480}, Case{1600, 600}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    AlphaSurface& stage = game.stage().background().picture;
    stage.release();
    if (c.width > 0) {
      ASSERT_TRUE(stage.create(c.width, c.height, 24));
      KTScopedLock l(stage.lock);
      stage.fill(nullptr, 0x00FFFFFF);
    }
    GameSettings::MovieMode = 0;
    game.startMovie(kt("MOVIE\\op.mpg"));
    ASSERT_TRUE(pullToNotice());
    game.pollMovie();
    EXPECT_TRUE(running());
    EXPECT_EQ(front.movie().bits(), nullptr);
    if (c.width == 0) {
      EXPECT_EQ(stage.bits(), nullptr);
      continue;
    }
    ASSERT_EQ(stage.width(), c.width);
    EXPECT_NEAR(stage.pixelAddress(400, 300)[0], blueOf(kFrames - 1), 8);  // in the movie
    EXPECT_EQ(stage.pixelAddress(100, 100)[0], 0);                          // the frame's black
    // Past the frame the background keeps its own picture.
    if (c.width > 800) EXPECT_EQ(stage.pixelAddress(900, 300)[0], 0xFF);
  }
}

TEST_F(GameMovieTest, AClickEndsASkippableMovieThroughTheWindowsThread) {
  game.movie().skippable = 1;
  game.startMovie(kt("MOVIE\\op.mpg"));
  ASSERT_TRUE(link.skippableMovieRunning());
  ASSERT_TRUE(capture.pull(4096));
  // The engine asks; the window's thread ends the movie on the notice it gets.
  game.requestMovieEnd();
  EXPECT_TRUE(game.movieRunning());
  platform::Message m;
  ASSERT_TRUE(owner.take(MoviePlayer::kGraphNotice, m));
  game.pollMovie();
  EXPECT_FALSE(game.movieRunning());
  EXPECT_TRUE(running());
}

// Takes every graph notice left in the window's queue, as the window would.
void takeNotices(WindowOwner& owner, Game& game) {
  platform::Message m;
  while (owner.take(MoviePlayer::kGraphNotice, m)) game.pollMovie();
}

TEST_F(GameMovieTest, AMovieBrokenOffMidStreamStillEndsAndResumesTheEngineOnce) {
  const std::string whole = fixtures::encodeMpegMovie(320, 240, kFrames,
                                                      fixtures::toneSamples(44100 * kFrames / 25, 2, 44100), 2, 44100);
  std::string damaged = whole;
  for (size_t i = whole.size() / 3; i < whole.size() * 2 / 3; i += 7) damaged[i] = char(damaged[i] ^ 0x5A);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {{"cut off", whole.substr(0, whole.size() / 2)}, {"damaged packets", damaged}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write("MOVIE/broken.mpg", c.bytes);
    game.pause();
    game.startMovie(kt("MOVIE\\broken.mpg"));
    ASSERT_TRUE(game.movieRunning());
    ASSERT_TRUE(pullToNotice());
    game.pollMovie();
    EXPECT_TRUE(running());
    EXPECT_FALSE(front.movie().hasGraph());
    // Paused again, as for the next movie, the engine stays paused whatever notice is left.
    game.pause();
    ASSERT_TRUE(capture.pull(4096));
    takeNotices(owner, game);
    EXPECT_FALSE(running());
  }
}

// The engine asks to end a skippable movie that has just completed: its request, taken after
// the window ended the movie, must not resume the engine paused for the next one.
TEST_F(GameMovieTest, AnEndRequestForAMovieThatEndedChangesNothing) {
  game.movie().skippable = 1;
  game.startMovie(kt("MOVIE\\op.mpg"));
  ASSERT_TRUE(link.skippableMovieRunning());
  ASSERT_TRUE(pullToNotice());
  // The request comes while the completion waits in the queue, and again once it is handled.
  game.requestMovieEnd();
  game.pollMovie();
  ASSERT_TRUE(running());
  game.requestMovieEnd();
  // The next MOVIE tag pauses the engine and asks for its movie; the stale requests come first.
  runTag("<MOVIE src=\"MOVIE\\op.mpg\" skip=\"1\">");
  ASSERT_FALSE(running());
  takeNotices(owner, game);
  EXPECT_FALSE(running());
  platform::Message m;
  ASSERT_TRUE(owner.take(kMessageEngineRequest, m));
  game.startMovie(kt(reinterpret_cast<const char*>(m.lParam)));
  EXPECT_TRUE(game.movieRunning());
  takeNotices(owner, game);
  EXPECT_TRUE(game.movieRunning());
  EXPECT_FALSE(running());
  // A request for the movie now running ends it.
  game.requestMovieEnd();
  takeNotices(owner, game);
  EXPECT_FALSE(game.movieRunning());
  EXPECT_TRUE(running());
}

TEST_F(GameMovieTest, MoviesOffOrAMissingFileResumeTheEngineAtOnce) {
  GameSettings::MovieMode = 2;
  game.startMovie(kt("MOVIE\\op.mpg"));
  EXPECT_TRUE(running());
  EXPECT_FALSE(front.movie().hasGraph());

  GameSettings::MovieMode = 1;
  game.pause();
  game.startMovie(kt("MOVIE\\none.mpg"));
  EXPECT_TRUE(running());
  EXPECT_FALSE(game.movieRunning());
}

}  // namespace
