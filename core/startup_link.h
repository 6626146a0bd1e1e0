// The start-up's hold on the window's compositor, back buffer and debug bridge.
#pragma once

#include "core/debug_bridge.h"
#include "core/startup_control.h"
#include "graphics/dib_surface.h"
#include "graphics/screen_compositor.h"

class StartupLink : public StartupControl {
 public:
  StartupLink(ScreenCompositor& screen, DibSurface& backBuffer, DebugBridge& debug)
      : screen_(screen), backBuffer_(backBuffer), debug_(debug) {}

  void startCompositor(platform::WindowHandle window, DisplayDevice* device) override {
    screen_.start(window, &backBuffer_);
    screen_.setDisplayDevice(device);
  }
  void stopCompositor() override { screen_.stop(); }
  bool bindDebugLibrary(platform::WindowHandle window, Game* game) override { return debug_.bind(window, game); }

 private:
  ScreenCompositor& screen_;
  DibSurface& backBuffer_;
  DebugBridge& debug_;
};
