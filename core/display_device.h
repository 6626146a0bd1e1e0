// The display-mode switch of full screen: the Game's hold on the display, the choice of the
// colour depth for the 800 x 600 mode, and the switch. The player never draws through it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/display/display_modes.h"
#include "platform/window/window_handle.h"

class DisplayDevice {
 public:
  static constexpr int32_t kMaxDepths = 256;

  // Initialises COM on the constructing thread (the user-interface thread, where the movie
  // player runs) and remembers whether that worked.
  DisplayDevice();
  // Releases the display and uninitialises COM when the construction initialised it.
  virtual ~DisplayDevice();
  DisplayDevice(const DisplayDevice&) = delete;
  DisplayDevice& operator=(const DisplayDevice&) = delete;

  // Takes the display (null when there is none); false when there is no display.
  bool create();
  bool created() const { return display_ != nullptr; }
  // Lets the display go; a switched mode is restored first.
  void release();

  // Switches to the mode of the size at the chosen depth: the desktop's depth when the mode is
  // offered at it, else 24, else 32, else 16. 1 when the mode was switched, else 0.
  int32_t setFullScreenMode(int32_t width, int32_t height);
  // Back to the desktop's own mode.
  void restoreDisplayMode();

  // The enumeration's callback: records a depth (the first kMaxDepths only).
  void enumModeCallback(int32_t depth);

  int32_t depthCount() const { return depthCount_; }
  int32_t chosenDepth() const { return chosenDepth_; }
  platform::Display* display() { return display_.get(); }

 private:
  // Stays empty for the whole run.
  platform::WindowHandle window_;
  std::unique_ptr<platform::Display> display_;
  std::array<int32_t, kMaxDepths> depths_{};
  int32_t depthCount_ = 0;
  int32_t chosenDepth_ = 16;
  bool comInitialized_ = false;
};
