// The player program itself, run as a user runs it: on a real X display (Xvfb) with its game
// folder, to its end. The sample game is played by its inputs, sent through the X server's
// test extension as a user's mouse and keys, and what the window shows is read back from the
// server and compared with the golden pictures of the headless run of the same game.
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
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/game_settings.h"
#include "graphics/dib_image.h"
#include "graphics/testing/golden_picture.h"
#include "platform/registry/registry.h"
#include "platform/sync/event.h"
#include "platform/testing/scoped_test_registry.h"
#include "tools/demo_game/demo_game.h"
#include "tools/mapped_libraries/mapped_libraries.h"
#include "tools/media_fixtures/media_fixtures.h"
#include "tools/pakpack/pak_writer.h"
// Last: it brings Xlib's macros (None, Bool, Status), which would clash with the headers above.
#include "app/testing/player_xvfb_test_support.h"

namespace {

using namespace player_xvfb;

struct ProgramRun {
  int exitCode = -1;
  std::string output;
};

// Runs the command with stdout and stderr into a file; kills it after 60 s (exit code -1).
ProgramRun runCommand(std::vector<std::string> args, const fs::path& log) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  ProgramRun run;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return run;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  std::ifstream in(log);
  run.output.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

class PlayerProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const char* tmp = std::getenv("KT_TEST_TMP");
    folder_ = fs::path(tmp ? tmp : "/tmp") / ("player_program_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "game" / "Script");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The X client libraries keep what they allocate for the process's life.
    std::ofstream(folder_ / "lsan.supp") << "leak:libdbus\nleak:libX11\nleak:libxcb\n";
    setenv("LSAN_OPTIONS", ("suppressions=" + (folder_ / "lsan.supp").string()).c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
  }
  void TearDown() override { fs::remove_all(folder_); }

  void writeGame(const std::string& name, const std::string& script) { writeSmallGame(folder_ / "game", name, script); }
  ProgramRun play() {
    return runCommand({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", KT_PLAYER, (folder_ / "game").string()},
                      folder_ / "player.log");
  }

  fs::path folder_;
};

TEST_F(PlayerProgramTest, PlaysAGameToItsEndOnARealDisplay) {
  writeGame("program-test", "Hello, <B>world</B>.<END>");
  const ProgramRun run = play();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(fs::exists(folder_ / "game" / "SAVE" / "save.dat")) << run.output;
}

// Damaged sounds and a damaged movie, played headless, end the game in order, and the leak check
// at the program's end finds nothing: what SDL keeps for the engine thread that opened the sound
// device goes with that thread.
TEST_F(PlayerProgramTest, DamagedSoundsAndMovieLeaveNoLeakBehind) {
  writeGame("program-test-damaged-media",
            "<SE src=\"broken\"><BGM src=\"broken\"><MOVIE src=\"MOVIE\\cut.mpg\"><WAIT time=\"300\"><END>");
  const fs::path game = folder_ / "game";
  fs::create_directories(game / "SOUND");
  fs::create_directories(game / "MOVIE");
  const std::vector<int16_t> tone = fixtures::toneSamples(44100, 2, 44100);
  std::string sound = fixtures::vorbisWave(fixtures::encodeVorbis(tone, 2, 44100), 2, 44100, 44100);
  for (size_t i = sound.size() / 3; i < sound.size() / 2; ++i) sound[i] = static_cast<char>(0xFF);
  std::ofstream(game / "SOUND" / "broken.wav", std::ios::binary) << sound;
  const std::string movie = fixtures::encodeMpegMovie(160, 120, 10, fixtures::toneSamples(44100 * 10 / 25, 2, 44100), 2,
                                                      44100);
  std::ofstream(game / "MOVIE" / "cut.mpg", std::ios::binary) << movie.substr(0, movie.size() / 2);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  const ProgramRun run = runCommand({KT_PLAYER, game.string()}, folder_ / "player.log");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.find("LeakSanitizer"), std::string::npos) << run.output;
}

// Whether the process catches the signal (its handler is installed), from /proc.
bool catches(pid_t pid, int signal) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) != 0;
  }
  return false;
}

// Headless, with a driver that has no events to wait for, the player idle on a page still hears
// the end signals: SIGTERM and SIGINT each end it in order (exit code 0, the global save data
// written) as on a real display.
TEST_F(PlayerProgramTest, HeadlessItEndsInOrderOnTheEndSignals) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const fs::path game = folder_ / ("signal" + std::to_string(signal));
    writeSmallGame(game, "program-test-signal-" + std::to_string(signal), "Hello<K><END>");
    const fs::path log = folder_ / "signal.log";
    const pid_t pid = startPlayer(game, log);
    ASSERT_NE(pid, 0);
    // The signal goes once the player has its handlers; its page waits for a click that never comes.
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 1500 && !catches(pid, signal); ++i) {
      if ((ended = waitpid(pid, &status, WNOHANG) == pid)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(ended) << "the player ended by itself";
    ASSERT_EQ(kill(pid, signal), 0);
    for (int i = 0; i < 3000 && !ended; ++i) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    std::ifstream in(log);
    const std::string output(std::istreambuf_iterator<char>(in), {});
    ASSERT_TRUE(ended) << "the signal did not end the player\n" << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_TRUE(fs::exists(game / "SAVE" / "save.dat")) << output;
  }
}

// The player lends the library its window layer: the library binds to it when it is loaded and
// opens its window on the same display.
TEST_F(PlayerProgramTest, ReportsToTheDebuggingLibraryOfTheGameFolder) {
  writeGame("program-test-debug", "Hello.<END>");
  fs::copy_file(KT_DEBUG_SAMPLE, folder_ / "game" / "debug.dll");
  const ProgramRun run = play();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  for (const char* notice : {"[debug] createDebugWindow ", "[debug] setDebugTitle Script\\start.txt",
                             "[debug] setDebugCode 4001 <END>", "[debug] destroyDebugWindow"}) {
    EXPECT_NE(run.output.find(notice), std::string::npos) << notice << "\n" << run.output;
  }
}

TEST_F(PlayerProgramTest, ASecondInstanceEndsAtOnceAndTouchesNothing) {
  writeGame("program-test-held", "Hello<K><END>");
  // This process holds the game's name, as a first player does.
  std::shared_ptr<platform::Event> first = platform::createEvent(true, true, "program-test-held");
  ASSERT_TRUE(first);
  const ProgramRun run = play();
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("is running already"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(folder_ / "game" / "SAVE"));
}

bool samePicture(const DibImage& a, const DibImage& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int32_t y = 0; y < a.height(); ++y) {
    if (std::memcmp(a.pixelAddress(0, y), b.pixelAddress(0, y), static_cast<size_t>(a.width()) * 3) != 0) return false;
  }
  return true;
}

class SampleGameOnXvfb : public PlayerOnXvfb {
 protected:
  void SetUp() override {
    PlayerOnXvfb::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string error;
    ASSERT_TRUE(demo_game::build(KT_DEMO_SOURCE, (folder_ / "demo").string(), error)) << error;
    // The settings of the golden pictures: text at once, no window fade, translucent frames.
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey::create(platform::RegistryRoot::CurrentUser, "Software\\quillmarc\\vnplayer-demo",
                                            key, nullptr),
              0u);
    for (const auto& [name, value] : {std::pair{"MessageSpeed", 0u}, std::pair{"MessageEffect", 0u},
                                      std::pair{"SkipEffect", 0u}, std::pair{"BackgroundTrans", 1u},
                                      std::pair{"Antialiasing", 1u}, std::pair{"XPos", 0u}, std::pair{"YPos", 0u}}) {
      ASSERT_EQ(key.setDword(name, value), 0u);
    }
  }

  void start() { ASSERT_NE(pid_ = PlayerOnXvfb::start(folder_ / "demo"), 0); }

  // Waits (at most 60 s) until the window shows the golden picture NAME of the headless run.
  ::testing::AssertionResult shows(const std::string& name) {
    const std::string path = std::string(KT_DEMO_GOLDEN) + "/" + name + ".png";
    DibImage expected;
    if (!expected.load(path.c_str())) return ::testing::AssertionFailure() << "no picture " << path;
    DibImage actual;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      if (windowX_ < 0 && !server_->findGameWindow(windowX_, windowY_)) windowX_ = -1;
      if (windowX_ >= 0 && server_->screenshot(windowX_, windowY_, actual) && samePicture(actual, expected)) {
        return ::testing::AssertionSuccess();
      }
      int code = 0;
      if (ended(pid_, code)) return ::testing::AssertionFailure() << name << ": the player ended\n" << output();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The last screen, beside the golden one, in golden-out/.
    if (actual.width() == 0) return ::testing::AssertionFailure() << name << ": no window showed\n" << output();
    return golden::matches("xvfb_" + name, actual, expected) << "\n" << output();
  }
  // Waits (at most 60 s) until a dialog shows over the game: a run of its caption bar's blue.
  ::testing::AssertionResult showsADialog() {
    DibImage actual;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      if (windowX_ >= 0 && server_->screenshot(windowX_, windowY_, actual)) {
        for (int32_t y = 0; y < actual.height(); ++y) {
          int run = 0;
          for (int32_t x = 0; x < actual.width(); ++x) {
            const uint8_t* p = actual.pixelAddress(x, y);
            run = p[0] == 0xB0 && p[1] == 0x5F && p[2] == 0x1F ? run + 1 : 0;
            if (run >= 50) return ::testing::AssertionSuccess();
          }
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ::testing::AssertionFailure() << "no dialog showed\n" << output();
  }
  void click(int x, int y) { server_->click(windowX_ + x, windowY_ + y); }
  void key(KeySym symbol) { server_->key(symbol); }
  // Points at an option and clicks it once it shows it is pointed at: a choice takes clicks only
  // once its wait has begun, which may be after it is drawn (the automatic save comes between).
  ::testing::AssertionResult pick(int x, int y) {
    DibImage before;
    DibImage now;
    if (!server_->screenshot(windowX_, windowY_, before)) return ::testing::AssertionFailure() << "no screen";
    server_->move(windowX_ + x, windowY_ + y);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      if (server_->screenshot(windowX_, windowY_, now) && !samePicture(before, now)) {
        click(x, y);
        return ::testing::AssertionSuccess();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ::testing::AssertionFailure() << "the option at " << x << ", " << y << " never showed it was pointed at\n"
                                         << output();
  }

  pid_t pid_ = 0;
  int windowX_ = -1;
  int windowY_ = -1;
};

TEST_F(SampleGameOnXvfb, PlaysFromTheTitleToTheEndAsTheHeadlessRunShowsIt) {
  ASSERT_NO_FATAL_FAILURE(start());
  // After the opening movie, the title.
  ASSERT_TRUE(shows("title"));
  click(400, 200);
  // The menu's first option (its box at 200, 120, 400 x 56) begins; Enter takes the name
  // entry's default names.
  ASSERT_TRUE(shows("menu"));
  ASSERT_TRUE(pick(400, 148));
  ASSERT_TRUE(showsADialog());
  key(XK_Return);
  ASSERT_TRUE(shows("named"));
  click(20, 20);
  ASSERT_TRUE(shows("page1_k"));
  key(XK_Return);
  ASSERT_TRUE(shows("page1"));
  click(20, 20);
  ASSERT_TRUE(shows("page2_k"));
  click(20, 20);
  ASSERT_TRUE(shows("page2"));
  click(20, 20);
  // The choice of three; the second option (its box at 200, 190, 400 x 56) is picked.
  ASSERT_TRUE(shows("choice"));
  ASSERT_TRUE(pick(400, 218));
  ASSERT_TRUE(shows("library"));
  click(20, 20);
  // The scroll of the walk out ends at its last point; then the left path is picked.
  ASSERT_TRUE(shows("walk"));
  click(20, 20);
  ASSERT_TRUE(shows("paths"));
  ASSERT_TRUE(pick(125, 213));
  ASSERT_TRUE(shows("left"));
  click(20, 20);
  ASSERT_TRUE(shows("pond"));
  click(20, 20);
  // The wave runs for its 4 s; the quake that follows leaves the pond undisturbed.
  ASSERT_TRUE(shows("quake"));
  click(20, 20);
  ASSERT_TRUE(shows("promise"));
  click(20, 20);
  // A click during the staff roll fades it out; the end screen follows, and a click ends the
  // game.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  click(20, 20);
  ASSERT_TRUE(shows("ending_end"));
  click(20, 20);
  EXPECT_EQ(waitForExit(pid_), 0) << output();
  EXPECT_TRUE(fs::exists(folder_ / "demo" / "SAVE" / "save.dat"));
  // Message boxes are drawn in the window, and nothing else is said: the player wrote nothing.
  EXPECT_EQ(output(), "");
}

// The frame is composed in memory and shown on the window's own surface: once the opening movie
// has played and the title shows, no GL library is mapped into the player.
TEST_F(SampleGameOnXvfb, ShowsTheTitleWithoutLoadingGl) {
  unsetenv("SDL_RENDER_DRIVER");
  unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(shows("title"));
  const std::optional<std::set<std::string>> gl = mapped_libraries::glLibraries(pid_);
  ASSERT_TRUE(gl) << "the player's mappings cannot be read";
  EXPECT_EQ(*gl, std::set<std::string>{});
}

// The player's boxes while its window is not on the screen are windows of their own, which the
// user sees and answers, and the player goes on: the refusal of a debugging library without its
// window (before the window shows) and the report of a save.dat that cannot be written (while
// the window closes).
TEST_F(PlayerOnXvfb, BoxesWhileTheWindowIsNotShownAreAnsweredAndThePlayerGoesOn) {
  struct Case {
    const char* name;
    std::string boxTitle;  // UTF-8
    std::function<void(const fs::path&)> prepare;
    bool saved;
  };
  const Case cases[] = {
      {"debug.dll without its window", "debug.dll",
       [](const fs::path& game) { fs::copy_file(KT_DEBUG_WITHOUT_WINDOW, game / "debug.dll"); }, true},
      // The box names no caption: the system's "エラー".
      {"save.dat that cannot be written", "\xe3\x82\xa8\xe3\x83\xa9\xe3\x83\xbc",
       [](const fs::path& game) { std::ofstream(game / "SAVE") << "a file where the save folder would be"; }, false},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path game = folder_ / ("game" + std::to_string(round++));
    writeSmallGame(game, "program-test-boxes", "Hello.<END>");
    c.prepare(game);
    const pid_t player = start(game);
    ASSERT_NE(player, 0);
    std::set<::Window> boxes;
    XServer::Shown box;
    auto lookForBoxes = [&] {
      for (const XServer::Shown& w : server_->shownWindows()) {
        if (w.title != c.boxTitle) continue;
        box = w;
        boxes.insert(w.window);
      }
    };
    int code = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (boxes.empty() && std::chrono::steady_clock::now() < until && !ended(player, code)) {
      lookForBoxes();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(boxes.size(), 1u) << "no box showed\n" << output();
    EXPECT_TRUE(pressOk(*server_, box)) << output();
    EXPECT_EQ(waitForExit(player, lookForBoxes), 0) << output();
    EXPECT_EQ(boxes.size(), 1u) << "the box came again";
    EXPECT_EQ(fs::exists(game / "SAVE" / "save.dat"), c.saved);
    // It was a window, not a box written to standard error.
    EXPECT_EQ(output().find(" -> "), std::string::npos) << output();
  }
}

// Told to end (SIGTERM, as a desktop's session end or kill sends it), the player ends in order
// without a question: exit code 0 and the global save data written.
TEST_F(PlayerOnXvfb, EndsInOrderWhenToldToEnd) {
  const fs::path game = folder_ / "game";
  writeSmallGame(game, "program-test-term", "Hello<K><END>");
  const pid_t player = start(game);
  ASSERT_NE(player, 0);
  bool shown = false;
  int code = -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!shown && std::chrono::steady_clock::now() < until && !ended(player, code)) {
    for (const XServer::Shown& w : server_->shownWindows()) shown = shown || w.title == "Program test";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(shown) << "the player showed no window\n" << output();
  ASSERT_EQ(kill(player, SIGTERM), 0);
  EXPECT_EQ(waitForExit(player), 0) << output();
  EXPECT_TRUE(fs::exists(game / "SAVE" / "save.dat"));
}

// A second player of the same game brings the first one's window forward and ends at once: the
// first window comes up over a window of the test's own and takes the keyboard.
TEST_F(PlayerOnXvfb, ASecondInstanceBringsTheFirstWindowForward) {
  const fs::path game = folder_ / "game";
  writeSmallGame(game, "program-test-twice", "Hello<K><END>");
  const pid_t first = start(game, "first.log");
  ASSERT_NE(first, 0);
  XServer::Shown window;
  int code = -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!window.window && std::chrono::steady_clock::now() < until && !ended(first, code)) {
    for (const XServer::Shown& w : server_->shownWindows()) {
      if (w.title == "Program test" && w.width == 800 && w.height == 600) window = w;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(window.window, 0u) << "the first player showed no window\n" << output("first.log");
  const ::Window cover = server_->cover();
  ASSERT_EQ(server_->shownWindows().back().window, cover);
  ASSERT_EQ(server_->focus(), cover);

  const pid_t second = start(game, "second.log");
  ASSERT_NE(second, 0);
  EXPECT_EQ(waitForExit(second), 0) << output("second.log");
  EXPECT_EQ(output("second.log"), "");
  bool forward = false;
  for (int i = 0; i < 500 && !forward; ++i) {
    const std::vector<XServer::Shown> shown = server_->shownWindows();
    forward = !shown.empty() && shown.back().window == window.window && server_->focus() == window.window;
    if (!forward) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(forward) << "the first window was not brought forward";
  // The first player goes on: clicks in its window end its script. The first may come while its
  // text is still being drawn, and only finish it; so one is given every 200 ms until it ends.
  int looks = 0;
  const auto clickNow = [&] {
    if (looks++ % 20 == 0) server_->click(window.x + 20, window.y + 20);
  };
  EXPECT_EQ(waitForExit(first, clickNow), 0) << output("first.log");
}

// The box titles, UTF-8: the file layer's "読み込みエラー" and the error box's "エラー".
const std::string kReadErrorTitle = "\xe8\xaa\xad\xe3\x81\xbf\xe8\xbe\xbc\xe3\x81\xbf\xe3\x82\xa8\xe3\x83\xa9\xe3\x83\xbc";
const std::string kErrorTitle = "\xe3\x82\xa8\xe3\x83\xa9\xe3\x83\xbc";

// The lines a run wrote, without what the sanitizers may add after the program's own end.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from < text.size()) {
    const size_t end = text.find('\n', from);
    out.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    from = end == std::string::npos ? text.size() : end + 1;
  }
  return out;
}

// A folder that holds no game: the box of the game.ini that cannot be opened comes first, and
// each of its answers ends or goes on in order. Abort ends the program with an error box and an
// error code, Ignore goes on without the file to a start that finds no script and says so once,
// Retry reads the game.ini that is there by then and plays the game.
TEST_F(PlayerOnXvfb, AFolderWithoutItsGameIniIsAnsweredAndEndsInOrder) {
  struct Case {
    const char* name;
    int button;                // of 中止, 再試行, 無視
    bool errorBox;             // an error box follows the answer
    int exitCode;
    const char* said;          // the one line on standard error, "" for none
  };
  const Case cases[] = {
      {"abort", 0, true, 255, "game.ini"},
      {"ignore", 2, false, 255, "player: game.ini: names no script to start; the folder holds no game"},
      {"retry", 1, false, 0, ""},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path game = folder_ / ("empty" + std::to_string(round++));
    fs::create_directories(game);
    const std::string log = std::string(c.name) + ".log";
    const pid_t player = start(game, log);
    ASSERT_NE(player, 0);
    std::set<::Window> answered;
    int readErrors = 0, errorBoxes = 0, code = -1;
    bool endedAlready = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until && !(endedAlready = ended(player, code))) {
      for (const XServer::Shown& w : server_->shownWindows()) {
        if (answered.count(w.window) != 0) continue;
        if (w.title == kReadErrorTitle) {
          answered.insert(w.window);
          ++readErrors;
          if (c.button == 1) writeSmallGame(game, "program-test-retry", "Hello.<END>");
          EXPECT_TRUE(pressButton(*server_, w, c.button, 3)) << output(log);
        } else if (w.title == kErrorTitle) {
          answered.insert(w.window);
          ++errorBoxes;
          EXPECT_TRUE(pressOk(*server_, w)) << output(log);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(endedAlready) << "the player did not end\n" << output(log);
    EXPECT_EQ(code, c.exitCode) << output(log);
    EXPECT_GE(readErrors, 1);
    EXPECT_EQ(errorBoxes, c.errorBox ? 1 : 0);
    const std::vector<std::string> said = lines(output(log));
    if (*c.said == '\0') {
      EXPECT_EQ(output(log), "");
      EXPECT_TRUE(fs::exists(game / "SAVE" / "save.dat"));
    } else {
      ASSERT_FALSE(said.empty());
      EXPECT_EQ(said[0].rfind("player: ", 0), 0u) << said[0];
      EXPECT_NE(said[0].find(c.said), std::string::npos) << said[0];
      EXPECT_EQ(std::count_if(said.begin(), said.end(), [](const std::string& l) { return l.rfind("player: ", 0) == 0; }),
                1)
          << output(log);
    }
  }
}

// Damaged games end with a word of why: one line on standard error that names the file and the
// fault, and an error code. An archive whose index does not unpack also has its error box, which
// names it; a script cut short, whose jump finds no label, runs out without its END.
TEST_F(PlayerOnXvfb, ADamagedGameEndsWithAnErrorCodeAndSaysWhichFile) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    bool errorBox;
    std::vector<std::string> said;  // what the line holds
  };
  const Case cases[] = {
      {"archive index",
       [](const fs::path& game) {
         pakpack::Options options;
         options.corruptIndex = true;
         std::ifstream in(game / "Script" / "start.txt", std::ios::binary);
         const std::string script(std::istreambuf_iterator<char>(in), {});
         std::ofstream(game / "data.pak", std::ios::binary)
             << pakpack::buildArchive({pakpack::Entry("Script\\start.txt", script, true)}, options);
         fs::remove_all(game / "Script");
       },
       true,
       {"data.pak", "\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf\xe8\xa7\xa3\xe5\x87\x8d"}},
      {"script cut short",
       [](const fs::path& game) {
         std::ofstream(game / "Script" / "start.txt", std::ios::binary) << "Hello.<A href=\"#paths\">Then the";
       },
       false,
       {"start.txt", "#paths", "without <END>"}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path game = folder_ / ("damaged" + std::to_string(round++));
    writeSmallGame(game, "program-test-damaged", "Hello.<MARKER name=\"#paths\">Paths.<END>");
    c.damage(game);
    const std::string log = "damaged" + std::to_string(round) + ".log";
    const pid_t player = start(game, log);
    ASSERT_NE(player, 0);
    std::set<::Window> boxes;
    auto answer = [&] {
      for (const XServer::Shown& w : server_->shownWindows()) {
        if (w.title != kErrorTitle || boxes.count(w.window) != 0) continue;
        boxes.insert(w.window);
        EXPECT_TRUE(pressOk(*server_, w)) << output(log);
      }
    };
    EXPECT_EQ(waitForExit(player, answer), 255) << output(log);
    EXPECT_EQ(boxes.size(), c.errorBox ? 1u : 0u);
    const std::vector<std::string> said = lines(output(log));
    ASSERT_FALSE(said.empty()) << "the player said nothing";
    EXPECT_EQ(said[0].rfind("player: ", 0), 0u) << said[0];
    for (const std::string& part : c.said) EXPECT_NE(said[0].find(part), std::string::npos) << said[0];
  }
}

}  // namespace
