// The engine thread's run loop, the load handling and the skip switches.
#include <optional>

#include "core/game.h"
#include "foundation/kt_exception.h"
#include "platform/error/last_error.h"
#include "platform/time/clock.h"

// "\r\n--loadされました。--\r\n"
const char kLoadNotice[] = "\r\n--load\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd\x81\x42--\r\n";

namespace {

// "　スキップ中"
const KTString kSkipText("\x81\x40\x83\x58\x83\x4c\x83\x62\x83\x76\x92\x86", -1);

}  // namespace

// Waits for exit, load, run and click, in this priority, and runs one command each time it
// finds run signalled. Returns 0 when the game ends.
int32_t Game::run() {
  SoundControl* sound = links_.sound;
  auto stopAllSound = [&] {
    if (sound) sound->shutdown();
  };
  if (sound) {
    try {
      sound->init(owner);
    } catch (...) {
      soundReadyEvent_.set();
      throw;
    }
  } else {
    reportNotSupported("sound");
  }
  soundReadyEvent_.set();

  // The order is the priority: the lowest signalled index is reported.
  platform::Waitable* const handles[] = {exitEvent.handle(), loadEvent.handle(), runEvent.handle(),
                                         clickEvent.handle()};
  std::optional<exitException> exitFromLoad;
  try {
    bool running = true;
    while (running) {
      try {
        while (running) {
          const uint32_t r = platform::waitForMultipleObjects(handles, platform::kInfinite);
          switch (r) {
            case platform::kWaitObject0:
              stopAllSound();
              running = false;
              break;
            case platform::kWaitObject0 + 1:
              handleLoad();
              break;
            case platform::kWaitObject0 + 2:
              // runEvent stays set: commands follow one another until someone pauses.
              if (stepCommand() == 0) {
                closing = 1;
                if (EngineOwner* window = owner) window->postMessage(kMessageClose, 0, 0);
                running = false;
              }
              break;
            case platform::kWaitObject0 + 3:
              clearInput();
              // A click ends a movie that may be skipped while the engine waits for it; the
              // window's thread, which plays it, ends it.
              if (sound && sound->skippableMovieRunning()) {
                requestMovieEnd();
                clearInput();
              }
              break;
            case platform::kWaitFailed:
              stopAllSound();
              throw KTException(static_cast<int32_t>(platform::lastError()));
            default:
              break;
          }
        }
      } catch (const exitException&) {
        stopAllSound();
        running = false;
      } catch (const loadException&) {
        handleLoad();
      }
    }
  } catch (const exitException& e) {
    // Raised by the load handling (a cancelled disc request): the loop ends as for any exit,
    // and the thread ends with its code.
    exitFromLoad = e;
  } catch (...) {
    stopAllSound();
    if (links_.debug) links_.debug->destroyWindow();
    throw;
  }

  stopAllSound();
  if (EngineOwner* window = owner) window->hide();
  if (links_.debug) links_.debug->destroyWindow();
  if (exitFromLoad) throw *exitFromLoad;
  return 0;
}

// Loads the slot in pendingLoadSlot (-1: none, a restart) and shows the stage with a fade.
void Game::handleLoad() {
  // A load requested while this one runs (its commit waits) starts it over; it never leaves
  // the run loop.
  for (;;) {
    try {
      loadEvent.reset();
      const int32_t slot = pendingLoadSlot_;
      // A file dropped on the window: the game starts over from that script.
      if (KTString dropped; droppedScript_.take(dropped)) {
        clearStage();
        jumpScript(dropped);
      }
      // Every load clears the timer's hooks, a restart without a slot too.
      if (CompositorControl* compositor = links_.compositor) {
        compositor->pauseTimer();
        compositor->clearTimerCallbacks();
      } else {
        reportNotSupported("the screen");
      }
      if (slot != -1) loadSlot(slot);
      requestDisc(nullptr);
      commitSceneWithFade();
      if (WidgetGroupControl* widgets = links_.widgets) {
        widgets->setWheelTargets(0, 0);
        widgets->cancelTimer();
      } else {
        reportNotSupported("the widget group");
      }
      if (CompositorControl* compositor = links_.compositor) compositor->resumeTimer();
      if (slot != -1) {
        if (MessageWindowControl* window = links_.mainWindow) {
          if (window->redrawPage()) window->show(true);
        } else {
          reportNotSupported("the message window");
        }
      }
      if (links_.debug) links_.debug->setCode(0, KTString(kLoadNotice, -1));
      return;
    } catch (const loadException&) {
    }
  }
}

// Skipping without drawing, with the skip indicator shown; refused while options are
// registered.
void Game::beginSkip() {
  if (choices_.choiceCount != 0) return;
  MessageWindowControl* window = links_.mainWindow;
  MessageWindowControl* indicator = links_.skipIndicator;
  if (window) {
    window->hide(true);
  } else {
    reportNotSupported("the message window");
  }
  if (indicator) {
    indicator->newPage(false, false);
    indicator->appendText(kSkipText, true);
    indicator->show(true);
  } else {
    reportNotSupported("the skip indicator");
  }
  skipping = true;
  stopEffectsAtNextCommand = true;
  soundFlags_.voicePlaying = false;
  skip_.withoutDrawing = true;
}

// Skipping with drawing and without the indicator.
void Game::beginFastForward() {
  skipping = true;
  stopEffectsAtNextCommand = true;
  soundFlags_.voicePlaying = false;
  skip_.withoutDrawing = false;
}

// Clears the skip flags, hides the skip indicator, marks the background for redrawing and
// starts a new page on the main message window.
void Game::endSkip() {
  skipping = false;
  stopEffectsAtNextCommand = false;
  skip_.withoutDrawing = false;
  if (MessageWindowControl* indicator = links_.skipIndicator) {
    indicator->hide(false);
  } else {
    reportNotSupported("the skip indicator");
  }
  if (CompositorControl* compositor = links_.compositor) {
    compositor->invalidateSprite(0, false);
  } else {
    reportNotSupported("the screen");
  }
  if (MessageWindowControl* window = links_.mainWindow) {
    window->newPage(false, false);
  } else {
    reportNotSupported("the message window");
  }
}
