// The SDL backend on a real X server (Xvfb, started by the test on a display of its own): a
// window's frame buffer, once presented, is what the X server holds for the window.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) would clash with names of the test framework's headers.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/message_loop.h"
#include "platform/window/sdl/sdl_backend.h"
#include "platform/window/sdl/x11_windows.h"
#include "platform/window/window.h"
#include "platform/window/window_backend.h"

extern char** environ;

// SDL's X11 video starts D-Bus, whose connection state lives as long as the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace platform {
namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";

// A channel of an X pixel by its mask (8 bits at a 24-bit depth).
unsigned long channel(unsigned long pixel, unsigned long mask) { return (pixel & mask) >> __builtin_ctzl(mask); }

class SdlXvfbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (access(kXvfb, X_OK) != 0) return;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {kXvfb, "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr};
    ASSERT_EQ(posix_spawn(&server, kXvfb, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    close(fds[1]);
    // The server writes its display number once it accepts clients.
    std::string display;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') display += c;
    close(fds[0]);
    ASSERT_FALSE(display.empty()) << "Xvfb gave no display";
    setenv("DISPLAY", (":" + display).c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(installSdlBackend()) << SDL_GetError();
  }
  static void TearDownTestSuite() {
    if (server <= 0) return;
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  }
  void SetUp() override {
    if (server <= 0) GTEST_SKIP() << kXvfb << " is not installed";
  }

  // A shown popup of a class of its own, registered here with the icon.
  static WindowHandle showPopup(const char* className, const std::string& title, int32_t x, int32_t y, int32_t width,
                                int32_t height, std::shared_ptr<const Icon> icon = nullptr) {
    WindowClass c{className, 0, defWindowProc, std::nullopt};
    c.icon = std::move(icon);
    registerClass(c);
    CreateWindowParams params;
    params.className = className;
    params.title = title;
    params.style = WS_POPUP | WS_VISIBLE;
    params.x = x;
    params.y = y;
    params.width = width;
    params.height = height;
    return createWindow(params);
  }
  // The X window behind a window's SDL window; false when SDL tells none.
  static bool x11Of(WindowHandle window, SDL_SysWMinfo& info) {
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(sdlWindowOf(window), &info) == SDL_TRUE;
  }

  static inline pid_t server = 0;
};

TEST_F(SdlXvfbTest, TheRealWindowShowsTheFrameBuffer) {
  constexpr int32_t kWidth = 160, kHeight = 120;
  const WindowHandle window = showPopup("XvfbTest", "xvfb", 0, 0, kWidth, kHeight);
  ASSERT_TRUE(window);
  {
    std::shared_ptr<FrameBuffer> buffer = frameBufferOf(window);
    FrameBuffer::Access access(*buffer);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        uint8_t* p = access.row(y) + x * 3;
        p[0] = static_cast<uint8_t>(x * 3);       // blue
        p[1] = static_cast<uint8_t>(y * 2);       // green
        p[2] = static_cast<uint8_t>((x ^ y) * 5);  // red
      }
    }
    access.markDirty({0, 0, kWidth, kHeight});
  }
  sdlReadBack(window);  // presents what changed

  SDL_SysWMinfo info;
  ASSERT_TRUE(x11Of(window, info));
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  Display* display = info.info.x11.display;
  XSync(display, False);
  XImage* image = XGetImage(display, info.info.x11.window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  const FrameSnapshot expected = frameBufferOf(window)->snapshot();
  int64_t wrong = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const uint8_t* e = expected.row(y) + x * 3;
      const bool same = channel(pixel, image->blue_mask) == e[0] && channel(pixel, image->green_mask) == e[1] &&
                        channel(pixel, image->red_mask) == e[2];
      if (!same && wrong++ == 0) ADD_FAILURE() << "first difference at " << x << "," << y << ": 0x" << std::hex << pixel;
    }
  }
  EXPECT_EQ(wrong, 0);
  XDestroyImage(image);
  destroyWindow(window);
}

// Shown in the window's own 32-bit pixels, the buffer takes a picture unconverted, and the X
// window shows it as it is, as it shows 24-bit pixels.
class PatternPicture final : public FrameBuffer::Picture {
 public:
  PatternPicture(int32_t width, int32_t height) : width_(width), height_(height) {}
  static uint8_t colour(int32_t x, int32_t y, int c) {
    return static_cast<uint8_t>(c == 0 ? x * 2 : c == 1 ? y * 3 : (x ^ y) * 7);
  }
  bool write(uint8_t* out, int32_t stride, bool xrgb) override {
    const int bytes = xrgb ? 4 : 3;
    for (int32_t y = 0; y < height_; ++y) {
      for (int32_t x = 0; x < width_; ++x) {
        for (int c = 0; c < bytes; ++c) out[y * stride + x * bytes + c] = c < 3 ? colour(x, y, c) : 0;
      }
    }
    return true;
  }

 private:
  const int32_t width_, height_;
};

TEST_F(SdlXvfbTest, TheRealWindowShowsAPictureHeldUnconverted) {
  constexpr int32_t kWidth = 96, kHeight = 64;
  const WindowHandle window = showPopup("XvfbHeldTest", "xvfb", 0, 0, kWidth, kHeight);
  ASSERT_TRUE(window);
  sdlReadBack(window);
  const std::shared_ptr<FrameBuffer> buffer = frameBufferOf(window);
  const auto colour = PatternPicture::colour;
  {
    FrameBuffer::Access access(*buffer);
    ASSERT_TRUE(access.showsXrgb());
    access.holdPicture(std::make_shared<PatternPicture>(kWidth, kHeight));
    access.markDirty({0, 0, kWidth, kHeight});
  }
  sdlReadBack(window);

  SDL_SysWMinfo info;
  ASSERT_TRUE(x11Of(window, info));
  Display* display = info.info.x11.display;
  XSync(display, False);
  XImage* image = XGetImage(display, info.info.x11.window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  int64_t wrong = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const bool same = channel(pixel, image->blue_mask) == colour(x, y, 0) &&
                        channel(pixel, image->green_mask) == colour(x, y, 1) &&
                        channel(pixel, image->red_mask) == colour(x, y, 2);
      if (!same && wrong++ == 0) ADD_FAILURE() << "first difference at " << x << "," << y << ": 0x" << std::hex << pixel;
    }
  }
  EXPECT_EQ(wrong, 0);
  XDestroyImage(image);
  destroyWindow(window);
}

// A class's icon is what the X server holds as the window's _NET_WM_ICON: width, height, then
// the pixels as ARGB, rows top first.
TEST_F(SdlXvfbTest, TheClassIconIsTheWindowsIcon) {
  auto icon = std::make_shared<Icon>();
  icon->width = 2;
  icon->height = 2;
  icon->argb = {0x00000000, 0xFF102030, 0xFF405060, 0x80708090};
  const WindowHandle window = showPopup("XvfbIconTest", "icon", kUseDefault, kUseDefault, 40, 30, icon);
  ASSERT_TRUE(window);
  sdlReadBack(window);

  SDL_SysWMinfo info;
  ASSERT_TRUE(x11Of(window, info));
  Display* display = info.info.x11.display;
  XSync(display, False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(display, info.info.x11.window, XInternAtom(display, "_NET_WM_ICON", False), 0, 64, False,
                               AnyPropertyType, &type, &format, &count, &after, &data),
            Success);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(format, 32);
  // Format 32 properties come back as longs.
  const auto* values = reinterpret_cast<const unsigned long*>(data);
  std::vector<uint32_t> got(values, values + count);
  XFree(data);
  EXPECT_EQ(got, (std::vector<uint32_t>{2, 2, 0x00000000, 0xFF102030, 0xFF405060, 0x80708090}));
  destroyWindow(window);
}

// What another process sees of a window: found by its class (without regard to case) and its
// title (a code page 932 title as the UTF-8 the X server holds), and brought forward over a
// window that has the keyboard.
TEST_F(SdlXvfbTest, AnotherProcessFindsTheWindowByClassAndTitleAndBringsItForward) {
  const std::string title = "\x83\x5e\x83\x43\x83\x67\x83\x8b";  // タイトル
  const WindowHandle window = showPopup("XvfbFind", title, 20, 20, 100, 80);
  ASSERT_TRUE(window);
  sdlPresentChanges();
  SDL_SysWMinfo info;
  ASSERT_TRUE(x11Of(window, info));
  const auto shown = static_cast<uint32_t>(info.info.x11.window);

  struct Case {
    const char* className;
    std::string title;
    bool found;
  };
  const Case cases[] = {
      {"xvfbfind", title, true},
      {"XvfbFind", "", true},
      {"", title, true},
      {"XvfbTest", title, false},
      {"XvfbFind", title + "2", false},
  };
  for (const Case& c : cases) {
    const WindowHandle found = windowBackend().findWindowOfOtherProcess(c.className, c.title);
    EXPECT_EQ(found.isOfOtherProcess(), c.found) << c.className << " " << c.title;
    if (c.found) {
      EXPECT_EQ(found.otherProcessId(), shown) << c.className << " " << c.title;
    }
  }

  // A window of someone else's takes the keyboard; bringing ours forward takes it back.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const ::Window cover = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 640, 480, 0, 0, 0);
  XMapRaised(other, cover);
  XSync(other, False);
  XSetInputFocus(other, cover, RevertToParent, CurrentTime);
  XSync(other, False);
  EXPECT_TRUE(setForegroundWindow(windowBackend().findWindowOfOtherProcess("XvfbFind", title)));
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(other, &focus, &revert);
  EXPECT_EQ(focus, info.info.x11.window);
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  ASSERT_NE(XQueryTree(other, DefaultRootWindow(other), &root, &parent, &children, &count), 0);
  ASSERT_GT(count, 0u);
  EXPECT_EQ(children[count - 1], info.info.x11.window) << "not on top";
  XFree(children);
  XCloseDisplay(other);
  destroyWindow(window);
}

// Full screen is made as what manages the screen allows: the window covers the screen itself
// where nothing does, asks a window manager that lists the full-screen state, and is not made
// under one that does not (nor one that lists nothing). The test's own connection plays the
// window manager: it takes the root's redirection and names its check window.
TEST_F(SdlXvfbTest, FullScreenIsMadeAsTheWindowManagerAllows) {
  using x11::FullScreenWay;
  Display* manager = XOpenDisplay(nullptr);
  ASSERT_NE(manager, nullptr);
  const ::Window root = DefaultRootWindow(manager);
  const ::Window check = XCreateSimpleWindow(manager, root, 0, 0, 1, 1, 0, 0, 0);
  const Atom checkAtom = XInternAtom(manager, "_NET_SUPPORTING_WM_CHECK", False);
  const Atom supportedAtom = XInternAtom(manager, "_NET_SUPPORTED", False);
  struct Case {
    const char* name;
    bool redirects;
    std::vector<const char*> supported;  // empty: no check window named
    FullScreenWay way;
  };
  const Case cases[] = {
      {"nothing manages the screen", false, {}, FullScreenWay::kPlaceItself},
      {"a window manager that lists nothing", true, {}, FullScreenWay::kNone},
      {"one without the full-screen state", true, {"_NET_WM_STATE", "_NET_ACTIVE_WINDOW"}, FullScreenWay::kNone},
      {"one with it", true, {"_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"}, FullScreenWay::kAskWindowManager},
      {"its properties left behind by one that ended", false, {"_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN"},
       FullScreenWay::kPlaceItself},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XSelectInput(manager, root, c.redirects ? SubstructureRedirectMask : NoEventMask);
    if (c.supported.empty()) {
      XDeleteProperty(manager, root, checkAtom);
      XDeleteProperty(manager, root, supportedAtom);
    } else {
      for (const ::Window w : {root, check}) {
        XChangeProperty(manager, w, checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check), 1);
      }
      std::vector<Atom> atoms;
      for (const char* name : c.supported) atoms.push_back(XInternAtom(manager, name, False));
      XChangeProperty(manager, root, supportedAtom, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
    }
    XSync(manager, False);
    EXPECT_EQ(x11::fullScreenWay(), c.way);
    EXPECT_EQ(canShowFullScreen(), c.way != FullScreenWay::kNone);
  }
  XDeleteProperty(manager, root, checkAtom);
  XDeleteProperty(manager, root, supportedAtom);
  XCloseDisplay(manager);
}

}  // namespace
}  // namespace platform
