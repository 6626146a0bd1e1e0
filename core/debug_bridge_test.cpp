#include "core/debug_bridge.h"
#include "core/debug_notices.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/testing/game_test_support.h"
#include "foundation/kt_file.h"
#include "platform/testing/scoped_temp_folder.h"
#include "platform/testing/scripted_message_boxes.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"
#include "platform/window/message_loop.h"
#include "platform/window/window.h"

namespace {

namespace fs = std::filesystem;

using Lines = std::vector<std::string>;

KTString t(const char* s) { return KTString(s, -1); }

std::string pointer(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

// A window handle as the library receives it.
std::string pointer(platform::WindowHandle window) {
  return pointer(reinterpret_cast<const void*>(static_cast<uintptr_t>(window.value())));
}

// The sample library's window (the first of its kind when several are left) and the text of each
// of its rows, top to bottom.
platform::WindowHandle sampleWindow() { return platform::findWindow("DebugSampleWindow", "debug.dll"); }

Lines shownRows(platform::WindowHandle window) {
  Lines rows;
  for (intptr_t id = 1; platform::WindowHandle row = platform::childById(window, id); ++id) {
    rows.push_back(platform::windowText(row));
  }
  return rows;
}

// Serves what the calling thread's queue holds, as the player's message loop does.
void pumpMessages() {
  platform::Message m;
  while (platform::peekMessage(m, nullptr, 0, 0, platform::PM_REMOVE)) platform::dispatchMessage(m);
}

// Whether the process has the file mapped.
bool mapped(const fs::path& file) {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return false;
  const std::string wanted = fs::canonical(file).string();
  char line[4096];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, maps)) found = std::strstr(line, wanted.c_str()) != nullptr;
  std::fclose(maps);
  return found;
}

// What the sample library tells its listener, in order, from any thread. A call whose line
// starts with the held prefix stays inside the library until release.
class Listener {
 public:
  static void receive(void* context, const char* line) { static_cast<Listener*>(context)->add(line); }

  Lines lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  void hold(std::string prefix) {
    std::lock_guard lock(mutex_);
    held_ = std::move(prefix);
  }
  // Waits (in real time, at most 10 s) until a held call is inside the library.
  bool waitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return holding_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_.clear();
    changed_.notify_all();
  }

 private:
  void add(const std::string& line) {
    std::unique_lock lock(mutex_);
    lines_.push_back(line);
    if (held_.empty() || line.rfind(held_, 0) != 0) return;
    holding_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return held_.empty(); });
    lines_.push_back("returned: " + line);
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Lines lines_;
  std::string held_;
  bool holding_ = false;
};

// A game folder of its own (not the current folder) that the module layer loads from.
class DebugBridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    previousFolder_ = platform::gameFolder();
    fs::create_directories(gameFolder_);
    platform::setGameFolder(gameFolder_.string());
    quiet_ = skipFileOpenErrors;
    skipFileOpenErrors = 0;
  }
  void TearDown() override {
    // Windows a test left to this thread close now.
    pumpMessages();
    if (listened_) platform::freeModule(listened_);
    platform::setGameFolder(previousFolder_);
    skipFileOpenErrors = quiet_;
  }

  void install(const char* library) { fs::copy_file(library, gameFolder_ / "debug.dll"); }

  // Installs the sample library and listens to it. The test's own use of the library keeps
  // it loaded until TearDown unless the test lets it go (letGo).
  void installSample() {
    install(KT_DEBUG_SAMPLE);
    listened_ = platform::loadModule("debug.dll");
    ASSERT_NE(listened_, nullptr);
    using Listen = void (*)(void (*)(void*, const char*), void*);
    auto listen = reinterpret_cast<Listen>(platform::findSymbol(listened_, "debugSampleListen"));
    ASSERT_NE(listen, nullptr);
    listen(&Listener::receive, &listener);
  }
  // Gives up the test's own use: the bridge's is then the only one.
  void letGo() {
    ASSERT_TRUE(platform::freeModule(listened_));
    listened_ = nullptr;
  }
  static bool libraryLoaded() { return platform::findLoadedModule("debug.dll") != nullptr; }
  fs::path installed() const { return gameFolder_ / "debug.dll"; }

  platform::ScopedTempFolder current;  // the current folder
  Listener listener;
  const platform::WindowHandle window = platform::WindowHandle::fromValue(0x100000001);  // stands for the game window

 private:
  fs::path gameFolder_ = current.path() / "game";
  std::string previousFolder_;
  platform::ModuleHandle listened_ = nullptr;
  int32_t quiet_ = 0;
};

TEST_F(DebugBridgeTest, TakesTheLibraryOnlyFromTheGameFolder) {
  // debug.dll in the current folder and on the library search path.
  fs::copy_file(KT_DEBUG_SAMPLE, current.path() / "debug.dll");
  if (void* onSearchPath = dlopen("debug.dll", RTLD_NOW)) {
    dlclose(onSearchPath);
  } else {
    ADD_FAILURE() << "the sample library should lie on LD_LIBRARY_PATH (run through ctest)";
  }
  platform::ScriptedMessageBoxes boxes;
  {
    DebugBridge bridge;
    EXPECT_FALSE(bridge.bind(window, nullptr));
    EXPECT_FALSE(bridge.loaded());
    EXPECT_FALSE(libraryLoaded());
    bridge.setCode(1, t("x"));  // skipped
    bridge.destroyWindow();
  }
  EXPECT_TRUE(boxes.requests().empty());  // a missing library is silent
  EXPECT_EQ(skipFileOpenErrors, 0);

  installSample();
  {
    DebugBridge bridge;
    int game = 0;
    EXPECT_TRUE(bridge.bind(window, reinterpret_cast<Game*>(&game)));
    EXPECT_TRUE(bridge.loaded());
    EXPECT_EQ(skipFileOpenErrors, 1);
    EXPECT_EQ(listener.lines(), Lines{"createDebugWindow " + pointer(window) + " " + pointer(&game)});
    EXPECT_TRUE(bridge.bind(window, nullptr));  // bound once
    EXPECT_EQ(listener.lines().size(), 1u);
    letGo();
  }
  // The bridge's destruction closes the window and unloads the library.
  EXPECT_EQ(listener.lines().back(), "destroyDebugWindow");
  EXPECT_FALSE(libraryLoaded());
  EXPECT_FALSE(mapped(installed()));
  EXPECT_FALSE(sampleWindow());
}

TEST_F(DebugBridgeTest, EachNoticeReachesTheLibraryWithItsValues) {
  installSample();
  DebugBridge bridge;
  ASSERT_TRUE(bridge.bind(window, nullptr));
  listener.clear();
  const KTString faces("a body ", -1);
  bridge.setCode(0x4000, t("<CALC workname=\"a\" operator=\"1\">"));
  bridge.setReg(t("a"), t("\x83\x65\x83\x58\x83\x67"), 1);  // a CP932 value passes as it is
  bridge.setReg(t("b"), t("2"), 0);
  bridge.setTitle(t("start"));
  bridge.setBackground(t("bg01"));
  bridge.setBustup(0, &faces);
  bridge.setBustup(4, nullptr);
  bridge.setGlass(t("g0"), t(""), t("g2"));

  // The library's window, one of this program's, shows the latest values.
  const platform::WindowHandle shown = sampleWindow();
  ASSERT_TRUE(shown);
  Lines rows = shownRows(shown);
  ASSERT_EQ(rows.size(), 22u);
  EXPECT_EQ(Lines(rows.begin(), rows.begin() + 13),
            (Lines{"script: start", "command: 4000 <CALC workname=\"a\" operator=\"1\">", "background: bg01",
                   "glass: g0, , g2", "bustup 0: a body ", "bustup 1: ", "bustup 2: ", "bustup 3: ", "bustup 4: -",
                   "variables: 2", "a = \x83\x65\x83\x58\x83\x67 (global)", "b = 2 (local)", ""}));
  // A reset lets the local variables go.
  bridge.reset();
  rows = shownRows(shown);
  EXPECT_EQ(Lines(rows.begin() + 9, rows.begin() + 12), (Lines{"variables: 1", "a = \x83\x65\x83\x58\x83\x67 (global)", ""}));

  bridge.destroyWindow();
  EXPECT_FALSE(platform::isWindow(shown));
  bridge.destroyWindow();  // may come more than once
  EXPECT_EQ(listener.lines(), (Lines{"setDebugCode 4000 <CALC workname=\"a\" operator=\"1\">",
                                     "setDebugReg a=\x83\x65\x83\x58\x83\x67 1", "setDebugReg b=2 0",
                                     "setDebugTitle start", "setDebugBackground bg01", "setDebugBustup 0 a body ",
                                     "setDebugBustup 4 (none)", "setDebugGlass g0,,g2", "setDebugReset",
                                     "destroyDebugWindow", "destroyDebugWindow"}));
}

// The engine's notices while it runs a script, through the bridge as its DebugNotices.
class DebugBridgeGameTest : public ScriptFolderTest {
 protected:
  DebugBridgeGameTest()
      : mainWindow(log, "main"),
        skipIndicator(log, "skip"),
        sound(log),
        compositor(log),
        widgets(log),
        owner(log),
        game(log, GameLinks{&bridge, &mainWindow, &skipIndicator, &sound, &compositor, &widgets}) {}
  void SetUp() override {
    ScriptFolderTest::SetUp();
    previousFolder_ = platform::gameFolder();
    platform::setGameFolder("");  // the current folder: the test's game folder
  }
  void TearDown() override {
    game.stop();
    platform::setGameFolder(previousFolder_);
    ScriptFolderTest::TearDown();
  }

  CallLog log;
  RecordingWindow mainWindow;
  RecordingWindow skipIndicator;
  RecordingSound sound;
  RecordingCompositor compositor;
  RecordingWidgets widgets;
  TestOwner owner;
  Listener listener;  // outlives the bridge, which reports to it to the end
  DebugBridge bridge;
  RecordingGame game;

 private:
  std::string previousFolder_;
};

TEST_F(DebugBridgeGameTest, TheRunningEngineReportsEachCommandAndVariable) {
  fs::copy_file(KT_DEBUG_SAMPLE, "debug.dll");
  platform::ModuleHandle own = platform::loadModule("debug.dll");
  ASSERT_NE(own, nullptr);
  using Listen = void (*)(void (*)(void*, const char*), void*);
  reinterpret_cast<Listen>(platform::findSymbol(own, "debugSampleListen"))(&Listener::receive, &listener);
  ASSERT_TRUE(bridge.bind(owner.windowHandle(), &game));

  write("Script/test.txt", "<CALC workname=\"a\" operator=\"1\">Text<END>");
  game.scriptHolder().script().load(kt("Script\\test.txt"));
  game.loadEvent.create(true, false);
  game.start(&owner);
  game.resume();
  ASSERT_EQ(platform::waitForSingleObject(*game.thread.handle(), 10000), platform::kWaitObject0);
  EXPECT_EQ(listener.lines(),
            (Lines{"createDebugWindow " + pointer(owner.windowHandle()) + " " + pointer(&game),
                   "setDebugCode 4000 <CALC workname=\"a\" operator=\"1\">", "setDebugReg a= 0", "setDebugReg a=1 0",
                   "setDebugCode ffff Text", "setDebugCode 4001 <END>", "destroyDebugWindow"}));
  platform::freeModule(own);
}

// A notice held inside the library on an engine thread of its own while another thread
// destroys the bridge; the destruction's wait runs on the test clock.
class DebugBridgeShutdownTest : public DebugBridgeTest {
 protected:
  void SetUp() override {
    DebugBridgeTest::SetUp();
    installSample();
    bridge = std::make_unique<DebugBridge>();
    ASSERT_TRUE(bridge->bind(window, nullptr));
    letGo();
    listener.hold("setDebugCode");
    engine = std::thread([this] { bridge->setCode(1, t("held")); });
    ASSERT_TRUE(listener.waitUntilHeld());
    shutdown = std::thread([this] { bridge = nullptr; });
    ASSERT_TRUE(clock.waitForTimedWaits(1));  // the destruction waits for the call
  }
  void TearDown() override {
    listener.release();
    if (shutdown.joinable()) shutdown.join();
    if (engine.joinable()) engine.join();
    DebugBridgeTest::TearDown();
  }

  platform::TestClock clock;
  std::unique_ptr<DebugBridge> bridge;
  std::thread engine;
  std::thread shutdown;
};

TEST_F(DebugBridgeShutdownTest, TheUnloadWaitsForACallStillRunning) {
  EXPECT_TRUE(libraryLoaded());
  listener.release();
  shutdown.join();
  engine.join();
  EXPECT_FALSE(libraryLoaded());
  EXPECT_FALSE(mapped(installed()));
  EXPECT_EQ(listener.lines(), (Lines{"createDebugWindow " + pointer(window) + " " + pointer(nullptr),
                                     "setDebugCode 1 held", "destroyDebugWindow", "returned: setDebugCode 1 held"}));
  // The library's window was closed from another thread than its own: it closes when its
  // thread next serves its queue, with the library gone, and nothing of it runs then.
  const platform::WindowHandle shown = sampleWindow();
  ASSERT_TRUE(shown);
  pumpMessages();
  EXPECT_FALSE(platform::isWindow(shown));
}

TEST_F(DebugBridgeShutdownTest, ACallPastTheSecondUnloadsTheLibraryWhenItReturns) {
  clock.advance(1000);
  shutdown.join();  // the game goes on closing after one second
  EXPECT_TRUE(libraryLoaded()) << "the library was unloaded under a running call";
  listener.release();
  engine.join();
  EXPECT_FALSE(libraryLoaded());
}

TEST_F(DebugBridgeTest, ALibraryWithoutItsWindowIsRefusedWithOneMessage) {
  install(KT_DEBUG_WITHOUT_WINDOW);
  platform::ScriptedMessageBoxes boxes;
  {
    DebugBridge bridge;
    EXPECT_FALSE(bridge.bind(window, nullptr));
    EXPECT_FALSE(bridge.loaded());
    EXPECT_FALSE(libraryLoaded());
    bridge.setCode(1, t("x"));
    bridge.destroyWindow();
  }
  ASSERT_EQ(boxes.requests().size(), 1u);
  const platform::MessageBoxRequest box = boxes.requests()[0];
  EXPECT_EQ(box.owner, window);
  EXPECT_EQ(box.caption, "debug.dll");
  EXPECT_NE(box.text.find("createDebugWindow"), std::string::npos);
  EXPECT_EQ(box.text.find("destroyDebugWindow"), std::string::npos);
  EXPECT_EQ(skipFileOpenErrors, 0);
}

TEST_F(DebugBridgeTest, ALibraryWithItsWindowOnlySkipsEveryNotice) {
  install(KT_DEBUG_WINDOW_ONLY);
  platform::ModuleHandle own = platform::loadModule("debug.dll");
  ASSERT_NE(own, nullptr);
  auto calls = reinterpret_cast<int (*)()>(platform::findSymbol(own, "debugVariantCalls"));
  ASSERT_NE(calls, nullptr);
  {
    DebugBridge bridge;
    ASSERT_TRUE(bridge.bind(window, nullptr));
    EXPECT_EQ(calls(), 1);
    const KTString parts = t("x");
    bridge.setCode(1, t("x"));
    bridge.setReg(t("a"), t("b"), 0);
    bridge.setTitle(t("x"));
    bridge.setBackground(t("x"));
    bridge.setBustup(0, &parts);
    bridge.setGlass(t("a"), t("b"), t("c"));
    bridge.reset();
    EXPECT_EQ(calls(), 1);
  }
  EXPECT_EQ(calls(), 2);  // the window closed at the end
  platform::freeModule(own);
}

}  // namespace
