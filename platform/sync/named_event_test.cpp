#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/sync/event.h"
#include "platform/sync/process_lock.h"

extern char** environ;

namespace platform {
namespace {

// Run again as the second process of a test, this program creates the named event it is given
// and reports through its exit code: 0 new, 1 already existing, 2 failed.
[[maybe_unused]] const bool kSecondProcess = [] {
  const char* name = std::getenv("KT_EVENT_SECOND_PROCESS");
  if (!name) return false;
  auto event = createEvent(true, false, name);
  _exit(!event ? 2 : lastError() == kErrorAlreadyExists ? 1 : 0);
}();

int createInSecondProcess(const std::string& name) {
  std::string variable = "KT_EVENT_SECOND_PROCESS=" + name;
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(variable.data());
  env.push_back(nullptr);
  char arg0[] = "named_event_second";
  char* argv[] = {arg0, nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, env.data()) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Every test gets a runtime folder of its own for the lock files.
class NamedEvent : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("KT_TEST_TMP");
    std::filesystem::path parent = base ? base : "/tmp";
    std::filesystem::create_directories(parent);
    std::string pattern = (parent / "named-events-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(pattern.data()));
    folder_ = pattern;
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
    setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_;
  std::optional<std::string> saved_;
};

TEST_F(NamedEvent, OneNameIsOneEventInAProcess) {
  auto a = createEvent(true, false, "Game A");
  EXPECT_EQ(lastError(), kErrorSuccess);
  auto b = createEvent(false, true, "Game A");
  EXPECT_EQ(lastError(), kErrorAlreadyExists);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(b->manualReset());  // the flags of the second creation are ignored
  EXPECT_FALSE(b->isSet());
  a->set();
  EXPECT_TRUE(b->isSet());

  auto other = createEvent(true, false, "game a");  // names are case-sensitive
  EXPECT_EQ(lastError(), kErrorSuccess);
  EXPECT_NE(other, a);
  auto unnamed1 = createEvent(true, false);
  auto unnamed2 = createEvent(true, false, "");
  EXPECT_EQ(lastError(), kErrorSuccess);
  EXPECT_NE(unnamed1, unnamed2);

  a.reset();
  b.reset();
  auto again = createEvent(true, false, "Game A");
  EXPECT_EQ(lastError(), kErrorSuccess);
  EXPECT_FALSE(again->isSet());
}

TEST_F(NamedEvent, ASecondProcessSeesTheNameWhileItIsHeld) {
  const std::string name = "\x83\x51\x81\x5B\x83\x80";  // ゲーム, with a trail byte 0x5B
  auto event = createEvent(true, false, name.c_str());
  ASSERT_EQ(lastError(), kErrorSuccess);
  EXPECT_EQ(createInSecondProcess(name), 1);
  EXPECT_EQ(createInSecondProcess("another game"), 0);
  event.reset();
  EXPECT_EQ(createInSecondProcess(name), 0);
}

TEST_F(NamedEvent, ANameHeldElsewhereIsReportedAndTheEventStillWorks) {
  ProcessLock elsewhere("Game B");  // a second open file description, as another process has
  ASSERT_EQ(elsewhere.state(), ProcessLock::State::kHeld);
  auto event = createEvent(false, false, "Game B");
  EXPECT_EQ(lastError(), kErrorAlreadyExists);
  ASSERT_TRUE(event);
  event->set();
  EXPECT_EQ(waitForSingleObject(*event, 0), kWaitObject0);
}

TEST_F(NamedEvent, ANameWithoutItsLockFileIsAFailureNotAnotherInstance) {
  setenv("XDG_RUNTIME_DIR", (folder_ / "missing").c_str(), 1);
  EXPECT_EQ(createEvent(true, true, "Game C"), nullptr);
  EXPECT_EQ(lastError(), kErrorFileNotFound);
  setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  auto event = createEvent(true, true, "Game C");
  ASSERT_TRUE(event);
  EXPECT_EQ(lastError(), kErrorSuccess);
}

TEST_F(NamedEvent, NamesNeverBecomePaths) {
  const std::string names[] = {"../escape", "a/b", "..\\..\\c", "\x83\x5C",  // 0x5C trail byte
                               std::string(300, 'x'), std::string(299, 'x') + "y"};
  std::vector<std::shared_ptr<Event>> events;
  for (const std::string& n : names) {
    events.push_back(createEvent(true, false, n.c_str()));
    EXPECT_EQ(lastError(), kErrorSuccess) << n.substr(0, 20);
  }
  createEvent(true, false, names[4].c_str());  // long names that differ late stay apart
  EXPECT_EQ(lastError(), kErrorAlreadyExists);

  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    EXPECT_LE(entry.path().filename().string().size(), 255u);
    ++files;
  }
  EXPECT_EQ(files, std::size(names));
  EXPECT_FALSE(std::filesystem::exists(folder_.parent_path() / "escape"));
}

}  // namespace
}  // namespace platform
