#include "platform/window/sdl/sdl_backend.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/media/audio_mixer.h"
#include "platform/sync/event.h"
#include "platform/window/menu.h"
#include "platform/window/message_loop.h"
#include "platform/window/screen.h"

namespace platform {
namespace {

std::vector<std::string> gSeen;
uint32_t gDeviceChange = 0;

intptr_t proc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == gDeviceChange) {
    gSeen.push_back("device change");
    return 0;
  }
  switch (m) {
    case WM_LBUTTONDOWN:
      gSeen.push_back("down " + std::to_string(xOfLParam(lp)) + "," + std::to_string(yOfLParam(lp)));
      return 0;
    case WM_KEYDOWN:
      gSeen.push_back("key " + std::to_string(wp));
      return 0;
    case WM_CHAR:
      gSeen.push_back("char " + std::to_string(wp));
      return 0;
    case WM_USER:
      gSeen.push_back("user " + std::to_string(wp));
      return 0;
    default:
      return defWindowProc(w, m, wp, lp);
  }
}

// A dummy-driver SDL backend on this (the main) thread with one visible 64 x 48 window.
class SdlBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(installSdlBackend());
  }
  void SetUp() override {
    registerClass({"SdlTest", 0, proc, std::nullopt});
    CreateWindowParams p;
    p.className = "SdlTest";
    p.title = "test";
    p.style = WS_POPUP | WS_VISIBLE;
    p.x = 10;
    p.y = 20;
    p.width = 64;
    p.height = 48;
    window = createWindow(p);
    gSeen.clear();
  }
  void TearDown() override { destroyWindow(window); }

  // Takes and dispatches messages until count have been seen (a watchdog ends it after 10 s).
  bool pumpUntil(size_t count) {
    std::atomic<bool> done{false};
    Event finished(true, false);
    std::thread watchdog([&] {
      if (waitForSingleObject(finished, 10000) != kWaitObject0) postMessage(window, WM_USER, 999, 0);
    });
    Message m;
    while (gSeen.size() < count && getMessage(m) > 0) {
      dispatchMessage(m);
      if (!gSeen.empty() && gSeen.back() == "user 999") break;
    }
    finished.set();
    watchdog.join();
    return gSeen.size() >= count && (gSeen.empty() || gSeen.back() != "user 999");
  }

  WindowHandle window;
};

TEST_F(SdlBackendTest, TheFrameBufferIsPresentedAsItIs) {
  {
    std::shared_ptr<FrameBuffer> buffer = frameBufferOf(window);
    FrameBuffer::Access access(*buffer);
    for (int32_t y = 0; y < 48; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        uint8_t* p = access.row(y) + x * 3;
        p[0] = static_cast<uint8_t>(x * 4);
        p[1] = static_cast<uint8_t>(y * 5);
        p[2] = 0x5A;
      }
    }
    access.markDirty({0, 0, 64, 48});
  }
  const uint64_t before = sdlPresentCount();
  const FrameSnapshot shown = sdlReadBack(window);
  EXPECT_GT(sdlPresentCount(), before);
  ASSERT_EQ(shown.width, 64);
  ASSERT_EQ(shown.height, 48);
  const FrameSnapshot expected = frameBufferOf(window)->snapshot();
  for (int32_t y = 0; y < 48; ++y) {
    ASSERT_EQ(0, std::memcmp(shown.row(y), expected.row(y), 64 * 3)) << "row " << y;
  }
  // Nothing changed: nothing is presented again.
  const uint64_t presents = sdlPresentCount();
  sdlReadBack(window);
  EXPECT_EQ(sdlPresentCount(), presents);
}

// Fills a window's frame buffer with a pattern of its own (seed) and marks it all dirty.
void paintPattern(WindowHandle w, int seed) {
  std::shared_ptr<FrameBuffer> buffer = frameBufferOf(w);
  FrameBuffer::Access access(*buffer);
  for (int32_t y = 0; y < buffer->height(); ++y) {
    for (int32_t x = 0; x < buffer->width(); ++x) {
      uint8_t* p = access.row(y) + x * 3;
      p[0] = static_cast<uint8_t>(x * 7 + seed);
      p[1] = static_cast<uint8_t>(y * 11 + seed * 3);
      p[2] = static_cast<uint8_t>((x ^ y) + seed * 5);
    }
  }
  access.markDirty({0, 0, buffer->width(), buffer->height()});
}

TEST_F(SdlBackendTest, ChildWindowsArePresentedOverTheWindowAsTheyAreComposed) {
  // Whether a child covers the window wholly or in part, or lies across its edges, the picture
  // presented is the composed one, byte for byte.
  struct Case {
    const char* name;
    std::vector<PixelRect> children;  // lowest first
  };
  const Case cases[] = {
      {"covering", {{0, 0, 64, 48}}},
      {"a part, odd width", {{5, 7, 18, 16}}},
      {"across the edges", {{-3, -2, 67, 50}}},
      {"a part over a covering one", {{0, 0, 64, 48}, {9, 3, 30, 40}}},
      {"covering over a part", {{9, 3, 30, 40}, {0, 0, 64, 48}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    paintPattern(window, 1);
    std::vector<WindowHandle> children;
    for (const PixelRect& r : c.children) {
      CreateWindowParams p;
      p.className = "SdlTest";
      p.style = WS_CHILD | WS_VISIBLE;
      p.parent = window;
      p.x = r.left;
      p.y = r.top;
      p.width = r.width();
      p.height = r.height();
      children.push_back(createWindow(p));
      ASSERT_TRUE(children.back());
      paintPattern(children.back(), 40 * static_cast<int>(children.size()));
    }
    const FrameSnapshot shown = sdlReadBack(window);
    const FrameSnapshot expected = composeScreen(window);
    ASSERT_EQ(shown.width, 64);
    ASSERT_EQ(expected.width, 64);
    for (int32_t y = 0; y < 48; ++y) {
      ASSERT_EQ(0, std::memcmp(shown.row(y), expected.row(y), 64 * 3)) << "row " << y;
    }
    for (WindowHandle child : children) destroyWindow(child);
    // The window shows alone again.
    const FrameSnapshot alone = sdlReadBack(window);
    const FrameSnapshot own = frameBufferOf(window)->snapshot();
    ASSERT_EQ(alone.width, 64);
    for (int32_t y = 0; y < 48; ++y) {
      ASSERT_EQ(0, std::memcmp(alone.row(y), own.row(y), 64 * 3)) << "row " << y;
    }
  }
}

TEST_F(SdlBackendTest, AWindowShownForTheFirstTimeIsPresentedAtOnce) {
  // Not at the message loop's next wait, which the thread's next work may put off.
  CreateWindowParams p;
  p.className = "SdlTest";
  p.title = "later";
  p.style = WS_POPUP;
  p.width = 32;
  p.height = 24;
  const WindowHandle later = createWindow(p);
  const uint64_t before = sdlPresentCount();
  showWindow(later, SW_SHOWNORMAL);
  EXPECT_GT(sdlPresentCount(), before);
  destroyWindow(later);
}

TEST_F(SdlBackendTest, EventsBecomeMessagesAndPostsFromOtherThreadsWakeTheLoop) {
  SDL_Window* sdlWindow = sdlWindowOf(window);
  ASSERT_NE(sdlWindow, nullptr);
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = SDL_GetWindowID(sdlWindow);
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  e.button.x = 7;
  e.button.y = 9;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_KEYDOWN;
  e.key.windowID = SDL_GetWindowID(sdlWindow);
  e.key.keysym.sym = SDLK_ESCAPE;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = SDL_GetWindowID(sdlWindow);
  std::strcpy(e.text.text, "\xe3\x81\x82");  // あ
  SDL_PushEvent(&e);
  std::thread poster([&] { postMessage(window, WM_USER, 5, 0); });
  ASSERT_TRUE(pumpUntil(4));
  poster.join();
  std::sort(gSeen.begin(), gSeen.end());
  EXPECT_EQ(gSeen, (std::vector<std::string>{"char " + std::to_string(0x82A0), "down 7,9", "key 27", "user 5"}));
}

TEST_F(SdlBackendTest, AudioDevicesAddedOrRemovedLaterReachTheWindowsButThoseFoundAtTheStartDoNot) {
  gDeviceChange = registerWindowMessage(kAudioDeviceChangeMessage);
  // The sound starts on SDL's dummy device, which SDL reports as found.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  ASSERT_TRUE(AudioMixer::instance().createStream(1024));
  ASSERT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  SDL_Event e{};
  e.type = SDL_AUDIODEVICEADDED;
  e.adevice.which = 1;
  SDL_PushEvent(&e);
  e = {};
  e.type = SDL_AUDIODEVICEREMOVED;
  e.adevice.which = 1;
  SDL_PushEvent(&e);
  // A key after them: whatever the start left in the queue would come before it.
  e = {};
  e.type = SDL_KEYDOWN;
  e.key.windowID = SDL_GetWindowID(sdlWindowOf(window));
  e.key.keysym.sym = SDLK_ESCAPE;
  SDL_PushEvent(&e);
  ASSERT_TRUE(pumpUntil(3));
  EXPECT_EQ(gSeen, (std::vector<std::string>{"device change", "device change", "key 27"}));
}

TEST_F(SdlBackendTest, LayersAreDrawnOverTheWindowWithTheRenderersGeometry) {
  Menu menu;
  menu.items = {{1, "OK", 0}, {2, "Cancel", 0}};
  FrameSnapshot withMenu, rasterised;
  PixelRect menuRect;
  MenuResponder previous = installMenuResponder([&](MenuDriver& d) {
    menuRect = d.rect();
    withMenu = sdlReadBack(window);
    rasterised = composeScreen(window);
    d.dismiss();
  });
  trackPopupMenu(menu, TPM_RETURNCMD, 12, 22, window);
  installMenuResponder(previous);
  ASSERT_EQ(withMenu.width, 64);
  // The menu's face is light grey in the presented picture, as in the rasterised one.
  const PixelPoint inside = screenToClient(window, {menuRect.left + 2, menuRect.top + 2});
  EXPECT_EQ(withMenu.row(inside.y)[inside.x * 3], 0xF0);
  EXPECT_EQ(rasterised.row(inside.y)[inside.x * 3], 0xF0);
  // The two pictures agree nearly everywhere (edges of text may differ by a step).
  int64_t differing = 0;
  for (int32_t y = 0; y < 48; ++y) {
    for (int32_t x = 0; x < 64 * 3; ++x) {
      if (std::abs(withMenu.row(y)[x] - rasterised.row(y)[x]) > 8) ++differing;
    }
  }
  EXPECT_LT(differing, 64 * 48 * 3 / 20);
}

}  // namespace
}  // namespace platform
