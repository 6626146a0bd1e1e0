// What the engine asks of the screens over the game window: the save and load screen and the
// settings dialog. Both are modal; they reach the save data and the settings through the owners
// the engine hands them.
#pragma once

#include <cstdint>
#include <functional>

class SaveScreenOwner;
class SettingsOwner;

class ScreenControl {
 public:
  virtual ~ScreenControl() = default;

  // The save and load screen in mode (0 load, 1 save) over the owner's window, run on that
  // window's thread (a caller on another thread waits there, and is released with -1 by its
  // exit event); the slot chosen in load mode, else -1. The owner outlives the screen.
  virtual int32_t runSaveLoadScreen(SaveScreenOwner& owner, int32_t mode) = 0;
  // The settings dialog over the game window until it is closed; then the display settings
  // apply and closed runs, before the dialog (and its test sound) goes. On the user-interface
  // thread.
  virtual void runSettingsDialog(SettingsOwner& owner, const std::function<void()>& closed) = 0;
};
