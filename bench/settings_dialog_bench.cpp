// The time from the settings command to the settings dialog's first drawn frame, through the
// whole engine (core/testing/headless_game_test_support.h) waiting at a page end in a window of the
// SDL backend on SDL's dummy video driver: the engine and the timer paused, the dialog's own
// sound front end, the sheet and its first page made from their templates, the layer's first
// frame built and drawn over the game window with the renderer and presented. The reference is
// a full redraw of the same window in the same run: the compositor's whole screen blitted into
// it, uploaded and presented. Aim: at most 10 times that, well under a frame at 60 Hz.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench_ratios.h"
#include "core/testing/headless_game_test_support.h"
#include "foundation/game_settings.h"
#include "foundation/kt_error_box.h"
#include "foundation/kt_file.h"
#include "platform/registry/registry.h"
#include "platform/testing/scoped_temp_folder.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/window/layer_host.h"
#include "platform/window/sdl/sdl_backend.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"
#include "resources/program_resources.h"
#include "screens/screen_link.h"
#include "screens/settings_dialog.h"
#include "ui/cpu_info.h"

namespace {

using Clock = std::chrono::steady_clock;

// "設定"
constexpr const char* kGameIni = "[\x90\xdd\x92\xe8]\r\nName=bench\r\nstart=start.txt\r\n";
constexpr const char* kTextBox =
    "[BOX0]\r\nBoxLeft=40\r\nBoxtop=410\r\nBoxWidth=720\r\nBoxHeight=170\r\nMarginWidth=28\r\nMarginHeight=14\r\n";
constexpr const char* kScript = "The letter is short: a meeting in the garden, before dusk.<K>";

headless::Player* player = nullptr;
platform::WindowHandle window;

void BM_SettingsCommandToFirstFrame(benchmark::State& state) {
  if (!player->waitForInput()) {
    state.SkipWithError("the game does not wait at the page end");
    return;
  }
  platform::ScriptedDialogs dialogs;
  bool checked = false;
  bool captionSeen = false;
  for (auto _ : state) {
    Clock::time_point drawn{};
    uint64_t presented = 0;
    const uint64_t before = platform::sdlPresentCount();
    dialogs.onDialog(SettingsDialog::kSheetTemplate, [&](platform::DialogDriver& d) {
      // The dialog is shown: its layer's frame is drawn and presented now, unless the loop has
      // done so already (then this time is the later one).
      if (std::shared_ptr<platform::LayerHost> host = platform::LayerHost::find(window)) host->runFrames();
      platform::sdlPresentChanges();
      drawn = Clock::now();
      presented = platform::sdlPresentCount() - before;
      if (!checked) {
        // Once: the presented picture shows the dialog's caption bar.
        const platform::PixelRect r = platform::screenRect(d.dialog());
        const platform::PixelPoint at = platform::screenToClient(window, {r.left + 40, r.top + 10});
        const platform::FrameSnapshot shot = platform::sdlReadBack(window);
        captionSeen = shot.width > at.x && shot.height > at.y && shot.row(at.y)[at.x * 3] == 0xB0;
        checked = true;
      }
      d.key(platform::VK_ESCAPE);
    });
    const Clock::time_point asked = Clock::now();
    player->game.showSettingsDialog();
    if (presented == 0 || !captionSeen) {
      state.SkipWithError("the dialog was not drawn");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(drawn - asked).count());
  }
}

// The whole screen composed, blitted into the window, uploaded and presented.
void BM_FullRedraw(benchmark::State& state) {
  for (auto _ : state) {
    player->screen.invalidate(KTRect(0, 0, headless::Player::kWidth, headless::Player::kHeight), false);
    player->screen.redraw();
    platform::sdlPresentChanges();
  }
}

BENCHMARK(BM_SettingsCommandToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  platform::ScopedTempFolder folder;
  platform::ScopedTempFolder::write("game.ini", kGameIni);
  platform::ScopedTempFolder::write("TEXTBOX.INI", kTextBox);
  platform::ScopedTempFolder::write("Script/start.txt", kScript);
  // The settings written as each dialog closes go to a registry of the run's own.
  setenv("VNPLAYER_REGISTRY_DIR", (folder.path() / "registry").c_str(), 1);
  platform::reloadRegistry();
  GameSettings::MessageSpeed = 0;
  GameSettings::MessageEffect = 0;
  // As the start-up has it: a file the game lacks (its choice layouts) fails quietly.
  skipFileOpenErrors = 1;
  resources::installPlayerResources();
  // The start-up measures the processor; the dialog's pages only read the measurement.
  { CpuInfo measured; }

  setenv("SDL_VIDEODRIVER", "dummy", 0);
  if (!platform::installSdlBackend()) {
    std::fprintf(stderr, "settings_dialog_bench: SDL's video does not start\n");
    return 1;
  }
  platform::Window game(headless::Player::kWidth, headless::Player::kHeight);
  window = game.handle();
  platform::showWindow(window, platform::SW_SHOW);
  mainWindowHandle = window;
  int result;
  {
    ScreenLink screens;
    auto owned = std::make_unique<headless::Player>(headless::Timer::kReal, &screens);
    player = owned.get();
    player->start(window);
    result = runWithRatios(argc, argv,
                           {{"BM_SettingsCommandToFirstFrame/manual_time", "BM_FullRedraw", "at most 10"}});
    player = nullptr;
  }
  mainWindowHandle = nullptr;
  return result;
}
