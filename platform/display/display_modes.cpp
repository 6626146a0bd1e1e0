#include "platform/display/display_modes.h"

#include "platform/window/window.h"

#include <mutex>
#include <utility>

namespace platform {

namespace {

std::mutex& factoryMutex() {
  static std::mutex mutex;
  return mutex;
}
DisplayFactory& factory() {
  static DisplayFactory f;
  return f;
}

class ScalingDisplay final : public Display {
 public:
  int32_t desktopDepth() override { return desktop().bitsPerPixel; }

  bool enumerateModes(int32_t width, int32_t height, const std::function<void(int32_t)>& mode) override {
    if (fits(width, height)) mode(depthOrDefault());
    return true;
  }

  bool setMode(int32_t width, int32_t height, int32_t depth) override {
    // Where the window system cannot show a window as the whole screen there is no such mode.
    if (!fits(width, height) || depth != depthOrDefault() || !canShowFullScreen()) return false;
    switched_ = DisplayMode{width, height, depth, 0};
    return true;
  }

  void restoreMode() override { switched_.reset(); }
  std::optional<DisplayMode> switchedMode() const override { return switched_; }

 private:
  static DisplayMode desktop() { return systemInfo().displayMode(); }
  // A desktop whose depth is not known shows the true-colour pictures the player draws.
  static int32_t depthOrDefault() {
    const int32_t depth = desktop().bitsPerPixel;
    return depth > 0 ? depth : 32;
  }
  // Any size can be scaled onto the screen; an unknown desktop takes any size as well.
  static bool fits(int32_t width, int32_t height) { return width > 0 && height > 0; }

  std::optional<DisplayMode> switched_;
};

}  // namespace

std::unique_ptr<Display> makeScalingDisplay() { return std::make_unique<ScalingDisplay>(); }

std::unique_ptr<Display> openDisplay() {
  DisplayFactory f;
  {
    std::lock_guard lock(factoryMutex());
    f = factory();
  }
  return f ? f() : makeScalingDisplay();
}

DisplayFactory installDisplayFactory(DisplayFactory f) {
  std::lock_guard lock(factoryMutex());
  return std::exchange(factory(), std::move(f));
}

}  // namespace platform
