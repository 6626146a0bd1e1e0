// The screens over the game window: the settings dialog's pause and the display settings it
// applies, and the game as the screens see it.
#include "core/game.h"
#include "foundation/game_settings.h"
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
  screens->runSettingsDialog(screenOwner_, [this] {
    if (links_.compositor) links_.compositor->resumeTimer();
    resume();
  });
}

// The main message window's frame at 50 % with a translucent background (else 100 %), the
// page texts of the skip indicator and the main message window drawn again at once, then the
// whole screen.
void Game::applyDisplaySettings() {
  if (links_.mainWindow) links_.mainWindow->setFrameOpacity(GameSettings::BackgroundTrans != 0 ? 50 : 100);
  if (links_.skipIndicator) links_.skipIndicator->redrawPage();
  if (links_.mainWindow) links_.mainWindow->redrawPage();
  if (links_.compositor) links_.compositor->redraw();
}

// The owner lives as long as the game, so a screen left running by the engine's exit still
// reaches it.
platform::WindowHandle Game::ScreenOwner::screenParent() {
  EngineOwner* window = game_.owner.load();
  return window ? window->windowHandle() : platform::WindowHandle();
}
int32_t Game::ScreenOwner::lastUserSlot() const { return game_.saveData().lastUserSlot(); }
void Game::ScreenOwner::buildSaveComment(KTString& out) { game_.buildSaveComment(out); }
bool Game::ScreenOwner::saveSlot(int32_t slot, const KTString* comment) { return game_.saveSlot(slot, comment); }

SoundControl* Game::ScreenOwner::soundControl() const { return game_.links_.sound; }
const KTString& Game::ScreenOwner::gameName() const { return game_.profile().name; }
std::vector<VoiceClass>& Game::ScreenOwner::voiceClasses() { return game_.profile().voiceClasses; }
const std::vector<KTString>& Game::ScreenOwner::testVoices() const { return game_.profile().testVoices; }
int32_t Game::ScreenOwner::autoMode() const { return game_.autoMode; }
void Game::ScreenOwner::setAutoMode(int32_t mode) { game_.autoMode = mode; }
bool Game::ScreenOwner::debugLibraryLoaded() const { return game_.debugLibraryLoaded(); }
void Game::ScreenOwner::applyDisplaySettings() { game_.applyDisplaySettings(); }
