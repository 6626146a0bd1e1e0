// The player program on an X server of the test's own (Xvfb): the server with the test's
// connection to it (its windows, pixels, pointer and keys), the player started on a game folder
// and waited for, and the small games the tests play.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "graphics/dib_image.h"
#include "platform/testing/scoped_test_registry.h"
// Xlib's macros (None, Bool, Status) would clash with names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace player_xvfb {

namespace fs = std::filesystem;

// "設定"
inline const std::string kSettings = "\x90\xdd\x92\xe8";

// A game of one script in the folder game, titled "Program test".
inline void writeSmallGame(const fs::path& game, const std::string& name, const std::string& script) {
  fs::create_directories(game / "Script");
  std::ofstream(game / "game.ini", std::ios::binary)
      << "[" + kSettings + "]\r\nName=" + name + "\r\ntitle=Program test\r\nstart=start.txt\r\n";
  std::ofstream(game / "Script" / "start.txt", std::ios::binary) << script;
  std::ofstream(game / "TEXTBOX.INI", std::ios::binary)
      << "[BOX0]\r\nBoxLeft=40\r\nBoxtop=420\r\nBoxWidth=720\r\nBoxHeight=150\r\nMarginWidth=16\r\n"
         "MarginHeight=12\r\n";
}

// An X server of the test's own (Xvfb on a free display), with the test's connection to it.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {kXvfb, "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
    if (posix_spawn(&pid_, kXvfb, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
    close(fds[1]);
    // The server writes its display number once it accepts clients.
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (pid_ > 0 && poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') name_ += c;
    close(fds[0]);
    if (name_.empty()) return;
    name_ = ":" + name_;
    display_ = XOpenDisplay(name_.c_str());
    // A window that goes between a listing and a query is no error of the test's.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XServer() {
    if (display_) XCloseDisplay(display_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  static constexpr const char* kXvfb = "/usr/bin/Xvfb";
  Display* display() const { return display_; }
  const std::string& name() const { return name_; }

  struct Shown {
    ::Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
    std::string title;  // UTF-8
  };
  // The mapped top-level windows, the bottom of the stack first.
  std::vector<Shown> shownWindows() {
    ::Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned int count = 0;
    std::vector<Shown> out;
    if (XQueryTree(display_, root, &root, &parent, &children, &count) != 0) {
      const Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
      for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, children[i], &a) == 0 || a.map_state != IsViewable) continue;
        Shown shown{children[i], a.x, a.y, a.width, a.height, {}};
        Atom type = 0;
        int format = 0;
        unsigned long length = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, children[i], name, 0, 1024, False, AnyPropertyType, &type, &format, &length,
                               &after, &data) == Success && data) {
          if (format == 8) shown.title.assign(reinterpret_cast<const char*>(data), length);
          XFree(data);
        }
        out.push_back(shown);
      }
    }
    if (children) XFree(children);
    return out;
  }
  // The top-left corner of the first mapped top-level window of 800 x 600, when there is one.
  bool findGameWindow(int& x, int& y) {
    for (const Shown& w : shownWindows()) {
      if (w.width == 800 && w.height == 600) {
        x = w.x;
        y = w.y;
        return true;
      }
    }
    return false;
  }
  ::Window focus() {
    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus(display_, &focused, &revert);
    return focused;
  }
  // The screen's pixels of a rectangle, row by row.
  std::vector<unsigned long> pixels(int x, int y, int width, int height) {
    std::vector<unsigned long> out;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return out;
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) out.push_back(XGetPixel(image, col, row));
    }
    XDestroyImage(image);
    return out;
  }
  // A window of the test's own over the whole screen, with the keyboard.
  ::Window cover() {
    const ::Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1024, 768, 0, 0, 0);
    XMapRaised(display_, w);
    XSync(display_, False);
    XSetInputFocus(display_, w, RevertToParent, CurrentTime);
    XSync(display_, False);
    return w;
  }
  // The screen's pixels of the rectangle as a picture.
  bool screenshot(int x, int y, DibImage& out) {
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 800, 600, AllPlanes, ZPixmap);
    if (!image) return false;
    out.create(800, 600, 24);
    // The usual layout of a 24-bit screen is read directly, anything else pixel by pixel.
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                        image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
    for (int row = 0; row < 600; ++row) {
      uint8_t* to = out.pixelAddress(0, row);
      const auto* from = reinterpret_cast<const uint8_t*>(image->data) + static_cast<ptrdiff_t>(row) * image->bytes_per_line;
      for (int col = 0; col < 800; ++col, to += 3) {
        if (direct) {
          std::memcpy(to, from + col * 4, 3);
          continue;
        }
        const unsigned long pixel = XGetPixel(image, col, row);
        to[0] = static_cast<uint8_t>(channel(pixel, image->blue_mask));
        to[1] = static_cast<uint8_t>(channel(pixel, image->green_mask));
        to[2] = static_cast<uint8_t>(channel(pixel, image->red_mask));
      }
    }
    XDestroyImage(image);
    return true;
  }
  void move(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XFlush(display_);
  }
  void click(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
  }
  void key(KeySym symbol) {
    const KeyCode code = XKeysymToKeycode(display_, symbol);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
  }

 private:
  static unsigned long channel(unsigned long pixel, unsigned long mask) {
    return (pixel & mask) >> __builtin_ctzl(mask);
  }
  pid_t pid_ = 0;
  std::string name_;
  Display* display_ = nullptr;
};

// Presses the button of a shown window whose middle is at (x, y) on the screen as a user does:
// points at it, and clicks once it shows it is pointed at; again while the window stays, since a
// click that comes with the window's focus may be taken for the focus alone. False when the
// window did not go.
inline bool pressButtonAt(XServer& server, const XServer::Shown& box, int x, int y) {
  // A pointer already there (the button of the box before, in the same place) shows nothing new.
  ::Window root = 0, child = 0;
  int atX = -1, atY = -1, winX = 0, winY = 0;
  unsigned int buttons = 0;
  XQueryPointer(server.display(), DefaultRootWindow(server.display()), &root, &child, &atX, &atY, &winX, &winY,
                &buttons);
  const std::vector<unsigned long> before = server.pixels(x - 30, y - 8, 60, 16);
  server.move(x, y);
  for (int i = 0; i < 500 && (atX != x || atY != y) && server.pixels(x - 30, y - 8, 60, 16) == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (int attempt = 0; attempt < 5; ++attempt) {
    server.click(x, y);
    for (int i = 0; i < 100; ++i) {
      bool shown = false;
      for (const XServer::Shown& w : server.shownWindows()) shown = shown || w.window == box.window;
      if (!shown) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  return false;
}

// Presses button `index` of the `count` buttons of a box (80 wide, 6 apart, centred on a line 24
// pixels above its bottom edge).
inline bool pressButton(XServer& server, const XServer::Shown& box, int index, int count) {
  const int left = box.x + (box.width - (80 * count + 6 * (count - 1))) / 2;
  return pressButtonAt(server, box, left + 40 + 86 * index, box.y + box.height - 24);
}

inline bool pressOk(XServer& server, const XServer::Shown& box) { return pressButton(server, box, 0, 1); }

// Starts the player program on a game folder, its standard output and error into the log; 0 when
// it could not be started.
inline pid_t startPlayer(const fs::path& game, const fs::path& log) {
  const std::string folder = game.string();
  const std::string logPath = log.string();
  const char* argv[] = {KT_PLAYER, folder.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, KT_PLAYER, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : 0;
}

// The player on an X server of the test's own, with a folder of the test's own for its games,
// its output and its single-instance locks; every player still running at the end is killed.
class PlayerOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(XServer::kXvfb, X_OK) != 0) GTEST_SKIP() << XServer::kXvfb << " is not installed";
    server_ = std::make_unique<XServer>();
    ASSERT_NE(server_->display(), nullptr) << "no display from Xvfb";
    const char* tmp = std::getenv("KT_TEST_TMP");
    folder_ = fs::path(tmp ? tmp : "/tmp") / ("player_xvfb_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("DISPLAY", server_->name().c_str(), 1);
    // The game's single-instance lock of its own, whatever else runs.
    fs::create_directories(folder_ / "run");
    fs::permissions(folder_ / "run", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
    // The X client libraries keep what they allocate for the process's life.
    std::ofstream(folder_ / "lsan.supp") << "leak:libdbus\nleak:libX11\nleak:libxcb\n";
    setenv("LSAN_OPTIONS", ("print_suppressions=0:suppressions=" + (folder_ / "lsan.supp").string()).c_str(), 1);
  }
  void TearDown() override {
    for (const pid_t pid : running_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    server_.reset();
    fs::remove_all(folder_);
  }

  // Starts the player on a game folder, its output into the log of that name.
  pid_t start(const fs::path& game, const std::string& log = "player.log") {
    const pid_t pid = startPlayer(game, folder_ / log);
    if (pid != 0) running_.push_back(pid);
    return pid;
  }
  std::string output(const std::string& log = "player.log") {
    std::ifstream in(folder_ / log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Whether the player has ended; its exit code into code (-1 when a signal ended it).
  bool ended(pid_t pid, int& code) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, WNOHANG) != pid) return false;
    std::erase(running_, pid);
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }
  // Waits (at most 30 s) for the player's end, calling meanwhile between looks; its exit code,
  // -1 when it did not end.
  int waitForExit(pid_t pid, const std::function<void()>& meanwhile = nullptr) {
    int code = -1;
    for (int i = 0; i < 3000; ++i) {
      if (ended(pid, code)) return code;
      if (meanwhile) meanwhile();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  platform::ScopedTestRegistry registry_;
  std::unique_ptr<XServer> server_;
  fs::path folder_;
  std::vector<pid_t> running_;
};

}  // namespace player_xvfb
