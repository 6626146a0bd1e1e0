// The system's input, as the backends hand it over, turned into messages for the windows it
// belongs to: the capture or the window under the pointer for the mouse, the focus for keys.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/time/clock.h"
#include "platform/window/window_backend.h"
#include "platform/window/window_internal.h"

namespace platform {

using namespace window_detail;

namespace {

constexpr uint32_t kDoubleClickMs = 500;
constexpr int32_t kDoubleClickDistance = 4;

struct InputState {
  std::mutex mutex;
  bool buttons[3] = {false, false, false};
  std::array<bool, 256> keys{};
  // The last button press, for telling double clicks.
  WindowHandle lastWindow;
  input::Button lastButton = input::Button::kLeft;
  uint32_t lastTime = 0;
  PixelPoint lastPoint;
  bool haveLast = false;
  // Files dropped and not yet finished, by drop id.
  std::map<uintptr_t, std::pair<std::vector<std::string>, PixelPoint>> drops;
  uintptr_t nextDrop = 1;

  static InputState& instance() {
    static InputState* state = new InputState;
    return *state;
  }
};

WindowHandle descend(Registry& reg, WindowRecord& record, PixelPoint screen) {
  if (record.windowClass->description.handlesChildInput) return record.handle;
  for (WindowHandle child : record.children) {
    WindowRecord* c = reg.find(child);
    if (!c || !c->visible() || (c->exStyle & WS_EX_TRANSPARENT)) continue;
    const PixelPoint origin = reg.clientOrigin(record);
    if (c->rect.offset(origin.x, origin.y).contains(screen.x, screen.y)) return descend(reg, *c, screen);
  }
  return record.handle;
}

// The window under a point of the screen among root and the popups over it; lock held.
WindowHandle windowAt(Registry& reg, WindowHandle root, PixelPoint screen) {
  for (WindowHandle h : reg.topLevel) {
    WindowRecord* r = reg.find(h);
    if (!r || !r->visible() || r->destroying || reg.root(h) != root) continue;
    if (r->rect.contains(screen.x, screen.y)) return descend(reg, *r, screen);
  }
  return nullptr;
}

bool enabledWithParents(Registry& reg, WindowHandle window) {
  WindowRecord* r = reg.find(window);
  while (r) {
    if (!r->enabled()) return false;
    if (!r->isChild()) return true;
    r = reg.find(r->parent);
  }
  return false;
}

PixelPoint toScreen(Registry& reg, WindowHandle root, PixelPoint client) {
  WindowRecord* r = reg.find(root);
  if (!r) return client;
  const PixelPoint origin = reg.clientOrigin(*r);
  return {client.x + origin.x, client.y + origin.y};
}

uintptr_t mouseKeys(InputState& s) {
  uintptr_t keys = 0;
  if (s.buttons[0]) keys |= MK_LBUTTON;
  if (s.buttons[1]) keys |= MK_RBUTTON;
  if (s.buttons[2]) keys |= MK_MBUTTON;
  if (s.keys[VK_SHIFT]) keys |= MK_SHIFT;
  if (s.keys[VK_CONTROL]) keys |= MK_CONTROL;
  return keys;
}

// Posts input of a root to the root's thread; its window is found when it is taken.
void postRaw(WindowHandle root, uint8_t kind, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Message m{root, message, wParam, lParam, timeGetTime(), getCursorPos(), kind};
  std::shared_ptr<MessageQueue> queue;
  const bool found = withRecord(root, false, [&](Registry&, WindowRecord& r) {
    queue = r.queue;
    return true;
  });
  if (!found) return;
  queue->post(m);
}

// Moves the cursor to a point of a root's client area and returns it in screen coordinates.
PixelPoint moveCursor(WindowHandle root, PixelPoint client) {
  Registry& reg = Registry::instance();
  std::lock_guard lock(reg.mutex);
  const PixelPoint screen = toScreen(reg, root, client);
  reg.cursor = screen;
  return screen;
}

// The window keys of a root go to: its focus, its active window, the topmost enabled popup over
// it, or the root itself; lock held.
WindowHandle keyTarget(Registry& reg, WindowHandle root) {
  if (reg.find(reg.focus) && reg.root(reg.focus) == root) return reg.focus;
  if (reg.find(reg.active) && reg.root(reg.active) == root) return reg.active;
  for (WindowHandle h : reg.topLevel) {
    WindowRecord* r = reg.find(h);
    if (r && r->visible() && r->enabled() && reg.root(h) == root) return h;
  }
  return root;
}

}  // namespace

namespace window_detail {

bool resolveRawInput(Message& m) {
  const WindowHandle root = m.window;
  const uint8_t kind = m.raw;
  m.raw = 0;
  Registry& reg = Registry::instance();
  std::unique_lock lock(reg.mutex);
  if (!reg.find(root)) return false;
  if (kind == 2) {
    m.window = keyTarget(reg, root);
    return true;
  }
  const PixelPoint screen{xOfLParam(m.lParam), yOfLParam(m.lParam)};
  if (kind == 3) {
    m.window = reg.find(reg.focus) && reg.root(reg.focus) == root ? reg.focus : windowAt(reg, root, screen);
    return static_cast<bool>(m.window);
  }
  const WindowHandle window = reg.find(reg.capture) ? reg.capture : windowAt(reg, root, screen);
  if (!window || (window != reg.capture && !enabledWithParents(reg, window))) return false;
  WindowRecord* r = reg.find(window);
  const PixelPoint origin = reg.clientOrigin(*r);
  const PixelPoint client{screen.x - origin.x, screen.y - origin.y};
  const bool doubleClicks = (r->windowClass->description.style & CS_DBLCLKS) != 0;
  lock.unlock();
  m.window = window;
  m.lParam = makeLParam(client.x, client.y);
  const bool down = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN;
  if (!down) return true;
  const input::Button button = m.message == WM_LBUTTONDOWN ? input::Button::kLeft
                               : m.message == WM_RBUTTONDOWN ? input::Button::kRight
                                                             : input::Button::kMiddle;
  InputState& s = InputState::instance();
  std::lock_guard stateLock(s.mutex);
  // Only a class that asks for double clicks gets them; elsewhere a fast second click is a plain
  // press.
  const bool doubleClick = doubleClicks && s.haveLast && s.lastWindow == window && s.lastButton == button &&
                           m.time - s.lastTime <= kDoubleClickMs &&
                           std::abs(screen.x - s.lastPoint.x) <= kDoubleClickDistance &&
                           std::abs(screen.y - s.lastPoint.y) <= kDoubleClickDistance;
  s.haveLast = !doubleClick;
  s.lastWindow = window;
  s.lastButton = button;
  s.lastTime = m.time;
  s.lastPoint = screen;
  if (doubleClick && button == input::Button::kLeft) m.message = WM_LBUTTONDBLCLK;
  if (doubleClick && button == input::Button::kRight) m.message = WM_RBUTTONDBLCLK;
  return true;
}

}  // namespace window_detail

namespace input {

void mouseMove(WindowHandle root, PixelPoint client) {
  InputState& s = InputState::instance();
  const PixelPoint screen = moveCursor(root, client);
  uintptr_t keys;
  {
    std::lock_guard lock(s.mutex);
    keys = mouseKeys(s);
  }
  postRaw(root, 1, WM_MOUSEMOVE, keys, makeLParam(screen.x, screen.y));
}

void mouseButton(WindowHandle root, Button button, bool down, PixelPoint client) {
  InputState& s = InputState::instance();
  const PixelPoint screen = moveCursor(root, client);
  const int index = static_cast<int>(button);
  uintptr_t keys;
  {
    std::lock_guard lock(s.mutex);
    s.buttons[index] = down;
    keys = mouseKeys(s);
  }
  static constexpr uint32_t kDown[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static constexpr uint32_t kUp[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  postRaw(root, 1, down ? kDown[index] : kUp[index], keys, makeLParam(screen.x, screen.y));
}

void mouseWheel(WindowHandle root, int32_t delta, PixelPoint client) {
  InputState& s = InputState::instance();
  const PixelPoint screen = moveCursor(root, client);
  uintptr_t keys;
  {
    std::lock_guard lock(s.mutex);
    keys = mouseKeys(s);
  }
  // The wheel's position is in screen coordinates.
  postRaw(root, 3, WM_MOUSEWHEEL, keys | makeWParam(0, delta), makeLParam(screen.x, screen.y));
}

void key(WindowHandle root, uint32_t virtualKey, bool down, bool repeat) {
  InputState& s = InputState::instance();
  bool alt;
  {
    std::lock_guard lock(s.mutex);
    s.keys[virtualKey & 0xFF] = down;
    alt = s.keys[VK_MENU];
  }
  const bool system = alt || virtualKey == VK_MENU || virtualKey == VK_F10;
  intptr_t lParam = 1;
  if (alt) lParam |= intptr_t{1} << 29;
  if (repeat || !down) lParam |= intptr_t{1} << 30;
  if (!down) lParam |= intptr_t{1} << 31;
  const uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  postRaw(root, 2, message, virtualKey, lParam);
}

void text(WindowHandle root, std::string_view cp932) {
  for (size_t i = 0; i < cp932.size();) {
    const uint8_t lead = static_cast<uint8_t>(cp932[i]);
    const bool twoBytes = ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && i + 1 < cp932.size();
    const uint32_t c = twoBytes ? (lead << 8) | static_cast<uint8_t>(cp932[i + 1]) : lead;
    i += twoBytes ? 2 : 1;
    postRaw(root, 2, WM_CHAR, c, 1);
  }
}
void closeRequest(WindowHandle root) {
  WindowHandle window = root;
  const bool found = withRecord(root, false, [&](Registry& reg, WindowRecord& r) {
    // While a modal popup has disabled the window, its close box closes the popup.
    if (!r.enabled()) {
      for (WindowHandle h : reg.topLevel) {
        WindowRecord* p = reg.find(h);
        if (p && h != root && p->visible() && p->enabled() && reg.root(h) == root) {
          window = h;
          break;
        }
      }
    }
    return true;
  });
  if (!found) return;
  postMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void focus(WindowHandle root, bool gained) {
  InputState& s = InputState::instance();
  if (!gained) {
    std::lock_guard lock(s.mutex);
    s.keys.fill(false);
    std::fill(std::begin(s.buttons), std::end(s.buttons), false);
  }
  postMessage(root, WM_ACTIVATE, gained ? 1 : 0, 0);
}

void dropFiles(WindowHandle root, std::vector<std::string> paths, PixelPoint client) {
  WindowHandle window;
  PixelPoint point = client;
  {
    Registry& reg = Registry::instance();
    std::lock_guard lock(reg.mutex);
    const PixelPoint screen = toScreen(reg, root, client);
    for (WindowHandle h = windowAt(reg, root, screen); h;) {
      WindowRecord* r = reg.find(h);
      if (!r) break;
      if (r->acceptFiles || (r->exStyle & WS_EX_ACCEPTFILES)) {
        window = h;
        const PixelPoint origin = reg.clientOrigin(*r);
        point = {screen.x - origin.x, screen.y - origin.y};
        break;
      }
      h = r->isChild() ? r->parent : nullptr;
    }
  }
  if (!window) return;
  InputState& s = InputState::instance();
  uintptr_t drop;
  {
    std::lock_guard lock(s.mutex);
    drop = s.nextDrop++;
    s.drops[drop] = {std::move(paths), point};
  }
  postMessage(window, WM_DROPFILES, drop, 0);
}

void expose(WindowHandle root) {
  std::vector<WindowHandle> pending{root};
  while (!pending.empty()) {
    WindowHandle h = pending.back();
    pending.pop_back();
    invalidateRect(h, nullptr, false);
    for (WindowHandle child : childrenOf(h)) pending.push_back(child);
  }
  for (WindowHandle popup : ownedPopups(root)) invalidateRect(popup, nullptr, false);
}

namespace {

// Posts the message to every top-level window, as the system broadcasts one.
void postToTopLevel(uint32_t message, uintptr_t wParam) {
  std::vector<WindowHandle> windows;
  {
    Registry& reg = Registry::instance();
    std::lock_guard lock(reg.mutex);
    windows = reg.topLevel;
  }
  for (WindowHandle window : windows) postMessage(window, message, wParam, 0);
}

}  // namespace

void audioDevicesChanged() { postToTopLevel(registerWindowMessage(kAudioDeviceChangeMessage), 0); }

void endSession() { postToTopLevel(WM_ENDSESSION, 1); }

void forgetLastClick() {
  InputState& s = InputState::instance();
  std::lock_guard lock(s.mutex);
  s.haveLast = false;
}

}  // namespace input

std::vector<std::string> dropFiles(uintptr_t drop) {
  InputState& s = InputState::instance();
  std::lock_guard lock(s.mutex);
  auto it = s.drops.find(drop);
  return it == s.drops.end() ? std::vector<std::string>{} : it->second.first;
}

PixelPoint dropPoint(uintptr_t drop) {
  InputState& s = InputState::instance();
  std::lock_guard lock(s.mutex);
  auto it = s.drops.find(drop);
  return it == s.drops.end() ? PixelPoint{} : it->second.second;
}

void dragFinish(uintptr_t drop) {
  InputState& s = InputState::instance();
  std::lock_guard lock(s.mutex);
  s.drops.erase(drop);
}

}  // namespace platform
