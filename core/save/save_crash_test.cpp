// A player killed (SIGKILL) at any moment of a save leaves every slot and "save.dat" whole: each
// file reads back as it was before that save or as the save wrote it. A child process saves
// again and again, counting its saves in a local ("n") and a global variable ("saves"), and is killed after a
// few of them at a moment drawn at random; the parent then reads every file back. The number of
// saves is small in CI; set KT_SAVE_CRASH_SAVES (1000, say) for a longer run by hand. The child
// is this test program started again (fork and exec) to run only SaveCrashChild: a child forked
// from a process with threads may inherit a lock that one of them held, and hang on it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/sound_control.h"
#include "core/testing/save_test_support.h"
#include "foundation/testing/crash_child_test_support.h"
#include "graphics/alpha_surface.h"
#include "scenario/testing/script_test_support.h"

namespace {

constexpr int kSlots = 3;

int32_t savesWanted() {
  const char* n = std::getenv("KT_SAVE_CRASH_SAVES");
  return n && std::atoi(n) > 0 ? std::atoi(n) : 30;
}

KTString t(const std::string& s) { return KTString(s.data(), static_cast<int32_t>(s.size())); }

// The child: goes on from the count in "save.dat", saving slot n % 3 with the local "n" and the
// global "saves" set to n, and writes one byte to the pipe after each save. It never returns.
[[noreturn]] void saveUntilKilled(int progress, int32_t limit) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  {
    save_test::SaveRig rig;
    Game& game = rig.game;
    save_test::fillFullState(game, rig.window, rig.sound);
    game.loadSystemData();
    int32_t n = game.variable(t("saves"), true).value().toInt();
    while (n < limit) {
      ++n;
      game.variable(t("saves"), true).setValue(t(std::to_string(n)));
      game.variable(t("n"), false).setValue(t(std::to_string(n)));
      rig.window.appendText(t("page " + std::to_string(n)), false);
      const KTString comment = t(std::to_string(n));
      if (!game.saveSlot(n % kSlots, &comment)) _exit(2);
      const char one = 1;
      if (write(progress, &one, 1) != 1) _exit(3);
    }
  }
  _exit(0);
}

// Runs only in the child process, started by the test below with the folder, the pipe and the
// save limit in its environment.
TEST(SaveCrashChild, SavesUntilKilled) {
  const char* folder = std::getenv("KT_SAVE_CRASH_FOLDER");
  const char* pipe = std::getenv("KT_SAVE_CRASH_PIPE");
  const char* limit = std::getenv("KT_SAVE_CRASH_LIMIT");
  if (!folder || !pipe || !limit) GTEST_SKIP() << "runs as the crash test's child only";
  if (chdir(folder) != 0) _exit(4);
  skipFileOpenErrors = 1;
  saveUntilKilled(std::atoi(pipe), std::atoi(limit));
}

class SaveCrashTest : public ScriptFolderTest {
 protected:
  void SetUp() override {
    ScriptFolderTest::SetUp();
    write("Script/main.txt", save_test::kScript);
  }

  // Reads every file back; returns the count that "save.dat" holds.
  int32_t checkEveryFile() {
    save_test::FakeSound sound;
    Game reader(GameLinks{nullptr, nullptr, nullptr, &sound});
    reader.loadSystemData();
    EXPECT_FALSE(reader.saveData().systemDataDamaged());
    const int32_t saved = reader.variable(t("saves"), true).value().toInt();
    int32_t newest = 0;
    save_test::SaveRig rig;
    for (int32_t slot = 0; slot < kSlots; ++slot) {
      // The thumbnail says that the slot exists (the save screen shows a slot without one as
      // empty): it is put in place last, so its state and comment are there too.
      if (!std::filesystem::exists("SAVE/save0" + std::to_string(slot))) continue;
      EXPECT_TRUE(rig.game.loadSlot(slot)) << slot;
      const int32_t n = rig.game.variable(t("n"), false).value().toInt();
      newest = std::max(newest, n);
      AlphaSurface thumbnail;
      thumbnail.load(SaveData::thumbnailPath(slot).text());
      EXPECT_EQ(thumbnail.width(), 80) << slot;
      KTFile comment;
      EXPECT_TRUE(comment.open(SaveData::commentPath(slot), 0)) << slot;
      KTString text;
      text.readAll(comment);
      EXPECT_TRUE(text.isNumeric()) << slot;
    }
    // Each save writes its slot, then "save.dat": the newest slot is that count or one more.
    EXPECT_TRUE(newest == saved || newest == saved + 1) << newest << " " << saved;
    return saved;
  }
};

TEST_F(SaveCrashTest, EveryFileReadsBackWholeAfterAKill) {
  const int32_t wanted = savesWanted();
  std::mt19937 random(20240517);  // a fixed draw, so a failing run can be repeated
  int32_t saved = 0;
  int kills = 0;
  while (saved < wanted) {
    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    crash_test::ChildCommand command("core.save_crash_test", "SaveCrashChild.SavesUntilKilled",
                                     {"KT_SAVE_CRASH_FOLDER=" + std::filesystem::current_path().string(),
                                      "KT_SAVE_CRASH_PIPE=" + std::to_string(progress[1]),
                                      "KT_SAVE_CRASH_LIMIT=" + std::to_string(wanted + 10)});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(progress[0]);
      command.exec();
    }
    close(progress[1]);
    // Let it finish a few saves, then kill it somewhere inside one of the next.
    const int before = std::uniform_int_distribution<int>(1, 4)(random);
    for (int i = 0; i < before; ++i) {
      if (!crash_test::readProgress(progress[0])) break;  // it ended or hangs: waitpid and the check tell
    }
    usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(progress[0]);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    ++kills;
    const int32_t now = checkEveryFile();
    if (HasFailure()) return;
    ASSERT_GE(now, saved);
    saved = now;
  }
  RecordProperty("kills", kills);
}

}  // namespace
