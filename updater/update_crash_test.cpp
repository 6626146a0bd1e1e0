// An update killed (SIGKILL) at any moment leaves every installed file whole: each one holds its
// old data or the new, never a part of either. A child process runs the copy step over a few
// files of some megabytes and is killed at a moment drawn at random; the parent then reads every
// installed file and puts the old ones back for the next round. Set KT_UPDATE_CRASH_ROUNDS for a
// longer run by hand. The child is this test program started again (fork and exec) to run only
// UpdateCrashChild, so it inherits no lock a thread of the parent might hold.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/testing/crash_child_test_support.h"
#include "updater/testing/updater_test_support.h"
#include "updater/updater.h"

namespace {

using platform::ScopedTempFolder;
using updater_test::contents;

int roundsWanted() {
  const char* n = std::getenv("KT_UPDATE_CRASH_ROUNDS");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 8;
}

struct UpdatedFile {
  const char* name;  // as listed
  const char* host;  // below the update and the install folder
  std::string fresh, old;
};

std::string pattern(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
  return s;
}

std::vector<UpdatedFile> updateFiles() {
  constexpr size_t kUnit = 1 << 19;
  return {
      {"game.pak", "game.pak", updater_test::archive(2, 5, pattern(3 * kUnit, 1)),
       updater_test::archive(2, 4, pattern(2 * kUnit, 2))},
      {"game.exe", "game.exe", updater_test::withVersionRecord(pattern(2 * kUnit, 3), "1.1"),
       updater_test::withVersionRecord(pattern(3 * kUnit, 4), "1.0")},
      {"Data\\movie.dat", "Data/movie.dat", pattern(4 * kUnit, 5), pattern(kUnit, 6)},
      {"readme", "readme", pattern(kUnit, 7), pattern(kUnit / 2, 8)},
  };
}

// The child: copies the listed files into the install folder once, after one byte to the pipe.
TEST(UpdateCrashChild, UpdatesOnce) {
  const char* install = std::getenv("KT_UPDATE_CRASH_INSTALL");
  const char* pipe = std::getenv("KT_UPDATE_CRASH_PIPE");
  if (!install || !pipe) GTEST_SKIP() << "runs as the crash test's child only";
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  installFolder.assign(install);
  std::vector<KTString> names;
  for (const UpdatedFile& f : updateFiles()) names.emplace_back(f.name, -1);
  const char one = 1;
  if (write(std::atoi(pipe), &one, 1) != 1) _exit(3);
  _exit(updateListedFiles(names).empty() ? 0 : 2);
}

using UpdateCrashTest = updater_test::UpdateFolderTest;

TEST_F(UpdateCrashTest, EveryInstalledFileIsOldOrNewAfterAKill) {
  const std::vector<UpdatedFile> files = updateFiles();
  for (const UpdatedFile& f : files) ScopedTempFolder::write(f.host, f.fresh);
  std::mt19937 random(20261216);  // a fixed draw, so a failing run can be repeated
  int updated = 0, kept = 0;
  // Round 0 runs to its end and times the copy; the kills of the others fall within that time.
  std::chrono::microseconds span{0};
  for (int round = 0; round <= roundsWanted(); ++round) {
    for (const UpdatedFile& f : files) ScopedTempFolder::write("install/" + std::string(f.host), f.old);
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    crash_test::ChildCommand command("updater.update_crash_test", "UpdateCrashChild.UpdatesOnce",
                                     {"KT_UPDATE_CRASH_INSTALL=" + installPath(),
                                      "KT_UPDATE_CRASH_PIPE=" + std::to_string(progress[1])});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(progress[0]);
      command.exec();
    }
    close(progress[1]);
    const bool started = crash_test::readProgress(progress[0]);
    if (round == 0) {
      const auto start = std::chrono::steady_clock::now();
      ASSERT_TRUE(crash_test::waitForEnd(progress[0]));
      span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    } else {
      usleep(std::uniform_int_distribution<useconds_t>(0, static_cast<useconds_t>(span.count()))(random));
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(progress[0]);
    ASSERT_TRUE(started) << "the child never began to copy";
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    for (const UpdatedFile& f : files) {
      const std::string now = contents("install/" + std::string(f.host));
      const bool isNew = now == f.fresh;
      EXPECT_TRUE(isNew || now == f.old) << f.name << " has " << now.size() << " bytes in round " << round;
      if (round == 0) { EXPECT_TRUE(isNew) << f.name; }
      (isNew ? updated : kept) += 1;
    }
    if (HasFailure()) return;
  }
  RecordProperty("copy_us", static_cast<int>(span.count()));
  RecordProperty("updated", updated);
  RecordProperty("kept", kept);
}

}  // namespace
