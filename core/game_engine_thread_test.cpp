#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/testing/game_test_support.h"
#include "foundation/kt_exception.h"
#include "platform/sync/event.h"

namespace {

using Calls = std::vector<std::string>;

const std::string kLoadNoticeCall = std::string("debug.code:0 ") + kLoadNotice;
const std::string kClosePosted = "owner.post:10 0 0";

// A gate the engine thread stops at until the test opens it.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    open_.wait(lock, [&] { return isOpen_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    isOpen_ = true;
    open_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable open_;
  bool isOpen_ = false;
};

class EngineThreadTest : public GameFolderTest {
 protected:
  EngineThreadTest() : owner(log) {}

  void SetUp() override {
    GameFolderTest::SetUp();
    game.loadEvent.create(true, false);
  }

  // Waits (in real time) for the engine thread to end; its exit code.
  uint32_t waitForEnd() {
    platform::Thread* thread = game.thread.handle();
    EXPECT_NE(thread, nullptr);
    if (!thread) return 0;
    EXPECT_EQ(platform::waitForSingleObject(*thread, 10000), platform::kWaitObject0);
    return thread->exitCode();
  }

  size_t count(const std::string& call) const {
    const Calls calls = log.calls();
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
  }

  TestOwner owner;
};

TEST_F(EngineThreadTest, ExitWinsOverRun) {
  loadScript("Text<END>");
  game.createEvents();
  game.exitEvent.set();
  game.runEvent.set();
  game.start(&owner);
  EXPECT_EQ(waitForEnd(), 0u);
  EXPECT_EQ(log.calls(), (Calls{"sound.init", "sound.shutdown", "sound.shutdown", "owner.hide",
                                "debug.destroyWindow", kClosePosted}));
  EXPECT_EQ(game.owner.load(), nullptr);
}

TEST_F(EngineThreadTest, EndClosesTheWindowWithoutAQuestion) {
  loadScript("Text<END>Never");
  game.start(&owner);
  game.resume();
  EXPECT_EQ(waitForEnd(), 0u);
  EXPECT_EQ(log.calls(), (Calls{"sound.init", "debug.code:ffff Text", "main.append:Text", "debug.code:4001 <END>",
                                kClosePosted, "sound.shutdown", "owner.hide", "debug.destroyWindow"}));
  EXPECT_EQ(game.closing, 1);
  EXPECT_EQ(game.owner.load(), nullptr);
  game.stop();  // returns at once: the thread is gone
  EXPECT_EQ(count(kClosePosted), 1u);
}

// What a handler raises, and the line of the box after "エラーが発生しました。".
struct EngineError {
  const char* name;
  void (*raise)();
  const char* code;
};

class EngineThreadErrorTest : public EngineThreadTest, public ::testing::WithParamInterface<EngineError> {};

TEST_P(EngineThreadErrorTest, EndsTheThreadWithMinusOneItsBoxAndTheClose) {
  loadScript("Fine<SYSTEM>After");
  game.onSystem = GetParam().raise;
  game.start(&owner);
  game.resume();
  EXPECT_EQ(waitForEnd(), 0xFFFFFFFFu);
  const Calls calls = log.calls();
  // "エラーが発生しました。\n..." top-most.
  const std::string box =
      std::string("owner.box:\x83\x47\x83\x89\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42") +
      GetParam().code + "||40000";
  ASSERT_GE(calls.size(), 4u);
  const Calls tail(calls.end() - 4, calls.end());
  EXPECT_EQ(tail, (Calls{"sound.shutdown", "debug.destroyWindow", box, kClosePosted}));
  EXPECT_FALSE(log.contains("main.append:After"));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, EngineThreadErrorTest,
    ::testing::Values(EngineError{"Error", [] { throw KTErrorException(0x57, "broken"); }, "\nCode 0x57 :broken"},
                      EngineError{"BadAlloc", [] { throw std::bad_alloc(); }, "\nCode 0xc0000017 :"},
                      EngineError{"BareStatus", [] { throw kStatusNoMemory; }, "\nCode 0xc0000017 :"},
                      EngineError{"Unknown", [] { throw 1; }, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineThreadTest, ALoadWithoutASlotStillChecksTheDiscCommitsAndTellsTheLibrary) {
  game.start(&owner);
  game.setPendingLoadSlot(-1);
  game.loadEvent.set();
  ASSERT_TRUE(log.waitFor(kLoadNoticeCall));
  EXPECT_EQ(log.calls(), (Calls{"sound.init", "screen.pauseTimer", "screen.clearTimerCallbacks", "requestDisc",
                                "commit:fade,7,", "widgets.wheel:0,0", "widgets.cancelTimer", "screen.resumeTimer",
                                kLoadNoticeCall}));
  EXPECT_FALSE(game.loadEvent.handle()->isSet());

  // With a slot: it is loaded and its page is shown again.
  log.clear();
  mainWindow.hasPageText = true;
  game.setPendingLoadSlot(4);
  game.loadEvent.set();
  ASSERT_TRUE(log.waitFor(kLoadNoticeCall));
  EXPECT_EQ(log.calls(), (Calls{"screen.pauseTimer", "screen.clearTimerCallbacks", "loadSlot:4", "requestDisc",
                                "commit:fade,7,", "widgets.wheel:0,0", "widgets.cancelTimer", "screen.resumeTimer",
                                "main.redrawPage", "main.show:1", kLoadNoticeCall}));
  EXPECT_EQ(game.pendingLoadSlot(), 4);  // left for the code that asks next
}

TEST_F(EngineThreadTest, ALoadDuringTheLoadsOwnCommitStartsItOver) {
  loadScript("Next");
  int commits = 0;
  game.onCommit = [&] {
    // The first commit's wait finds a second load request.
    if (++commits == 1) {
      game.loadEvent.set();
      throw loadException(0);
    }
  };
  game.start(&owner);
  game.loadEvent.set();
  ASSERT_TRUE(log.waitFor(kLoadNoticeCall));
  game.resume();
  ASSERT_TRUE(log.waitFor(kClosePosted));
  EXPECT_EQ(waitForEnd(), 0u);
  EXPECT_EQ(commits, 2);
  EXPECT_EQ(count("screen.clearTimerCallbacks"), 2u);
  EXPECT_EQ(count(kLoadNoticeCall), 1u);
  EXPECT_TRUE(log.contains("main.append:Next"));  // the run loop went on
}

TEST_F(EngineThreadTest, APauseHoldsTheNextCommandAndAClickClearsTheInput) {
  loadScript("First\r\rSecond\r\r");
  Gate gate;
  mainWindow.onAppend = [&](const std::string& text) {
    if (text == "First\r\r") gate.pass();
  };
  game.start(&owner);
  game.resume();
  ASSERT_TRUE(log.waitFor("main.append:First\r\r"));
  game.pause();  // while the first command runs
  gate.open();

  // A click while paused: the input is cleared, and a skippable movie is ended by the window's
  // thread, which gets the graph's notice.
  for (const bool movie : {false, true}) {
    sound.movieRunning = movie;
    game.movie().open = movie ? 7 : 0;
    game.inputCode = 1;
    game.inputEvent.set();
    game.clickEvent.set();
    // The click case clears the input before it asks about the movie.
    ASSERT_TRUE(log.waitFor("sound.movieRunning"));
    EXPECT_FALSE(game.clickEvent.handle()->isSet());
    if (movie) {
      ASSERT_TRUE(log.waitFor("owner.post:402 0 0"));
      EXPECT_EQ(game.movie().endRequested, 7u);
    }
    EXPECT_EQ(game.inputCode, 0);
    EXPECT_FALSE(game.inputEvent.handle()->isSet());
    EXPECT_EQ(log.contains("owner.post:402 0 0"), movie);
    EXPECT_FALSE(log.contains("endMovie"));
    log.clear();
  }
  EXPECT_FALSE(log.contains("main.append:Second\r\r"));
  game.resume();
  EXPECT_EQ(waitForEnd(), 0u);
  EXPECT_TRUE(log.contains("main.append:Second\r\r"));
}

TEST_F(EngineThreadTest, StopReleasesASendToTheWindowThread) {
  loadScript("<SYSTEM>");
  owner.answerSends = false;  // the window thread is busy stopping the engine
  game.onSystem = [&] { log.add("reply:" + std::to_string(game.sendToOwner(kMessageEngineRequest, 4, 40003))); };
  game.start(&owner);
  game.resume();
  ASSERT_TRUE(log.waitFor("owner.send:410 4 40003"));
  game.stop();
  EXPECT_TRUE(log.contains("owner.sendReleased"));
  EXPECT_TRUE(log.contains("reply:0"));
  EXPECT_FALSE(log.contains(kClosePosted));  // an ending from outside posts no close
  EXPECT_EQ(game.owner.load(), nullptr);

  // Once exit is set, a send does not reach the window at all.
  game.owner = &owner;
  log.clear();
  EXPECT_EQ(game.sendToOwner(kMessageEngineRequest, 2, 0), 0);
  EXPECT_TRUE(log.calls().empty());
  game.owner = nullptr;
}

TEST_F(EngineThreadTest, StopWaitsForAThreadThatIsEndingByItself) {
  // The ending thread has given up the owner and is posting the close when stop comes: stop
  // must still wait for it, or the engine is destroyed under the thread's last steps. The post
  // takes until stop has returned, or a real time-out if stop waits as it should.
  class SlowCloseOwner : public TestOwner {
   public:
    using TestOwner::TestOwner;
    void postMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
      TestOwner::postMessage(message, wParam, lParam);
      closeWait = platform::waitForSingleObject(stopReturned, 200);
    }
    platform::Event stopReturned{true, false};
    std::atomic<uint32_t> closeWait{0};
  };
  SlowCloseOwner slow(log);
  loadScript("Text<END>");
  game.createEvents();
  game.exitEvent.set();
  game.start(&slow);
  ASSERT_TRUE(log.waitFor(kClosePosted));
  game.stop();
  slow.stopReturned.set();
  EXPECT_FALSE(game.thread.handle()->stillActive());
  EXPECT_EQ(waitForEnd(), 0u);
  EXPECT_EQ(slow.closeWait, platform::kWaitTimeout);
}

TEST_F(EngineThreadTest, SkipSwitches) {
  game.choices().choiceCount = 2;
  game.beginSkip();  // refused while choices are shown
  EXPECT_TRUE(log.calls().empty());
  EXPECT_FALSE(game.skipping);
  EXPECT_FALSE(game.skip().withoutDrawing);

  game.choices().choiceCount = 0;
  game.soundFlags().voicePlaying = true;
  game.beginSkip();
  // "　スキップ中" drawn at once on a fresh page of the indicator.
  const std::string indicator = "skip.append!:\x81\x40\x83\x58\x83\x4c\x83\x62\x83\x76\x92\x86";
  EXPECT_EQ(log.calls(), (Calls{"main.hide:1", "skip.newPage:00", indicator, "skip.show:1"}));
  EXPECT_TRUE(game.skipping && game.stopEffectsAtNextCommand && game.skip().withoutDrawing);
  EXPECT_FALSE(game.soundFlags().voicePlaying);

  log.clear();
  game.endSkip();
  EXPECT_EQ(log.calls(), (Calls{"skip.hide:0", "screen.invalidate:0 0", "main.newPage:00"}));
  EXPECT_FALSE(game.skipping || game.stopEffectsAtNextCommand || game.skip().withoutDrawing);

  log.clear();
  game.soundFlags().voicePlaying = true;
  game.beginFastForward();
  EXPECT_TRUE(log.calls().empty());
  EXPECT_TRUE(game.skipping && game.stopEffectsAtNextCommand);
  EXPECT_FALSE(game.skip().withoutDrawing || game.soundFlags().voicePlaying);
}

}  // namespace
