#include "platform/window/sdl/x11_windows.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

namespace {

constexpr char kClassProperty[] = "_KT_WINDOW_CLASS";

// Errors on a connection of ours (a window that went between a listing and a query) are noted,
// never fatal; those of every other connection (SDL's) go on to the handler that was there.
std::mutex gConnectionLock;
std::atomic<Display*> gOurs{nullptr};
std::atomic<XErrorHandler> gPrevious{nullptr};
std::atomic<bool> gFailed{false};

int onError(Display* display, XErrorEvent* error) {
  if (display == gOurs.load()) {
    gFailed = true;
    return 0;
  }
  const XErrorHandler previous = gPrevious.load();
  return previous ? previous(display, error) : 0;
}

// A connection of our own to the display of $DISPLAY, one at a time.
class Connection {
 public:
  Connection() : lock_(gConnectionLock), display_(XOpenDisplay(nullptr)) {
    if (!display_) return;
    gOurs = display_;
    gFailed = false;
    gPrevious = XSetErrorHandler(onError);
  }
  ~Connection() {
    if (!display_) return;
    XSync(display_, False);
    XSetErrorHandler(gPrevious.load());
    XCloseDisplay(display_);
    gOurs = nullptr;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }
  // Whether a request since the last look failed, once the server has answered them all.
  bool failed() {
    XSync(display_, False);
    return gFailed.exchange(false);
  }

 private:
  std::lock_guard<std::mutex> lock_;
  Display* const display_;
};

// An 8-bit property's bytes; none when the window lacks it (or is gone).
std::optional<std::string> textProperty(Display* display, Window window, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, property, 0, 4096, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success) {
    return std::nullopt;
  }
  std::optional<std::string> out;
  if (type != None && format == 8) out.emplace(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return out;
}

// A 32-bit property's values (Xlib hands them over as longs).
std::vector<unsigned long> longProperty(Display* display, Window window, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  if (XGetWindowProperty(display, window, property, 0, 4096, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) != Success) {
    return out;
  }
  if (type != None && format == 32) {
    const auto* values = reinterpret_cast<const unsigned long*>(data);
    out.assign(values, values + count);
  }
  if (data) XFree(data);
  return out;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Class names are compared as the layer compares them, without regard to case.
bool sameNameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// The windows of the tree below the root down to a depth that holds the clients of reparenting
// window managers (root, frame, wrapper, client), topmost first.
void collectWindows(Display* display, Window parent, int depth, std::vector<Window>& out) {
  Window root = 0, up = 0, *children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) return;
  for (unsigned int i = count; i-- > 0;) {
    out.push_back(children[i]);
    if (depth > 1) collectWindows(display, children[i], depth - 1, out);
  }
  if (children) XFree(children);
}

// Whether a window manager runs that takes every one of the requests: its check window names
// itself, and it lists them as supported.
bool windowManagerSupports(Connection& c, std::initializer_list<const char*> requests) {
  Display* const display = c.display();
  const Window root = DefaultRootWindow(display);
  const Atom check = c.atom("_NET_SUPPORTING_WM_CHECK");
  const std::vector<unsigned long> onRoot = longProperty(display, root, check);
  if (onRoot.size() != 1) return false;
  const std::vector<unsigned long> onCheck = longProperty(display, onRoot[0], check);
  if (c.failed() || onCheck.size() != 1 || onCheck[0] != onRoot[0]) return false;
  const std::vector<unsigned long> supported = longProperty(display, root, c.atom("_NET_SUPPORTED"));
  for (const char* request : requests) {
    if (std::find(supported.begin(), supported.end(), c.atom(request)) == supported.end()) return false;
  }
  return true;
}

bool windowManagerActivates(Connection& c) { return windowManagerSupports(c, {"_NET_ACTIVE_WINDOW"}); }

}  // namespace

void markWindow(SDL_Window* window, std::string_view className) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* const display = info.info.x11.display;
  XChangeProperty(display, info.info.x11.window, XInternAtom(display, kClassProperty, False), XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(className.data()),
                  static_cast<int>(className.size()));
  XFlush(display);
}

uint32_t findMarkedWindow(std::string_view className, std::string_view utf8Title) {
  Connection c;
  Display* const display = c.display();
  if (!display) return 0;
  const Atom marked = c.atom(kClassProperty);
  const Atom netName = c.atom("_NET_WM_NAME");
  std::vector<Window> windows;
  collectWindows(display, DefaultRootWindow(display), 4, windows);
  for (const Window window : windows) {
    const std::optional<std::string> windowClass = textProperty(display, window, marked);
    if (!windowClass || (!className.empty() && !sameNameNoCase(*windowClass, className))) continue;
    if (!utf8Title.empty()) {
      std::optional<std::string> title = textProperty(display, window, netName);
      if (!title) title = textProperty(display, window, XA_WM_NAME);
      if (!title || *title != utf8Title) continue;
    }
    return static_cast<uint32_t>(window);
  }
  return 0;
}

bool activateWindow(uint32_t window) {
  Connection c;
  Display* const display = c.display();
  if (!display || window == 0) return false;
  if (!textProperty(display, window, c.atom(kClassProperty)) || c.failed()) return false;
  if (windowManagerActivates(c)) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = c.atom("_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    // As a pager asks: the user's own request (they started the program again).
    e.xclient.data.l[0] = 2;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    // No window manager to ask: the window comes up and takes the keyboard itself, when it is
    // shown (one its program hid stays hidden).
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) return false;
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
  }
  return !c.failed();
}

FullScreenWay fullScreenWay() {
  Connection c;
  Display* const display = c.display();
  if (!display) return FullScreenWay::kNone;
  // A window manager, whatever it knows, is the one client that redirects the root's
  // configure and map requests; its mask shows among the root's masks.
  XWindowAttributes root;
  if (XGetWindowAttributes(display, DefaultRootWindow(display), &root) == 0) return FullScreenWay::kNone;
  if ((root.all_event_masks & SubstructureRedirectMask) == 0) return FullScreenWay::kPlaceItself;
  return windowManagerSupports(c, {"_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"}) ? FullScreenWay::kAskWindowManager
                                                                                 : FullScreenWay::kNone;
}

}  // namespace platform::x11
