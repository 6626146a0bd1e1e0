// The display modes a full-screen window is shown in, and the switch to one of them and back.
// Full screen scales a window's client area to the whole screen with its aspect kept, so the
// screen itself is never reprogrammed: every size is offered at the desktop's depth, a switch
// records the mode the screen now shows (and fails where the window system cannot show a window
// as the whole screen), and restoring goes back to the desktop's own. Tests install displays of
// their own (other depths, failures).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/sysinfo/system_info.h"

namespace platform {

class Display {
 public:
  virtual ~Display() = default;

  // The desktop's colour depth in bits per pixel (0: unknown).
  virtual int32_t desktopDepth() = 0;
  // Reports the depth of every mode of the size, in the display's order; false when the modes
  // cannot be listed.
  virtual bool enumerateModes(int32_t width, int32_t height, const std::function<void(int32_t depth)>& mode) = 0;
  // Shows the mode; false when the display has no such mode.
  virtual bool setMode(int32_t width, int32_t height, int32_t depth) = 0;
  // The desktop's own mode again.
  virtual void restoreMode() = 0;
  // The mode set and not restored.
  virtual std::optional<DisplayMode> switchedMode() const = 0;
};

// A new hold on the display; null when there is none.
std::unique_ptr<Display> openDisplay();

// The display that scales: its desktop depth and size are those systemInfo() reports.
std::unique_ptr<Display> makeScalingDisplay();

// Tests: openDisplay calls the factory instead while it is installed (empty: the scaling one
// again). Returns the factory installed before.
using DisplayFactory = std::function<std::unique_ptr<Display>()>;
DisplayFactory installDisplayFactory(DisplayFactory factory);

}  // namespace platform
