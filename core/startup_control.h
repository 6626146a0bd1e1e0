// What the Game's start-up and shutdown do with the parts its window owns: the compositor on
// the window and its back buffer, and the optional debugging library.
#pragma once

#include "platform/window/window_handle.h"

class DisplayDevice;
class Game;

class StartupControl {
 public:
  virtual ~StartupControl() = default;
  // Starts the compositor (and its timer thread) on the window and its back buffer and gives it
  // the display device.
  virtual void startCompositor(platform::WindowHandle window, DisplayDevice* device) = 0;
  // After the engine thread has ended.
  virtual void stopCompositor() = 0;
  // Takes "debug.dll" of the game folder and opens its window for the game; true when the
  // library is in use.
  virtual bool bindDebugLibrary(platform::WindowHandle window, Game* game) = 0;
};
