// The backlog screen: its pages (older and newer, newer the exact inverse of older), and the
// whole screen on a compositor, run on a thread of its own as on the engine thread while the
// test plays the user-interface thread; the slides run on a test clock.
#include "ui/backlog_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "graphics/alpha_surface.h"
#include "graphics/dib_surface.h"
#include "graphics/picture_file.h"
#include "graphics/screen_compositor.h"
#include "graphics/testing/quiet_compositor.h"
#include "platform/testing/scoped_temp_folder.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"
#include "scenario/kt_worker_thread.h"
#include "ui/testing/text_box_test_support.h"
#include "ui/widget_group.h"
#include "ui/widget_sprite.h"

namespace {

class Entries : public BacklogSource {
 public:
  explicit Entries(std::vector<std::string> texts) {
    for (const std::string& t : texts) entries_.emplace_back(t.data(), static_cast<int32_t>(t.size()));
  }
  int32_t backlogSize() const override { return static_cast<int32_t>(entries_.size()); }
  std::string_view backlogText(int32_t i) const override {
    if (entries_.empty()) return {};
    return (i >= 0 && i < backlogSize() ? entries_[static_cast<size_t>(i)] : entries_.back()).view();
  }

 private:
  std::vector<KTString> entries_;
};

std::vector<std::string> listed(const BacklogPages& pages) {
  std::vector<std::string> out;
  for (const KTString& p : pages.pages()) out.emplace_back(p.view());
  return out;
}

using Pages = std::vector<std::string>;

// A strip of three w x h frames (normal, hovered, pressed) in three greys.
void writeStrip(const char* name, int32_t w, int32_t h) {
  AlphaSurface p;
  ASSERT_TRUE(p.create(w * 3, h, 24));
  for (int32_t i = 0; i < 3; ++i) {
    const KTRect cell(i * w, 0, w, h);
    p.fill(&cell, 0x404040u * static_cast<uint32_t>(i + 1));
  }
  KTFile file;
  ASSERT_TRUE(file.open(name, 1));
  ASSERT_TRUE(writePng(p, file));
}

TEST(BacklogPagesTest, PagesStartAtTheEntriesWithAPageMark) {
  struct Case {
    std::vector<std::string> entries;
    Pages newest;
    Pages afterSixOlder;
  };
  const Case cases[] = {
      {{"a", "\r\rb", "c", "\r\rd"}, {"\r\rd"}, {"a", "\r\rbc", "\r\rd"}},  // a newest entry with a mark is alone
      {{"a", "b", "c"}, {"abc"}, {"abc"}},                                 // no mark: one page
      {{"\r\ra", "b"}, {"\r\rab"}, {"\r\rab"}},
      {{}, {""}, {""}},  // an empty backlog gives one empty page
  };
  for (const Case& c : cases) {
    Entries entries(c.entries);
    BacklogPages pages(entries);
    pages.showNewest();
    EXPECT_EQ(listed(pages), c.newest);
    pages.older(6);  // as many as there are
    EXPECT_EQ(listed(pages), c.afterSixOlder);
    EXPECT_EQ(pages.firstEntry(), 0);
  }
  // The empty page of an empty backlog stays whatever is asked.
  Entries none({});
  BacklogPages empty(none);
  empty.showNewest();
  EXPECT_EQ(empty.newer(1), 0);
  EXPECT_EQ(empty.older(1), 0);
  EXPECT_EQ(listed(empty), (Pages{""}));
}

TEST(BacklogPagesTest, NewerTakesBackExactlyWhatOlderAdded) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> texts;
    const int n = std::uniform_int_distribution<int>(1, 12)(random);
    for (int i = 0; i < n; ++i) texts.push_back((random() % 3 == 0 ? "\r\r" : "") + std::to_string(i));
    Entries entries(texts);
    BacklogPages pages(entries);
    pages.showNewest();
    std::vector<Pages> seen = {listed(pages)};
    std::vector<int32_t> firsts = {pages.firstEntry()};
    while (pages.older(1) == 1) {
      seen.push_back(listed(pages));
      firsts.push_back(pages.firstEntry());
    }
    // Paging down again passes the same lists in reverse.
    for (size_t i = seen.size() - 1; i > 0; --i) {
      ASSERT_EQ(pages.newer(1), 1);
      EXPECT_EQ(listed(pages), seen[i - 1]) << round;
      EXPECT_EQ(pages.firstEntry(), firsts[i - 1]) << round;
    }
    // The first page goes too, and one older brings it back.
    EXPECT_EQ(pages.newer(1), 1);
    EXPECT_TRUE(pages.pages().empty());
    EXPECT_EQ(pages.newer(1), 0);
    EXPECT_EQ(pages.older(1), 1);
    EXPECT_EQ(listed(pages), seen[0]) << round;
  }
}

TEST(BacklogPagesTest, SixAtATimeStopAtTheEnds) {
  Entries entries({"a", "\r\rb", "\r\rc"});
  BacklogPages pages(entries);
  pages.showNewest();
  EXPECT_EQ(pages.older(6), 2);  // two earlier pages
  EXPECT_EQ(listed(pages), (Pages{"a", "\r\rb", "\r\rc"}));
  EXPECT_EQ(pages.older(6), 0);
  EXPECT_EQ(pages.newer(6), 3);
  EXPECT_TRUE(pages.pages().empty());
  EXPECT_EQ(pages.older(6), 3);
  EXPECT_EQ(listed(pages), (Pages{"a", "\r\rb", "\r\rc"}));
}

// ---- the screen

class Owner : public WidgetGroupOwner {
 public:
  explicit Owner(ScreenCompositor& screen) : screen_(screen) {
    engine_.createEvents();
    engine_.loadEvent.create(true, false);
  }
  KTWorkerThread& engine() override { return engine_; }
  ScreenCompositor* compositor() override { return &screen_; }
  MessageWindowOwner* textOwner() override { return &text; }
  const KTString& gameName() const override { return name_; }
  KTEvent* voiceEndEvent() override { return nullptr; }
  KTEvent* soundEndEvent() override { return nullptr; }
  bool voicePlaying() const override { return false; }
  void setVoicePlaying(bool) override {}
  bool soundPlaying() const override { return false; }
  void setSoundPlaying(bool) override {}
  void playSystemSe(const char*) override {}
  bool autoMode() const override { return false; }
  void setAutoMode(bool) override {}
  bool skipWithoutDrawing() const override { return false; }
  void setSelectActive(bool) override {}
  uint32_t menuDisableMask() const override { return mask; }
  void setMenuDisableMask(uint32_t m) override { mask = m; }
  bool messageWindowVisible() const override { return mainShown; }
  void showMessageWindow() override { mainShown = true; }
  void hideMessageWindow() override { mainShown = false; }
  void beginFastForward() override {}
  void beginSkip() override {}
  void showBacklog() override {}
  int32_t showLoadDialog(int32_t) override { return 0; }
  void restart() override {}

  textbox_test::FakeWindowOwner text;
  std::atomic<uint32_t> mask{0x01};
  std::atomic<bool> mainShown{true};

 private:
  ScreenCompositor& screen_;
  KTWorkerThread engine_;
  KTString name_{"GAME", -1};
};

class BacklogScreenTest : public ::testing::Test {
 protected:
  BacklogScreenTest() : owner(screen) {
    skipFileOpenErrors = 1;
    writeStrip("data\\log_01.png", 60, 40);
    for (const char* name : {"data\\log_02.png", "data\\log_03.png", "data\\log_04.png", "data\\log_05.png"}) {
      writeStrip(name, 60, 30);
    }
    writeStrip("data\\log_06.png", 100, 600);
    backBuffer.create(800, 600, 24);
    screen.start(nullptr, &backBuffer);
  }
  ~BacklogScreenTest() override {
    if (worker.joinable()) worker.join();
    screen.stop();
  }

  void open(BacklogScreen& backlog) {
    worker = std::thread([this, &backlog] {
      try {
        backlog.run();
        outcome = "closed";
      } catch (const exitException&) {
        outcome = "exit";
      } catch (const loadException&) {
        outcome = "load";
      }
    });
  }
  // Polls, in real time, for at most 10 s.
  template <typename Condition>
  static bool waitUntil(Condition condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // Sets event once the screen waits for it, and returns when it has been taken.
  void signal(KTEvent& event) {
    ASSERT_TRUE(event.handle()->waitForWaiters(1));
    event.set();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (event.handle()->isSet()) {
      ASSERT_LT(std::chrono::steady_clock::now(), until);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void input(int32_t code, int32_t x = 0, int32_t y = 0) {
    KTWorkerThread& engine = owner.engine();
    ASSERT_TRUE(engine.inputEvent.handle()->waitForWaiters(1));
    engine.mouseX = x;
    engine.mouseY = y;
    engine.inputCode = code;
    signal(engine.inputEvent);
  }
  // A click on a button, which shows its pressed look for 500 ms of the clock.
  void press(int32_t x, int32_t y) {
    KTWorkerThread& engine = owner.engine();
    ASSERT_TRUE(engine.inputEvent.handle()->waitForWaiters(1));
    engine.mouseX = x;
    engine.mouseY = y;
    engine.inputCode = WidgetGroup::kLeftButton;
    engine.inputEvent.set();
    ASSERT_TRUE(clock.waitForTimedWaits(1));
    clock.advance(500);
  }
  // A click that ends a slide once its first step has moved the close button to x and waits.
  void clickDuringSlide(int32_t x) {
    const int32_t layer = WidgetSprite::layerFor(BacklogScreen::kClose);
    ASSERT_TRUE(waitUntil([&] { return spriteX(layer) == x && clock.timedWaits() == 1; }));
    owner.engine().clickEvent.set();
  }
  // What the window lists, read once the screen waits for input again (the wait orders it).
  Pages listedNow(BacklogScreen& backlog) {
    EXPECT_TRUE(owner.engine().inputEvent.handle()->waitForWaiters(1));
    return listed(backlog.pages());
  }
  std::optional<int32_t> spriteX(int32_t layer) {
    KTScopedLock guard(screen.lock);
    const Sprite* s = screen.findSprite(layer);
    return s ? std::optional<int32_t>(s->rect.left) : std::nullopt;
  }

  platform::ScopedTempFolder folder;
  platform::TestClock clock;
  DibSurface backBuffer;
  QuietCompositor screen;
  Owner owner;
  std::thread worker;
  std::string outcome;
};

TEST_F(BacklogScreenTest, SlidesInPagesByWheelAndSlidesOutOnClose) {
  Entries entries({"one", "\r\rtwo", "\r\rthree"});
  BacklogScreen backlog(owner, entries);
  open(backlog);

  // Every step of the slide moves the buttons and the panel 8 pixels left.
  const int32_t buttonLayer = WidgetSprite::layerFor(BacklogScreen::kClose);
  for (int step = 0; step < 16; ++step) {
    // The step has moved the sprites and waits for its deadline.
    ASSERT_TRUE(waitUntil([&] { return spriteX(buttonLayer) == 838 - 8 * (step + 1) && clock.timedWaits() == 1; }))
        << step;
    EXPECT_EQ(spriteX(BacklogScreen::kPanelLayer), 828 - 8 * (step + 1));
    clock.advance(50);
  }
  input(WidgetGroup::kMouseMove, 0, 0);
  EXPECT_EQ(spriteX(buttonLayer), 710);
  EXPECT_EQ(spriteX(BacklogScreen::kPanelLayer), 700);
  EXPECT_EQ(owner.mask.load(), 0xA3u);
  EXPECT_FALSE(owner.mainShown);
  EXPECT_EQ(listedNow(backlog), (Pages{"\r\rthree"}));

  input(WidgetGroup::kWheelAway);  // one page older
  EXPECT_EQ(listedNow(backlog), (Pages{"\r\rtwo", "\r\rthree"}));
  input(WidgetGroup::kWheelToward);  // one page newer
  EXPECT_EQ(listedNow(backlog), (Pages{"\r\rthree"}));
  input(WidgetGroup::kWheelToward);  // the window empties
  EXPECT_TRUE(listedNow(backlog).empty());
  press(715, 105);  // six older: all three
  input(WidgetGroup::kMouseMove, 0, 0);
  EXPECT_EQ(listedNow(backlog), (Pages{"one", "\r\rtwo", "\r\rthree"}));
  press(715, 225);  // six newer: all of them go
  input(WidgetGroup::kMouseMove, 0, 0);
  EXPECT_TRUE(listedNow(backlog).empty());

  press(715, 20);      // close
  clickDuringSlide(718);  // a click ends the slide with everything in place
  worker.join();
  EXPECT_EQ(outcome, "closed");
  for (int32_t layer : {BacklogScreen::kFrameLayer, BacklogScreen::kTextLayer, BacklogScreen::kPanelLayer,
                        WidgetSprite::layerFor(BacklogScreen::kSixOlder), buttonLayer}) {
    EXPECT_FALSE(spriteX(layer).has_value()) << layer;
  }
  EXPECT_EQ(owner.mask.load(), 0x01u);
  EXPECT_TRUE(owner.mainShown);
}

TEST_F(BacklogScreenTest, ALoadDuringTheScreenTakesItsSpritesAway) {
  Entries entries({"text"});
  BacklogScreen backlog(owner, entries);
  open(backlog);
  clickDuringSlide(830);
  input(WidgetGroup::kMouseMove, 0, 0);
  EXPECT_EQ(spriteX(WidgetSprite::layerFor(BacklogScreen::kClose)), 710);
  ASSERT_TRUE(owner.engine().loadEvent.handle()->waitForWaiters(1));
  owner.engine().loadEvent.set();  // left set for the run loop
  worker.join();
  EXPECT_EQ(outcome, "load");
  EXPECT_FALSE(spriteX(BacklogScreen::kPanelLayer).has_value());
  EXPECT_FALSE(spriteX(BacklogScreen::kFrameLayer).has_value());
  EXPECT_FALSE(spriteX(WidgetSprite::layerFor(BacklogScreen::kClose)).has_value());
  EXPECT_EQ(owner.mask.load(), 0xA3u);  // the slot load resets it
}

}  // namespace
