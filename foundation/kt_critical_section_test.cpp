#include "foundation/kt_critical_section.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(KTCriticalSection, NestedLocksInOneThreadCountAndReturn) {
  KTCriticalSection section;
  {
    KTScopedLock outer(section);
    EXPECT_EQ(section.holderCount(), 1);
    {
      KTScopedLock inner(&section);
      EXPECT_EQ(section.holderCount(), 2);
    }
    EXPECT_EQ(section.holderCount(), 1);
    EXPECT_TRUE(section.heldByCurrentThread());
  }
  EXPECT_EQ(section.holderCount(), 0);
  EXPECT_FALSE(section.heldByCurrentThread());
  KTScopedLock none(nullptr);  // holds nothing
  EXPECT_EQ(section.holderCount(), 0);
}

TEST(KTCriticalSection, AWaitingThreadIsCountedAsAHolder) {
  KTCriticalSection section;
  section.lock();
  std::thread other([&] { KTScopedLock lock(section); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (section.holderCount() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  EXPECT_EQ(section.holderCount(), 2);
  EXPECT_TRUE(section.heldByCurrentThread());
  section.unlock();
  other.join();
  EXPECT_EQ(section.holderCount(), 0);
}

TEST(KTCriticalSection, UnlockWithoutHoldingChangesNothing) {
  KTCriticalSection section;
  section.unlock();
  EXPECT_EQ(section.holderCount(), 0);
  section.lock();
  std::thread([&] { section.unlock(); }).join();
  EXPECT_EQ(section.holderCount(), 1);
  EXPECT_TRUE(section.heldByCurrentThread());
  section.unlock();
}

TEST(KTCriticalSection, KeepsThreadsApart) {
  KTCriticalSection section;
  long counter = 0;  // plain on purpose: only the section guards it
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        KTScopedLock lock(section);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 20000);
  EXPECT_EQ(section.holderCount(), 0);
}

}  // namespace
