#include "platform/window/window.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace platform {

namespace {

// The windows that exist, so that a stale handle names nothing.
std::mutex& registryLock() {
  static std::mutex lock;
  return lock;
}
std::unordered_set<const Window*>& liveWindows() {
  static std::unordered_set<const Window*> windows;
  return windows;
}

}  // namespace

Window::Window(int32_t clientWidth, int32_t clientHeight)
    : frameBuffer_(std::make_shared<FrameBuffer>(clientWidth, clientHeight)) {
  std::lock_guard lock(registryLock());
  liveWindows().insert(this);
}

Window::~Window() {
  std::lock_guard lock(registryLock());
  liveWindows().erase(this);
}

Window* Window::fromHandle(WindowHandle handle) {
  std::lock_guard lock(registryLock());
  auto* window = static_cast<Window*>(handle);
  return liveWindows().contains(window) ? window : nullptr;
}

std::unique_ptr<WindowDC> getDC(WindowHandle window) {
  std::lock_guard lock(registryLock());
  auto* target = static_cast<Window*>(window);
  if (!liveWindows().contains(target)) return nullptr;
  return std::make_unique<WindowDC>(target->sharedFrameBuffer());
}

bool bitBlt(WindowDC& target, int32_t dx, int32_t dy, int32_t w, int32_t h,
            const DeviceContext& source, int32_t sx, int32_t sy, uint32_t rop) {
  DibSection* picture = source.selectedBitmap();
  if (!picture || picture->header().bitCount != 24 || rop != SRCCOPY || w <= 0 || h <= 0) {
    return false;
  }
  FrameBuffer& buffer = target.frameBuffer();
  // Clip in 64 bits against the source picture and the frame buffer.
  int64_t x0 = std::max<int64_t>({0, -int64_t{sx}, -int64_t{dx}});
  int64_t y0 = std::max<int64_t>({0, -int64_t{sy}, -int64_t{dy}});
  int64_t x1 = std::min<int64_t>({w, int64_t{picture->width()} - sx, int64_t{buffer.width()} - dx});
  int64_t y1 = std::min<int64_t>({h, int64_t{picture->rows()} - sy, int64_t{buffer.height()} - dy});
  if (x0 >= x1 || y0 >= y1) return false;

  const size_t bytes = static_cast<size_t>(x1 - x0) * 3;
  FrameBuffer::Access access(buffer);
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* in = picture->row(static_cast<int32_t>(sy + y)) + (sx + x0) * 3;
    std::memcpy(access.row(static_cast<int32_t>(dy + y)) + (dx + x0) * 3, in, bytes);
  }
  access.markDirty({static_cast<int32_t>(dx + x0), static_cast<int32_t>(dy + y0),
                    static_cast<int32_t>(dx + x1), static_cast<int32_t>(dy + y1)});
  return true;
}

}  // namespace platform
