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

struct Target {
  WindowHandle window;
  PixelPoint client;
  bool doubleClicks = false;
};

// The window a mouse event at client (of root) goes to: the capture, else the enabled window
// under the pointer. Also moves the cursor there.
Target mouseTarget(WindowHandle root, PixelPoint client) {
  Registry& reg = Registry::instance();
  std::lock_guard lock(reg.mutex);
  const PixelPoint screen = toScreen(reg, root, client);
  reg.cursor = screen;
  WindowHandle window = reg.find(reg.capture) ? reg.capture : windowAt(reg, root, screen);
  if (!window || (window != reg.capture && !enabledWithParents(reg, window))) return {};
  WindowRecord* r = reg.find(window);
  const PixelPoint origin = reg.clientOrigin(*r);
  return {window, {screen.x - origin.x, screen.y - origin.y}, (r->windowClass->description.style & CS_DBLCLKS) != 0};
}

void postMouse(const Target& t, uint32_t message, uintptr_t keys, uintptr_t extra = 0) {
  if (t.window) postMessage(t.window, message, keys | extra, makeLParam(t.client.x, t.client.y));
}

}  // namespace

namespace input {

void mouseMove(WindowHandle root, PixelPoint client) {
  InputState& s = InputState::instance();
  const Target t = mouseTarget(root, client);
  uintptr_t keys;
  {
    std::lock_guard lock(s.mutex);
    keys = mouseKeys(s);
  }
  postMouse(t, WM_MOUSEMOVE, keys);
}

void mouseButton(WindowHandle root, Button button, bool down, PixelPoint client) {
  InputState& s = InputState::instance();
  const Target t = mouseTarget(root, client);
  const int index = static_cast<int>(button);
  uintptr_t keys;
  bool doubleClick = false;
  {
    std::lock_guard lock(s.mutex);
    s.buttons[index] = down;
    keys = mouseKeys(s);
    if (down) {
      const uint32_t now = timeGetTime();
      // Only a class that asks for double clicks gets them; elsewhere a fast second click is a
      // plain press.
      doubleClick = t.doubleClicks && s.haveLast && s.lastWindow == t.window && s.lastButton == button &&
                    now - s.lastTime <= kDoubleClickMs && std::abs(client.x - s.lastPoint.x) <= kDoubleClickDistance &&
                    std::abs(client.y - s.lastPoint.y) <= kDoubleClickDistance;
      s.haveLast = !doubleClick;
      s.lastWindow = t.window;
      s.lastButton = button;
      s.lastTime = now;
      s.lastPoint = client;
    }
  }
  static constexpr uint32_t kDown[] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static constexpr uint32_t kUp[] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  static constexpr uint32_t kDouble[] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDOWN};
  postMouse(t, down ? (doubleClick ? kDouble[index] : kDown[index]) : kUp[index], keys);
}

void mouseWheel(WindowHandle root, int32_t delta, PixelPoint client) {
  InputState& s = InputState::instance();
  Target t = mouseTarget(root, client);
  uintptr_t keys;
  {
    std::lock_guard lock(s.mutex);
    keys = mouseKeys(s);
  }
  // The wheel goes to the focus window (or the window under the pointer), its position in
  // screen coordinates.
  Registry& reg = Registry::instance();
  PixelPoint screen;
  WindowHandle window;
  {
    std::lock_guard lock(reg.mutex);
    screen = toScreen(reg, root, client);
    window = reg.find(reg.focus) && reg.root(reg.focus) == root ? reg.focus : t.window;
  }
  if (window) postMessage(window, WM_MOUSEWHEEL, keys | makeWParam(0, delta), makeLParam(screen.x, screen.y));
}

void key(WindowHandle root, uint32_t virtualKey, bool down, bool repeat) {
  InputState& s = InputState::instance();
  bool alt;
  {
    std::lock_guard lock(s.mutex);
    s.keys[virtualKey & 0xFF] = down;
    alt = s.keys[VK_MENU];
  }
  WindowHandle window;
  {
    Registry& reg = Registry::instance();
    std::lock_guard lock(reg.mutex);
    if (reg.find(reg.focus) && reg.root(reg.focus) == root) {
      window = reg.focus;
    } else if (reg.find(reg.active) && reg.root(reg.active) == root) {
      window = reg.active;
    } else {
      // The topmost enabled popup over the root, else the root.
      for (WindowHandle h : reg.topLevel) {
        WindowRecord* r = reg.find(h);
        if (r && r->visible() && r->enabled() && reg.root(h) == root) {
          window = h;
          break;
        }
      }
      if (!window) window = root;
    }
  }
  const bool system = alt || virtualKey == VK_MENU || virtualKey == VK_F10;
  intptr_t lParam = 1;
  if (alt) lParam |= intptr_t{1} << 29;
  if (repeat || !down) lParam |= intptr_t{1} << 30;
  if (!down) lParam |= intptr_t{1} << 31;
  const uint32_t message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  postMessage(window, message, virtualKey, lParam);
}

void text(WindowHandle root, std::string_view cp932) {
  WindowHandle window;
  {
    Registry& reg = Registry::instance();
    std::lock_guard lock(reg.mutex);
    window = reg.find(reg.focus) && reg.root(reg.focus) == root ? reg.focus : root;
  }
  for (size_t i = 0; i < cp932.size();) {
    const uint8_t lead = static_cast<uint8_t>(cp932[i]);
    const bool twoBytes = ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && i + 1 < cp932.size();
    const uint32_t c = twoBytes ? (lead << 8) | static_cast<uint8_t>(cp932[i + 1]) : lead;
    i += twoBytes ? 2 : 1;
    postMessage(window, WM_CHAR, c, 1);
  }
}

void closeRequest(WindowHandle root) {
  WindowHandle window = root;
  {
    Registry& reg = Registry::instance();
    std::lock_guard lock(reg.mutex);
    WindowRecord* r = reg.find(root);
    if (!r) return;
    // While a modal popup has disabled the window, its close box closes the popup.
    if (!r->enabled()) {
      for (WindowHandle h : reg.topLevel) {
        WindowRecord* p = reg.find(h);
        if (p && h != root && p->visible() && p->enabled() && reg.root(h) == root) {
          window = h;
          break;
        }
      }
    }
  }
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
