// The screens the engine asks for, over the real save and load screen and settings dialog.
#pragma once

#include "core/screen_control.h"

class ScreenLink : public ScreenControl {
 public:
  int32_t runSaveLoadScreen(SaveScreenOwner& owner, int32_t mode) override;
  void runSettingsDialog(SettingsOwner& owner, const std::function<void()>& closed) override;
};
