// What the layer's built-in classes (dialogs, controls, menus) keep on their windows, and how
// they reach it.
#pragma once

#include <memory>

#include "platform/window/window.h"

namespace platform {

class WindowExtension {
 public:
  virtual ~WindowExtension() = default;
};

// Registers a class of the layer itself (dialogs, controls, menus): never unregistered, and a
// second registration of the name does nothing.
bool registerSystemClass(const WindowClass& windowClass);

// Something a built-in class shows of a window changed: the presenters draw it again.
void noteWindowChanged(WindowHandle window);

// Hangs an extension on a window (replacing one it had); false for no window.
bool setWindowExtension(WindowHandle window, std::shared_ptr<WindowExtension> extension);
std::shared_ptr<WindowExtension> windowExtension(WindowHandle window);
template <class T>
std::shared_ptr<T> windowExtensionAs(WindowHandle window) {
  return std::dynamic_pointer_cast<T>(windowExtension(window));
}

}  // namespace platform
