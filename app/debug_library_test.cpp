// The sample debugging library in the player: the sample game runs headless in the application
// window with debug.dll in its folder; the library hears the engine, shows what it heard in its
// own window among the player's, and hands a file dropped on that window to the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/game_application_window.h"
#include "media/movie_player.h"
#include "platform/files/path_mapping.h"
#include "platform/media/audio_mixer.h"
#include "platform/modules/module.h"
#include "platform/registry/registry.h"
#include "platform/sync/thread.h"
#include "platform/testing/fixed_system_info.h"
#include "platform/testing/scoped_system_info.h"
#include "platform/testing/scoped_test_platform.h"
#include "platform/window/window_backend.h"
#include "scenario/tag_table.h"
#include "scenario/testing/script_test_support.h"
#include "tools/demo_game/demo_game.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

// What the library tells its listener, from any thread; heard, when set, hears each line on
// the thread that told it.
class Listener {
 public:
  static void receive(void* context, const char* line) {
    auto* self = static_cast<Listener*>(context);
    std::function<void(const std::string&)> heard;
    {
      std::lock_guard lock(self->mutex_);
      self->lines_.emplace_back(line);
      heard = self->heard_;
    }
    if (heard) heard(line);
  }
  Lines lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void onLine(std::function<void(const std::string&)> heard) {
    std::lock_guard lock(mutex_);
    heard_ = std::move(heard);
  }

 private:
  mutable std::mutex mutex_;
  Lines lines_;
  std::function<void(const std::string&)> heard_;
};

// The game window, with a look at each move or resize that reaches it.
class WatchedWindow : public KTGameApplicationWindow {
 public:
  using KTGameApplicationWindow::KTGameApplicationWindow;
  intptr_t windowProc(WindowHandle w, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if ((message == WM_MOVE || message == WM_SIZE) && placed) placed();
    return KTGameApplicationWindow::windowProc(w, message, wParam, lParam);
  }
  std::function<void()> placed;
};

// A window procedure put in front of another one's, with a look at its WM_DESTROY.
std::function<void()> gDestroyed;
WindowProc gDestroyedProcedure = nullptr;
intptr_t watchDestroy(WindowHandle w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_DESTROY && gDestroyed) gDestroyed();
  return gDestroyedProcedure(w, message, wParam, lParam);
}

std::string code(int32_t tag, const std::string& text) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(tag));
  return "setDebugCode " + std::string(hex) + " " + text;
}

// Whether wanted appears in lines in its order, other lines between allowed.
bool inOrder(const Lines& lines, const Lines& wanted) {
  auto at = lines.begin();
  for (const std::string& line : wanted) {
    at = std::find(at, lines.end(), line);
    if (at == lines.end()) return false;
    ++at;
  }
  return true;
}

Lines shownRows(WindowHandle window) {
  Lines rows;
  for (intptr_t id = 1; WindowHandle row = childById(window, id); ++id) rows.push_back(windowText(row));
  return rows;
}

class DebugLibraryTest : public ScriptFolderTest {
 protected:
  void SetUp() override {
    ScriptFolderTest::SetUp();
    std::string error;
    ASSERT_TRUE(demo_game::build(KT_DEMO_SOURCE, ".", error)) << error;
    fs::copy_file(KT_DEBUG_SAMPLE, "debug.dll");
    previousFolder_ = gameFolder();
    setGameFolder("");
    machine.setProcessor("GenuineIntel", 6, 8, 3, true, 800);

    // Text at once, no transitions, window fades or movies: nothing waits for real time.
    RegistryKey key;
    ASSERT_EQ(RegistryKey::create(RegistryRoot::CurrentUser, "Software\\quillmarc\\vnplayer-demo", key, nullptr), 0);
    for (const char* off : {"MessageSpeed", "MessageEffect"}) key.setDword(off, 0);
    key.setDword("SkipEffect", 1);
    key.setDword("MovieMode", 2);

    own_ = loadModule("debug.dll");
    ASSERT_NE(own_, nullptr);
    using Listen = void (*)(void (*)(void*, const char*), void*);
    auto listen = reinterpret_cast<Listen>(findSymbol(own_, "debugSampleListen"));
    ASSERT_NE(listen, nullptr);
    listen(&Listener::receive, &listener);
  }
  void TearDown() override {
    if (window) {
      window->game().stop();
      if (isWindow(handle())) destroyWindow(handle());
      pump();
      window->destroy();
      window.reset();
    }
    if (own_) freeModule(own_);
    setGameFolder(previousFolder_);
    ScriptFolderTest::TearDown();
  }

  void open() {
    window = std::make_unique<WatchedWindow>(SW_SHOW);
    ASSERT_TRUE(window->registerWindowClass());
    ASSERT_EQ(window->createWindow(), 1);
    showWindow(handle(), SW_SHOW);
  }
  WindowHandle handle() { return window->windowHandle(); }
  Game& game() { return window->game(); }

  // The player's message loop, until the queue has nothing left; true once the quit came.
  bool pump() {
    Message m;
    while (peekMessage(m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) return true;
      if (window->translateAccelerator(m)) continue;
      translateMessage(m);
      dispatchMessage(m);
    }
    return false;
  }
  // Runs the message loop until the library has heard the notice and the engine then waits
  // for the user (true), or the engine has ended; at most 20 s of real time.
  bool runUntilWaitAfter(const std::string& notice) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      pump();
      const Lines heard = listener.lines();
      const Event* input = game().inputEvent.handle();
      // The event before its waiters, so that the wait seen is never one the last input ended.
      if (std::find(heard.begin(), heard.end(), notice) != heard.end() && input && !input->isSet() &&
          input->waiterCount() > 0) {
        return true;
      }
      const Thread* thread = game().thread.handle();
      if (thread && !thread->stillActive()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Runs it until the quit message (true), at most 20 s of real time.
  bool runUntilQuit() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      if (pump()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  ScopedTestPlatform platform{ScopedTestPlatform::Time::Real};  // nothing plays on a device
  FixedSystemInfo machine;
  ScopedSystemInfo installed{machine};
  Listener listener;
  std::unique_ptr<WatchedWindow> window;

 private:
  std::string previousFolder_;
  ModuleHandle own_ = nullptr;
};

TEST_F(DebugLibraryTest, HearsTheSampleGameAndHandsADroppedScriptToIt) {
  open();
  ASSERT_TRUE(runUntilWaitAfter(code(kTagBgm, "<BGM src=\"snow\">")));  // the title page

  // The library's window is one of the player's: it stands beside the game window.
  const WindowHandle shown = findWindow("DebugSampleWindow", "debug.dll");
  ASSERT_TRUE(shown);
  EXPECT_EQ(screenRect(shown).left, screenRect(handle()).right + 8);

  char gameWindow[32];
  std::snprintf(gameWindow, sizeof gameWindow, "%p", reinterpret_cast<void*>(static_cast<uintptr_t>(handle().value())));
  char engine[32];
  std::snprintf(engine, sizeof engine, "%p", static_cast<void*>(&game()));
  const Lines start = listener.lines();
  EXPECT_TRUE(inOrder(start, {"createDebugWindow " + std::string(gameWindow) + " " + engine,
                              "setDebugTitle Script\\start.txt",
                              code(kTagMovie, "<MOVIE src=\"MOVIE\\opening.mpg\" skip=\"1\">"),
                              code(kTagBackground, "<BACKGROUND src=\"title\">"), code(kTagWipe, "<WIPE effect=\"fade\">"),
                              "setDebugBackground title", "setDebugBustup 0 (none)", "setDebugBustup 4 (none)",
                              "setDebugGlass ,,", code(kTagBgm, "<BGM src=\"snow\">")}))
      << testing::PrintToString(start);
  Lines rows = shownRows(shown);
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(Lines(rows.begin(), rows.begin() + 10),
            (Lines{"script: Script\\start.txt", rows[1], "background: title", "glass: , , ", "bustup 0: -",
                   "bustup 1: -", "bustup 2: -", "bustup 3: -", "bustup 4: -", "variables: 0"}));
  EXPECT_EQ(rows[1].rfind("command: ffff ", 0), 0u) << rows[1];  // the title page's text

  // A script dropped on the library's window: the game starts over from it.
  write("dropped.txt", "<CALC workname=\"visits\" operator=\"1\" mode=\"global\"><SYSTEM init=\"TRUE\">Dropped<K><END>");
  const std::string dropped = programPathOf(fs::absolute("dropped.txt").string());
  input::dropFiles(shown, {dropped}, {20, 20});
  ASSERT_TRUE(runUntilWaitAfter(code(kTagK, "<K>")));
  const Lines all = listener.lines();
  const Lines after(all.begin() + static_cast<std::ptrdiff_t>(start.size()), all.end());
  // "\r\n--loadされました。--\r\n"
  const std::string loaded = "\r\n--load\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd\x81\x42--\r\n";
  EXPECT_TRUE(inOrder(after, {"setDebugTitle " + dropped, "setDebugBackground ", "setDebugGlass ,,", code(0, loaded),
                              code(kTagCalc, "<CALC workname=\"visits\" operator=\"1\" mode=\"global\">"),
                              "setDebugReg visits= 1", "setDebugReg visits=1 1", code(kTagSystem, "<SYSTEM init=\"TRUE\">"),
                              "setDebugReset", "setDebugReg visits=1 1", code(kTagText, "Dropped")}))
      << testing::PrintToString(after);
  rows = shownRows(shown);
  EXPECT_EQ(rows[0], "script: " + dropped);
  EXPECT_EQ(Lines(rows.begin() + 9, rows.begin() + 12), (Lines{"variables: 1", "visits = 1 (global)", ""}));

  // A click runs on to END: the engine's end closes the library's window, then the player's.
  input::mouseButton(handle(), input::Button::kLeft, true, {400, 300});
  input::mouseButton(handle(), input::Button::kLeft, false, {400, 300});
  ASSERT_TRUE(runUntilQuit());
  EXPECT_FALSE(isWindow(shown));
  EXPECT_TRUE(platform.boxes().requests().empty());
  const Lines end = listener.lines();
  EXPECT_EQ(Lines(end.end() - 2, end.end()), (Lines{"destroyDebugWindow", "destroyDebugWindow"}));
}

// The window's end, in order: the library's window goes first, while the engine still runs and
// the window is shown in full screen; then the engine is told to stop, full screen is left, the
// window hidden and the movie closed; the place is stored only then, so it is the window's own;
// the game's shutdown, which writes the global data, comes last.
TEST_F(DebugLibraryTest, TheWindowsEndClosesTheLibraryLeavesFullScreenClosesTheMovieThenStoresThePlace) {
  open();
  ASSERT_TRUE(runUntilWaitAfter(code(kTagBgm, "<BGM src=\"snow\">")));
  MoviePlayer* movie = game().moviePlayer();
  ASSERT_TRUE(movie);
  ASSERT_TRUE(movie->open(handle(), "MOVIE\\opening.mpg", 0, 0, 0, 1));
  WindowHandle video;
  for (WindowHandle child : childrenOf(handle())) {
    if (className(child) == MoviePlayer::kVideoWindowClass) video = child;
  }
  ASSERT_TRUE(video);
  moveWindow(handle(), 40, 30, window->windowWidth(), window->windowHeight(), false);
  window->toggleFullScreen();
  ASSERT_TRUE(isWindowFullScreen(handle()));
  fs::remove("SAVE/save.dat");

  struct Moment {
    std::string what;
    bool exitSet, fullScreen, shown, movieOpen, saved;
  };
  std::vector<Moment> moments;
  // The engine's own end hides the window and closes the library's too: only this thread's
  // steps count, each the first time.
  const uint32_t ui = currentThreadId();
  const auto note = [&](const std::string& what) {
    if (currentThreadId() != ui) return;
    for (const Moment& m : moments) {
      if (m.what == what) return;
    }
    moments.push_back({what, game().exitEvent.handle()->isSet(), isWindowFullScreen(handle()),
                       isWindowVisible(handle()), isWindow(video), fs::exists("SAVE/save.dat")});
  };
  listener.onLine([&](const std::string& line) {
    if (line == "destroyDebugWindow") note("library closed");
  });
  window->placed = [&] { note("full screen left"); };
  // Leaving full screen puts the window back at the stored place, so storing it changes nothing
  // the registry would write: the place is spoilt once the movie is closed, and the store that
  // follows writes it whole again.
  gDestroyed = [&] {
    note("movie closed");
    RegistryKey key;
    ASSERT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\quillmarc\\vnplayer-demo", key), 0);
    key.setDword("XPos", 999);
    installRegistryWriteHook([&](const fs::path&) { note("position stored"); });
  };
  gDestroyedProcedure =
      reinterpret_cast<WindowProc>(setWindowLong(video, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&watchDestroy)));

  // Yes to the audio device question posts WM_DESTROY: the window is still there to hide.
  platform.boxes().answer(IDYES);
  input::audioDevicesChanged();
  const bool quit = runUntilQuit();
  installRegistryWriteHook(nullptr);
  listener.onLine(nullptr);
  window->placed = nullptr;
  gDestroyed = nullptr;
  ASSERT_TRUE(quit);

  std::vector<std::string> order;
  for (const Moment& m : moments) order.push_back(m.what);
  ASSERT_EQ(order, (std::vector<std::string>{"library closed", "full screen left", "movie closed", "position stored"}));
  const Moment& library = moments[0];
  EXPECT_FALSE(library.exitSet);
  EXPECT_TRUE(library.fullScreen);
  EXPECT_TRUE(library.shown);
  EXPECT_TRUE(library.movieOpen);
  const Moment& left = moments[1];
  EXPECT_TRUE(left.exitSet);
  EXPECT_FALSE(left.fullScreen);
  EXPECT_TRUE(left.movieOpen);
  const Moment& closed = moments[2];
  EXPECT_FALSE(closed.fullScreen);
  EXPECT_FALSE(closed.shown);
  const Moment& stored = moments[3];
  EXPECT_FALSE(stored.shown);
  EXPECT_FALSE(stored.movieOpen);
  for (const Moment& m : moments) EXPECT_FALSE(m.saved) << m.what;
  EXPECT_TRUE(fs::exists("SAVE/save.dat"));

  RegistryKey key;
  ASSERT_EQ(RegistryKey::open(RegistryRoot::CurrentUser, "Software\\quillmarc\\vnplayer-demo", key), 0);
  uint32_t x = 0, y = 0, size = sizeof x;
  ASSERT_EQ(key.queryValue("XPos", nullptr, &x, &size), 0);
  size = sizeof y;
  ASSERT_EQ(key.queryValue("YPos", nullptr, &y, &size), 0);
  EXPECT_EQ(x, 40u);
  EXPECT_EQ(y, 30u);
}

}  // namespace
