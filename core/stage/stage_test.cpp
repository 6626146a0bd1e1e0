#include "core/stage/stage.h"

#include <gtest/gtest.h>

#include <string>

#include "scenario/testing/script_test_support.h"

namespace {

TEST(StageTest, AlignmentsKeepTheFirstOfANameAndAMissingSectionIsTheEmptyName) {
  const std::string text =
      "[ALIGN0]\r\nalignX=10\r\nalignY=20\r\nalignname=left\r\n[ALIGN1]\r\nalignX=99\r\nalignname=left\r\n"
      "[ALIGN2]\r\nalignX=-5\r\nalignY=7\r\nalignname=right\r\n";
  Stage stage;
  stage.parseAlignments(KTString(text.data(), static_cast<int32_t>(text.size())));
  ASSERT_EQ(stage.alignments().size(), 3u);
  EXPECT_EQ(stage.alignments().at(kt("left")).x, 10);
  EXPECT_EQ(stage.alignments().at(kt("left")).y, 20);
  EXPECT_EQ(stage.alignments().at(kt("right")).x, -5);
  EXPECT_EQ(stage.alignments().at(kt("")).x, 0);
}


}  // namespace
