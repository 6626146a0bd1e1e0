// The screens over the game window: the settings dialog's pause, and the game as the save and
// load screen sees it.
#include "core/game.h"
#include "scenario/engine_owner.h"

// On the user-interface thread: the engine and the compositor's timer are paused while the
// dialog is open, and the display settings apply when it closes.
void Game::showSettingsDialog() {
  ScreenControl* screens = links_.screens;
  if (!screens) {
    reportNotSupported("the settings dialog");
    return;
  }
  pause();
  if (links_.compositor) links_.compositor->pauseTimer();
  screens->runSettingsDialog(settingsOwner_, [this] {
    if (links_.compositor) links_.compositor->resumeTimer();
    resume();
  });
}

platform::WindowHandle Game::screenParent() {
  EngineOwner* window = owner.load();
  return window ? window->windowHandle() : platform::WindowHandle();
}

int32_t Game::lastUserSlot() const { return saveData_.lastUserSlot(); }
