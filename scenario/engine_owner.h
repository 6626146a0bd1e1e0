// What the engine thread asks of the window that owns it: messages posted and sent to it,
// hiding it and message boxes over it. The application window implements it.
#pragma once

#include <cstdint>

#include "foundation/kt_string.h"
#include "platform/msgbox/message_box.h"
#include "platform/sync/wait.h"

inline constexpr uint32_t kMessageClose = 0x0010;  // WM_CLOSE
inline constexpr uint32_t kMessageUser = 0x0400;   // WM_USER
// The engine's requests to the window; wParam names the kind (1 movie, 2 web address,
// 3 popup menu, 4 menu command).
inline constexpr uint32_t kMessageEngineRequest = kMessageUser + 16;
inline constexpr uintptr_t kRequestMovie = 1;
inline constexpr uintptr_t kRequestWebAddress = 2;
inline constexpr uintptr_t kRequestPopupMenu = 3;
inline constexpr uintptr_t kRequestCommand = 4;

class EngineOwner {
 public:
  virtual ~EngineOwner() = default;

  virtual platform::WindowHandle windowHandle() const = 0;
  // Queues a message for the window's thread and returns at once.
  virtual void postMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
  // Has the window's thread handle the message and returns its result. Once cancel is
  // signalled, a waiting send and every later one return 0 at once, so the window's thread
  // can wait for the engine thread without both waiting for ever.
  virtual intptr_t sendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, platform::Waitable& cancel) = 0;
  virtual void hide() = 0;
  // Moves the mouse pointer to a point of the window's client area (keyboard navigation).
  virtual void warpCursor(int32_t clientX, int32_t clientY) = 0;
  // A top-most box owned by the window; the button pressed.
  virtual int32_t messageBox(const KTString& text, const KTString& caption, uint32_t flags) = 0;
};
