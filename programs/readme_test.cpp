// The README's command blocks, run on this build tree as a user runs them after scripts/play. Each
// runs in a folder of the test's own laid out as the source tree: its tools/ is that of the
// sources, its build/release/programs and build/release/tools are this tree's, and its
// build/release/games/demo is a copy of this tree's sample game, so that nothing of the tree
// changes. The registry, the runtime folder and the update folder ("/tmp/demo-update" in the
// README) are the test's own too.
//
//  - The updater recipe runs whole, on an X server of the test's own (Xvfb), where the test
//    answers the updater as its user: OK in its dialog, then OK in the box that tells the end.
//  - scripts/play installs packages as root, builds the release tree and plays the sample game
//    for a user; it is not run itself. What it ends in is: the player on the sample game, here
//    headless (SDL_VIDEODRIVER=dummy) and told to end with SIGTERM, as the README says it may be.
//  - scripts/test builds four trees, this one among them, and runs every test; it is not run.
//
// Every path of the release tree that the README names is a path of this tree, but for the
// benchmarks' folder (this tree builds no benchmarks).
#include <fcntl.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog/dialog.h"
#include "resources/program_resources.h"
// Last: it brings Xlib's macros (None, Bool, Status), which would clash with the headers above.
#include "app/testing/player_xvfb_test_support.h"

namespace {

namespace fs = std::filesystem;
using player_xvfb::XServer;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string readme() { return contents(fs::path(KT_ROOT_DIR) / "README.md"); }

// The indented blocks of the README (a run of lines indented by four or more after an empty
// line), each without the indent of its first line.
std::vector<std::string> commandBlocks(const std::string& text) {
  std::vector<std::string> blocks;
  std::istringstream in(text);
  std::string line;
  bool afterEmpty = true;
  size_t indent = std::string::npos;
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) {
      afterEmpty = true;
      indent = std::string::npos;
      continue;
    }
    if (indent != std::string::npos && first >= indent) {
      blocks.back() += line.substr(indent) + "\n";
    } else if (afterEmpty && first >= 4) {
      indent = first;
      blocks.push_back(line.substr(indent) + "\n");
    } else {
      indent = std::string::npos;
    }
    afterEmpty = false;
  }
  return blocks;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A program started in its own process group with its output in a log; killed with its group
// when it is still running at the end.
class Process {
 public:
  Process(std::vector<std::string> args, const fs::path& folder, const fs::path& log) : log_(log) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // The program runs in the folder, as a user starts it from there.
    const fs::path here = fs::current_path();
    fs::current_path(folder);
    if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = 0;
    fs::current_path(here);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  ~Process() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Whether it has ended; its exit code into code (-1 when a signal ended it).
  bool ended(int& code) {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = 0;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }
  // Waits (at most 60 s) for its end: its exit code, -1 when it did not end.
  int waitForExit() {
    int code = -1;
    for (int i = 0; i < 6000; ++i) {
      if (ended(code)) return code;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  std::string output() const { return contents(log_); }

 private:
  pid_t pid_ = 0;
  fs::path log_;
};

class ReadmeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("KT_TEST_TMP");
    root_ = fs::path(tmp ? tmp : "/tmp") / ("readme_" + std::to_string(getpid()));
    fs::remove_all(root_);
    const fs::path release = root_ / "build" / "release";
    fs::create_directories(release / "games");
    fs::create_directory_symlink(fs::path(KT_ROOT_DIR) / "tools", root_ / "tools");
    fs::create_directory_symlink(fs::path(KT_BUILD_DIR) / "programs", release / "programs");
    fs::create_directory_symlink(fs::path(KT_BUILD_DIR) / "tools", release / "tools");
    fs::copy(fs::path(KT_BUILD_DIR) / "games" / "demo", demo(), fs::copy_options::recursive);
    // The registry and the single-instance locks of the test's own.
    unsetenv("VNPLAYER_REGISTRY_DIR");
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The display's client libraries keep what they allocate for the process's life.
    std::ofstream(root_ / "lsan.supp") << "leak:libdbus\nleak:libX11\nleak:libxcb\n";
    setenv("LSAN_OPTIONS", ("print_suppressions=0:suppressions=" + (root_ / "lsan.supp").string()).c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path demo() const { return root_ / "build" / "release" / "games" / "demo"; }

  // The block of the README that holds part.
  static std::string blockWith(const std::string& part) {
    for (const std::string& block : commandBlocks(readme())) {
      if (contains(block, part)) return block;
    }
    return {};
  }

  fs::path root_;
};

// Every block is one of those above, and every path of the release tree the README names is
// there in this tree.
TEST_F(ReadmeCommands, HasTheKnownBlocksAndNamesPathsOfTheBuiltTree) {
  const std::string text = readme();
  const std::vector<std::string> blocks = commandBlocks(text);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0], "scripts/play\n");
  EXPECT_EQ(blocks[1], "scripts/test\n");
  EXPECT_TRUE(contains(blocks[2], "build/release/programs/updater/updater /tmp/demo-update")) << blocks[2];

  // A path runs on over letters, digits, "_", "-", "." and "/", and ends with none of the last
  // three.
  std::set<std::string> named;
  const std::string prefix = "build/release/";
  for (size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    size_t end = at + prefix.size();
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || contains("_-./", {text[end]}))) {
      ++end;
    }
    while (contains("-./", {text[end - 1]})) --end;
    named.insert(text.substr(at, end - at));
  }
  ASSERT_FALSE(named.empty());
  for (const std::string& p : named) {
    if (p == "build/release/bench") continue;
    EXPECT_TRUE(fs::exists(fs::path(KT_BUILD_DIR) / p.substr(std::string("build/release/").size()))) << p;
  }
}

// The updater recipe: the registry names the copy of the sample game, the script makes the update
// of version 3, and the updater, answered OK and OK, brings the game its archive and listed file.
TEST_F(ReadmeCommands, TheUpdaterRecipeBringsTheSampleGameUpToDate) {
  if (access(XServer::kXvfb, X_OK) != 0) GTEST_SKIP() << XServer::kXvfb << " is not installed";
  XServer server;
  ASSERT_NE(server.display(), nullptr) << "no display from Xvfb";
  setenv("DISPLAY", server.name().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);

  std::string block = blockWith("programs/updater/updater");
  ASSERT_FALSE(block.empty());
  const fs::path update = root_ / "demo-update";
  for (size_t at; (at = block.find("/tmp/demo-update")) != std::string::npos;) {
    block.replace(at, std::string("/tmp/demo-update").size(), update.string());
  }
  Process recipe({"bash", "-euo", "pipefail", "-c", block}, root_, root_ / "recipe.log");
  ASSERT_TRUE(recipe.started());

  // The dialog of the install folder: OK, placed as its template places it in the dialogs' font.
  const platform::DialogTemplate dialog = resources::updaterResources()->dialogs.at(102);
  const platform::DialogBaseUnits units = platform::dialogBaseUnits(dialog.face, dialog.pointSize);
  auto px = [&](int32_t v) { return static_cast<int>(std::lround(v * units.x / 4.0)); };
  auto py = [&](int32_t v) { return static_cast<int>(std::lround(v * units.y / 8.0)); };
  platform::PixelRect ok;
  for (const auto& item : dialog.items) {
    if (item.id == 1) ok = item.rect;
  }
  ASSERT_GT(ok.width(), 0);
  // Waits (at most 60 s) for a shown window other than those seen before.
  std::set<::Window> seen;
  auto nextWindow = [&](XServer::Shown& out) {
    int code = -1;
    for (int i = 0; i < 3000; ++i) {
      for (const XServer::Shown& w : server.shownWindows()) {
        if (seen.insert(w.window).second) {
          out = w;
          return true;
        }
      }
      if (recipe.ended(code)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  XServer::Shown shown;
  ASSERT_TRUE(nextWindow(shown)) << "the updater showed no dialog\n" << recipe.output();
  // The window is the dialog's frame: its client area of the template's size lies at the
  // bottom, between borders of the same width.
  const int border = (shown.width - px(dialog.rect.width())) / 2;
  const int clientTop = shown.y + shown.height - border - py(dialog.rect.height());
  ASSERT_TRUE(player_xvfb::pressButtonAt(server, shown, shown.x + border + px(ok.left) + px(ok.width()) / 2,
                                clientTop + py(ok.top) + py(ok.height()) / 2))
      << "the dialog did not take OK\n" << recipe.output();

  ASSERT_TRUE(nextWindow(shown)) << "the updater told no end\n" << recipe.output();
  EXPECT_TRUE(player_xvfb::pressOk(server, shown)) << recipe.output();
  EXPECT_EQ(recipe.waitForExit(), 0) << recipe.output();

  EXPECT_EQ(contents(demo() / "demo.pak"), contents(update / "demo.pak"));
  EXPECT_EQ(contents(demo() / "update.txt"), contents(update / "update.txt"));
  EXPECT_FALSE(contents(demo() / "demo.pak").empty());
}

// What scripts/play ends in: the player on the built sample game, which plays until it is told to
// end and then ends as its close question's Yes does, keeping save.dat.
TEST_F(ReadmeCommands, ThePlayerOfScriptsPlayRunsTheSampleGameHeadless) {
  const std::string play = contents(fs::path(KT_ROOT_DIR) / "scripts" / "play");
  ASSERT_TRUE(contains(play, "build/release/programs/player/player") && contains(play, "build/release/games/demo"));
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  Process player({"build/release/programs/player/player", "build/release/games/demo"}, root_, root_ / "player.log");
  ASSERT_TRUE(player.started());
  // Its single-instance lock, taken once its display is open, says it plays.
  int code = -1;
  bool playing = false;
  for (int i = 0; i < 3000 && !playing && !player.ended(code); ++i) {
    playing = !fs::is_empty(root_ / "run");
    if (!playing) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(playing) << "the player did not start\n" << player.output();
  ASSERT_EQ(kill(player.pid(), SIGTERM), 0);
  EXPECT_EQ(player.waitForExit(), 0) << player.output();
  EXPECT_TRUE(fs::exists(demo() / "SAVE" / "save.dat")) << player.output();
}

}  // namespace
