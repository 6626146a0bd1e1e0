#include "platform/media/window_messages.h"

#include <mutex>
#include <utility>

namespace platform {
namespace {

std::mutex& posterLock() {
  static std::mutex m;
  return m;
}
WindowMessagePoster& poster() {
  static WindowMessagePoster p;
  return p;
}

}  // namespace

WindowMessagePoster setWindowMessagePoster(WindowMessagePoster p) {
  std::lock_guard l(posterLock());
  return std::exchange(poster(), std::move(p));
}

bool postWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowMessagePoster p;
  {
    std::lock_guard l(posterLock());
    p = poster();
  }
  return p && p(window, message, wParam, lParam);
}

}  // namespace platform
