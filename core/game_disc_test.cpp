#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/game.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "foundation/kt_pak.h"
#include "platform/files/drive_table.h"
#include "platform/msgbox/message_box.h"
#include "platform/text/cp932.h"
#include "scenario/testing/script_test_support.h"
#include "tools/pakpack/pak_writer.h"

namespace {

std::string cp932(const char* utf8) { return platform::cp932::fromUtf8(utf8); }
std::string str(const KTString& s) { return std::string(s.view()); }

// Answers every box with what answer gives for it, recording it; the previous presenter comes
// back at the end.
class BoxScript {
 public:
  explicit BoxScript(std::function<int(size_t)> answer) : answer_(std::move(answer)) {
    previous_ = platform::installMessageBoxPresenter([this](const platform::MessageBoxRequest& r) {
      boxes.push_back(r);
      return answer_(boxes.size());
    });
  }
  ~BoxScript() { platform::installMessageBoxPresenter(previous_); }

  std::vector<platform::MessageBoxRequest> boxes;

 private:
  std::function<int(size_t)> answer_;
  platform::MessageBoxPresenter previous_;
};

// A game named "GAME" whose data path on the optical drive D: is "data"; the drive holds the
// folder "disc" of the game folder while a disc is in it.
class DiscTest : public ScriptFolderTest {
 protected:
  void SetUp() override {
    ScriptFolderTest::SetUp();
    skipFileOpenErrors = 0;  // as before the request: it quiets the file layer itself
    game.createEvents();
    game.profile().name = kt("GAME");
    game.profile().title = kt(cp932("ゲーム"));
    std::filesystem::create_directories("disc/data");
    disc = std::filesystem::current_path() / "disc";
    insertDisc(false);
    searchPaths = archiveSearchPaths;
    addSearchPath("D:\\data");
  }
  void TearDown() override {
    archiveSearchPaths = searchPaths;
    platform::installDriveTable(std::nullopt);
    ScriptFolderTest::TearDown();
  }

  void insertDisc(bool inserted) {
    platform::DriveTable table;
    table.add(platform::Drive{'C', platform::DriveType::Fixed, "/", "", "", ""});
    table.add(platform::Drive{'D', platform::DriveType::CdRom, inserted ? disc.string() : "", "", "", ""});
    platform::installDriveTable(table);
  }
  static void writeArchive(const std::string& path, const std::string& entry) {
    std::ofstream(path, std::ios::binary) << pakpack::buildArchive({{entry, "[disc]"}}, {});
  }

  Game game;
  std::filesystem::path disc;
  std::vector<KTString> searchPaths;
};

TEST_F(DiscTest, AMarkerThatOpensAsksNothing) {
  struct Case {
    const char* where;
    std::function<void()> place;
  } cases[] = {
      {"loose in the game folder", [] { std::ofstream("GAME_2.INI") << "x"; }},
      {"in an archive of the game folder", [] { writeArchive("data.pak", "GAME_2.INI"); }},
      {"on the disc", [this] {
         writeArchive("disc/data/disc.pak", "game_2.ini");
         insertDisc(true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    std::filesystem::remove("GAME_2.INI");
    std::filesystem::remove("data.pak");
    forgetArchiveIndexes();
    c.place();
    BoxScript script([](size_t) { return platform::IDCANCEL; });
    game.onDiscTag(kt("<DISC name=\"2\">"));
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_EQ(str(game.discName()), "2");
    EXPECT_EQ(skipFileOpenErrors.load(), 0);
  }
}

TEST_F(DiscTest, TheQuestionRepeatsUntilTheDiscIsInserted) {
  writeArchive("disc/data/disc.pak", "GAME_2.INI");
  BoxScript script([this](size_t n) {
    EXPECT_EQ(skipFileOpenErrors.load(), 1);  // no box of the file layer's own in between
    if (n == 2) insertDisc(true);
    return platform::IDRETRY;
  });
  game.onDiscTag(kt("<DISC name=\"2\">"));
  ASSERT_EQ(script.boxes.size(), 2u);
  EXPECT_EQ(script.boxes[0].text, cp932("「ゲーム」の「2」をいれてください。"));
  EXPECT_EQ(script.boxes[0].caption, cp932("Discを入れ替えてください"));
  EXPECT_EQ(script.boxes[0].flags, platform::MB_RETRYCANCEL | platform::MB_TOPMOST);
  EXPECT_EQ(str(game.discName()), "2");
  EXPECT_EQ(skipFileOpenErrors.load(), 0);
}

TEST_F(DiscTest, CancelEndsTheGameWithoutStoringTheDisc) {
  game.setDiscName(kt("1"));
  skipFileOpenErrors = 1;  // set at start-up: the request leaves it so
  for (int answer : {platform::IDCANCEL, 0}) {  // 0: a box that could not be shown
    BoxScript script([answer](size_t) { return answer; });
    game.exitEvent.reset();
    EXPECT_THROW(game.onDiscTag(kt("<DISC name=\"3\">")), exitException);
    EXPECT_EQ(script.boxes.size(), 1u);
    EXPECT_TRUE(game.exitEvent.handle()->isSet());
    EXPECT_EQ(str(game.discName()), "1");
    EXPECT_EQ(skipFileOpenErrors.load(), 1);
  }
}

TEST_F(DiscTest, TheStoredDiscIsAskedForAgainAndNoDiscAsksNothing) {
  BoxScript script([](size_t) { return platform::IDCANCEL; });
  game.onDiscTag(kt("<DISC>"));
  game.onDiscTag(kt("<DISC name=\"\">"));
  EXPECT_EQ(game.requestDisc(nullptr), 0);  // no disc asked for yet
  EXPECT_TRUE(script.boxes.empty());
  game.setDiscName(kt("2"));  // as a slot saved after the disc was asked for loads it
  EXPECT_THROW(game.requestDisc(nullptr), exitException);
  ASSERT_EQ(script.boxes.size(), 1u);
  EXPECT_EQ(script.boxes[0].text, cp932("「ゲーム」の「2」をいれてください。"));
}

}  // namespace
