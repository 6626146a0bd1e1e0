/*
 * Tests of Game::commitScene and Game::clearStage on a real ScreenCompositor whose timer thread
 * ends at once. The compositor is wrapped in FrameRecorder, which logs every transition step with
 * its test-clock time, whether the timer was paused, and a back-buffer snapshot when one is asked
 * for. SceneCommitTest writes an old scene, a new scene and rule pictures to disk. It shows the
 * old scene at once, stages the new one, then runs the commit on a second thread. The test thread
 * moves the test clock forward each time the commit waits after a new step. expectFrames replays
 * the recorded steps pixel by pixel on the old scene and compares the result with the snapshots.
 * StageCommitTest adds bust-up bodies of different widths to check slot tidying, debug notices,
 * skipping and CLEAR.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/screen_compositor_link.h"
#include "core/testing/game_test_support.h"
#include "foundation/game_settings.h"
#include "foundation/kt_exception.h"
#include "graphics/dib_surface.h"
#include "graphics/screen_compositor.h"
#include "graphics/testing/blend_model.h"
#include "graphics/testing/golden_picture.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"
#include "platform/time/timer_resolution.h"

namespace {

using namespace std::chrono_literals;

// A small screen keeps the reference replay of every step cheap; each step works pixel by pixel.
constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;

using Colour = std::array<int, 3>;  // blue, green, red

// A compositor whose timer thread ends at once: the only timed waits on the test clock are the
// commit's.
class QuietCompositor : public ScreenCompositor {
 protected:
  // With no timer loop, no timed hook draws or waits during a commit.
  void run() override {}
};

struct Frame {
  int32_t type;
  int32_t amount;
  std::string picture;  // none, plane0, plane255, rule or empty
  bool operator==(const Frame&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Frame& f) {
  return os << "{" << f.type << ", " << f.amount << ", " << f.picture << "}";
}

// A zero timeout only polls the event and never blocks.
bool isSet(KTEvent& event) { return platform::waitForSingleObject(*event.handle(), 0) == platform::kWaitObject0; }

// A null picture means the effect has none. A picture with no bits is a rule that failed to load.
// Only the first and last pixels are read: both 0 or both 255 is taken as a plane, anything else
// as a rule.
std::string describe(const DibImage* picture) {
  if (!picture) return "none";
  if (!picture->bits()) return "empty";
  if (picture->bitsPerPixel() != 8) return "not 8-bit";
  const uint8_t first = *picture->pixelAddress(0, 0);
  const uint8_t last = *picture->pixelAddress(picture->width() - 1, picture->height() - 1);
  if (first == last && (first == 0 || first == 255)) return "plane" + std::to_string(first);
  return "rule";
}

// Records every transition step with the time it was drawn, whether the compositor's timer was
// paused then, and the back buffer after the steps asked for.
class FrameRecorder : public ScreenCompositorLink {
 public:
  FrameRecorder(ScreenCompositor& screen, DibImage& backBuffer) : ScreenCompositorLink(screen), back_(backBuffer) {}

  void pauseTimer() override {
    ++pauses;
    ScreenCompositorLink::pauseTimer();
  }
  void resumeTimer() override {
    ++resumes;
    ScreenCompositorLink::resumeTimer();
  }
  // The step is drawn before it is recorded, so a snapshot holds the back buffer after this step.
  void transition(int32_t type, int32_t amount, const DibImage* picture) override {
    ScreenCompositorLink::transition(type, amount, picture);
    size_t index;
    {
      std::lock_guard lock(mutex_);
      index = frames_.size();
      frames_.push_back({type, amount, describe(picture)});
      times_.push_back(platform::timeGetTime());
      // The timer counts as paused at this step while pauses outnumber resumes.
      pausedAtFrame_.push_back(pauses > resumes);
      if (snapshotAt.count(index)) golden::copy(back_, snapshots_[index]);
    }
    // count_ is atomic and set outside the lock, because commit() polls it from the test thread to
    // see that a new step was drawn.
    count_ = index + 1;
    // onFrame is called outside the lock on the commit's thread, so it can move the clock or raise
    // events between a step and the wait after it.
    if (onFrame) onFrame(index);
  }

  size_t count() const { return count_; }
  std::vector<Frame> frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::vector<uint32_t> times() const {
    std::lock_guard lock(mutex_);
    return times_;
  }
  bool pausedThroughout() const {
    std::lock_guard lock(mutex_);
    return std::all_of(pausedAtFrame_.begin(), pausedAtFrame_.end(), [](bool p) { return p; });
  }
  // std::map::at throws for an index that was not in snapshotAt.
  const DibImage& snapshot(size_t index) { return snapshots_.at(index); }
  // snapshotAt and onFrame survive a reset; the tests set or clear them themselves.
  void reset() {
    std::lock_guard lock(mutex_);
    frames_.clear();
    times_.clear();
    pausedAtFrame_.clear();
    snapshots_.clear();
    count_ = 0;
  }

  std::atomic<int> pauses{0};
  std::atomic<int> resumes{0};
  // Set before the commit runs; onFrame runs on the commit's thread after each step.
  std::set<size_t> snapshotAt;
  std::function<void(size_t index)> onFrame;

 private:
  DibImage& back_;
  mutable std::mutex mutex_;
  std::vector<Frame> frames_;
  std::vector<uint32_t> times_;
  std::vector<bool> pausedAtFrame_;
  std::map<size_t, DibImage> snapshots_;
  std::atomic<size_t> count_{0};
};

// Gives count steps at first + i * step, then the closing step. For example, (kRuleWipe, 0, 16,
// 16, 255) gives amounts 0, 16, …, 240, then 255: 17 frames.
std::vector<Frame> loop(int32_t type, int32_t first, int32_t step, int32_t count, int32_t closing,
                        const std::string& picture) {
  std::vector<Frame> out;
  for (int32_t i = 0; i < count; ++i) out.push_back({type, first + i * step, picture});
  out.push_back({type, closing, picture});
  return out;
}

std::vector<Frame> operator+(std::vector<Frame> a, const std::vector<Frame>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Colour oldColour(int x, int y) { return {(x * 3) & 255, (y * 5 + 40) & 255, 200}; }
Colour newColour(int x, int y) { return {30, (x * 2 + y) & 255, (255 - y * 2) & 255}; }
// Gives 0 to 255; the same values fill the rule files written in SetUp and the 8-bit rule that
// expectFrames builds.
int ruleValue(int x, int y) { return (x * 7 + y * 3) & 255; }

void paint(DibImage& picture, const std::function<Colour(int, int)>& colour) {
  // ASSERT_TRUE returns from paint alone; the caller goes on.
  ASSERT_TRUE(picture.create(kWidth, kHeight, 24));
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const Colour c = colour(x, y);
      uint8_t* p = picture.pixelAddress(x, y);
      // The channels are stored in the order blue, green, red, as Colour is laid out.
      for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(c[i]);
    }
  }
}

class SceneCommitTest : public ScriptFolderTest {
 protected:
  // Members are built in declaration order, so screen and backBuffer exist before recorder wraps
  // them, and every link exists before game takes them. The recorder is passed as the game's
  // compositor.
  SceneCommitTest()
      : recorder(screen, backBuffer),
        mainWindow(log, "main"),
        widgets(log),
        debug(log),
        game(GameLinks{&debug, &mainWindow, nullptr, nullptr, &recorder, &widgets}) {}

  void SetUp() override {
    ScriptFolderTest::SetUp();
    // Pictures are read from CG and rules from Data. The wipe and noize rules are written here;
    // circle is not written, which leaves its rule empty.
    std::filesystem::create_directories("CG");
    std::filesystem::create_directories("Data");
    paint(oldScene, oldColour);
    paint(newScene, newColour);
    golden::writePicture(oldScene, "CG/old.png");
    golden::writePicture(newScene, "CG/new.png");
    // Rules are grey pictures; stored as colour they decode to 24 bits.
    DibImage rule;
    paint(rule, [](int x, int y) { return Colour{ruleValue(x, y), ruleValue(x, y), ruleValue(x, y)}; });
    golden::writePicture(rule, "Data/wipe.png");
    golden::writePicture(rule, "Data/noize.png");
    ASSERT_TRUE(backBuffer.create(kWidth, kHeight, 24));
    // The compositor draws into backBuffer, which the golden checks read.
    screen.start(nullptr, &backBuffer);
    game.createEvents();
    game.loadEvent.create(true, false);
  }
  void TearDown() override {
    screen.stop();
    ScriptFolderTest::TearDown();
  }

  // Shows the old scene at once, then stages the new one.
  void showOldThenStageNew() {
    game.setBackgroundParams(kt("old"), 0, 0, 100, 0, 0);
    // A time of "0" gives 0 ms, so the commit shows the old scene at once without steps.
    game.commitScene(kt("normal"), kt("0"), KTString());
    ASSERT_TRUE(golden::matches("old_scene", backBuffer, oldScene));
    game.setBackgroundParams(kt("new"), 0, 0, 100, 0, 0);
    // The old scene's commit is cleared from the record, so the frames seen in a test are the new
    // commit's alone.
    recorder.reset();
    log.clear();
  }

  // Runs the commit on a thread of its own, advancing the clock by stepFor(steps drawn so far)
  // whenever the commit waits after a new step. Without stepFor the commit must not wait.
  // probe: each wait must last exactly its step.
  void commit(const char* effect, const char* time, std::function<uint32_t(size_t)> stepFor = nullptr,
              bool probe = false) {
    std::atomic<bool> done{false};
    error = nullptr;
    // Taken before the thread starts, so the first step drawn counts as new.
    size_t driven = recorder.count();  // before the commit may draw
    std::thread engine([&] {
      try {
        game.commitScene(kt(effect), kt(time), KTString());
      } catch (...) {
        error = std::current_exception();
      }
      done = true;
    });
    // A real-time limit. When it is reached, exit is raised so the commit unwinds and join
    // returns.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!done) {
      if (std::chrono::steady_clock::now() > until) {
        std::string times;
        for (uint32_t t : recorder.times()) times += " " + std::to_string(t);
        ADD_FAILURE() << "the commit did not end: " << recorder.count() << " steps drawn, " << driven
                      << " when the clock was last moved, to " << clock.now() << "; " << clock.timedWaits()
                      << " timed waits; steps at" << times;
        game.exitEvent.set();
        break;
      }
      const size_t frames = recorder.count();
      // The clock moves only while the commit has a timed wait pending and has drawn a step since
      // the last move, so each step gets exactly one advance.
      if (clock.timedWaits() >= 1 && frames > driven) {
        if (!stepFor) {
          ADD_FAILURE() << "the commit waited";
          game.exitEvent.set();
          break;
        }
        driven = frames;
        const uint32_t step = stepFor(frames);
        // The earliest deadline must lie exactly step ms ahead, which means the waits keep to a
        // fixed grid.
        if (probe) EXPECT_EQ(clock.msToEarliestDeadline(), step) << "after " << frames << " steps";
        clock.advance(step);
      } else {
        std::this_thread::sleep_for(100us);
      }
    }
    engine.join();
    // The timer resolution raised by KTTimer must be given back and TimerPause must have resumed
    // the timer, even when the commit unwound.
    EXPECT_EQ(platform::timerPeriodsOutstanding(), 0u);
    EXPECT_EQ(recorder.pauses.load(), recorder.resumes.load());
    EXPECT_TRUE(recorder.pausedThroughout());
  }

  // The back buffer the recorded steps give, from the old scene, checked at every snapshot.
  void expectFrames(const std::string& name) {
    DibImage model, rule;
    golden::copy(oldScene, model);
    ASSERT_TRUE(rule.create(kWidth, kHeight, 8));
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) *rule.pixelAddress(x, y) = static_cast<uint8_t>(ruleValue(x, y));
    }
    // The model starts from the old scene and takes each recorded step in turn. A late step left
    // out of the record is left out of the model too.
    const std::vector<Frame> frames = recorder.frames();
    for (size_t i = 0; i < frames.size(); ++i) {
      const Frame& f = frames[i];
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          uint8_t* d = model.pixelAddress(x, y);
          const uint8_t* s = newScene.pixelAddress(x, y);
          switch (f.type) {
            case ScreenCompositor::kCrossFade:
              // An amount of 255 copies the new pixel outright. Other amounts mix by their low 8
              // bits, so a closing amount of 256 leaves the model unchanged.
              if (f.amount == 255) {
                blend_model::copy(d, s);
              } else if ((f.amount & 255) != 0) {
                blend_model::mix(d, s, f.amount & 255, false);
              }
              break;
            case ScreenCompositor::kRuleWipe:
              // The threshold is four times the amount, so the closing 255 reaches 1020. A black
              // plane uses 0 at every pixel, the rule uses its own grey value, and an empty rule
              // changes nothing.
              if (f.picture == "plane0") blend_model::rulePixel(d, s, 0, 4 * f.amount);
              if (f.picture == "rule") blend_model::rulePixel(d, s, *rule.pixelAddress(x, y), 4 * f.amount);
              break;
            case ScreenCompositor::kPictureFade: {
              const uint8_t v = f.picture == "plane255" ? 255 : 0;
              const uint8_t plane[3] = {v, v, v};
              blend_model::mix(d, plane, f.amount, true);
              break;
            }
            case ScreenCompositor::kStripes:
              // Row y % 8 is copied once it is at most amount / 8. An amount of 16, for example,
              // copies rows 0 to 2 of each band of 8.
              if (f.amount != 0 && y % 8 <= f.amount / 8) blend_model::copy(d, s);
              break;
            case ScreenCompositor::kTransform:
              // Only the unturned steps are replayed: they copy the work surface, which holds the
              // old scene until the layers are built.
              if (f.amount == 0) blend_model::copy(d, i == 0 ? oldScene.pixelAddress(x, y) : s);
              break;
          }
        }
      }
      if (recorder.snapshotAt.count(i)) {
        EXPECT_TRUE(golden::matches(name + "_step" + std::to_string(i), recorder.snapshot(i), model)) << frames[i];
      }
    }
  }

  platform::TestClock clock;
  DibSurface backBuffer;
  QuietCompositor screen;
  FrameRecorder recorder;
  CallLog log;
  RecordingWindow mainWindow;
  RecordingWidgets widgets;
  RecordingDebug debug;
  Game game;
  DibImage oldScene, newScene;
  std::exception_ptr error;
};

// 1600 ms default / 16 steps = 100 ms a step.
constexpr auto kEvery100 = [](size_t) { return 100u; };

TEST_F(SceneCommitTest, EachEffectStepsFromTheOldSceneToTheNewOne) {
  // A fade is 16 rule-wipe steps over a black plane, amounts 0 to 240, then a closing 255.
  const std::vector<Frame> fadeIn = loop(ScreenCompositor::kRuleWipe, 0, 16, 16, 255, "plane0");
  struct Case {
    const char* effect;
    std::vector<Frame> frames;
    std::set<size_t> snapshots;
  };
  const Case cases[] = {
      {"fade", fadeIn, {3, 15, 16}},
      {"FADE", fadeIn, {16}},
      {"whiteout",
       loop(ScreenCompositor::kPictureFade, 0, 16, 16, 256, "plane255") +
           loop(ScreenCompositor::kCrossFade, 0, 16, 16, 256, "plane255"),
       {2, 16, 20, 33}},
      {"blackout",
       loop(ScreenCompositor::kPictureFade, 0, 16, 16, 256, "plane0") +
           loop(ScreenCompositor::kCrossFade, 0, 16, 16, 256, "plane0"),
       {5, 16, 30}},
      {"noize", loop(ScreenCompositor::kRuleWipe, 0, 16, 16, 255, "rule"), {4, 16}},
      {"wipe", loop(ScreenCompositor::kRuleWipe, 0, 16, 16, 255, "rule"), {9}},
      // A rule picture that is not there draws nothing but waits out its steps.
      {"circle", loop(ScreenCompositor::kRuleWipe, 0, 16, 16, 255, "empty"), {8, 16}},
      {"blind", loop(ScreenCompositor::kStripes, 0, 16, 16, 255, "none"), {1, 2, 6, 16}},
      {"Transform",
       loop(ScreenCompositor::kTransform, 0, 2, 23, 46, "none") + loop(ScreenCompositor::kTransform, 46, -1, 46, 0, "none"),
       {70}},
      {"normal", {}, {}},
      {"over", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effect);
    showOldThenStageNew();
    recorder.snapshotAt = c.snapshots;
    const bool transform = std::string(c.effect) == "Transform";
    // The transform turns back at time / 23 a step.
    commit(c.effect, "", [&](size_t drawn) { return transform && drawn > 23 ? 69u : 100u; });
    ASSERT_EQ(error, nullptr);
    EXPECT_EQ(recorder.frames(), c.frames);
    expectFrames(c.effect);
    EXPECT_TRUE(golden::matches(std::string(c.effect) + "_end", backBuffer, newScene));
    // The commit resets the click at its end.
    EXPECT_FALSE(isSet(game.clickEvent));
  }
}

TEST_F(SceneCommitTest, StepsKeepToTheirDeadlines) {
  struct Case {
    const char* time;
    uint32_t step;
  };
  // A time of "7" is 700 ms, and 700 / 16 = 43 ms a step. An empty time is 1600 / 16 = 100 ms.
  for (const Case& c : {Case{"7", 43}, Case{"", 100}}) {
    SCOPED_TRACE(c.time);
    showOldThenStageNew();
    const uint32_t start = clock.now();
    commit("fade", c.time, [&](size_t) { return c.step; }, true);
    ASSERT_EQ(error, nullptr);
    std::vector<uint32_t> expected;
    // All 17 steps, the closing one included, fall on the start + i * step grid.
    for (uint32_t i = 0; i <= 16; ++i) expected.push_back(start + i * c.step);
    EXPECT_EQ(recorder.times(), expected);
  }
}

TEST_F(SceneCommitTest, NoTimeSkipEffectAndSkippingShowTheSceneAtOnce) {
  struct Case {
    const char* effect;
    const char* time;
    int32_t skipEffect;
    bool skipping;
  };
  const int32_t saved = GameSettings::SkipEffect;
  for (const Case& c : {Case{"fade", "0", 0, false}, Case{"whiteout", "", 1, false}, Case{"blind", "7", 0, true},
                        Case{"", "7", 0, false}}) {
    SCOPED_TRACE(std::string(c.effect) + " " + c.time);
    showOldThenStageNew();
    GameSettings::SkipEffect = c.skipEffect;
    game.skipping = c.skipping;
    // Without stepFor, any wait by the commit is a failure.
    commit(c.effect, c.time);
    GameSettings::SkipEffect = saved;
    game.skipping = false;
    ASSERT_EQ(error, nullptr);
    EXPECT_TRUE(recorder.frames().empty());
    EXPECT_TRUE(golden::matches("at_once", backBuffer, newScene));
  }
}

TEST_F(SceneCommitTest, ALateStepIsLeftOutButTheClosingStepIsDrawn) {
  showOldThenStageNew();
  // Drawing step 3 takes longer than a step: step 4's deadline has passed when it comes.
  recorder.onFrame = [&](size_t index) {
    // The clock stands at 300 when step 3 is drawn. 101 more takes it to 401, past step 4's
    // deadline at 400, so step 4 is not drawn.
    if (index == 3) clock.advance(101);
  };
  recorder.snapshotAt = {4, 15};
  commit("fade", "", kEvery100);
  ASSERT_EQ(error, nullptr);
  std::vector<Frame> expected = loop(ScreenCompositor::kRuleWipe, 0, 16, 16, 255, "plane0");
  expected.erase(expected.begin() + 4);
  EXPECT_EQ(recorder.frames(), expected);
  expectFrames("late");
  EXPECT_TRUE(golden::matches("late_end", backBuffer, newScene));
}

TEST_F(SceneCommitTest, AClickEndsEveryLoopOfTheCommit) {
  showOldThenStageNew();
  recorder.onFrame = [&](size_t index) {
    // The click is raised after step 2 is drawn, so the wait after step 2 returns at once.
    if (index == 2) game.clickEvent.set();
  };
  recorder.snapshotAt = {3, 5};
  commit("whiteout", "", kEvery100);
  ASSERT_EQ(error, nullptr);
  // The white closing step follows at once; the incoming half ends after one step.
  EXPECT_EQ(recorder.frames(), (std::vector<Frame>{{3, 0, "plane255"},
                                                   {3, 16, "plane255"},
                                                   {3, 32, "plane255"},
                                                   {3, 256, "plane255"},
                                                   {0, 0, "plane255"},
                                                   {0, 256, "plane255"}}));
  expectFrames("click");
  EXPECT_TRUE(golden::matches("click_end", backBuffer, newScene));
  EXPECT_FALSE(isSet(game.clickEvent));
}

TEST_F(SceneCommitTest, ANegativeTimeLeavesOutTheIncomingHalf) {
  showOldThenStageNew();
  // "-3" gives -300 ms, and the incoming half only plays when the time is at least 1.
  commit("whiteout", "-3");
  ASSERT_EQ(error, nullptr);
  // Every deadline has passed: after the first step only the closing one is drawn.
  EXPECT_EQ(recorder.frames(), (std::vector<Frame>{{3, 0, "plane255"}, {3, 256, "plane255"}}));
  EXPECT_TRUE(golden::matches("negative_end", backBuffer, newScene));
}

TEST_F(SceneCommitTest, ExitAndLoadUnwindTheCommit) {
  for (const bool load : {false, true}) {
    SCOPED_TRACE(load ? "load" : "exit");
    showOldThenStageNew();
    // An event left set by the last case would end this commit at once.
    game.exitEvent.reset();
    game.loadEvent.reset();
    recorder.onFrame = [&](size_t index) {
      // The event is raised during step 2, so the wait after it unwinds the commit before any
      // layer is built.
      if (index == 2) (load ? game.loadEvent : game.exitEvent).set();
    };
    commit("whiteout", "", kEvery100);
    recorder.onFrame = nullptr;
    ASSERT_NE(error, nullptr);
    if (load) {
      EXPECT_THROW(std::rethrow_exception(error), loadException);
    } else {
      EXPECT_THROW(std::rethrow_exception(error), exitException);
    }
    // The timer, its resolution (checked by commit) and the layers not yet built are left as
    // they should be.
    EXPECT_EQ(recorder.frames().size(), 3u);
    // The background was never rebuilt, so it is still dirty.
    EXPECT_EQ(game.stage().background().dirty, 1);
  }
  game.exitEvent.reset();
  game.loadEvent.reset();
}

class StageCommitTest : public SceneCommitTest {
 protected:
  void SetUp() override {
    SceneCommitTest::SetUp();
    // Each body's width tells which character a sprite holds; widthOn reads it back.
    for (const auto& [name, width] : {std::pair{"a", 20}, {"b", 30}, {"c", 40}, {"d", 50}}) {
      DibImage body;
      ASSERT_TRUE(body.create(width, 60, 24));
      body.fill(nullptr, 0x404040);
      std::filesystem::create_directories(std::string("CG/") + name);
      golden::writePicture(body, std::string("CG/") + name + "/body.png");
    }
  }
  void stage(const char* name, const char* mode) {
    game.setBustup(kt(name), kt("body"), KTString(), KTString(), kt(mode), KTString(), 80, 0, 100, 0, 0);
  }
  // Returns -1 when the key has no sprite or its sprite has no picture. The compositor's lock is
  // held while reading.
  int32_t widthOn(int32_t z) {
    KTScopedLock guard(screen.lock);
    Sprite* s = screen.findSprite(z);
    return s && s->picture ? s->picture->width() : -1;
  }
};

TEST_F(StageCommitTest, BustupsMoveDownToFillFreedSlots) {
  for (const char* name : {"a", "b", "c", "d"}) stage(name, "ON");
  game.commitScene(kt("normal"), kt(""), KTString());
  // Keys 2 to 6 are the bust-up keys; four characters fill the first four.
  EXPECT_EQ((std::vector<int32_t>{widthOn(2), widthOn(3), widthOn(4), widthOn(5), widthOn(6)}),
            (std::vector<int32_t>{20, 30, 40, 50, -1}));

  stage("b", "OFF");
  game.commitScene(kt("normal"), kt(""), KTString());
  std::vector<std::string> names;
  std::vector<int32_t> keys, active;
  for (const BustupLayer& slot : game.stage().bustups()) {
    names.push_back(str(slot.name));
    keys.push_back(slot.zKey);
    active.push_back(slot.active);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c", "d", "", ""}));
  EXPECT_EQ(keys, (std::vector<int32_t>{2, 3, 4, -1, -1}));
  EXPECT_EQ(active, (std::vector<int32_t>{1, 1, 1, 0, 0}));
  // Slot 0 kept its key; the moved characters took the first free keys.
  EXPECT_EQ((std::vector<int32_t>{widthOn(2), widthOn(3), widthOn(4), widthOn(5), widthOn(6)}),
            (std::vector<int32_t>{20, 40, 50, -1, -1}));
}

TEST_F(StageCommitTest, TheDebuggingLibraryHearsOfTheNewStage) {
  game.setBackgroundParams(kt("new"), 0, 0, 100, 0, 0);
  stage("a", "ON");
  game.setBustup(kt("b"), kt("body"), kt("smile"), KTString(), kt("ON"), KTString(), 80, 0, 100, 0, 0);
  // c is staged with mode LATER.
  stage("c", "LATER");  // neither shown nor removed: never built
  game.stage().pictureLayers()[0].setup(100, kt("old"), 100, 0, 0, 0);
  game.stage().pictureLayers()[2].setup(100, kt("missing"), 100, 2, 0, 0);
  game.stage().pictureLayers()[4].setup(100, kt("old"), 100, 4, 0, 0);  // staged, never shown
  game.commitScene(kt("normal"), kt(""), KTString());

  std::vector<std::string> notices;
  for (const std::string& call : log.calls())
    if (call.rfind("debug.", 0) == 0) notices.push_back(call);
  // The name and body are each followed by a space, and the face is added with none, hence "a body
  // ". Slots with nothing shown are reported as null.
  EXPECT_EQ(notices, (std::vector<std::string>{"debug.background:new", "debug.bustup:0 a body ",
                                               "debug.bustup:1 b body smile", "debug.bustup:2 null",
                                               "debug.bustup:3 null", "debug.bustup:4 null",
                                               "debug.glass:old,,missing"}));
  EXPECT_TRUE(log.contains("widgets.clearMembers"));
  // Key 1 holds the background, which is as wide as the screen.
  EXPECT_EQ(widthOn(1), kWidth);
  // Keys 8 to 10 are layers 1 to 3. Layers 1 and 3 are empty and layer 2's file is missing, so
  // none holds a picture.
  for (int32_t z : {8, 9, 10}) EXPECT_EQ(widthOn(z), -1) << z;
}

TEST_F(StageCommitTest, SkippingWithoutDrawingOnlyRecordsWhatItWouldShow) {
  game.setBackgroundParams(kt("old"), 0, 0, 100, 0, 0);
  game.commitScene(kt("normal"), kt(""), KTString());
  log.clear();
  game.skip().withoutDrawing = true;
  game.setBackgroundParams(kt("new"), 0, 0, 100, 0, 0);
  stage("a", "OFF");
  stage("b", "ON");
  game.stage().pictureLayers()[1].setup(100, kt("glass"), 100, 1, 0, 0);
  game.stage().pictureLayers()[4].setup(100, kt("hidden"), 100, 4, 0, 0);
  // Without stepFor the commit must not wait, and with nothing drawn it never does.
  commit("fade", "");
  game.skip().withoutDrawing = false;
  ASSERT_EQ(error, nullptr);
  EXPECT_TRUE(recorder.frames().empty());
  EXPECT_TRUE(log.calls().empty());  // no notice, nothing from the widgets
  EXPECT_TRUE(golden::matches("skipped_commit", backBuffer, oldScene));
  // A bust-up is recorded by its folder and body, b\body.
  for (const char* name : {"old", "new", "b\\body", "glass"}) {
    EXPECT_TRUE(game.isGraphicSeen(kt(name))) << name;
  }
  // Layer 4 is never on stage, and "a" was removed, so neither picture is recorded as seen.
  EXPECT_FALSE(game.isGraphicSeen(kt("hidden")));
  EXPECT_FALSE(game.isGraphicSeen(kt("a\\body")));
  // The slots were still tidied: "a" was removed and "b" moved down.
  EXPECT_STREQ(game.stage().bustups()[0].name.text(), "b");
  // Nothing was built, so the background stays dirty for the next commit.
  EXPECT_EQ(game.stage().background().dirty, 1);
}

TEST_F(StageCommitTest, ClearEmptiesTheStageUntilTheNextCommit) {
  game.setBackgroundParams(kt("old"), 4, 5, 150, 1, 2);
  stage("a", "ON");
  game.stage().pictureLayers()[1].setup(100, kt("old"), 100, 1, 0, 0);
  game.commitScene(kt("normal"), kt(""), KTString());
  ASSERT_EQ(widthOn(2), 20);
  ASSERT_EQ(widthOn(8), kWidth);
  log.clear();

  game.clearStage();
  // CLEAR hides the window with true, then starts a new page with both flags false.
  EXPECT_EQ(log.calls(), (std::vector<std::string>{"main.hide:1", "main.newPage:00"}));
  const BackgroundLayer& bg = game.stage().background();
  EXPECT_TRUE(bg.fileName.isEmpty());
  EXPECT_EQ((std::array{bg.x, bg.y, bg.zoom, bg.dirty}), (std::array{0, 0, 100, 1}));
  EXPECT_EQ(game.stage().bustups()[0].active, 0);
  EXPECT_EQ(widthOn(2), 20);  // nothing changes on the screen yet

  game.commitScene(kt("normal"), kt(""), KTString());
  // The next commit removes the bust-up and the layer on key 8, and the empty background leaves
  // the back buffer black.
  EXPECT_EQ(widthOn(2), -1);
  EXPECT_EQ(widthOn(8), -1);
  DibImage black;
  ASSERT_TRUE(black.create(kWidth, kHeight, 24));
  EXPECT_TRUE(golden::matches("cleared", backBuffer, black));
}

}  // namespace
