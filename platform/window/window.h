// Windows as drawing targets: a window's handle, its client size and its frame buffer, the
// device context that reaches the frame buffer, and the copy of a memory context's picture
// into it. The window layer builds its classes, messages and presentation on these.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gdi/device_context.h"
#include "platform/msgbox/message_box.h"
#include "platform/window/frame_buffer.h"

namespace platform {

class Window {
 public:
  // A window whose client area (and frame buffer) is width x height.
  Window(int32_t clientWidth, int32_t clientHeight);
  // The handle stops naming the window; contexts still held keep the frame buffer alive and
  // their drawing goes nowhere.
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowHandle handle() const { return const_cast<Window*>(this); }
  // The window a handle names; null for null and for a window that no longer exists.
  static Window* fromHandle(WindowHandle handle);

  FrameBuffer& frameBuffer() { return *frameBuffer_; }
  const std::shared_ptr<FrameBuffer>& sharedFrameBuffer() const { return frameBuffer_; }

 private:
  std::shared_ptr<FrameBuffer> frameBuffer_;
};

// A window's device context: drawing through it goes into the window's frame buffer.
class WindowDC {
 public:
  explicit WindowDC(std::shared_ptr<FrameBuffer> target) : target_(std::move(target)) {}
  FrameBuffer& frameBuffer() const { return *target_; }

 private:
  std::shared_ptr<FrameBuffer> target_;
};

// The device context of a window's client area; null when the handle names no window.
// Releasing the context is destroying it.
std::unique_ptr<WindowDC> getDC(WindowHandle window);

// Copies the w x h rectangle at (sx, sy) of the 24-bit section selected into source to (dx, dy)
// of the window, clipped to both, under the frame buffer's lock, and marks it dirty. Only
// SRCCOPY is drawn. False when nothing was copied.
bool bitBlt(WindowDC& target, int32_t dx, int32_t dy, int32_t w, int32_t h,
            const DeviceContext& source, int32_t sx, int32_t sy, uint32_t rop);

}  // namespace platform
