#include "platform/media/window_messages.h"

#include <mutex>
#include <utility>

#include "platform/window/message_loop.h"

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

WindowMessagePoster installWindowMessagePoster(WindowMessagePoster p) {
  std::lock_guard l(posterLock());
  return std::exchange(poster(), std::move(p));
}

bool postWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  WindowMessagePoster p;
  {
    std::lock_guard l(posterLock());
    p = poster();
  }
  if (p) return p(window, message, wParam, lParam);
  return postMessage(window, message, wParam, lParam);
}

}  // namespace platform
