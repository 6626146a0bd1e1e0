#include "core/game_settings_owner.h"

#include "core/compositor_control.h"
#include "core/debug_notices.h"
#include "core/game_links.h"
#include "core/message_window_control.h"
#include "core/profile/game_profile.h"
#include "foundation/game_settings.h"
#include "scenario/engine_input.h"

SoundControl* GameSettingsOwner::soundControl() const { return links_.sound; }
const KTString& GameSettingsOwner::gameName() const { return profile_.name; }
std::vector<VoiceClass>& GameSettingsOwner::voiceClasses() { return profile_.voiceClasses; }
const std::vector<KTString>& GameSettingsOwner::testVoices() const { return profile_.testVoices; }
int32_t GameSettingsOwner::autoMode() const { return input_.autoMode; }
void GameSettingsOwner::setAutoMode(int32_t mode) { input_.autoMode = mode; }
bool GameSettingsOwner::debugLibraryLoaded() const { return links_.debug && links_.debug->loaded(); }

// The main message window's frame at 50 % with a translucent background (else 100 %), the
// page texts of the skip indicator and the main message window drawn again at once, then the
// whole screen.
void GameSettingsOwner::applyDisplaySettings() {
  if (links_.mainWindow) links_.mainWindow->setFrameOpacity(GameSettings::BackgroundTrans != 0 ? 50 : 100);
  if (links_.skipIndicator) links_.skipIndicator->redrawPage();
  if (links_.mainWindow) links_.mainWindow->redrawPage();
  if (links_.compositor) links_.compositor->redraw();
}
