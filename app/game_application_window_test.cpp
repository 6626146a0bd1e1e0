/*
 * End-to-end tests of the game window in the headless window system, run on the test thread as the
 * program's user-interface thread. Each test writes a game folder with game.ini and a first
 * script, builds and shows the window, and pumps its queue. It then checks what reaches the Game's
 * mailbox fields and events, the scripted message boxes and dialogs, the values stored in the
 * scoped registry, and the files under SAVE. Many tests stop the engine right after opening, so
 * input lands in the mailbox with nothing consuming it. The fixture owns the registry, the fixed
 * machine description and the scripted boxes, and tears the window down in a set order.
 */
#include "app/game_application_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/app_resources.h"
#include "app/player_entry.h"
#include "core/testing/save_test_support.h"
#include "foundation/kt_error_box.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "media/movie_player.h"
#include "platform/error/last_error.h"
#include "platform/files/path_mapping.h"
#include "platform/media/audio_mixer.h"
#include "platform/registry/registry.h"
#include "platform/shell/shell.h"
#include "platform/sync/event.h"
#include "platform/testing/capture_audio_backend.h"
#include "platform/testing/fixed_system_info.h"
#include "platform/testing/scoped_system_info.h"
#include "platform/testing/scoped_test_registry.h"
#include "platform/testing/scripted_dialogs.h"
#include "platform/testing/scripted_message_boxes.h"
#include "platform/window/headless.h"
#include "platform/window/window_backend.h"
#include "resources/program_resources.h"
#include "scenario/testing/script_test_support.h"
#include "tools/media_fixtures/media_fixtures.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// "設定"
const std::string kSettings = "\x90\xdd\x92\xe8";
// "終了します。よろしいですか？"
const std::string kQuitQuestion =
    "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48";

// Runs the window's message loop, as the program's does, until the queue has nothing left.
// True when the quit message came.
bool pump(KTGameApplicationWindow& window) {
  Message m;
  while (peekMessage(m, nullptr, 0, 0, PM_REMOVE)) {
    // WM_QUIT is returned on before any dispatch, so the caller learns the real loop would have
    // ended; anything queued behind it stays queued.
    if (m.message == WM_QUIT) return true;
    // Mirrors runMessageLoop: a key-down that matches the accelerator table is consumed here and
    // never reaches translateMessage or the window's key handlers.
    if (window.translateAccelerator(m)) continue;
    translateMessage(m);
    dispatchMessage(m);
  }
  return false;
}

// A window whose engine requests fail as a handler's error would.
class FailingWindow : public KTGameApplicationWindow {
 public:
  using KTGameApplicationWindow::KTGameApplicationWindow;
  // Every engine request that reaches onUserMessage throws, so a test can follow windowProcedure's
  // error path: the error box, a -1 result and the posted WM_DESTROY.
  intptr_t onUserMessage(uintptr_t, intptr_t) override { throw KTErrorException(0x57, "broken request"); }
};

// Reads one DWORD from the key that registryKey builds for Name=demo; nullopt when the key or the
// value is absent, so a missing value fails an equality check instead of reading as zero.
std::optional<uint32_t> storedDword(const char* name) {
  RegistryKey key;
  if (RegistryKey::open(RegistryRoot::CurrentUser, "Software\\quillmarc\\demo", key) != 0) return std::nullopt;
  uint32_t value = 0;
  uint32_t size = sizeof value;
  if (key.queryValue(name, nullptr, &value, &size) != 0) return std::nullopt;
  return value;
}

class ApplicationWindowTest : public ScriptFolderTest {
 protected:
  void SetUp() override {
    ScriptFolderTest::SetUp();
    // Gives the system information a fixed processor, so the Game's start-up sees the same machine
    // in every run.
    machine.setProcessor("GenuineIntel", 6, 8, 3, true, 800);
    // The menu, the accelerators and the dialogs, as the program installs them.
    resources::installPlayerResources();
  }
  void TearDown() override {
    // The order matters: the engine stops first, the window is destroyed only if a test has not
    // closed it already, and the pump lets WM_DESTROY and the quit message run before destroy()
    // unregisters the class that the next test registers again.
    if (window) {
      window->game().stop();
      if (isWindow(window->windowHandle())) destroyWindow(window->windowHandle());
      pump(*window);
      window->destroy();
      window.reset();
    }
    // Resources are removed only after the window and its menus are gone.
    setModuleResources(nullptr);
    ScriptFolderTest::TearDown();
  }

  // The game folder with a first script, and the window made for it.
  template <class Window = KTGameApplicationWindow>
  void open(const std::string& script) {
    // Name=demo is the registry key's last part and the caption of the quit question; start names
    // the first script, which is read from the Script folder.
    write("game.ini", "[" + kSettings + "]\r\nName=demo\r\ntitle=Demo\r\nstart=start.txt\r\n");
    write("Script/start.txt", script);
    // The template argument lets a test use a subclass such as FailingWindow; the fixture always
    // holds it through the base pointer.
    window = std::make_unique<Window>(SW_SHOW);
    ASSERT_TRUE(window->registerWindowClass());
    // 1 means the window exists; 0 comes only when the small-screen question is declined, which
    // this desktop never asks.
    ASSERT_EQ(window->createWindow(), 1);
    showWindow(window->windowHandle(), SW_SHOW);
    // Delivers the creation and show messages before the test acts.
    pump(*window);
  }
  Game& game() { return window->game(); }
  WindowHandle handle() { return window->windowHandle(); }

  // The select loop's side of the popup menu: it sends the request with the point, then waits
  // for the reply while this thread goes on with its queue. The id it reads then, or kNoReply
  // when the queue ran dry first (the loop would wait on).
  static constexpr int32_t kNoReply = -100;
  // Both mailbox fields are reset first, so a stale reply from an earlier request cannot pass for
  // this one.
  int32_t requestPopupMenu() {
    game().pendingMenuCommand = -1;
    game().menuReplyEvent.reset();
    // sendMessage runs the window's handler synchronously: the scripted menu is shown and picked
    // inside this call, with the point (200, 150) packed into lParam.
    sendMessage(handle(), kMessageEngineRequest, kRequestPopupMenu, makeLParam(200, 150));
    Message m;
    // The queue is pumped only until the reply event is set; kNoReply (-100) stays distinct from
    // -1, which is the dismissed menu's reply.
    while (!game().menuReplyEvent.handle()->isSet() && peekMessage(m, nullptr, 0, 0, PM_REMOVE)) {
      if (window->translateAccelerator(m)) continue;
      translateMessage(m);
      dispatchMessage(m);
    }
    return game().menuReplyEvent.handle()->isSet() ? game().pendingMenuCommand.load() : kNoReply;
  }

  // A scoped registry keeps XPos and YPos written by one test from reaching the next.
  ScopedTestRegistry registry;
  FixedSystemInfo machine;
  // Installs the fixed machine as the system information for as long as the fixture lives; it is
  // declared after machine, so it is destroyed before it.
  ScopedSystemInfo installed{machine};
  ScriptedMessageBoxes boxes;
  // Declared last, so it would be destroyed before the boxes and the system information even if
  // TearDown did not reset it.
  std::unique_ptr<KTGameApplicationWindow> window;
};

TEST_F(ApplicationWindowTest, InputReachesTheMailboxAsTheEngineReadsIt) {
  open("Hello<K>");
  // The engine would take the input itself: the mailbox is watched with no engine behind it.
  game().stop();
  showWindow(handle(), SW_SHOW);  // the engine's end hides it
  // code is the expected inputCode; click, skipping and autoMode are the expected states of
  // clickEvent, of the fast-forward flags and of auto mode once the input has been pumped.
  struct Case {
    const char* what;
    std::function<void(WindowHandle)> input;
    int32_t code;
    bool click;
    bool skipping;  // left on
    int32_t autoMode;
  };
  const Case cases[] = {
      {"enter", [](WindowHandle w) { input::key(w, VK_RETURN, true, false); }, 13, true, false, 1},
      {"escape", [](WindowHandle w) { input::key(w, VK_ESCAPE, true, false); }, 27, false, false, 0},
      {"space", [](WindowHandle w) { input::key(w, VK_SPACE, true, false); }, 32, true, false, 0},
      {"shift held", [](WindowHandle w) { input::key(w, VK_SHIFT, true, false); }, 16, false, true, 1},
      {"an arrow", [](WindowHandle w) { input::key(w, VK_DOWN, true, false); }, 40, false, false, 1},
      {"wheel toward", [](WindowHandle w) { input::mouseWheel(w, -WHEEL_DELTA, {10, 10}); }, 0x100, false, true, 1},
      {"wheel away", [](WindowHandle w) { input::mouseWheel(w, WHEEL_DELTA, {10, 10}); }, 0x200, false, true, 1},
      {"left button", [](WindowHandle w) { input::mouseButton(w, input::Button::kLeft, true, {120, 340}); }, 1, true,
       false, 1},
      {"right button", [](WindowHandle w) { input::mouseButton(w, input::Button::kRight, true, {120, 340}); }, 2,
       false, false, 0},
  };
  // Each case starts from the same mailbox: fast-forward and stop-effects on, auto mode 1. The
  // result therefore shows which inputs clear them: Escape and the right button end auto mode,
  // while only Shift and the wheel leave fast-forward on.
  for (const Case& c : cases) {
    // Clears the input helper's memory of the previous click before each case.
    input::forgetLastClick();
    game().inputCode = 0;
    game().inputEvent.reset();
    game().clickEvent.reset();
    game().skipping = true;
    game().stopEffectsAtNextCommand = true;
    game().autoMode = 1;
    // The wheel cases show the sign mapping: -WHEEL_DELTA gives 0x100 and +WHEEL_DELTA gives
    // 0x200.
    c.input(handle());
    pump(*window);
    EXPECT_EQ(game().inputCode, c.code) << c.what;
    EXPECT_TRUE(game().inputEvent.handle()->isSet()) << c.what;
    EXPECT_EQ(game().clickEvent.handle()->isSet(), c.click) << c.what;
    EXPECT_EQ(game().skipping, c.skipping) << c.what;
    EXPECT_EQ(game().stopEffectsAtNextCommand, c.skipping) << c.what;
    EXPECT_EQ(game().autoMode, c.autoMode) << c.what;
    // Both buttons are released after each case, so the next case's press is a fresh down; these
    // releases at (120, 340) are also the last mouse events of the loop.
    input::mouseButton(handle(), input::Button::kLeft, false, {120, 340});
    input::mouseButton(handle(), input::Button::kRight, false, {120, 340});
    pump(*window);
  }
  // The position comes from the last button messages, which all used (120, 340).
  EXPECT_EQ(game().mouseX, 120);
  EXPECT_EQ(game().mouseY, 340);

  // Fast-forward lasts while Shift is held.
  input::key(handle(), VK_SHIFT, true, false);
  pump(*window);
  // Fast-forward is forced on after the Shift press, so only Shift's key-up can be what clears it.
  game().skipping = true;
  input::key(handle(), VK_SHIFT, false, false);
  pump(*window);
  EXPECT_FALSE(game().skipping);
}

// The video window covers the game window while a movie plays: a click on it reaches the
// engine as a click at the same place of the game window, and skips a movie that may be skipped.
TEST_F(ApplicationWindowTest, AClickOnTheVideoWindowSkipsASkippableMovie) {
  CaptureAudioBackend capture;  // the movie's clock stands still unless pulled
  std::filesystem::create_directories("MOVIE");
  // The audio part is 17640 samples at 44100 per second, which is 0.4 seconds.
  write("MOVIE/op.mpg", fixtures::encodeMpegMovie(640, 360, 10, fixtures::toneSamples(17640, 2, 44100), 2, 44100));
  // Fitted to the width, 800x450, and moved down: at (0, 175) in the game window.
  open("<MOVIE src=\"MOVIE\\op.mpg\" skip=\"1\" sentery=\"100\">Next<K>");
  // Polls with a 1 ms sleep for up to 20 seconds and returns the final check, so a timeout fails
  // the assertion instead of hanging the test.
  auto pumpUntil = [&](const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < until) {
      pump(*window);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  };
  WindowHandle video = nullptr;
  // The video window is created while the movie starts, so it is looked up by class name among the
  // game window's children after some pumping.
  ASSERT_TRUE(pumpUntil([&] {
    for (WindowHandle child : childrenOf(handle())) {
      if (className(child) == MoviePlayer::kVideoWindowClass) video = child;
    }
    return video != nullptr;
  }));
  ASSERT_EQ(windowRect(video), (PixelRect{0, 175, 800, 625}));
  ASSERT_TRUE(game().movieRunning());
  // The engine does not run while the movie plays.
  EXPECT_FALSE(game().runEvent.handle()->isSet());

  // The buttons go to the video window, at (400, 125) of its own client area.
  const intptr_t at = intptr_t(125 << 16 | 400);
  sendMessage(video, WM_LBUTTONDOWN, MK_LBUTTON, at);
  sendMessage(video, WM_LBUTTONUP, 0, at);
  // Skipping ends the movie and lets the engine run again; both conditions are awaited together.
  ASSERT_TRUE(pumpUntil([&] { return !game().movieRunning() && game().runEvent.handle()->isSet(); }));
  EXPECT_EQ(game().mouseX, 400);
  EXPECT_EQ(game().mouseY, 300);
  EXPECT_FALSE(isWindow(video));
}

TEST_F(ApplicationWindowTest, AcceleratorsHandTheEngineTheirCommandUnlessMasked) {
  open("Hello<K>");
  game().stop();
  const struct {
    uint32_t key;
    int32_t command;
    int32_t bit;
  } table[] = {{'S', 40001, 0x2},  {'L', 40002, 0x4},  {'T', 40003, 0x8},   {'N', 40005, 0x20}, {'M', 40006, 0x80},
               {'B', 40007, 0x40}, {'A', 40022, 0x100}, {'E', 40023, 0x200}, {'F', 40004, 0x1}};
  // Ctrl is held for the whole table, so each letter is Ctrl+letter as the accelerator table
  // expects.
  input::key(handle(), VK_CONTROL, true, false);
  pump(*window);
  for (const auto& a : table) {
    for (bool masked : {true, false}) {
      // Masked sets only this command's bit; unmasked sets every other bit of 0x3FF, so only its
      // own bit is clear. This shows each command checks its own bit and no other.
      game().setMenuDisableMask(masked ? a.bit : ~a.bit & 0x3FF);
      // The sentinel shows the press wrote a reply, and commandEvent shows it was signalled.
      game().pendingCommand = 12345;
      game().commandEvent.reset();
      input::key(handle(), a.key, true, false);
      input::key(handle(), a.key, false, false);
      pump(*window);
      // Ctrl+F switches full screen itself and hands the engine -1.
      const int32_t expected = masked || a.command == 40004 ? -1 : a.command;
      EXPECT_EQ(game().pendingCommand, expected) << a.command << " masked " << masked;
      EXPECT_TRUE(game().commandEvent.handle()->isSet()) << a.command;
    }
  }
  // The table's last entry, Ctrl+F pressed masked and unmasked, leaves the window in full screen.
  EXPECT_TRUE(window->fullScreen());
  EXPECT_TRUE(isWindowFullScreen(handle()));
  // Releases Ctrl so no later input is read as a Ctrl combination.
  input::key(handle(), VK_CONTROL, false, false);
  pump(*window);
}

TEST_F(ApplicationWindowTest, ThePopupMenuGreysWhatTheMaskDisablesAndChecksAutoMode) {
  open("Hello<K>");
  game().stop();
  // Three bits masked and auto mode on; the expected list has exactly three greyed items, and the
  // auto-mode item is both greyed and checked.
  game().setMenuDisableMask(0x2 | 0x10 | 0x100);
  game().autoMode = 1;
  ScriptedDialogs dialogs;
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  bool openMeanwhile = false;
  dialogs.onMenu([&](MenuDriver& driver) {
    for (const MenuItem& item : driver.menu().items) seen.emplace_back(item.id, item.flags);
    // Sampled while the menu is up, to show popupOpen covers the whole time the menu is shown.
    openMeanwhile = window->popupOpen();
    driver.pick(40015);
  });
  EXPECT_EQ(requestPopupMenu(), 40015);
  // The items in menu order, with separators as id 0; every item not greyed has flags 0.
  const std::vector<std::pair<uint32_t, uint32_t>> expected{
      {40019, 0},          {0, MF_SEPARATOR}, {40015, 0},          {40021, MF_GRAYED | MF_CHECKED},
      {40017, 0},          {40016, 0},        {0, MF_SEPARATOR},   {40011, MF_GRAYED},
      {40012, 0},          {40013, 0},        {40014, 0},          {0, MF_SEPARATOR},
      {40020, MF_GRAYED},  {40018, 0}};
  EXPECT_EQ(seen, expected);
  EXPECT_TRUE(openMeanwhile);
}

// The reply is there when the menu's request returns: the loop neither waits for a later key-up
// nor takes a key-up that came before the pick for "none", and once the menu is gone a right
// click stops auto mode again.
TEST_F(ApplicationWindowTest, ThePopupMenuAnswersWithThePickOrNoneAsItCloses) {
  open("Hello<K>");
  game().stop();
  showWindow(handle(), SW_SHOW);  // the engine's end hides it
  ScriptedDialogs dialogs;
  const struct {
    const char* what;
    bool pick;
    // The key-up is queued while the menu is still open, so it sits in the queue before the pick
    // is made.
    bool keyUpFirst;  // the key that chose is released before the loop reads the reply
    int32_t reply;
  } cases[] = {
      {"a pick", true, false, 40015},
      {"a pick whose key-up comes first", true, true, 40015},
      {"dismissed", false, false, -1},
  };
  for (const auto& c : cases) {
    dialogs.onMenu([&](MenuDriver& driver) {
      if (c.keyUpFirst) input::key(handle(), VK_RETURN, false, false);
      if (c.pick) {
        driver.pick(40015);
      } else {
        driver.dismiss();
      }
    });
    // The reply is read as soon as the request returns, whether or not a key-up is still queued.
    EXPECT_EQ(requestPopupMenu(), c.reply) << c.what;
    EXPECT_FALSE(window->popupOpen()) << c.what;
    // Pumping the leftover key-up afterwards must not overwrite the reply.
    pump(*window);
    EXPECT_EQ(game().pendingMenuCommand, c.reply) << c.what;

    // A right click after the menu has closed ends auto mode again, as in the input test, so the
    // menu leaves no state behind that swallows the click.
    game().autoMode = 1;
    input::forgetLastClick();
    input::mouseButton(handle(), input::Button::kRight, true, {100, 100});
    input::mouseButton(handle(), input::Button::kRight, false, {100, 100});
    pump(*window);
    EXPECT_EQ(game().autoMode, 0) << c.what;
  }
  // One menu for each of the three cases.
  EXPECT_EQ(dialogs.menusShown(), 3u);
}

TEST_F(ApplicationWindowTest, ThePopupMenusSettingsItemRunsTheSettingsDialogBeforeItAnswers) {
  open("Hello<K>");
  game().stop();
  ScriptedDialogs dialogs;
  dialogs.onMenu([](MenuDriver& driver) { driver.pick(command::kMenuSettings); });
  bool answeredMeanwhile = true;
  dialogs.onDialog(106, [&](DialogDriver& d) {
    // Read from inside the dialog: the menu's reply must not yet be signalled while the settings
    // dialog is open.
    answeredMeanwhile = game().menuReplyEvent.handle()->isSet();
    d.key(VK_ESCAPE);
  });
  EXPECT_EQ(requestPopupMenu(), command::kMenuSettings);
  EXPECT_EQ(dialogs.dialogsShown(), std::vector<int32_t>{106});
  // The loop's automatic advance after the settings starts only once the dialog has closed.
  EXPECT_FALSE(answeredMeanwhile);
  EXPECT_FALSE(window->popupOpen());
}

TEST_F(ApplicationWindowTest, ClosingAsksWhileTheEngineRunsAndTheEndWritesTheGlobalData) {
  open("Hello<K>");
  // A set owner means the engine thread is running; closing asks only in that state.
  ASSERT_TRUE(game().owner.load());
  boxes.answer(IDNO);
  postMessage(handle(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(pump(*window));
  ASSERT_EQ(boxes.requests().size(), 1u);
  EXPECT_EQ(boxes.requests()[0].text, kQuitQuestion);
  EXPECT_EQ(boxes.requests()[0].caption, "demo");
  // The low four bits of the flags hold the button set.
  EXPECT_EQ(boxes.requests()[0].flags & 0xF, MB_YESNO);
  // Answering No keeps both the window and the running engine.
  EXPECT_TRUE(isWindow(handle()));
  EXPECT_TRUE(game().owner.load());

  // Moved to (40, 30) so that the place stored on closing can be checked.
  moveWindow(handle(), 40, 30, window->windowWidth(), window->windowHeight(), false);
  boxes.answer(IDYES);
  postMessage(handle(), WM_CLOSE, 0, 0);
  // Yes ends the loop; the global save data and the window place are written on the way out.
  EXPECT_TRUE(pump(*window));
  EXPECT_FALSE(isWindow(handle()));
  EXPECT_TRUE(std::filesystem::exists("SAVE/save.dat"));
  EXPECT_EQ(storedDword("XPos"), 40u);
  EXPECT_EQ(storedDword("YPos"), 30u);
}

TEST_F(ApplicationWindowTest, AnAudioDeviceChangeAsksWhetherToEndAndYesEndsTheGame) {
  open("Hello<K>");
  // "オーディオデバイスが変更されました。正常動作が保証されませんので終了します。\nよろしいですか？"
  const std::string question =
      "\x83\x49\x81\x5b\x83\x66\x83\x42\x83\x49\x83\x66\x83\x6f\x83\x43\x83\x58\x82\xaa\x95\xcf\x8d\x58\x82\xb3\x82\xea"
      "\x82\xdc\x82\xb5\x82\xbd\x81\x42\x90\xb3\x8f\xed\x93\xae\x8d\xec\x82\xaa\x95\xdb\x8f\xd8\x82\xb3\x82\xea\x82\xdc"
      "\x82\xb9\x82\xf1\x82\xcc\x82\xc5\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42\x0a\x82\xe6\x82\xeb\x82\xb5\x82"
      "\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48";
  // "オーディオデバイスが変更されました"
  const std::string caption = question.substr(0, 34);
  boxes.answer(IDNO);
  input::audioDevicesChanged();  // as the system tells every top-level window
  EXPECT_FALSE(pump(*window));
  ASSERT_EQ(boxes.requests().size(), 1u);
  EXPECT_EQ(boxes.requests()[0].text, question);
  EXPECT_EQ(boxes.requests()[0].caption, caption);
  // The exact flags are checked, not only the button set.
  EXPECT_EQ(boxes.requests()[0].flags, uint32_t{MB_YESNO | MB_ICONINFORMATION | MB_TOPMOST});
  EXPECT_EQ(boxes.requests()[0].owner, handle());
  // After No the engine still runs.
  EXPECT_TRUE(game().owner.load());

  boxes.answer(IDYES);
  input::audioDevicesChanged();
  // Yes ends the loop just as a confirmed close does, and the save data is written.
  EXPECT_TRUE(pump(*window));
  EXPECT_EQ(boxes.requests().size(), 2u);
  EXPECT_TRUE(fs::exists("SAVE/save.dat"));
}

TEST_F(ApplicationWindowTest, TheSessionsEndEndsTheGameWithoutAQuestion) {
  open("Hello<K>");
  // A wParam of zero means the session continues, so nothing must end.
  postMessage(handle(), WM_ENDSESSION, 0, 0);  // the session goes on
  EXPECT_FALSE(pump(*window));
  EXPECT_TRUE(game().owner.load());
  // A real session end closes the game with no question box, and still writes the save data.
  input::endSession();
  EXPECT_TRUE(pump(*window));
  EXPECT_TRUE(boxes.requests().empty());
  EXPECT_TRUE(fs::exists("SAVE/save.dat"));
}

TEST_F(ApplicationWindowTest, TheEndTagClosesWithoutAQuestion) {
  open("<END>");
  // The engine ends the game and closes the window itself.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (isWindow(handle()) && std::chrono::steady_clock::now() < until) {
    pump(*window);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(isWindow(handle()));
  EXPECT_TRUE(boxes.requests().empty());
  EXPECT_TRUE(std::filesystem::exists("SAVE/save.dat"));
}

TEST_F(ApplicationWindowTest, AVariableSetFromInsideTheProcessReachesTheRunningEngine) {
  // The engine goes round until the variable stops it; END then closes the window.
  open("<MARKER name=\"#loop\"><A href=\"#end\" operator=\"#stop\"><A href=\"#loop\"><MARKER name=\"#end\"><END>");
  ASSERT_TRUE(isWindow(handle()));
  // Both parameters point at zero-terminated texts that the handler must use during the
  // synchronous call; both are plain ASCII, so they are also valid in CP932.
  sendMessage(handle(), kMessageSetVariable, reinterpret_cast<uintptr_t>("stop"), reinterpret_cast<intptr_t>("1"));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The engine must see the variable while it loops, leave the loop and reach END, which closes
  // the window.
  while (isWindow(handle()) && std::chrono::steady_clock::now() < until) {
    pump(*window);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(isWindow(handle()));
  EXPECT_TRUE(boxes.requests().empty());
}

TEST_F(ApplicationWindowTest, FullScreenAndBackKeepsTheWindowPlace) {
  open("Hello<K>");
  // Moved to (70, 50) so that the place kept while in full screen can be checked.
  moveWindow(handle(), 70, 50, window->windowWidth(), window->windowHeight(), false);
  window->toggleFullScreen();
  EXPECT_TRUE(window->fullScreen());
  EXPECT_TRUE(isWindowFullScreen(handle()));
  // In full screen the window covers the 800 x 600 mode exactly, has no caption, and the display
  // has switched mode.
  EXPECT_EQ(windowRect(handle()), (PixelRect{0, 0, 800, 600}));
  EXPECT_EQ(getWindowLong(handle(), GWL_STYLE) & WS_CAPTION, 0);
  EXPECT_TRUE(game().displayDevice().display()->switchedMode());
  // The windowed place is stored when full screen begins, not only when the window closes.
  EXPECT_EQ(storedDword("XPos"), 70u);
  EXPECT_EQ(storedDword("YPos"), 50u);

  window->toggleFullScreen();
  EXPECT_FALSE(window->fullScreen());
  EXPECT_FALSE(isWindowFullScreen(handle()));
  EXPECT_FALSE(game().displayDevice().display()->switchedMode());
  const PixelRect r = windowRect(handle());
  EXPECT_EQ(r.left, 70);
  EXPECT_EQ(r.top, 50);
  // Back in a window, the frame returns to (70, 50) and the client area is again 800 x 600.
  EXPECT_EQ(clientRect(handle()), (PixelRect{0, 0, 800, 600}));
}

TEST_F(ApplicationWindowTest, TheScriptsSettingsRequestOpensTheDialogAndWebAddressesGoToTheOpener) {
  std::vector<std::vector<std::string>> started;
  // Every program start is captured instead of run; the previous starter is put back before the
  // checks, so a failed check cannot leave it in place.
  ProgramStarter previous = setProgramStarter([&](const std::vector<std::string>& argv) {
    started.push_back(argv);
    return true;
  });
  ScriptedDialogs dialogs;
  bool engineRan = true;
  dialogs.onDialog(106, [&](DialogDriver& d) {
    // Read inside the dialog: the engine does not run while the settings dialog is open.
    engineRan = game().runEvent.handle()->isSet();
    d.selectTab(1005, 3);
    d.press(1072);  // the link on the version page
    d.key(VK_ESCAPE);
  });
  open("<SYSTEM cmd=\"1\" value=\"config\"><SYSTEM cmd=\"1\" value=\"url\" url=\"example.org/demo\">Hello<K>");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits for both starts: the dialog's link and the script's url request.
  while (started.size() < 2 && std::chrono::steady_clock::now() < until) {
    pump(*window);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  setProgramStarter(previous);
  EXPECT_EQ(dialogs.dialogsShown(), std::vector<int32_t>{106});
  EXPECT_FALSE(engineRan);
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"xdg-open", "http://www.example.com/"},
                                                            {"xdg-open", "http://example.org/demo"}}));
  EXPECT_TRUE(boxes.requests().empty());
}

TEST_F(ApplicationWindowTest, ASecondInstanceOfTheGameEndsAtOnce) {
  write("game.ini", "[" + kSettings + "]\r\nName=demo-instance\r\ntitle=Demo\r\n");
  // An existing named event with the game's Name stands for a running instance.
  std::shared_ptr<Event> running = createEvent(true, true, "demo-instance");
  ASSERT_TRUE(running);
  testing::internal::CaptureStderr();
  // The second instance returns 0 and reports on standard error, with no message box.
  EXPECT_EQ(playerMain(SW_SHOW), 0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("Demo is running already"), std::string::npos) << said;
  EXPECT_TRUE(boxes.requests().empty());
}

TEST_F(ApplicationWindowTest, AnInstanceEventThatCannotBeMadeIsAnErrorNotAnotherInstance) {
  write("game.ini", "[" + kSettings + "]\r\nName=demo-no-lock\r\ntitle=Demo\r\n");
  // The named event's lock file has no folder to live in.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string previous = runtime ? runtime : "";
  // The variable is restored on both paths before any check, so a failing check cannot leak it to
  // other tests.
  setenv("XDG_RUNTIME_DIR", (fs::current_path() / "missing").c_str(), 1);
  const int32_t exitCode = playerMain(SW_SHOW);
  if (runtime) {
    setenv("XDG_RUNTIME_DIR", previous.c_str(), 1);
  } else {
    unsetenv("XDG_RUNTIME_DIR");
  }
  // A failure to create the event gives -1 and an error box, not the running-instance path.
  EXPECT_EQ(exitCode, -1);
  ASSERT_EQ(boxes.requests().size(), 1u);
  EXPECT_EQ(boxes.requests()[0].text, errorBoxText(kErrorFileNotFound, "Event").text());
}

TEST_F(ApplicationWindowTest, ASmallScreenAsksForFullScreenAndCancelEndsBeforeAWindowIsMade) {
  write("game.ini", "[" + kSettings + "]\r\nName=demo\r\ntitle=Demo\r\nstart=start.txt\r\n");
  write("Script/start.txt", "Hello<K>");
  // A desktop 560 pixels high cannot hold the 600-pixel client area, so createWindow asks first.
  headless::installDesktop({0, 0, 800, 560}, {0, 0, 800, 560});
  struct DesktopBack {
    // Runs as the test leaves, even when an ASSERT returns early, so later tests get the normal
    // desktop back.
    ~DesktopBack() { headless::installDesktop({0, 0, 1280, 1024}, {0, 0, 1280, 1024}); }
  } desktopBack;
  // "現在の画面サイズが800×600以下です。\nフルスクリーンモードに切り替えますか？\n（キャンセルで終了）"
  const std::string question =
      "\x8c\xbb\x8d\xdd\x82\xcc\x89\xe6\x96\xca\x83\x54\x83\x43\x83\x59\x82\xaa\x38\x30\x30\x81\x7e\x36\x30\x30\x88\xc8"
      "\x89\xba\x82\xc5\x82\xb7\x81\x42\x0a\x83\x74\x83\x8b\x83\x58\x83\x4e\x83\x8a\x81\x5b\x83\x93\x83\x82\x81\x5b\x83"
      "\x68\x82\xc9\x90\xd8\x82\xe8\x91\xd6\x82\xa6\x82\xdc\x82\xb7\x82\xa9\x81\x48\x0a\x81\x69\x83\x4c\x83\x83\x83\x93"
      "\x83\x5a\x83\x8b\x82\xc5\x8f\x49\x97\xb9\x81\x6a";
  const int32_t frameX = getSystemMetrics(SM_CXDLGFRAME);
  // No first: nothing is stored yet, so the window stands centred, partly off the screen.
  for (int answer : {IDNO, IDYES, IDCANCEL}) {
    SCOPED_TRACE(answer);
    const size_t asked = boxes.requests().size();
    boxes.answer(answer);
    // A new window for each answer; the previous one was destroyed and its class unregistered at
    // the end of the last turn.
    window = std::make_unique<KTGameApplicationWindow>(SW_SHOW);
    ASSERT_TRUE(window->registerWindowClass());
    const int32_t made = window->createWindow();
    ASSERT_EQ(boxes.requests().size(), asked + 1);
    const MessageBoxRequest box = boxes.requests().back();
    EXPECT_EQ(box.text, question);
    EXPECT_EQ(box.flags, uint32_t{MB_YESNOCANCEL | MB_TOPMOST});
    // No window exists yet when the question is asked, so the box has no owner.
    EXPECT_FALSE(box.owner);
    const int32_t width = window->windowWidth();
    const int32_t height = window->windowHeight();
    if (answer == IDCANCEL) {
      EXPECT_EQ(made, 0);
      // With Cancel no handle was ever set, so destroy() below unregisters nothing and the test
      // removes the class itself.
      EXPECT_FALSE(handle());
      unregisterClass(KTGameApplicationWindow::kClassName);  // the program ends here
    } else {
      ASSERT_EQ(made, 1);
      EXPECT_EQ(window->fullScreen(), answer == IDYES);
      if (answer == IDNO) {
        // Centred on the 800 x 560 desktop; a window taller than 560 gets a negative top.
        EXPECT_EQ(windowRect(handle()), (PixelRect{(800 - width) / 2, (560 - height) / 2, (800 - width) / 2 + width,
                                                   (560 - height) / 2 + height}));
      } else {
        // The place kept for leaving full screen puts the client area's left edge on the screen's.
        EXPECT_EQ(storedDword("XPos"), static_cast<uint32_t>(800 - width + frameX));
      }
      game().stop();
      destroyWindow(handle());
      pump(*window);
    }
    window->destroy();
    window.reset();
  }
}

TEST_F(ApplicationWindowTest, AnErrorInAHandlerIsShownAndEndsTheProgramThroughTheDestruction) {
  open<FailingWindow>("Hello<K>");
  // The handler's error becomes -1 from the send, one topmost error box, and a posted WM_DESTROY.
  EXPECT_EQ(sendMessage(handle(), kMessageEngineRequest, kRequestCommand, 0), -1);
  ASSERT_EQ(boxes.requests().size(), 1u);
  EXPECT_EQ(boxes.requests()[0].text, errorBoxText(0x57, "broken request").text());
  EXPECT_TRUE(boxes.requests()[0].flags & MB_TOPMOST);
  // The posted WM_DESTROY shuts the game down and ends the message loop.
  EXPECT_TRUE(pump(*window));
  EXPECT_TRUE(fs::exists("SAVE/save.dat"));
}

TEST_F(ApplicationWindowTest, ADroppedScriptRestartsTheGameButAFolderOrAMissingFileDoesNothing) {
  open("Hello<K>");
  game().stop();
  showWindow(handle(), SW_SHOW);  // the engine's end hides it
  // The window accepts dropped files only after this call.
  dragAcceptFiles(handle(), true);  // as with the debugging library
  write("dropped.txt", "Dropped<K>");
  fs::create_directories("folder");
  const struct {
    const char* what;
    const char* file;
    bool jumps;
  } cases[] = {{"a script", "dropped.txt", true}, {"a folder", "folder", false}, {"a missing file", "missing.txt", false}};
  for (const auto& c : cases) {
    game().loadEvent.reset();
    // Pending slot 5 is the marker: a dropped script sets loadEvent and clears the slot to -1,
    // while a folder or a missing file leaves both alone.
    game().setPendingLoadSlot(5);
    // The host path is first turned into the form the program uses for paths.
    input::dropFiles(handle(), {programPathOf(fs::absolute(c.file).string())}, {100, 100});
    pump(*window);
    EXPECT_EQ(game().loadEvent.handle()->isSet(), c.jumps) << c.what;
    EXPECT_EQ(game().pendingLoadSlot(), c.jumps ? -1 : 5) << c.what;
  }
}

TEST_F(ApplicationWindowTest, TheSaveTagAndTheMenuRunTheSaveAndLoadScreenOnTheWindowsThread) {
  ScriptedDialogs dialogs;
  save_test::QuitWatchdog watchdog;
  std::atomic<bool> pausedMeanwhile{false};
  std::atomic<uint32_t> screenThread{0};
  std::string title;
  dialogs.onDialog(112, [&](DialogDriver& d) {
    // Records the thread the screen runs on and whether the engine was paused meanwhile.
    screenThread = currentThreadId();
    pausedMeanwhile = !game().runEvent.handle()->isSet();
    title = windowText(d.dialog());
    // The comment dialog, when the settings ask for it.
    dialogs.onDialog(107, [](DialogDriver& c) { c.press(IDC_OK); });
    d.press(300);
  });
  // The engine asks for the screen; it runs here, on the window's thread, while the engine waits.
  open("<SAVE>Hello<K>");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The save file is written on the engine's side, so the test polls for it.
  while (!std::filesystem::exists("SAVE/save00.dat") && std::chrono::steady_clock::now() < until) {
    pump(*window);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(std::filesystem::exists("SAVE/save00"));
  EXPECT_EQ(screenThread, currentThreadId());
  EXPECT_TRUE(pausedMeanwhile);
  EXPECT_EQ(title, "\x83\x5a\x81\x5b\x83\x75");  // セーブ

  // The popup menu's load command opens it in load mode.
  dialogs.onDialog(112, [&](DialogDriver& d) {
    title = windowText(d.dialog());
    d.close();
  });
  // Called directly on the test thread, as a menu pick would be; the dialog opens in load mode and
  // closing it lets the engine run on.
  window->onMenuCommand(command::kMenuLoad);
  EXPECT_EQ(dialogs.dialogsShown().back(), 112);
  EXPECT_EQ(title, "\x83\x8d\x81\x5b\x83\x68");  // ロード
  EXPECT_TRUE(game().runEvent.handle()->isSet());
  EXPECT_FALSE(watchdog.expired());
}

}  // namespace
