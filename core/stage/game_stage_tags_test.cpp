/*
 * Each stage tag is tested by loading a one-tag script and stepping exactly one command, then
 * checking the staged layer fields and the calls the fake controls logged. The ANIM tests run the
 * tag on a thread of their own under a test clock. The test thread waits until the engine sits in
 * a timed wait, then advances the clock or sets an event, so the frame pacing, dropping and early
 * ends can be checked deterministically.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/game_test_support.h"
#include "foundation/kt_exception.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"
#include "platform/time/timer_resolution.h"

namespace {

using Calls = std::vector<std::string>;

class StageTagTest : public GameFolderTest {
 protected:
  // The log is cleared first, so every check sees only the calls made by this one tag.
  void tag(const char* text) {
    log.clear();
    loadScript(text);
    game.stepCommand();
  }
};

TEST_F(StageTagTest, BackgroundStagesItsAttributes) {
  tag("<BACKGROUND src=\"bg01\" x=\"-5\" y=\"7\" zoom=\"150\" zoomtype=\"2\" shade=\"3\">");
  BackgroundLayer& bg = game.stage().background();
  EXPECT_STREQ(bg.fileName.text(), "bg01");
  EXPECT_EQ((std::vector<int32_t>{bg.x, bg.y, bg.zoom, bg.zoomType, bg.shade, bg.dirty}),
            (std::vector<int32_t>{-5, 7, 150, 2, 3, 1}));

  // Cleared so the next tag must set it again by itself.
  bg.dirty = 0;
  // Only src is given, so every other field must fall back to its default (zoom 100, the rest 0)
  // and not keep the values of the tag before.
  tag("<BACKGROUND src=\"#FF8000\">");
  EXPECT_STREQ(bg.fileName.text(), "#FF8000");
  EXPECT_EQ((std::vector<int32_t>{bg.x, bg.y, bg.zoom, bg.zoomType, bg.shade, bg.dirty}),
            (std::vector<int32_t>{0, 0, 100, 0, 0, 1}));
  EXPECT_TRUE(log.calls() == Calls{"debug.code:1 <BACKGROUND src=\"#FF8000\">"});  // nothing is drawn
}

TEST_F(StageTagTest, BustupChoosesItsFormAndAddsTheAlignOffset) {
  // The named place "left" is given the offset -200, 10 for the align cases below.
  game.stage().alignments()[kt("left")] = {-200, 10};

  // Body given: the full form. "default" keeps the place, so x and y are not taken.
  tag("<BUSTUP name=\"hana\" body=\"b1\" face=\"f1\" front=\"r1\" zoom=\"80\" x=\"400\" y=\"5\">");
  // Although the tag gives x 400 and y 5, the place is expected to stay 0, 0 with align "default".
  BustupLayer& s0 = game.stage().bustups()[0];
  EXPECT_EQ((std::vector<std::string>{str(s0.name), str(s0.body), str(s0.face), str(s0.front), str(s0.mode),
                                      str(s0.align)}),
            (std::vector<std::string>{"hana", "b1", "f1", "r1", "ON", "default"}));
  EXPECT_EQ((std::vector<int32_t>{s0.x, s0.y, s0.zoom, s0.active, s0.composed, s0.dirty}),
            (std::vector<int32_t>{0, 0, 80, 1, 1, 1}));

  // Only name, face and align: the face changes and the offset is added to x and y.
  s0.dirty = 0;
  // With no body and a non-empty align the face form is taken: 400 + -200 = 200 and 5 + 10 = 15.
  tag("<BUSTUP name=\"hana\" face=\"f2\" align=\"left\" x=\"400\" y=\"5\">");
  EXPECT_STREQ(s0.face.text(), "f2");
  EXPECT_TRUE(s0.body.isEmpty());
  EXPECT_STREQ(s0.align.text(), "left");
  EXPECT_EQ((std::vector<int32_t>{s0.x, s0.y, s0.composed, s0.dirty}), (std::vector<int32_t>{200, 15, 0, 1}));

  // The same name and face again only move it; the built picture stays.
  s0.dirty = 0;
  // With no x or y only the offset is left: 0 + -200 and 0 + 10.
  tag("<BUSTUP name=\"hana\" face=\"f2\" align=\"left\" mode=\"OFF\">");
  EXPECT_EQ((std::vector<int32_t>{s0.x, s0.y, s0.dirty}), (std::vector<int32_t>{-200, 10, 0}));
  EXPECT_STREQ(s0.mode.text(), "OFF");

  // An empty align takes the full form with the place as given; an unknown one adds 0, 0.
  tag("<BUSTUP name=\"mei\" face=\"f1\" align=\"\" x=\"30\" y=\"40\">");
  // An empty align takes the full form even without a body, and no offset is looked up.
  BustupLayer& s1 = game.stage().bustups()[1];
  EXPECT_EQ((std::vector<int32_t>{s1.x, s1.y, s1.composed}), (std::vector<int32_t>{30, 40, 1}));
  // An unknown align adds 0, 0, so x and y stay 1, 2, and the face form leaves composed at 0.
  tag("<BUSTUP name=\"mei\" face=\"f3\" align=\"nowhere\" x=\"1\" y=\"2\">");
  EXPECT_EQ((std::vector<int32_t>{s1.x, s1.y, s1.composed}), (std::vector<int32_t>{1, 2, 0}));
  // Looking up the unknown name leaves an entry for it in the map.
  EXPECT_EQ(game.stage().alignments().count(kt("nowhere")), 1u);

  // Five slots: a sixth character is dropped.
  for (const char* name : {"c", "d", "e", "f"}) tag(("<BUSTUP name=\"" + std::string(name) + "\" body=\"b\">").c_str());
  // hana, mei, c, d and e fill the five slots, so f finds no slot and is dropped.
  std::vector<std::string> names;
  for (BustupLayer& s : game.stage().bustups()) names.push_back(str(s.name));
  EXPECT_EQ(names, (std::vector<std::string>{"hana", "mei", "c", "d", "e"}));
}

// ALIGN.INI may name any place: the sum wraps at 32 bits instead of overflowing.
TEST_F(StageTagTest, AFarAlignOffsetWraps) {
  // 400 + INT32_MAX wraps to INT32_MIN + 399, and -1 + INT32_MIN wraps to INT32_MAX.
  game.stage().alignments()[kt("far")] = {INT32_MAX, INT32_MIN};
  tag("<BUSTUP name=\"hana\" face=\"f1\" align=\"far\" x=\"400\" y=\"-1\">");
  const BustupLayer& s0 = game.stage().bustups()[0];
  EXPECT_EQ((std::vector<int32_t>{s0.x, s0.y}), (std::vector<int32_t>{INT32_MIN + 399, INT32_MAX}));
  // With a body the offset is still added for any align but "default": 1 + INT32_MAX wraps to
  // INT32_MIN, and 0 + INT32_MIN stays INT32_MIN.
  tag("<BUSTUP name=\"mei\" body=\"b\" align=\"far\" x=\"1\" y=\"0\">");
  // The full form keeps its place only for "default".
  const BustupLayer& s1 = game.stage().bustups()[1];
  EXPECT_EQ((std::vector<int32_t>{s1.x, s1.y}), (std::vector<int32_t>{INT32_MIN, INT32_MIN}));
}

TEST_F(StageTagTest, GlassAndLayerStageAPictureLayer) {
  // Without num the tag stages layer 1, and transparent defaults to 100.
  tag("<LAYER src=\"p1\">");
  PictureLayer& l1 = game.stage().pictureLayers()[1];
  EXPECT_STREQ(l1.fileName.text(), "p1");
  EXPECT_EQ((std::vector<int32_t>{l1.number, l1.alpha, l1.zoom, l1.zoomType, l1.x, l1.y, l1.shade, l1.dirty}),
            (std::vector<int32_t>{1, 100, 100, 0, 0, 0, 0, 1}));

  // The mode is matched without regard to case, so "true" counts as TRUE.
  tag("<GLASS num=\"4\" src=\"g\" transparent=\"40\" zoom=\"50\" zoomtype=\"1\" x=\"3\" y=\"4\" shade=\"2\" mode=\"true\">");
  PictureLayer& l4 = game.stage().pictureLayers()[4];
  EXPECT_STREQ(l4.fileName.text(), "g");
  EXPECT_EQ((std::vector<int32_t>{l4.number, l4.alpha, l4.zoom, l4.zoomType, l4.x, l4.y, l4.shade}),
            (std::vector<int32_t>{4, 40, 50, 1, 3, 4, 2}));

  // Any mode but ON or TRUE removes the picture at the next commit; an empty mode too.
  l1.dirty = 0;
  tag("<LAYER mode=\"OFF\" src=\"other\">");
  EXPECT_TRUE(l1.fileName.isEmpty());
  EXPECT_EQ(l1.dirty, 1);
  // An empty mode is neither ON nor TRUE, so it clears the picture.
  tag("<LAYER num=\"4\" mode=\"\">");
  EXPECT_TRUE(l4.fileName.isEmpty());

  // A number that names none of the five layers changes nothing.
  tag("<LAYER num=\"5\" src=\"x\">");
  // Both numbers fail the bounds check before any layer is touched.
  tag("<LAYER num=\"-1\" src=\"x\">");
  for (PictureLayer& l : game.stage().pictureLayers()) EXPECT_STRNE(l.fileName.text(), "x");
}

TEST_F(StageTagTest, WipeHidesAnEmptyPageUnlessTheChangeIsInstant) {
  struct Case {
    const char* tag;
    bool pageEmpty;
    bool hides;
  };
  // A change is instant only for effect normal, in any case, with a non-empty time of 0. Every
  // other change hides the window, but only when its page is empty, as the last case shows.
  const Case cases[] = {
      {"<WIPE effect=\"normal\" time=\"0\">", true, false},
      {"<WIPE effect=\"NORMAL\" time=\"0\">", true, false},
      {"<WIPE effect=\"normal\" time=\"5\">", true, true},
      {"<WIPE effect=\"normal\">", true, true},  // no time: the default length
      {"<WIPE effect=\"fade\" time=\"0\">", true, true},
      {"<WIPE effect=\"fade\" time=\"7\">", false, false},
  };
  for (const Case& c : cases) {
    mainWindow.pageEmpty = c.pageEmpty;
    tag(c.tag);
    EXPECT_EQ(log.contains("main.hide:1"), c.hides) << c.tag;
    const Calls calls = log.calls();
    // The commit is always the last call, whether or not the window was hidden first.
    EXPECT_EQ(calls.back().rfind("commit:", 0), 0u) << c.tag;
  }
  tag("<WIPE effect=\"blind\" time=\"12\" option=\"r\">");
  // Effect, time and option reach the commit as written.
  EXPECT_EQ(log.calls().back(), "commit:blind,12,r");
}

// A 24-bit BMP of width x 1 pixels.
std::string bmp(int32_t width) {
  // BMP rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, padded to 16.
  const int32_t row = (width * 3 + 3) / 4 * 4;
  // 54 is the 14-byte file header plus the 40-byte info header.
  const int32_t size = 54 + row;
  std::string b(static_cast<size_t>(size), '\0');
  // Writes v little-endian over the given number of bytes.
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, size, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, width, 4);
  put(22, 1, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, row, 4);
  return b;
}

class AnimTest : public StageTagTest {
 protected:
  void SetUp() override {
    StageTagTest::SetUp();
    std::filesystem::create_directories("CG");
    // Frame n is n pixels wide.
    for (int n = 1; n <= 30; ++n) {
      char name[32];
      std::snprintf(name, sizeof name, "CG/walk%03d.bmp", n);
      // The width shows up in the logged sprite call as "w<n>", which tells which frame was
      // loaded.
      write(name, bmp(n));
    }
    game.createEvents();
    game.loadEvent.create(true, false);
  }

  // Plays the tag on an engine thread of its own.
  void start(const std::string& tagText) {
    loadScript(tagText);
    // The tag's waits block, so it runs here while the test thread drives the clock and events.
    // Exit and load exceptions are logged instead of ending the thread.
    engine_ = std::thread([this] {
      try {
        game.stepCommand();
      } catch (const exitException&) {
        log.add("exitException");
      } catch (const loadException&) {
        log.add("loadException");
      }
    });
  }
  void join() { engine_.join(); }

  // The log line expected when frame n is shown on sprite 12.
  static std::string frame(int n) { return "screen.addSprite:12 w" + std::to_string(n) + " key-2 frames0 visible0"; }

  Calls frames() const {
    Calls out;
    for (const std::string& c : log.calls())
      if (c.rfind("screen.addSprite", 0) == 0) out.push_back(c);
    return out;
  }

  std::thread engine_;
};

TEST_F(AnimTest, LateFramesAreDroppedNotSlowedDown) {
  platform::TestClock clock(5000);
  start("<ANIM num=\"12\" src=\"walk\" start=\"1\" end=\"5\" x=\"7\" y=\"8\">");
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  EXPECT_TRUE(game.paintSuppressed());
  // The clock overshoots the first 100 ms step by 150 ms, so the loop falls behind.
  clock.advance(250);  // frame 2 is drawn late, so frame 3 is dropped
  ASSERT_TRUE(log.waitFor(frame(2)));
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  clock.advance(50);
  ASSERT_TRUE(log.waitFor(frame(4)));
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  clock.advance(100);
  ASSERT_TRUE(log.waitFor(frame(5)));
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  clock.advance(100);
  join();

  EXPECT_EQ(frames(), (Calls{frame(1), frame(2), frame(4), frame(5)}));
  const Calls calls = log.calls();
  // calls[0] is the debug line, and the timer is paused before any frame is loaded.
  EXPECT_EQ(calls[1], "screen.pauseTimer");
  EXPECT_EQ(calls[3], "screen.move:12 7,8");
  EXPECT_EQ(calls[4], "screen.show:12 1");
  // The last frame stays as picture layer 3, built on the animation's key.
  const Calls tail(calls.end() - 3, calls.end());
  // The resumeTimer at the end comes from the exit guard after the layer is built.
  EXPECT_EQ(tail, (Calls{"build:walk005 z12", "screen.show:12 1", "screen.resumeTimer"}));
  PictureLayer& layer = game.stage().pictureLayers()[3];
  EXPECT_EQ((std::vector<int32_t>{layer.number, layer.alpha, layer.zoom, layer.x, layer.y, layer.dirty}),
            (std::vector<int32_t>{3, 100, 100, 7, 8, 1}));
  EXPECT_FALSE(game.paintSuppressed());
  // No timer resolution period is left raised once the tag ends.
  EXPECT_EQ(platform::timerPeriodsOutstanding(), 0u);
}

TEST_F(AnimTest, AClickEndsItWithTheLastFrame) {
  platform::TestClock clock(0);
  // clearInput in the tag discards this click before the first wait.
  game.clickEvent.set();  // an old click does not count
  start("<ANIM num=\"12\" src=\"walk\" start=\"1\" end=\"30\">");
  ASSERT_TRUE(clock.waitForTimedWaits(1));
  // The first wait returns 1, frame jumps to end, and the loop stops after frame 1.
  game.clickEvent.set();
  join();
  EXPECT_EQ(frames(), Calls{frame(1)});
  // The layer is named from end, 30, though frame 30 was never drawn.
  EXPECT_TRUE(log.contains("build:walk030 z12"));
  // The click, not the clock, ended the wait.
  EXPECT_EQ(clock.now(), 0u);
}

TEST_F(AnimTest, ExitAndLoadGiveEverythingBack) {
  // Each event makes the wait throw, and the exit guard must still restore paint, timer and
  // resolution.
  for (KTEvent* event : {&game.exitEvent, &game.loadEvent}) {
    platform::TestClock clock(0);
    log.clear();
    start("<ANIM num=\"12\" src=\"walk\" start=\"1\" end=\"30\">");
    ASSERT_TRUE(clock.waitForTimedWaits(1));
    event->set();
    join();
    // Reset so the next pass does not see the event at once.
    event->reset();
    const Calls calls = log.calls();
    EXPECT_EQ(calls.back(), event == &game.exitEvent ? "exitException" : "loadException");
    // The compositor's timer is resumed before the exception leaves the tag, and no layer is
    // built.
    EXPECT_EQ(calls[calls.size() - 2], "screen.resumeTimer");
    EXPECT_FALSE(log.contains("build:walk030 z12"));
    EXPECT_FALSE(game.paintSuppressed());
    EXPECT_EQ(platform::timerPeriodsOutstanding(), 0u);
  }
}

}  // namespace
