/*
 * Implements the engine's screen requests by passing save and load to the save and load screen and
 * running a settings dialog, then calling the closed callback.
 */
#include "screens/screen_link.h"

#include "screens/save_load_screen.h"
#include "screens/settings_dialog.h"

int32_t ScreenLink::runSaveLoadScreen(SaveScreenOwner& owner, int32_t mode) {
  return ::runSaveLoadScreen(owner, mode);
}

void ScreenLink::runSettingsDialog(SettingsOwner& owner, const std::function<void()>& closed) {
  SettingsDialog dialog;
  dialog.run(&owner);
  if (closed) closed();
}
