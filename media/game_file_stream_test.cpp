#include "media/game_file_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "foundation/kt_file.h"
#include "foundation/kt_pak.h"
#include "platform/sync/thread.h"
#include "platform/testing/scoped_temp_folder.h"
#include "platform/testing/test_clock.h"
#include "platform/time/clock.h"
#include "tools/pakpack/pak_writer.h"

using namespace platform;

namespace {

std::string pattern(size_t n, int seed) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + size_t(seed)) & 0xFF);
  return s;
}

std::string readAll(GameFileStream& s, int64_t at, int32_t n) {
  std::string out(size_t(std::max(n, 0)), 0);
  int32_t got = -1;
  EXPECT_EQ(s.setPointer(at), S_OK);
  EXPECT_EQ(s.read(reinterpret_cast<uint8_t*>(out.data()), n, true, &got), S_OK);
  out.resize(size_t(got));
  return out;
}

class GameFileStreamTest : public testing::Test {
 protected:
  void SetUp() override {
    skipFileOpenErrors = 1;
    forgetArchiveIndexes();
  }
  ScopedTempFolder folder_;
};

TEST_F(GameFileStreamTest, TakesItsSubtypeFromTheExtensionAndRefusesOtherNames) {
  const struct {
    const char* name;
    bool opens;
    GUID subtype;
  } cases[] = {
      {"a.wav", true, MEDIASUBTYPE_WAVE},          {"B.WAV", true, MEDIASUBTYPE_WAVE},
      {"m.mpg", true, MEDIASUBTYPE_MPEG1System},   {"m.MPA", true, MEDIASUBTYPE_MPEG1Audio},
      {"m.mpv", true, MEDIASUBTYPE_MPEG1Video},    {"v.dat", true, MEDIASUBTYPE_MPEG1VideoCD},
      {"v.avi", true, MEDIASUBTYPE_Avi},           {"v.Mov", true, MEDIASUBTYPE_QTMovie},
      {"s.ogg", true, GUID_NULL},                  {"s.wave", false, GUID_NULL},
      {"wav", false, GUID_NULL},                   {".wav", true, MEDIASUBTYPE_WAVE},
  };
  for (const auto& c : cases) ScopedTempFolder::write(c.name, "data");
  for (const auto& c : cases) {
    bool opened = true;
    GameFileStream s(c.name, opened);
    EXPECT_EQ(opened, c.opens) << c.name;
    if (c.opens) {
      EXPECT_TRUE(s.mediaType().subtype == c.subtype) << c.name;
      EXPECT_TRUE(s.mediaType().majortype == MEDIATYPE_Stream);
      EXPECT_EQ(s.size(nullptr), 4);
    }
  }
  bool opened = true;
  GameFileStream missing("missing.wav", opened);
  EXPECT_FALSE(opened);
}

TEST_F(GameFileStreamTest, PositionsInsideTheLengthAndReadsWhatIsLeft) {
  const std::string bytes = pattern(5000, 1);
  ScopedTempFolder::write("s.wav", bytes);
  bool opened = false;
  GameFileStream s("s.wav", opened);
  ASSERT_TRUE(opened);
  EXPECT_EQ(readAll(s, 4990, 4096), bytes.substr(4990));
  EXPECT_EQ(readAll(s, 5000, 100), "");
  EXPECT_EQ(s.setPointer(5001), S_FALSE);
  EXPECT_EQ(s.setPointer(-1), S_FALSE);
  EXPECT_EQ(readAll(s, 100, 50), bytes.substr(100, 50));
  int64_t available = -1;
  EXPECT_EQ(s.size(&available), 5000);
  EXPECT_EQ(available, 0);
}

TEST_F(GameFileStreamTest, ReadsAnArchiveEntryFromItsOwnStartAndNeverPastItsEnd) {
  const std::string first = pattern(3000, 2), second = pattern(7000, 3), after = pattern(500, 4);
  for (bool packed : {false, true}) {
    std::vector<pakpack::Entry> entries = {{"SOUND\\a.wav", first, packed}, {"SOUND\\b.wav", second, packed},
                                           {"SOUND\\c.wav", after, packed}};
    pakpack::Options options;
    options.kind = 1;
    ScopedTempFolder::write("data.pak", pakpack::buildArchive(entries, options));
    forgetArchiveIndexes();
    bool opened = false;
    GameFileStream s("SOUND\\b.wav", opened);
    ASSERT_TRUE(opened);
    EXPECT_EQ(s.size(nullptr), 7000);
    EXPECT_EQ(readAll(s, 0, 100), second.substr(0, 100)) << packed;
    EXPECT_EQ(readAll(s, 6900, 4096), second.substr(6900)) << packed;
    EXPECT_EQ(readAll(s, 7000, 10), "") << packed;
  }
}

TEST(GameFileStreamMemory, ThrottlesReadsToItsRate) {
  TestClock clock(1000);
  const std::string bytes = pattern(1000, 5);
  GameFileStream s(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 10);
  EXPECT_TRUE(s.mediaType().subtype == GUID_NULL);
  int64_t available = 0;
  clock.advance(50);
  EXPECT_EQ(s.size(&available), 1000);
  EXPECT_EQ(available, 500);

  std::atomic<bool> done{false};
  std::string got(1000, 0);
  auto reader = Thread::start(
      [&] {
        int32_t n = 0;
        s.read(reinterpret_cast<uint8_t*>(got.data()), 1000, true, &n);
        done = true;
        return uint32_t(n);
      },
      true);
  clock.waitForTimedWaits(1);
  EXPECT_FALSE(done);
  clock.advance(49);
  clock.waitForTimedWaits(1);
  EXPECT_FALSE(done);
  clock.advance(1);
  reader->join();
  EXPECT_TRUE(done);
  EXPECT_EQ(reader->exitCode(), 1000u);
  EXPECT_EQ(got, bytes);
}

TEST(GameFileStreamMemory, WithoutARateReadsAtOnce) {
  const std::string bytes = pattern(300, 6);
  GameFileStream s(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), GameFileStream::kNoRate);
  EXPECT_EQ(readAll(s, 250, 100), bytes.substr(250));
}

}  // namespace
