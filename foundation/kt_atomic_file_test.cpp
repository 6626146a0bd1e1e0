#include "foundation/kt_atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/kt_exception.h"
#include "platform/testing/scoped_temp_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::ScopedTempFolder;

std::string readHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class KTAtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = skipFileOpenErrors.load();
    skipFileOpenErrors = 1;
  }
  void TearDown() override { skipFileOpenErrors = saved_; }

  ScopedTempFolder tmp_;
  int32_t saved_ = 0;
};

TEST_F(KTAtomicFileTest, TheTargetChangesOnlyAtTheCommit) {
  ScopedTempFolder::write("SAVE/save.dat", "old");
  KTAtomicFile out(KTString("SAVE\\save.dat", -1));
  ASSERT_TRUE(out.open());
  out.file().write("new bytes", 9);
  EXPECT_EQ(readHost("SAVE/save.dat"), "old");
  EXPECT_TRUE(fs::exists("SAVE/save.dat.tmp"));
  // On the disk, not yet in place: the temporary file holds the bytes, the target the old ones.
  ASSERT_TRUE(out.putOnDisk());
  EXPECT_EQ(readHost("SAVE/save.dat.tmp"), "new bytes");
  EXPECT_EQ(readHost("SAVE/save.dat"), "old");
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(readHost("SAVE/save.dat"), "new bytes");
  EXPECT_FALSE(fs::exists("SAVE/save.dat.tmp"));
  EXPECT_FALSE(out.commit());  // once
}

TEST_F(KTAtomicFileTest, AFirstWriteMakesTheFolder) {
  KTAtomicFile out(KTString("SAVE\\save03.dat", -1));
  ASSERT_TRUE(out.open());
  out.file().write("x", 1);
  ASSERT_TRUE(out.commit());
  EXPECT_EQ(readHost("SAVE/save03.dat"), "x");
}

TEST_F(KTAtomicFileTest, AnAbandonedWriteLeavesTheOldFile) {
  ScopedTempFolder::write("SAVE/comm01.txt", "old");
  {
    KTAtomicFile out(KTString("SAVE\\comm01.txt", -1));
    ASSERT_TRUE(out.open());
    out.file().write("half", 4);
    // A write that raises goes out of scope without a commit, on the disk or not.
    ASSERT_TRUE(out.putOnDisk());
  }
  EXPECT_EQ(readHost("SAVE/comm01.txt"), "old");
  EXPECT_FALSE(fs::exists("SAVE/comm01.txt.tmp"));
}

TEST_F(KTAtomicFileTest, ATemporaryFileThatCannotBeMadeFailsTheOpen) {
  ScopedTempFolder::write("SAVE/save.dat", "old");
  ScopedTempFolder::write("SAVE/save.dat.tmp", "");
  fs::permissions("SAVE/save.dat.tmp", fs::perms::owner_read);  // read-only holds even for root
  KTAtomicFile out(KTString("SAVE\\save.dat", -1));
  EXPECT_FALSE(out.open());
  EXPECT_FALSE(out.commit());
  EXPECT_EQ(readHost("SAVE/save.dat"), "old");
}

TEST_F(KTAtomicFileTest, AFolderInTheTargetsPlaceFailsTheCommit) {
  fs::create_directories("SAVE/save.dat");
  KTAtomicFile out(KTString("SAVE\\save.dat", -1));
  ASSERT_TRUE(out.open());
  out.file().write("x", 1);
  EXPECT_FALSE(out.commit());
  EXPECT_TRUE(fs::is_directory("SAVE/save.dat"));
  EXPECT_FALSE(fs::exists("SAVE/save.dat.tmp"));
}

}  // namespace
