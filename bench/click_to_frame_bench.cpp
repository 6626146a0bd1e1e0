// The time from a click to the next frame the window receives, through the whole headless
// engine (core/testing/headless_game_test_support.h) on the sample game's pictures: a click at a page
// end, and a click on an option of a three-way choice. The frame is the window's frame buffer
// turning dirty (its presenter's wake-up); the click is the moment the input is written into
// the mailbox. The reference is the compositor's own full-screen redraw into the same window
// in the same run, so the difference says what the wake-up and the wait's own work add to one
// redraw (aim: at most 2 ms more).
//
// The first frame is the first that shows the response. At a page end it is the wait mark going
// (the page clears and the window hides at once after it); the options come only after the
// automatic save of slot 99, which the choice wait writes, and puts on the disk, before it shows
// them. After a pick it is the options going; the next scene's transition and the text follow
// it. Text is drawn at once and transitions are off here, neither of which comes before that
// frame, so that every iteration ends soon at the next wait for the user.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "bench/bench_ratios.h"
#include "core/testing/headless_game_test_support.h"
#include "foundation/game_settings.h"
#include "platform/testing/scoped_temp_folder.h"
#include "platform/window/frame_buffer.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"
#include "tools/demo_game/demo_game.h"

namespace {

using Clock = std::chrono::steady_clock;

// A page, then a choice whose every option leads back to the page.
constexpr const char* kScript =
    "<BACKGROUND src=\"room\">\r\n"
    "<WIPE effect=\"fade\">\r\n"
    "<MARKER name=\"#top\">\r\n"
    "The letter is short: a meeting in the garden, <B>before dusk</B>.\r\n"
    "It is signed with an initial you know well.\r\n"
    "\r\n"
    "<CHOICE href=\"#top\" text=\"Go out\"><CHOICE href=\"#top\" text=\"Read\">"
    "<CHOICE href=\"#top\" text=\"Stay\"><END>\r\n";

constexpr uint32_t kFrameWaitMs = 5000;

// Records when the window's frame buffer next turns dirty.
class FrameWatch {
 public:
  explicit FrameWatch(std::shared_ptr<platform::FrameBuffer> buffer) : buffer_(std::move(buffer)) {
    buffer_->setDirtyNotifier([this] {
      std::lock_guard guard(mutex_);
      drawn_ = true;
      at_ = Clock::now();
      woken_.notify_all();
    });
  }
  ~FrameWatch() { buffer_->setDirtyNotifier(nullptr); }

  // Takes what was drawn, as the presenter does, so that the next drawing is a new frame.
  void clean() {
    platform::FrameBuffer::Access(*buffer_).takeDirty();
    std::lock_guard guard(mutex_);
    drawn_ = false;
  }
  // The time of the next frame after clean; false when none came within kFrameWaitMs.
  bool next(Clock::time_point& at) {
    std::unique_lock guard(mutex_);
    if (!woken_.wait_for(guard, std::chrono::milliseconds(kFrameWaitMs), [this] { return drawn_; })) return false;
    at = at_;
    return true;
  }

 private:
  std::shared_ptr<platform::FrameBuffer> buffer_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool drawn_ = false;
  Clock::time_point at_;
};

headless::Player* player = nullptr;
FrameWatch* watch = nullptr;

// Waits until the game waits at a page end (choice false) or at the choice (true).
bool waitsAt(bool choice) { return player->waitForInput() && (player->game.choices().choicePending == 1) == choice; }

KTRect firstOption() {
  Widget* w = player->parts.group.findById(1);
  return w ? w->rect() : KTRect();
}

// Clicks at (x, y); the seconds until the next frame, or a negative number when none came.
double clickToFrame(int32_t x, int32_t y) {
  watch->clean();
  const Clock::time_point clicked = Clock::now();
  player->click(x, y);
  Clock::time_point drawn;
  if (!watch->next(drawn)) return -1;
  return std::chrono::duration<double>(drawn - clicked).count();
}

void clickOption() {
  const KTRect r = firstOption();
  player->click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void BM_ClickToFrameAtPageEnd(benchmark::State& state) {
  for (auto _ : state) {
    if (!waitsAt(false)) {
      state.SkipWithError("the game does not wait at the page end");
      return;
    }
    const double seconds = clickToFrame(20, 20);
    if (seconds < 0 || !waitsAt(true)) {
      state.SkipWithError("no frame, or no choice, after the click");
      return;
    }
    state.SetIterationTime(seconds);
    clickOption();
  }
}

void BM_ClickToFrameOnAChoice(benchmark::State& state) {
  for (auto _ : state) {
    if (!waitsAt(false)) {
      state.SkipWithError("the game does not wait at the page end");
      return;
    }
    player->click(20, 20);
    if (!waitsAt(true)) {
      state.SkipWithError("the game does not wait at the choice");
      return;
    }
    const KTRect r = firstOption();
    const double seconds = clickToFrame((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    if (seconds < 0) {
      state.SkipWithError("no frame after the pick");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

// The whole screen composed and blitted into the window, while the engine waits at a page end.
void BM_FullRedraw(benchmark::State& state) {
  if (!waitsAt(false)) {
    state.SkipWithError("the game does not wait at the page end");
    return;
  }
  for (auto _ : state) {
    player->screen.invalidate(KTRect(0, 0, headless::Player::kWidth, headless::Player::kHeight), false);
    player->screen.redraw();
  }
}

BENCHMARK(BM_ClickToFrameAtPageEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_ClickToFrameOnAChoice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

intptr_t windowProcedure(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return platform::defWindowProc(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  platform::ScopedTempFolder folder;
  std::string error;
  if (!demo_game::build(KT_DEMO_SOURCE, ".", error)) {
    std::fprintf(stderr, "click_to_frame_bench: %s\n", error.c_str());
    return 1;
  }
  std::ofstream("Script/start.txt", std::ios::binary) << kScript;

  GameSettings::MessageSpeed = 0;
  GameSettings::SkipEffect = 1;
  GameSettings::MessageEffect = 0;

  platform::WindowClass windowClass;
  windowClass.name = "ClickToFrameBench";
  windowClass.procedure = &windowProcedure;
  platform::registerClass(windowClass);
  platform::CreateWindowParams params;
  params.className = "ClickToFrameBench";
  params.style = platform::WS_POPUP | platform::WS_VISIBLE;
  params.x = 0;
  params.y = 0;
  params.width = headless::Player::kWidth;
  params.height = headless::Player::kHeight;
  const platform::WindowHandle window = platform::createWindow(params);
  if (!window) {
    std::fprintf(stderr, "click_to_frame_bench: no window\n");
    return 1;
  }

  int result;
  {
    FrameWatch frames(platform::frameBufferOf(window));
    auto owned = std::make_unique<headless::Player>();
    player = owned.get();
    watch = &frames;
    player->start(window);
    constexpr const char* kPageEnd = "BM_ClickToFrameAtPageEnd/iterations:100/manual_time";
    constexpr const char* kPick = "BM_ClickToFrameOnAChoice/iterations:100/manual_time";
    result = runWithRatios(argc, argv,
                           {{kPageEnd, "BM_FullRedraw", "at most redraw + 2 ms"},
                            {kPick, "BM_FullRedraw", "at most redraw + 2 ms"}},
                           [](const std::map<std::string, double>& ms) {
                             const auto redraw = ms.find("BM_FullRedraw");
                             if (redraw == ms.end()) return;
                             for (const char* name : {kPageEnd, kPick}) {
                               const auto it = ms.find(name);
                               if (it == ms.end()) continue;
                               std::printf("%s - BM_FullRedraw: %+.3f ms (aim: at most +2 ms)\n", name,
                                           it->second - redraw->second);
                             }
                           });
    player = nullptr;
    watch = nullptr;
  }
  platform::destroyWindow(window);
  return result;
}
