// The player program itself, run as a user runs it: on a real X display (Xvfb) with its game
// folder, to its end.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/event.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// "設定"
const std::string kSettings = "\x90\xdd\x92\xe8";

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

  void writeGame(const std::string& name, const std::string& script) {
    std::ofstream(folder_ / "game" / "game.ini", std::ios::binary)
        << "[" + kSettings + "]\r\nName=" + name + "\r\ntitle=Program test\r\nstart=start.txt\r\n";
    std::ofstream(folder_ / "game" / "Script" / "start.txt", std::ios::binary) << script;
    std::ofstream(folder_ / "game" / "TEXTBOX.INI", std::ios::binary)
        << "[BOX0]\r\nBoxLeft=40\r\nBoxtop=420\r\nBoxWidth=720\r\nBoxHeight=150\r\nMarginWidth=16\r\n"
           "MarginHeight=12\r\n";
  }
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

}  // namespace
