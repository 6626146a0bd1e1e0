// The select loop headless: the loop runs on a thread of its own as on the engine thread, while
// the test plays the user-interface thread, writing the mailbox and setting the events once the
// loop waits. Countdowns run on a test clock.
#include "ui/widget_group.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/game_settings.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "platform/testing/scoped_temp_folder.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"
#include "scenario/kt_worker_thread.h"

namespace {

using Calls = std::vector<std::string>;

class Log {
 public:
  void add(std::string call) {
    std::lock_guard guard(mutex_);
    calls_.push_back(std::move(call));
  }
  Calls take() {
    std::lock_guard guard(mutex_);
    Calls out;
    out.swap(calls_);
    return out;
  }

 private:
  std::mutex mutex_;
  Calls calls_;
};

// The game window: records what the loop asks and answers the popup menu with menuChoice, as
// the window does when its menu tracking returns.
class FakeWindow : public EngineOwner {
 public:
  FakeWindow(Log& log, KTWorkerThread& engine) : log_(log), engine_(engine) {}
  platform::WindowHandle windowHandle() const override { return nullptr; }
  void postMessage(uint32_t message, uintptr_t wParam, intptr_t) override {
    log_.add("post:" + std::to_string(message) + "," + std::to_string(wParam));
  }
  intptr_t sendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, platform::Waitable&) override {
    log_.add("send:" + std::to_string(message) + "," + std::to_string(wParam) + "," + std::to_string(lParam));
    if (message == kMessageEngineRequest && wParam == kRequestPopupMenu) {
      engine_.pendingMenuCommand = menuChoice;
      engine_.menuReplyEvent.set();
    }
    return 0;
  }
  void hide() override {}
  void warpCursor(int32_t x, int32_t y) override { log_.add("warp:" + std::to_string(x) + "," + std::to_string(y)); }
  int32_t messageBox(const KTString& text, const KTString& caption, uint32_t flags) override {
    log_.add("box:" + std::string(caption.view()) + "," + std::to_string(flags) + "," +
             std::to_string(text.length()));
    return boxAnswer;
  }

  int32_t menuChoice = -1;
  int32_t boxAnswer = platform::IDNO;

 private:
  Log& log_;
  KTWorkerThread& engine_;
};

class FakeOwner : public WidgetGroupOwner {
 public:
  explicit FakeOwner(Log& log) : log_(log) {
    engine_.createEvents();
    engine_.loadEvent.create(true, false);
    voiceEnd.create(true, false);
    soundEnd.create(true, false);
  }
  KTWorkerThread& engine() override { return engine_; }
  ScreenCompositor* compositor() override { return nullptr; }
  MessageWindowOwner* textOwner() override { return nullptr; }
  const KTString& gameName() const override { return name_; }
  KTEvent* voiceEndEvent() override { return &voiceEnd; }
  KTEvent* soundEndEvent() override { return &soundEnd; }
  bool voicePlaying() const override { return voicePlaying_; }
  void setVoicePlaying(bool on) override { voicePlaying_ = on; }
  bool soundPlaying() const override { return soundPlaying_; }
  void setSoundPlaying(bool on) override { soundPlaying_ = on; }
  void playSystemSe(const char* name) override { log_.add(std::string("se:") + name); }
  bool autoMode() const override { return autoMode_; }
  void setAutoMode(bool on) override { autoMode_ = on; }
  bool skipWithoutDrawing() const override { return skipWithoutDrawing_; }
  void setSelectActive(bool on) override { selectActive = on; }
  uint32_t menuDisableMask() const override { return mask; }
  void setMenuDisableMask(uint32_t m) override { mask = m; }
  bool messageWindowVisible() const override { return windowVisible; }
  void showMessageWindow() override {
    log_.add("showWindow");
    windowVisible = true;
  }
  void hideMessageWindow() override {
    log_.add("hideWindow");
    windowVisible = false;
  }
  void beginFastForward() override { log_.add("fastForward"); }
  void beginSkip() override {
    log_.add("skip");
    skipWithoutDrawing_ = skipDraws ? false : true;
  }
  void showBacklog() override { log_.add("backlog"); }
  int32_t showLoadDialog(int32_t slot) override {
    log_.add("load:" + std::to_string(slot));
    engine_.loadEvent.set();
    return 1;
  }
  void restart() override {
    log_.add("restart");
    throw loadException(0);
  }

  KTEvent voiceEnd;
  KTEvent soundEnd;
  bool voicePlaying_ = false;
  bool soundPlaying_ = false;
  bool autoMode_ = false;
  bool skipWithoutDrawing_ = false;
  // beginSkip is refused by the engine (choices registered): skipping does not begin.
  bool skipDraws = false;
  bool selectActive = false;
  bool windowVisible = false;
  uint32_t mask = 0;

 private:
  Log& log_;
  KTWorkerThread engine_;
  KTString name_{"GAME", -1};
};

// A member that records what the loop does to it.
class TestWidget : public Widget {
 public:
  TestWidget(Log& log, int32_t x, int32_t y, int32_t w, int32_t h) : log_(log) { rect_ = KTRect(x, y, w, h); }
  int32_t press() override { return note("press"); }
  int32_t hover() override { return note("hover"); }
  int32_t unhover() override { return note("unhover"); }

 private:
  int32_t note(const char* what) {
    log_.add(std::string(what) + ":" + std::to_string(id_));
    return enabled() ? 1 : 0;
  }
  Log& log_;
};

class WidgetGroupTest : public ::testing::Test {
 protected:
  WidgetGroupTest() : owner(log), window(log, owner.engine()) {
    engine().owner = &window;
    group.start(&owner);
  }
  ~WidgetGroupTest() override {
    if (worker.joinable()) worker.join();
    group.stop();
  }

  KTWorkerThread& engine() { return owner.engine(); }

  // A member at (x, y) of 40 x 20, shown, attached under id; owned by the group.
  TestWidget* add(int32_t id, int32_t x, int32_t y, bool shown = true, bool enabled = true,
                  const char* hoverSound = nullptr, const char* clickSound = nullptr) {
    auto* w = new TestWidget(log, x, y, 40, 20);
    if (hoverSound) w->hoverSoundName.assign(hoverSound);
    if (clickSound) w->clickSoundName.assign(clickSound);
    w->attach(&group, id, true);
    if (shown) w->show();
    if (!enabled) w->disable();
    return w;
  }

  void beginSelect(bool waitVoice = false, bool waitSound = false) {
    ended = false;
    outcome.reset();
    worker = std::thread([this, waitVoice, waitSound] {
      std::string end;
      try {
        end = std::to_string(group.select(waitVoice, waitSound));
      } catch (const exitException&) {
        end = "exit";
      } catch (const loadException&) {
        end = "load";
      }
      std::lock_guard guard(endMutex);
      outcome = end;
      ended = true;
      endChanged.notify_all();
    });
  }
  // The result, or "exit" / "load" for the exception that left the loop. A loop that does not
  // end within 10 s ends the test program, which would hang otherwise.
  std::string finish() {
    {
      std::unique_lock lock(endMutex);
      if (!endChanged.wait_for(lock, std::chrono::seconds(10), [&] { return ended; })) {
        ADD_FAILURE() << "the select loop did not end";
        std::abort();
      }
    }
    worker.join();
    return *outcome;
  }

  // Sets event once the loop waits for it, and returns when the loop has taken it (it resets
  // the event once it has acted).
  void signal(KTEvent& event, const std::function<void()>& write) {
    ASSERT_TRUE(event.handle()->waitForWaiters(1));
    write();
    event.set();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (event.handle()->isSet()) {
      ASSERT_LT(std::chrono::steady_clock::now(), until);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void input(int32_t code, int32_t x = 0, int32_t y = 0) {
    signal(engine().inputEvent, [&] {
      engine().mouseX = x;
      engine().mouseY = y;
      engine().inputCode = code;
    });
  }
  void command(int32_t id) {
    signal(engine().commandEvent, [&] { engine().pendingCommand = id; });
  }

  platform::ScopedTempFolder folder;
  platform::TestClock clock;
  Log log;
  FakeOwner owner;
  FakeWindow window;
  WidgetGroup group;
  std::thread worker;
  std::mutex endMutex;
  std::condition_variable endChanged;
  bool ended = false;
  std::optional<std::string> outcome;
};

TEST_F(WidgetGroupTest, TheMouseHoversAndAClickChoosesOnlyAShownEnabledMember) {
  add(1, 10, 10, true, true, "on", "push");
  add(2, 10, 40);
  add(3, 10, 70, true, false, "on");  // disabled
  add(4, 10, 100, false);             // hidden
  beginSelect();
  input(0, 15, 15);
  input(0, 20, 18);  // still on 1: nothing changes
  input(0, 15, 45);
  input(0, 15, 75);   // the disabled one is hovered, without its sound
  input(0, 15, 105);  // over the hidden one: over nothing
  EXPECT_EQ(log.take(), (Calls{"se:on", "hover:1", "hover:2", "unhover:1", "hover:3", "unhover:2", "unhover:3"}));
  EXPECT_EQ(group.hovered(), -1);
  input(1, 15, 75);  // a click on the disabled one is a click on nothing
  EXPECT_EQ(finish(), "0");
  EXPECT_EQ(group.selected(), nullptr);

  beginSelect();
  input(1, 12, 12);
  EXPECT_EQ(finish(), "1");
  EXPECT_EQ(log.take(), (Calls{"se:push", "press:1"}));
  EXPECT_EQ(group.selected(), group.findById(1));
  EXPECT_EQ(group.hovered(), 1);
  EXPECT_FALSE(owner.selectActive);
}

TEST_F(WidgetGroupTest, ArrowsSkipHiddenAndDisabledMembersWrapAndWarpTheCursor) {
  add(1, 0, 0);
  add(2, 100, 0, false);
  add(3, 200, 0, true, false);
  add(4, 300, 10, true, true, "on");
  beginSelect();
  input(39);  // nothing hovered, no walk yet: from the start
  input(39);
  input(39);  // wraps to 1
  input(37);  // back over the end to 4
  input(13);
  EXPECT_EQ(finish(), "4");
  EXPECT_EQ(log.take(), (Calls{"hover:1", "warp:20,10", "unhover:1", "se:on", "hover:4", "warp:320,20", "unhover:4",
                               "hover:1", "warp:20,10", "unhover:1", "se:on", "hover:4", "warp:320,20", "press:4"}));

  // Without warp the pointer stays.
  group.warp = 0;
  beginSelect();
  input(40);
  input(27);
  EXPECT_EQ(finish(), "-1");
  EXPECT_EQ(log.take(), (Calls{"unhover:4", "hover:1"}));
}

TEST_F(WidgetGroupTest, KeysThatEndTheLoop) {
  add(1, 0, 0);
  struct Case {
    int32_t code;
    std::string result;
    Calls calls;
  };
  const Case cases[] = {
      {13, "0", {}},                // Enter with nothing hovered
      {27, "-1", {}},               // Esc
      {16, "0", {"fastForward"}},   // Shift
      {1, "0", {}},                 // a click beside the members
  };
  for (const Case& c : cases) {
    beginSelect();
    input(c.code, 500, 500);
    EXPECT_EQ(finish(), c.result) << c.code;
    EXPECT_EQ(log.take(), c.calls) << c.code;
  }
}

TEST_F(WidgetGroupTest, TheWheelNavigatesOrChoosesItsTarget) {
  add(1, 0, 0);
  add(5, 100, 0, false, false, "on");
  // -1: the wheel moves like the arrows.
  beginSelect();
  input(512);
  input(256);
  input(27);
  EXPECT_EQ(finish(), "-1");
  EXPECT_EQ(log.take(), (Calls{"hover:1", "warp:20,10", "unhover:1", "hover:1", "warp:20,10"}));

  // A target is chosen whether shown and enabled or not; the hover sound only when enabled.
  group.setWheelTargets(5, 7);
  beginSelect();
  input(512);  // 7 is no member: nothing
  input(256);
  EXPECT_EQ(finish(), "5");
  EXPECT_EQ(log.take(), (Calls{"unhover:1", "unhover:1", "hover:5"}));
  EXPECT_EQ(group.selected(), group.findById(5));

  // Targets of 0 without a member 0: any turn ends the wait as a click does.
  group.setWheelTargets(0, 0);
  beginSelect();
  input(512);
  EXPECT_EQ(finish(), "0");
}

TEST_F(WidgetGroupTest, SpaceHidesTheWindowAndTheNextInputOnlyShowsItAgain) {
  add(1, 0, 0);
  owner.windowVisible = true;
  beginSelect();
  input(32);
  input(0, 5, 5);   // a move is handled as a move
  input(1, 5, 5);   // brings the window back and is not a click
  input(27);
  EXPECT_EQ(finish(), "-1");
  EXPECT_EQ(log.take(), (Calls{"hideWindow", "hover:1", "showWindow"}));

  // Skipping without drawing, Space does nothing.
  owner.skipWithoutDrawing_ = true;
  beginSelect();
  input(32);
  input(1, 5, 5);
  EXPECT_EQ(finish(), "1");
  EXPECT_EQ(log.take(), (Calls{"press:1"}));
}

TEST_F(WidgetGroupTest, ACountdownEndsTheLoopAndACancelledOneStillRunsOut) {
  group.startTimer(1100);
  beginSelect();
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  clock.advance(1099);
  input(0, 1, 1);
  clock.advance(1);
  EXPECT_EQ(finish(), "-2");

  // Cancelling forgets the time but does not wake the countdown: a later select still sees it.
  group.startTimer(500);
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  group.cancelTimer();
  beginSelect();
  ASSERT_TRUE(engine().inputEvent.handle()->waitForWaiters(1));
  clock.advance(500);
  EXPECT_EQ(finish(), "-2");
}

TEST_F(WidgetGroupTest, ExitAndLoadUnwindTheLoop) {
  for (KTEvent* event : {&engine().loadEvent, &engine().exitEvent}) {
    beginSelect();
    ASSERT_TRUE(event->handle()->waitForWaiters(1));
    event->set();
    EXPECT_EQ(finish(), event == &engine().exitEvent ? "exit" : "load");
    EXPECT_FALSE(owner.selectActive);
    event->reset();
  }
  // Exit wins over load.
  engine().loadEvent.set();
  engine().exitEvent.set();
  beginSelect();
  EXPECT_EQ(finish(), "exit");
}

TEST_F(WidgetGroupTest, TheVoiceEndEndsTheWaitWheneverItWasAskedFor) {
  struct Case {
    bool autoMode;
    bool waitVoice;
    bool ends;
  };
  const Case cases[] = {{false, true, true}, {true, false, true}, {true, true, true}};
  for (const Case& c : cases) {
    owner.autoMode_ = c.autoMode;
    owner.voicePlaying_ = true;
    beginSelect(c.waitVoice);
    ASSERT_TRUE(owner.voiceEnd.handle()->waitForWaiters(1));
    owner.voiceEnd.set();
    EXPECT_EQ(finish(), "-3") << c.autoMode << c.waitVoice;
    EXPECT_FALSE(owner.voicePlaying_);
    EXPECT_FALSE(owner.voiceEnd.handle()->isSet());
  }
  // Neither asked for nor in auto mode: the voice end is not waited for.
  owner.autoMode_ = false;
  owner.voicePlaying_ = true;
  owner.voiceEnd.set();
  beginSelect();
  input(27);
  EXPECT_EQ(finish(), "-1");
  owner.voiceEnd.reset();

  // The effect end, when one plays and the caller waits for it.
  owner.soundPlaying_ = true;
  beginSelect(false, true);
  ASSERT_TRUE(owner.soundEnd.handle()->waitForWaiters(1));
  owner.soundEnd.set();
  EXPECT_EQ(finish(), "-3");
  EXPECT_FALSE(owner.soundPlaying_);
}

// Writes slot 99's thumbnail and state file.
void writeLastChoiceSlot() {
  for (const char* name : {"SAVE\\save99", "SAVE\\save99.dat"}) {
    KTFile file;
    ASSERT_TRUE(file.open(name, 1));
    file.write("x", 1);
  }
}

TEST_F(WidgetGroupTest, PopupMenuCommands) {
  struct Case {
    int32_t item;
    bool autoMode;
    int32_t skipMode;
    std::string result;  // "go on" when the loop waits on (Esc then ends it)
    Calls calls;
  };
  const std::string menu = "send:1040,3,1310730";  // the point (10, 20)
  const Case cases[] = {
      {WidgetGroup::kMenuCancel, false, 1, "go on", {}},
      {WidgetGroup::kMenuSkip, false, 0, "0", {"fastForward"}},
      {WidgetGroup::kMenuSkip, false, 1, "0", {"skip"}},
      {WidgetGroup::kMenuAuto, false, 1, "0", {}},
      {WidgetGroup::kMenuAuto, true, 1, "go on", {}},
      {WidgetGroup::kMenuLog, false, 1, "go on", {"backlog"}},
      {WidgetGroup::kMenuSave, false, 1, "go on", {}},
      {WidgetGroup::kMenuLastChoice, false, 1, "go on", {}},  // slot 99 is not there
      {WidgetGroup::kMenuTitle, false, 1, "load", {"restart"}},
  };
  for (const Case& c : cases) {
    owner.autoMode_ = c.autoMode;
    owner.skipWithoutDrawing_ = false;
    GameSettings::SkipMode = c.skipMode;
    window.menuChoice = c.item;
    beginSelect();
    input(2, 10, 20);
    if (c.result == "go on") input(27);
    EXPECT_EQ(finish(), c.result == "go on" ? "-1" : c.result) << c.item;
    Calls expected{menu};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(log.take(), expected) << c.item;
    EXPECT_EQ(engine().pendingMenuCommand, -1);
    EXPECT_FALSE(engine().menuReplyEvent.handle()->isSet());
    engine().loadEvent.reset();
  }
  // Without slot 99 on disk the item is greyed; with it, it is offered and loads the slot.
  EXPECT_EQ(owner.mask & WidgetGroup::kMaskLastChoice, WidgetGroup::kMaskLastChoice);
  writeLastChoiceSlot();
  window.menuChoice = WidgetGroup::kMenuLastChoice;
  beginSelect();
  input(93, 10, 20);  // the context-menu key
  EXPECT_EQ(finish(), "load");
  EXPECT_EQ(log.take(), (Calls{menu, "load:99"}));
  EXPECT_EQ(owner.mask & WidgetGroup::kMaskLastChoice, 0u);
  GameSettings::SkipMode = 0;
}

TEST_F(WidgetGroupTest, TheQuitQuestionEndsTheGameOnlyOnYes) {
  window.menuChoice = WidgetGroup::kMenuQuit;
  beginSelect();
  input(2, 0, 0);
  input(27);
  EXPECT_EQ(finish(), "-1");
  EXPECT_EQ(log.take(), (Calls{"send:1040,3,0", "box:GAME,4,28"}));

  window.boxAnswer = platform::IDYES;
  beginSelect();
  input(2, 0, 0);
  EXPECT_EQ(finish(), "-2");
  EXPECT_EQ(log.take(), (Calls{"send:1040,3,0", "box:GAME,4,28", "post:16,0"}));
  EXPECT_TRUE(engine().exitEvent.handle()->isSet());
  EXPECT_EQ(engine().closing, 1);
}

TEST_F(WidgetGroupTest, TheSettingsCommandInAutoModeAdvancesAfterTenMilliseconds) {
  owner.autoMode_ = true;
  window.menuChoice = WidgetGroup::kMenuSettings;
  beginSelect();
  input(2, 0, 0);
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  clock.advance(10);
  EXPECT_EQ(finish(), "-2");

  // With a voice playing the voice leads: no countdown.
  owner.voicePlaying_ = true;
  beginSelect();
  input(2, 0, 0);
  input(27);
  EXPECT_EQ(finish(), "-1");
  EXPECT_EQ(clock.timedWaits(), 0u);
}

TEST_F(WidgetGroupTest, AcceleratorCommands) {
  struct Case {
    int32_t id;
    std::string result;
    Calls calls;
  };
  const Case cases[] = {
      {-1, "go on", {}},  // disabled by its mask bit
      {WidgetGroup::kCommandSave, "go on", {}},
      {WidgetGroup::kCommandSkip, "0", {"fastForward"}},
      {WidgetGroup::kCommandLog, "go on", {"backlog"}},
      {WidgetGroup::kCommandLastChoice, "go on", {}},  // slot 99 is not there
      {WidgetGroup::kCommandAuto, "0", {}},
      {WidgetGroup::kCommandE, "go on", {}},
  };
  for (const Case& c : cases) {
    owner.autoMode_ = false;
    beginSelect();
    command(c.id);
    if (c.result == "go on") input(27);
    EXPECT_EQ(finish(), c.result == "go on" ? "-1" : c.result) << c.id;
    Calls expected{"send:1040,4," + std::to_string(c.id)};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(log.take(), expected) << c.id;
    EXPECT_EQ(engine().pendingCommand, -1);
  }
  writeLastChoiceSlot();
  beginSelect();
  command(WidgetGroup::kCommandLastChoice);
  EXPECT_EQ(finish(), "load");
  EXPECT_EQ(log.take(), (Calls{"send:1040,4,40007", "load:99"}));
}

TEST_F(WidgetGroupTest, MembersByIdAndTheHoverTest) {
  add(1, 0, 0);
  add(2, 0, 0);  // under the same point, after 1
  add(2, 100, 0, true, false);
  engine().mouseX = 5;
  engine().mouseY = 5;
  group.updateHover();
  EXPECT_EQ(group.hovered(), 1);
  group.updateHover();  // 1 is passed over: the next one under the point
  EXPECT_EQ(group.hovered(), 2);
  EXPECT_EQ(log.take(), (Calls{"hover:1", "hover:2"}));
  group.updateHover();
  EXPECT_EQ(group.hovered(), 1);

  EXPECT_EQ(group.findById(-1), nullptr);
  group.removeById(2);
  EXPECT_EQ(group.findById(2), nullptr);
  EXPECT_EQ(group.widgets().count(), 1);
  group.removeById(-1);
  EXPECT_EQ(group.widgets().count(), 0);
  EXPECT_EQ(group.nextWidget(), nullptr);
}

// Runs body on a thread of its own; a body that does not finish in 10 s ends the test program,
// since it would hang the test.
void finishesWithin10s(const std::function<void()>& body) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread runner([&] {
    body();
    std::lock_guard guard(mutex);
    done = true;
    finished.notify_all();
  });
  std::unique_lock lock(mutex);
  if (!finished.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) {
    ADD_FAILURE() << "did not finish";
    std::abort();
  }
  lock.unlock();
  runner.join();
}

// Stopping never waits out a stored time-out (one of -1 would never end), and a group in a
// scope that an exception leaves ends its timer thread with it.
TEST(WidgetGroupThread, StopsOnEveryWayOut) {
  platform::TestClock clock;
  Log log;
  FakeOwner owner(log);
  WidgetGroup group;
  group.start(&owner);
  group.startTimer(-1);
  finishesWithin10s([&] { group.stop(); });
  EXPECT_EQ(group.timerThreadHandle(), nullptr);

  for (int way = 0; way < 3; ++way) {
    finishesWithin10s([&] {
      try {
        WidgetGroup local(&owner);
        local.start(&owner);
        local.startTimer(way == 0 ? -1 : 5000);
        if (way == 0) throw exitException(0);
        ASSERT_TRUE(clock.waitForTimedWaits(1));
        if (way == 1) throw loadException(0);
        throw KTErrorException(1, "broken");
      } catch (const KTException&) {
      }
    });
    EXPECT_EQ(clock.timedWaits(), 0u) << way;
  }
}

}  // namespace
