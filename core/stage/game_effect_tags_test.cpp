/*
 * Tests of the SCROLL, QUAKE and ASYNCHRONOUS tags against the recording engine fixture. Each test
 * puts pictures on the layers' z keys as a commit would leave them, then runs a tag on its own
 * engine thread. The harness gives each wait the length listed for it, and can raise a click, exit
 * or load at a wait. The checks read what the recorder kept: the place of each watched key at
 * every drawn step, the step times, the final sprite and layer places, and the redraw count.
 * Background scrolls and screen effects are checked through the hook or effect left on their timer
 * slot.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/testing/effect_test_support.h"
#include "foundation/kt_exception.h"
#include "graphics/z_keys.h"

namespace {

using namespace effect_test;

// Adds two helpers to EngineEffectTest's game, recorder and error: one sets a layer up as a commit
// leaves it, the other sends a tag text to the game's matching handler.
class EffectTagTest : public EngineEffectTest {
 protected:
  // A w x h picture on layer n's key at (x, y), shown, as a commit leaves it.
  void putLayer(Layer& layer, int32_t z, int32_t w, int32_t h, int32_t x, int32_t y) {
    // Each pixel's first two channels are the low 8 bits of its x and y.
    paint(layer.picture, w, h, [](int px, int py) { return Colour{px & 255, py & 255, 90}; });
    layer.attach(game, recorder, z);
    layer.x = x;
    layer.y = y;
    // The compositor's sprite is moved as well, so the layer's recorded place and the sprite's
    // place both start at (x, y).
    recorder.moveSpriteTo(z, x, y);
    layer.show();
    // Watching z puts this key into recorder.places(), which the tests read with at(z).
    recorder.watched.push_back(z);
  }
  void putPictureLayer(int32_t n, int32_t w, int32_t h, int32_t x, int32_t y) {
    // The number is set first, and n must be 0 to 3, since kPictureLayers gives a key only to
    // those layers.
    game.stage().pictureLayers()[static_cast<size_t>(n)].number = n;
    putLayer(game.stage().pictureLayers()[static_cast<size_t>(n)], zkey::kPictureLayers[n], w, h, x, y);
  }

  // Runs the tag on an engine thread of its own, stepping through its waits (runOnEngine).
  void runTag(const std::string& tag, const std::vector<uint32_t>& steps,
              std::function<void(size_t)> atWait = nullptr) {
    const KTString text = kt(tag.c_str());
    runOnEngine(
        tag,
        [&] {
          // The character after '<' picks the handler: 'S' for SCROLL, 'Q' for QUAKE, and anything
          // else, ASYNCHRONOUS here, goes to the asynchronous handler.
          switch (text.text()[1]) {
            case 'S': game.onScrollTag(text); break;
            case 'Q': game.onQuakeTag(text); break;
            default: game.onAsynchronousTag(text); break;
          }
        },
        steps, atWait);
  }
};

TEST_F(EffectTagTest, AWaitedScrollStepsAlongItsPathInTheSegmentsTime) {
  putPictureLayer(2, 40, 30, 5, 7);
  mainWindow.pageEmpty = true;
  // Time 8 is 800 ms a segment: 400 ms steps toward the first point, 200 ms toward the
  // second; the third is reached at once.
  runTag("<SCROLL num=\"2\" seq=\"(0,0,2)(10,-20,4)(13,3,0)\" time=\"8\">", {400, 400, 200, 200, 200, 200});
  ASSERT_FALSE(error);
  const int32_t z = zkey::kPictureLayers[2];
  // Fixed point with 8 fraction bits, shifted arithmetically: -2.5 shows as -3.
  const std::vector<Place> expected = {{5, 7}, {2, 3}, {0, 0}, {-3, 5}, {-5, 10}, {-8, 15}};
  std::vector<Place> shown;
  for (const auto& places : recorder.places()) shown.push_back(places.at(z));
  EXPECT_EQ(shown, expected);
  // times(1000) gives the step times less 1000, the clock reading when the tag starts, as the
  // quake test's shot times show.
  EXPECT_EQ(recorder.times(1000), (std::vector<uint32_t>{0, 400, 800, 1000, 1200, 1400}));
  // The third point (13, 3) has a count of 0, so the layer goes straight to (-13, -3).
  EXPECT_EQ(placeOf(z), (Place{-13, -3}));
  EXPECT_EQ(game.stage().pictureLayers()[2].x, -13);
  EXPECT_EQ(game.stage().pictureLayers()[2].y, -3);
  EXPECT_EQ(recorder.redraws.load(), 1);
  // Path 0 carries the first leg; when the scroll ends it is no longer configured.
  EXPECT_FALSE(game.stage().scrollPaths()[0].configured());
  EXPECT_TRUE(log.contains("main.hide:1"));  // an empty page hides the window
}

TEST_F(EffectTagTest, AnAxisWithoutAValueStaysAndTheDefaultsAreTenStepsOf100Ms) {
  putPictureLayer(1, 40, 30, 0, 20);
  runTag("<SCROLL num=\"1\" y=\"100\">", std::vector<uint32_t>(10, 100));
  ASSERT_FALSE(error);
  const auto places = recorder.places();
  // With no count and no time there are 10 drawn steps, each waited out for 100 ms.
  ASSERT_EQ(places.size(), 10u);
  for (size_t k = 0; k < places.size(); ++k) {
    const Place p = places[k].at(zkey::kPictureLayers[1]);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 20 - static_cast<int32_t>(k) * 12);  // (−100 − 20) / 10 a step
  }
  EXPECT_EQ(placeOf(zkey::kPictureLayers[1]), (Place{0, -100}));
  EXPECT_FALSE(log.contains("main.hide:1"));  // the page has text
}

TEST_F(EffectTagTest, AnOpaqueFullScreenLayerHidesWhatLiesBelowWhileItScrolls) {
  putLayer(game.stage().background(), zkey::kBackground, kWidth, kHeight, 0, 0);
  putPictureLayer(0, 40, 30, 0, 0);
  putPictureLayer(3, 800, 600, 0, 0);  // key 10
  // Key 8 is layer 1's key. It is hidden before the scroll starts, and the scroll must not show it
  // again when it ends.
  recorder.hideSprite(zkey::kPictureLayers[1], false);  // key 8 is hidden already: it stays so
  runTag("<SCROLL num=\"3\" x=\"0\" y=\"4\" count=\"2\">", {100, 100});
  ASSERT_FALSE(error);
  for (const Shot& shot : recorder.shots()) {
    EXPECT_FALSE(shot.visible.at(zkey::kBackground));
    EXPECT_FALSE(shot.visible.at(zkey::kPictureLayers[0]));
  }
  EXPECT_TRUE(visible(zkey::kBackground));
  EXPECT_TRUE(visible(zkey::kPictureLayers[0]));
  EXPECT_FALSE(visible(zkey::kPictureLayers[1]));
}

TEST_F(EffectTagTest, AClickEndsAWaitedScrollAtItsLastPoint) {
  putPictureLayer(2, 40, 30, 0, 0);
  // The click is raised at the first wait, so only the first step is drawn before the jump to (0,
  // 20) negated.
  runTag("<SCROLL num=\"2\" seq=\"(0,10,5)(0,20,5)\">", {100}, [&](size_t) { game.clickEvent.set(); });
  ASSERT_FALSE(error);
  EXPECT_EQ(recorder.shots().size(), 1u);
  EXPECT_EQ(placeOf(zkey::kPictureLayers[2]), (Place{0, -20}));
  EXPECT_EQ(game.stage().pictureLayers()[2].y, -20);
  // The click is reset by the scroll.
  EXPECT_FALSE(game.clickEvent.handle()->isSet());  // the click is used up
}

TEST_F(EffectTagTest, LegsRunTogetherOneStepEvery100MsUntilAllAreDone) {
  putPictureLayer(1, 40, 30, 0, 0);
  putPictureLayer(3, 40, 30, 2, 2);
  // Leg 1 has one point of 2 steps; leg 2 has two points of 1 step each. Both legs move on the
  // same 100 ms tick, and the scroll ends when the longer leg is done.
  runTag("<SCROLL num=\"1\" seq=\"(10,0,2)\" num2=\"3\" seq2=\"(0,4,1)(0,8,1)\">", {100, 100});
  ASSERT_FALSE(error);
  const int32_t a = zkey::kPictureLayers[1], b = zkey::kPictureLayers[3];
  const auto places = recorder.places();
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0].at(a), (Place{0, 0}));
  EXPECT_EQ(places[0].at(b), (Place{0, -4}));  // a point of one step is reached at the first tick
  EXPECT_EQ(places[1].at(a), (Place{-10, 0}));
  EXPECT_EQ(places[1].at(b), (Place{0, -8}));
  // One shared tick gives one drawn step every 100 ms for both legs.
  EXPECT_EQ(recorder.times(1000), (std::vector<uint32_t>{0, 100}));
  EXPECT_EQ(game.stage().pictureLayers()[1].x, -10);
  EXPECT_EQ(game.stage().pictureLayers()[3].y, -8);
  // Every path is unconfigured once all legs have ended.
  for (const ScrollPath& path : game.stage().scrollPaths()) EXPECT_FALSE(path.configured());
}

TEST_F(EffectTagTest, AClickEndsLegsRunningTogetherAtTheirLastPoints) {
  putPictureLayer(1, 40, 30, 0, 0);
  putPictureLayer(2, 40, 30, 0, 0);
  // A click at the first wait sends both legs to their end points at once.
  runTag("<SCROLL num=\"1\" x=\"50\" y=\"0\" count=\"10\" num2=\"2\" x2=\"0\" y2=\"30\" count2=\"10\">", {100},
         [&](size_t) { game.clickEvent.set(); });
  ASSERT_FALSE(error);
  EXPECT_EQ(placeOf(zkey::kPictureLayers[1]), (Place{-50, 0}));
  EXPECT_EQ(placeOf(zkey::kPictureLayers[2]), (Place{0, -30}));
}

TEST_F(EffectTagTest, ABackgroundScrollRepeatsItsPointsOnTheTimerUntilTheNextScroll) {
  putPictureLayer(0, 40, 30, 0, 0);
  runTag("<SCROLL num=\"0\" seq=\"(0,0,1)(4,0,1)\" async=\"TRUE\">", {});
  ASSERT_FALSE(error);
  // With async="TRUE" the tag only installs a hook on the scroll timer slot and returns without
  // drawing. Each runHook call below is one tick.
  ASSERT_EQ(recorder.hooks.count(Stage::kScrollTimerSlot), 1u);
  std::vector<Place> ticks;
  for (int k = 0; k < 4; ++k) {
    recorder.runHook(Stage::kScrollTimerSlot);
    ticks.push_back(placeOf(zkey::kPictureLayers[0]));
  }
  // The two points (0,0) and (4,0) repeat, and the layer shows them negated.
  EXPECT_EQ(ticks, (std::vector<Place>{{0, 0}, {-4, 0}, {0, 0}, {-4, 0}}));
  EXPECT_EQ(recorder.shots().size(), 4u);  // each tick draws straight into the back buffer
  EXPECT_EQ(game.stage().pictureLayers()[0].x, 0);  // the recorded place stays

  runTag("<SCROLL num=\"4\">", {});  // names a layer that is never shown: only clears the slot
  EXPECT_EQ(recorder.hooks.count(Stage::kScrollTimerSlot), 0u);
}

// Legs that cannot run are not set up and read nothing out of their paths.
TEST_F(EffectTagTest, LegsWithoutPointsOrSpritesAreNotSetUp) {
  putPictureLayer(2, 40, 30, 3, 3);
  putPictureLayer(1, 40, 30, 0, 0);
  recorder.removeSprite(zkey::kPictureLayers[1]);  // the layer keeps its key, the sprite is gone
  // The cases are a point given two numbers instead of three, a layer whose sprite was removed,
  // numbers past both ends of the layers, and an empty second sequence beside a first leg without
  // a sprite.
  for (const char* tag : {"<SCROLL num=\"2\" seq=\"(1,2)\">", "<SCROLL num=\"1\" x=\"5\">",
                          "<SCROLL num=\"7\" x=\"5\">", "<SCROLL num=\"-1\" x=\"5\">",
                          "<SCROLL num=\"1\" x=\"5\" num2=\"2\" seq2=\"()\">"}) {
    SCOPED_TRACE(tag);
    // An unchanged progress count means no step was drawn.
    const int before = recorder.progress;
    runTag(tag, {});
    ASSERT_FALSE(error);
    EXPECT_EQ(recorder.progress.load(), before);
    for (const ScrollPath& path : game.stage().scrollPaths()) EXPECT_FALSE(path.configured());
  }
  // A second leg without a sprite is left out; the first point alone of a cut sequence runs.
  runTag("<SCROLL num=\"2\" seq=\"(0,0,2)(5,5\" num2=\"1\" x2=\"5\">", {100, 100});
  ASSERT_FALSE(error);
  // Only layer 2's first point, (0,0) with 2 steps, runs: two shots.
  EXPECT_EQ(recorder.shots().size(), 2u);
  EXPECT_EQ(placeOf(zkey::kPictureLayers[2]), (Place{0, 0}));
}

TEST_F(EffectTagTest, NegativeTimesAndCountsNeverWaitForEver) {
  putPictureLayer(1, 40, 30, 0, 0);
  putPictureLayer(3, 40, 30, 0, 0);
  // A negative time gives steps without a wait; a negative count reaches its point at once.
  runTag("<SCROLL num=\"1\" x=\"6\" count=\"3\" time=\"-5\">", {});
  ASSERT_FALSE(error);
  // Three steps are drawn with no waits listed; with a negative time the run never waits.
  EXPECT_EQ(recorder.shots().size(), 3u);
  EXPECT_EQ(placeOf(zkey::kPictureLayers[1]), (Place{-6, 0}));
  // Layer 1's count of -3 puts it at its point at once, while layer 3's single step takes one 100
  // ms wait.
  runTag("<SCROLL num=\"1\" x=\"2\" count=\"-3\" num2=\"3\" x2=\"1\" count2=\"1\">", {100});
  ASSERT_FALSE(error);
  EXPECT_EQ(placeOf(zkey::kPictureLayers[1]), (Place{-2, 0}));
  EXPECT_EQ(placeOf(zkey::kPictureLayers[3]), (Place{-1, 0}));
}

TEST_F(EffectTagTest, WhileSkippingAScrollGoesStraightToItsEnd) {
  putPictureLayer(1, 40, 30, 0, 0);
  putPictureLayer(2, 40, 30, 0, 0);
  game.skipping = true;
  game.skip().withoutDrawing = true;
  // Both tags jump straight to their last points. The second, two-leg tag ends where its own
  // points say, replacing the first tag's place.
  runTag("<SCROLL num=\"1\" x=\"5\" count=\"4\">", {});
  runTag("<SCROLL num=\"1\" x=\"7\" y=\"0\" count=\"4\" num2=\"2\" x2=\"0\" y2=\"9\" count2=\"4\">", {});
  ASSERT_FALSE(error);
  // Skipping without drawing draws no step and makes no redraw.
  EXPECT_TRUE(recorder.shots().empty());
  EXPECT_EQ(recorder.redraws.load(), 0);  // skipping without drawing
  EXPECT_EQ(placeOf(zkey::kPictureLayers[1]), (Place{-7, 0}));
  EXPECT_EQ(placeOf(zkey::kPictureLayers[2]), (Place{0, -9}));
}

TEST_F(EffectTagTest, AQuakeShakesEveryLayerAndLeavesItWhereItWas) {
  putLayer(game.stage().background(), zkey::kBackground, kWidth, kHeight, 0, 0);
  putLayer(game.stage().bustups()[0], 2, 30, 60, 50, 40);
  putPictureLayer(3, 20, 20, 7, 9);
  // A count of 3 gives 12 shots, four for each swing, with a default of 50 ms between steps.
  runTag("<QUAKE count=\"3\" x=\"8\" y=\"-2\">", std::vector<uint32_t>(12, 50));
  ASSERT_FALSE(error);
  const auto shots = recorder.shots();
  ASSERT_EQ(shots.size(), 12u);
  // One swing moves by (x, y), back to rest, by (-x, -y), then back to rest. Shot k uses entry k %
  // 4.
  const Place moved[4] = {{8, -2}, {0, 0}, {-8, 2}, {0, 0}};
  for (size_t k = 0; k < shots.size(); ++k) {
    EXPECT_EQ(shots[k].places.at(zkey::kBackground), moved[k % 4]) << k;
    EXPECT_EQ(shots[k].places.at(2), (Place{50 + moved[k % 4].x, 40 + moved[k % 4].y})) << k;
    // Key 10 is layer 3's key; every layer shifts by the same amount as the background.
    EXPECT_EQ(shots[k].places.at(10), (Place{7 + moved[k % 4].x, 9 + moved[k % 4].y})) << k;
    EXPECT_EQ(shots[k].time - 1000, 50 * k);
  }
  // When the quake is over, every layer is back at the place it started from.
  EXPECT_EQ(placeOf(2), (Place{50, 40}));
  EXPECT_EQ(recorder.redraws.load(), 1);
}

TEST_F(EffectTagTest, AClickDoesNotStopAQuakeButItsStepsFollowWithoutPause) {
  putLayer(game.stage().background(), zkey::kBackground, kWidth, kHeight, 0, 0);
  // The click at the first wait does not end the quake. All 8 steps of count 2 are still drawn,
  // and the steps after the click follow without waiting.
  runTag("<QUAKE count=\"2\" x=\"3\" time=\"80\">", {80}, [&](size_t) { game.clickEvent.set(); });
  ASSERT_FALSE(error);
  EXPECT_EQ(recorder.shots().size(), 8u);
  EXPECT_EQ(placeOf(zkey::kBackground), (Place{0, 0}));
}

TEST_F(EffectTagTest, AQuakeStepPastItsTimeIsNotDrawn) {
  putLayer(game.stage().background(), zkey::kBackground, kWidth, kHeight, 0, 0);
  // The first wait overruns to 1130: the step due at 1100 is late, so the one after it (at
  // 1150) moves the layer without drawing; the schedule stays on its 50 ms grid.
  runTag("<QUAKE count=\"1\" x=\"2\">", {130, 20, 50});
  ASSERT_FALSE(error);
  std::vector<uint32_t> times;
  for (const Shot& shot : recorder.shots()) times.push_back(shot.time);
  // Four steps are due, but only three shots are drawn: the times are counted from 1000 on the 50
  // ms grid, not from the late step.
  EXPECT_EQ(times, (std::vector<uint32_t>{1000, 1130, 1150}));
  EXPECT_EQ(placeOf(zkey::kBackground), (Place{0, 0}));
}

TEST_F(EffectTagTest, QuakesAreLeftOutWhenSkippingWhenEffectsAreOffOrWithoutACount) {
  putLayer(game.stage().background(), zkey::kBackground, kWidth, kHeight, 0, 0);
  struct Case {
    const char* tag;
    bool skipping;
    // Set into GameSettings::SkipEffect; a nonzero value turns effects off.
    int32_t skipEffect;
  } cases[] = {{"<QUAKE count=\"3\" x=\"8\">", true, 0},
               {"<QUAKE count=\"3\" x=\"8\">", false, 1},
               {"<QUAKE x=\"8\" time=\"10\">", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    game.skipping = c.skipping;
    GameSettings::SkipEffect = c.skipEffect;
    const int before = recorder.progress;
    runTag(c.tag, {});
    // None of these cases draws a step.
    EXPECT_EQ(recorder.progress.load(), before);
  }
}

TEST_F(EffectTagTest, AsynchronousStartsReplacesAndStopsTheScreenEffect) {
  struct Case {
    const char* tag;
    int effect;  // -1 none, 0 wave, 1 shake
  } cases[] = {{"<ASYNCHRONOUS no=\"0\">", 0}, {"<ASYNCHRONOUS no=\"1\">", 1}, {"<ASYNCHRONOUS no=\"2\">", 1},
               {"<ASYNCHRONOUS no=\"\">", -1}, {"<ASYNCHRONOUS no=\"1\">", 1}, {"<ASYNCHRONOUS>", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    runTag(c.tag, {});
    if (c.effect < 0) {
      EXPECT_EQ(recorder.hooks.count(Stage::kEffectTimerSlot) + recorder.effects.count(Stage::kEffectTimerSlot), 0u);
    } else {
      ASSERT_EQ(recorder.effects.count(Stage::kEffectTimerSlot), 1u);
      // The recorded effect names a wave for no="0" and a shake for the other numbers given here.
      EXPECT_EQ(recorder.effects.at(4), c.effect == 0 ? ScreenEffect::Wave : ScreenEffect::Shake);
    }
  }
}

// Exit and load unwind the effects through the engine's exceptions; whichever way they end,
// the timer resolution is lowered again and the sprites hidden for a scroll are shown.
TEST_F(EffectTagTest, ExitAndLoadDuringAnEffectGiveBackWhatItTook) {
  putLayer(game.stage().background(), zkey::kBackground, kWidth, kHeight, 0, 0);
  putPictureLayer(1, 800, 600, 0, 0);
  putPictureLayer(2, 40, 30, 0, 0);
  for (bool exit : {true, false}) {
    for (const char* tag : {"<SCROLL num=\"1\" y=\"40\" count=\"5\">",
                            "<SCROLL num=\"1\" x=\"0\" y=\"40\" count=\"5\" num2=\"2\" x2=\"9\" y2=\"0\" count2=\"5\">",
                            "<QUAKE count=\"5\" x=\"4\">"}) {
      SCOPED_TRACE(std::string(tag) + (exit ? " exit" : " load"));
      // The event is raised at the first wait, so each tag unwinds in the middle of its run.
      runTag(tag, {100}, [&](size_t) { (exit ? game.exitEvent : game.loadEvent).set(); });
      ASSERT_TRUE(error);
      if (exit) {
        EXPECT_THROW(std::rethrow_exception(error), exitException);
      } else {
        EXPECT_THROW(std::rethrow_exception(error), loadException);
      }
      EXPECT_TRUE(visible(zkey::kBackground));
      // Both events are reset because one left set would end the next run at its first wait.
      game.exitEvent.reset();
      game.loadEvent.reset();
    }
  }
}

TEST(ScrollPathTest, APathWithoutPointsIsResetAndOneWithoutItsSpriteStops) {
  CallLog log;
  // The compositor holds no sprite, so the path's key 9 finds nothing.
  RecordingCompositor screen(log);  // holds no sprite at all
  Game game;
  ScrollPath path;
  path.configure(game, screen, 9, 2, 0);
  // With no points, a tick and a new segment simply unconfigure the path.
  path.tick();
  path.beginSegment();
  EXPECT_FALSE(path.configured());

  path.configure(game, screen, 9, 2, 0);
  path.points.push_back({1, 2, 3});
  // doneFlag is cleared so that beginSegment runs without a flag to signal.
  path.doneFlag = nullptr;
  path.beginSegment();
  EXPECT_TRUE(path.configured());
  // With a point but no sprite, the path stays configured but is marked stopped. The tick after
  // that makes no call on the screen.
  EXPECT_EQ(path.stopped, 1);
  path.tick();
  EXPECT_TRUE(log.calls().empty());
}

}  // namespace
