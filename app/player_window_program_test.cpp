// The player's window on a real X server (Xvfb), as the user sees it: where it opens under a
// window manager from one start to the next, and full screen and back with no window manager
// and with one.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kt_rect.h"
#include "graphics/dib_image.h"
#include "graphics/testing/golden_picture.h"
#include "platform/registry/registry.h"
// Last: it brings Xlib's macros (None, Bool, Status), which would clash with the headers above.
#include "app/testing/player_xvfb_test_support.h"

namespace {

using namespace player_xvfb;

constexpr char kWindowManager[] = "/usr/bin/openbox";
constexpr char kTitle[] = "Program test";
// The screen's pixels (0xRRGGBB) of the background's left and right halves: the screen tells
// where and at what scale the game is drawn.
constexpr unsigned long kLeft = 0x2040C0;
constexpr unsigned long kRight = 0xC08020;

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// A point of the screen that shows a colour, or that does not.
struct Pixel {
  Point at;
  unsigned long colour = 0;
  bool shown = true;
};

std::ostream& operator<<(std::ostream& out, const Point& p) { return out << "(" << p.x << ", " << p.y << ")"; }

// The game window as the X server holds it: its client area in screen coordinates and the
// top-level window that holds it (the window manager's frame, or the client itself).
struct Placement {
  ::Window window = 0;  // the client's
  Point client;
  int width = 0, height = 0;
  Point frame;
};

class PlayerWindowOnXvfb : public PlayerOnXvfb {
 protected:
  void TearDown() override {
    if (windowManager_ > 0) {
      kill(windowManager_, SIGTERM);
      waitpid(windowManager_, nullptr, 0);
    }
    PlayerOnXvfb::TearDown();
  }

  // Starts the window manager on the test's server and waits (at most 10 s) until it manages
  // the screen; its own files (configuration, cache) in a folder of its own.
  ::testing::AssertionResult startWindowManager() {
    if (access(kWindowManager, X_OK) != 0) {
      return ::testing::AssertionFailure() << kWindowManager << " is not installed";
    }
    const fs::path home = folder_ / "wm";
    fs::create_directories(home);
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v) {
      const std::string_view variable(*v);
      if (!variable.starts_with("XDG_CONFIG_HOME=") && !variable.starts_with("XDG_CACHE_HOME=")) {
        variables.emplace_back(variable);
      }
    }
    variables.push_back("XDG_CONFIG_HOME=" + home.string());
    variables.push_back("XDG_CACHE_HOME=" + home.string());
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string log = (folder_ / "wm.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const char* argv[] = {kWindowManager, nullptr};
    const int spawned =
        posix_spawn(&windowManager_, kWindowManager, &actions, nullptr, const_cast<char**>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      windowManager_ = 0;
      return ::testing::AssertionFailure() << "the window manager did not start";
    }
    Display* const display = server_->display();
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    for (int i = 0; i < 1000; ++i) {
      XWindowAttributes root;
      Atom type = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      const bool checked = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                                              &type, &format, &count, &after, &data) == Success &&
                           count == 1;
      if (data) XFree(data);
      if (checked && XGetWindowAttributes(display, DefaultRootWindow(display), &root) != 0 &&
          (root.all_event_masks & SubstructureRedirectMask) != 0) {
        return ::testing::AssertionSuccess();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ::testing::AssertionFailure() << "the window manager did not take the screen";
  }

  // The game window: the shown window of the game's title (the client, at any depth below a
  // window manager's frames), with the top-level window above it.
  std::optional<Placement> gameWindow() {
    Display* const display = server_->display();
    const ::Window root = DefaultRootWindow(display);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    std::optional<Placement> found;
    std::function<void(::Window, ::Window, int)> walk = [&](::Window window, ::Window topLevel, int depth) {
      ::Window r = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (XQueryTree(display, window, &r, &parent, &children, &count) == 0) return;
      for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) == 0 || a.map_state != IsViewable) continue;
        const ::Window top = topLevel ? topLevel : children[i];
        Atom type = 0;
        int format = 0;
        unsigned long length = 0, after = 0;
        unsigned char* data = nullptr;
        std::string title;
        if (XGetWindowProperty(display, children[i], netName, 0, 1024, False, AnyPropertyType, &type, &format, &length,
                               &after, &data) == Success && data) {
          if (format == 8) title.assign(reinterpret_cast<const char*>(data), length);
          XFree(data);
        }
        if (title == kTitle) {
          Placement p;
          p.window = children[i];
          ::Window child = 0;
          XTranslateCoordinates(display, children[i], root, 0, 0, &p.client.x, &p.client.y, &child);
          p.width = a.width;
          p.height = a.height;
          XWindowAttributes t;
          if (XGetWindowAttributes(display, top, &t) != 0) p.frame = {t.x, t.y};
          found = p;
        } else if (depth > 1) {
          walk(children[i], top, depth - 1);
        }
      }
      if (children) XFree(children);
    };
    walk(root, 0, 4);
    return found;
  }

  // Waits (at most 30 s) until the game window is shown as the test wants it and has stayed so
  // for 200 ms (a window manager frames a window, and may move it, after it is mapped).
  std::optional<Placement> waitForWindow(pid_t player, const std::function<bool(const Placement&)>& wanted) {
    std::optional<Placement> steady;
    int same = 0;
    int code = 0;
    for (int i = 0; i < 1500 && !ended(player, code); ++i) {
      const std::optional<Placement> now = gameWindow();
      const bool stays = now && steady && now->client == steady->client && now->frame == steady->frame &&
                         now->width == steady->width && now->height == steady->height;
      same = stays ? same + 1 : 0;
      steady = now && wanted(*now) ? now : std::nullopt;
      if (steady && same >= 10) return steady;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  // Waits (at most 30 s) until the screen shows every pixel as the test wants it.
  bool waitForScreen(const std::vector<Pixel>& pixels) {
    for (int i = 0; i < 1500; ++i) {
      bool all = true;
      for (const Pixel& p : pixels) {
        const std::vector<unsigned long> got = server_->pixels(p.at.x, p.at.y, 1, 1);
        all = all && !got.empty() && (got[0] == p.colour) == p.shown;
      }
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Waits (at most 30 s) until a box shows on the screen, or until none does: a run of its
  // caption bar's blue. The middle of the first run found into middle.
  bool waitForBox(bool shown, Point* middle = nullptr) {
    for (int i = 0; i < 1500; ++i) {
      const std::vector<unsigned long> screen = server_->pixels(0, 0, 1024, 768);
      bool found = false;
      for (int y = 0; y < 768 && !found; ++y) {
        int run = 0;
        for (int x = 0; x <= 1024 && !found; ++x) {
          if (x < 1024 && screen[static_cast<size_t>(y) * 1024 + x] == 0x1F5FB0) {
            ++run;
            continue;
          }
          found = run >= 50;
          if (found && middle) *middle = {x - run / 2, y};
          run = 0;
        }
      }
      if (found == shown) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // A key pressed with a modifier held, as the user types it.
  void chord(KeySym modifier, KeySym symbol) {
    Display* const display = server_->display();
    const KeyCode held = XKeysymToKeycode(display, modifier);
    const KeyCode code = XKeysymToKeycode(display, symbol);
    XTestFakeKeyEvent(display, held, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XTestFakeKeyEvent(display, held, False, CurrentTime);
    XFlush(display);
  }

  // The position the player stored for the next start; none when it stored none.
  static std::optional<Point> storedPosition(const std::string& name) {
    platform::RegistryKey key;
    if (platform::RegistryKey::open(platform::RegistryRoot::CurrentUser, "Software\\quillmarc\\" + name, key) != 0) {
      return std::nullopt;
    }
    int32_t values[2] = {0, 0};
    const char* names[2] = {"XPos", "YPos"};
    for (int i = 0; i < 2; ++i) {
      uint32_t size = sizeof values[i];
      if (key.queryValue(names[i], nullptr, &values[i], &size) != 0 || size != sizeof values[i]) return std::nullopt;
    }
    return Point{values[0], values[1]};
  }

  pid_t windowManager_ = 0;
};

bool isGameSize(const Placement& p) { return p.width == 800 && p.height == 600; }

// Under a window manager the window opens where it was when the player last ended, start after
// start, and where the user moved it; what is stored is the place of its frame, whose corner the
// window's rectangle names.
TEST_F(PlayerWindowOnXvfb, ReopensWhereItWasUnderAWindowManager) {
  ASSERT_TRUE(startWindowManager()) << output("wm.log");
  const fs::path game = folder_ / "game";
  writeSmallGame(game, "program-test-place", "Hello<K><END>");
  constexpr Point kMovedTo{200, 100};
  std::vector<Placement> opened;
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE("start " + std::to_string(run + 1));
    const pid_t player = start(game);
    ASSERT_NE(player, 0);
    // Framed: the client stands inside a window of the window manager's.
    std::optional<Placement> shown =
        waitForWindow(player, [](const Placement& p) { return isGameSize(p) && !(p.client == p.frame); });
    ASSERT_TRUE(shown) << "no framed window showed\n" << output();
    opened.push_back(*shown);
    if (run == 2) {
      // The user moves the window: a request to place it goes to the window manager, which
      // places the frame there.
      XMoveWindow(server_->display(), shown->window, kMovedTo.x, kMovedTo.y);
      XFlush(server_->display());
      shown = waitForWindow(player, [&](const Placement& p) { return p.frame == kMovedTo; });
      ASSERT_TRUE(shown) << "the window did not move\n" << output();
    }
    ASSERT_EQ(kill(player, SIGTERM), 0);
    ASSERT_EQ(waitForExit(player), 0) << output();
    EXPECT_EQ(storedPosition("program-test-place"), std::optional<Point>(shown->frame));
  }
  EXPECT_EQ(opened[1].client, opened[0].client);
  EXPECT_EQ(opened[2].client, opened[0].client);
  EXPECT_EQ(opened[3].frame, kMovedTo);
}

// The game's background: its left half (x below 400) in one colour, its right half in another.
void writeHalvesGame(const fs::path& game, const std::string& name) {
  writeSmallGame(game, name, "<BACKGROUND src=\"halves\"><WIPE effect=\"normal\">Hello<K><END>");
  fs::create_directories(game / "CG");
  DibImage halves;
  halves.create(800, 600, 24);
  const auto fillColour = [](unsigned long rgb) {
    return static_cast<uint32_t>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
  };
  halves.fill(nullptr, fillColour(kLeft));
  const KTRect right(400, 0, 400, 600);
  halves.fill(&right, fillColour(kRight));
  golden::writePicture(halves, (game / "CG" / "halves.png").string());
}

// Full screen shows the game scaled over the whole screen, with no window manager and with one;
// a box asked for meanwhile shows on it, scaled with the game, and is answered; back in the
// window, the game is drawn 1:1 in a window where and as large as it was, and its place is
// stored.
TEST_F(PlayerWindowOnXvfb, FullScreenCoversTheScreenShowsItsBoxesAndComesBack) {
  for (const bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "with a window manager" : "without a window manager");
    if (managed) ASSERT_TRUE(startWindowManager()) << output("wm.log");
    const fs::path game = folder_ / (managed ? "managed" : "alone");
    writeHalvesGame(game, "program-test-full");
    const pid_t player = start(game);
    ASSERT_NE(player, 0);
    const std::optional<Placement> window = waitForWindow(
        player, [&](const Placement& p) { return isGameSize(p) && managed == !(p.client == p.frame); });
    ASSERT_TRUE(window) << "no window showed\n" << output();
    const Point c = window->client;
    // In the window the halves meet between x 399 and 400 of the client area; the screen's
    // corners are outside it.
    const std::vector<Pixel> windowed{{{c.x + 399, c.y + 300}, kLeft},   {{c.x + 400, c.y + 300}, kRight},
                                      {{0, 0}, kLeft, false},             {{1023, 767}, kRight, false}};
    ASSERT_TRUE(waitForScreen(windowed)) << output();

    chord(XK_Control_L, XK_f);
    // Scaled by 1.28 over the 1024 x 768 screen: the halves meet at x 512.
    EXPECT_TRUE(waitForScreen({{{0, 0}, kLeft},
                               {{0, 767}, kLeft},
                               {{505, 384}, kLeft},
                               {{519, 384}, kRight},
                               {{1023, 0}, kRight},
                               {{1023, 767}, kRight}}))
        << "full screen does not show the game over the screen\n" << output();
    // The close question shows whole over the game, in the middle of the screen as it is in the
    // middle of the game, and is answered No (Tab to it, Enter).
    chord(XK_Alt_L, XK_F4);
    Point box;
    EXPECT_TRUE(waitForBox(true, &box)) << "no box showed\n" << output();
    EXPECT_NEAR(box.x, 512, 8);
    server_->key(XK_Tab);
    server_->key(XK_Return);
    EXPECT_TRUE(waitForBox(false)) << "the box stayed\n" << output();

    chord(XK_Control_L, XK_f);
    const std::optional<Placement> back = waitForWindow(player, [&](const Placement& p) {
      return isGameSize(p) && p.client == window->client && p.frame == window->frame;
    });
    EXPECT_TRUE(back) << "the window did not come back as it was\n" << output();
    EXPECT_TRUE(waitForScreen(windowed)) << "the window does not show the game 1:1\n" << output();
    int code = 0;
    EXPECT_FALSE(ended(player, code)) << "the player ended\n" << output();
    ASSERT_EQ(kill(player, SIGTERM), 0);
    EXPECT_EQ(waitForExit(player), 0) << output();
    EXPECT_EQ(storedPosition("program-test-full"), std::optional<Point>(window->frame));
  }
}

}  // namespace
