#include "platform/files/thread_scratch.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace platform {
namespace {

struct TestTag;
using Scratch = ThreadScratch<std::string, TestTag>;

TEST(ThreadScratch, ALookUpInsideAnotherGetsRoomOfItsOwnAndTheThreadsRoomIsReused) {
  const std::string* kept = nullptr;
  {
    Scratch outer;
    kept = &*outer;
    outer->assign("outer text longer than a short string keeps");
    {
      Scratch inner;  // as a box's message loop would look up inside a look-up
      EXPECT_NE(&*inner, kept);
      EXPECT_TRUE(inner->empty());
      inner->assign("inner");
    }
    EXPECT_EQ(*outer, "outer text longer than a short string keeps");
  }
  Scratch again;
  EXPECT_EQ(&*again, kept);  // the room, and what the last holder left in it
  EXPECT_EQ(*again, "outer text longer than a short string keeps");

  const std::string* other = nullptr;
  std::thread([&] {
    Scratch onAnotherThread;
    other = &*onAnotherThread;
  }).join();
  EXPECT_NE(other, kept);
}

}  // namespace
}  // namespace platform
