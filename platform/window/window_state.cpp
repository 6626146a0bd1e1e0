// What is enabled, focused, active or captured, where the cursor is and what it looks like, the
// state of the keys and the metrics of the screen.
#include "platform/window/window.h"

#include <utility>

#include "platform/sync/thread.h"
#include "platform/window/window_backend.h"
#include "platform/window/window_internal.h"

namespace platform {

namespace window_detail {
// Reads and changes the layer's input state kept in the Registry: which windows are disabled,
// focused, active or capturing, the cursor's shape and last position, and the key and screen
// metrics. The setters change the registry under its lock. Only after the lock is released do they
// send or post the resulting messages and call notifyChanged, because procedures are never run
// with the lock held. The getters check that the stored handle still names a window and return
// null otherwise, so a destroyed focus, active or capture window reads as none.
std::array<uint8_t, 256>& threadKeyState();
}

using namespace window_detail;

bool enableWindow(WindowHandle window, bool enable) {
  bool wasDisabled = false;
  bool changed = false;
  bool loseFocus = false;
  // The result is whether the window was disabled before the call, not whether the call succeeded.
  const bool found = withRecordOrError(window, false, [&](Registry& reg, WindowRecord& r) {
    wasDisabled = !r.enabled();
    // True only when the state flips (enabling a disabled window or disabling an enabled one), so
    // WM_ENABLE is sent only then.
    changed = wasDisabled == enable;
    if (enable) {
      r.style &= ~WS_DISABLED;
    } else {
      r.style |= WS_DISABLED;
      // A disabled window cannot keep the focus. It is cleared after the lock is released, since
      // setFocus takes the lock itself and calls procedures.
      loseFocus = reg.focus == window;
    }
    ++r.version;
    return true;
  });
  if (!found) return false;
  if (loseFocus) setFocus(nullptr);
  if (changed) sendMessage(window, WM_ENABLE, enable ? 1 : 0, 0);
  notifyChanged(window);
  return wasDisabled;
}

bool isWindowEnabled(WindowHandle window) {
  return withRecord(window, false, [](Registry&, WindowRecord& r) { return r.enabled(); });
}

WindowHandle setFocus(WindowHandle window) {
  WindowHandle previous;
  {
    Registry& reg = Registry::instance();
    std::lock_guard lock(reg.mutex);
    if (window) {
      WindowRecord* r = reg.find(window);
      // A null window is allowed and clears the focus; an unknown or disabled window is refused.
      if (!r || !r->enabled()) {
        setLastError(kErrorInvalidWindowHandle);
        return nullptr;
      }
    }
    previous = reg.focus;
    // Refocusing the same window sends no messages.
    if (previous == window) return previous;
    reg.focus = window;
    // Focusing a window also makes its root the active window.
    if (window) reg.active = reg.root(window);
  }
  // The procedure is called directly only on the owning thread; other threads get a post. Each
  // message carries the other window's handle in wParam.
  auto tell = [](WindowHandle to, uint32_t message, WindowHandle other) {
    if (!to) return;
    if (to.threadId() == currentThreadId()) {
      callProcedure(to, message, static_cast<uintptr_t>(other.value()), 0);
    } else {
      postMessage(to, message, static_cast<uintptr_t>(other.value()), 0);
    }
  };
  tell(previous, WM_KILLFOCUS, window);
  tell(window, WM_SETFOCUS, previous);
  if (previous) notifyChanged(previous);
  if (window) notifyChanged(window);
  return previous;
}

WindowHandle getFocus() {
  Registry& reg = Registry::instance();
  std::lock_guard lock(reg.mutex);
  return reg.find(reg.focus) ? reg.focus : nullptr;
}

WindowHandle setActiveWindow(WindowHandle window) {
  WindowHandle previous;
  bool focusIt = false;
  const bool found = withRecord(window, false, [&](Registry& reg, WindowRecord& r) {
    // The active window is always a root: a child passes its top-level ancestor.
    WindowHandle top = r.isChild() ? reg.root(window) : window;
    previous = reg.active;
    reg.active = top;
    reg.raise(top);
    // The focus goes to the newly active window unless it already lies inside it.
    WindowHandle f = reg.focus;
    bool inside = false;
    // Walks up from the focus through child parents, stopping at the first non-child, so a popup's
    // owner is not followed.
    while (WindowRecord* fr = reg.find(f)) {
      if (f == top) {
        inside = true;
        break;
      }
      if (!fr->isChild()) break;
      f = fr->parent;
    }
    focusIt = !inside;
    return true;
  });
  if (!found) return nullptr;
  if (focusIt) setFocus(window);
  return previous;
}

WindowHandle getActiveWindow() {
  Registry& reg = Registry::instance();
  std::lock_guard lock(reg.mutex);
  return reg.find(reg.active) ? reg.active : nullptr;
}

bool setForegroundWindow(WindowHandle window) {
  // Another process's window has no record; only the backend can act on it.
  if (window.isOfOtherProcess()) return windowBackend().bringForward(window);
  if (!isWindow(window)) return false;
  setActiveWindow(window);
  notifyChanged(window);
  return true;
}

WindowHandle setCapture(WindowHandle window) {
  Registry& reg = Registry::instance();
  std::lock_guard lock(reg.mutex);
  WindowHandle previous = reg.capture;
  // An unknown window clears the capture. No WM_CAPTURECHANGED is posted here, only in
  // releaseCapture.
  reg.capture = reg.find(window) ? window : nullptr;
  return previous;
}

bool releaseCapture() {
  WindowHandle previous;
  {
    Registry& reg = Registry::instance();
    std::lock_guard lock(reg.mutex);
    previous = std::exchange(reg.capture, nullptr);
  }
  if (previous) postMessage(previous, WM_CAPTURECHANGED, 0, 0);
  return true;
}

WindowHandle getCapture() {
  Registry& reg = Registry::instance();
  std::lock_guard lock(reg.mutex);
  return reg.find(reg.capture) ? reg.capture : nullptr;
}

bool setCursorPos(int32_t x, int32_t y) {
  // Only the backend moves the cursor; getCursorPos reads reg.cursor, which this call does not
  // write.
  windowBackend().warpCursor({x, y});
  return true;
}

PixelPoint getCursorPos() {
  Registry& reg = Registry::instance();
  std::lock_guard lock(reg.mutex);
  return reg.cursor;
}

// Any id other than the hand gives the arrow.
Cursor loadCursor(uint32_t id) { return id == IDC_HAND ? IDC_HAND : IDC_ARROW; }

Cursor setCursor(Cursor cursor) {
  Cursor previous;
  {
    Registry& reg = Registry::instance();
    std::lock_guard lock(reg.mutex);
    previous = std::exchange(reg.cursorShape, cursor);
  }
  if (previous != cursor) windowBackend().showCursor(cursor);
  return previous;
}

int16_t getKeyState(uint32_t virtualKey) {
  // The key index is masked to 0–255. Bit 0x80 becomes 0x8000 (down) and bit 1 becomes the toggle:
  // a state of 0x81 gives 0x8001, a negative value.
  const uint8_t state = threadKeyState()[virtualKey & 0xFF];
  return static_cast<int16_t>(((state & 0x80) ? 0x8000 : 0) | (state & 1));
}

PixelRect desktopRect() { return windowBackend().desktop(); }

PixelRect workArea() { return windowBackend().workArea(); }

int32_t getSystemMetrics(int32_t index) {
  switch (index) {
    case SM_CXSCREEN:
      return desktopRect().width();
    case SM_CYSCREEN:
      return desktopRect().height();
    case SM_CYCAPTION:
      return kCaptionHeight;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return kDialogFrame;
    default:
      // Unknown metrics return 0.
      return 0;
  }
}

bool dragAcceptFiles(WindowHandle window, bool accept) {
  // Only the flag is stored; an unknown window returns false without setting the last error.
  return withRecord(window, false, [&](Registry&, WindowRecord& r) {
    r.acceptFiles = accept;
    return true;
  });
}

}  // namespace platform
