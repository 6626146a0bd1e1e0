#include "platform/sync/critical_section.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform {
namespace {

bool otherThreadCanEnter(CriticalSection& section) {
  bool entered = false;
  std::thread([&] {
    entered = section.tryEnter();
    if (entered) section.leave();
  }).join();
  return entered;
}

TEST(CriticalSection, TheHolderEntersAgainAndMustLeaveAsOften) {
  CriticalSection section;
  section.enter();
  section.enter();
  EXPECT_TRUE(section.tryEnter());
  EXPECT_TRUE(section.heldByCurrentThread());
  EXPECT_FALSE(otherThreadCanEnter(section));
  EXPECT_TRUE(section.leave());
  EXPECT_TRUE(section.leave());
  EXPECT_FALSE(otherThreadCanEnter(section));
  EXPECT_TRUE(section.leave());
  EXPECT_FALSE(section.heldByCurrentThread());
  EXPECT_TRUE(otherThreadCanEnter(section));
}

TEST(CriticalSection, LeavingASectionNotHeldChangesNothing) {
  CriticalSection section;
  EXPECT_FALSE(section.leave());
  section.enter();
  bool leftByOther = true;
  std::thread([&] { leftByOther = section.leave(); }).join();
  EXPECT_FALSE(leftByOther);
  EXPECT_TRUE(section.heldByCurrentThread());
  EXPECT_TRUE(section.leave());
}

TEST(CriticalSection, KeepsThreadsApart) {
  CriticalSection section;
  long counter = 0;  // deliberately plain: the section alone guards it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        std::lock_guard outer(section);
        std::lock_guard inner(section);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 20000);
}

}  // namespace
}  // namespace platform
