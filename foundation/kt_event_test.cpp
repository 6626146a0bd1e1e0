#include "foundation/kt_event.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "platform/error/last_error.h"
#include "platform/sync/wait.h"

namespace {

TEST(KTEvent, CreateKeepsAHeldHandleAndCloseEmpties) {
  KTEvent event;
  EXPECT_FALSE(event.set());
  EXPECT_FALSE(event.reset());
  EXPECT_FALSE(event.pulse());

  platform::Event* first = event.create(true, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(event.create(false, true), first);  // nothing new, the flags unused
  EXPECT_TRUE(first->manualReset());
  EXPECT_FALSE(first->isSet());

  EXPECT_TRUE(event.set());
  EXPECT_TRUE(first->isSet());
  EXPECT_TRUE(event.reset());
  EXPECT_FALSE(first->isSet());

  event.close();
  EXPECT_EQ(event.handle(), nullptr);
  EXPECT_FALSE(event.set());
  event.close();  // nothing to close
  platform::Event* second = event.create(false, true);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->manualReset());
  EXPECT_TRUE(second->isSet());
}

TEST(KTEvent, AWaitIsReleasedByAnotherThread) {
  KTEvent exitEvent, clickEvent;
  exitEvent.create(true, false);
  clickEvent.create(true, false);
  std::atomic<uint32_t> result{0};
  std::thread engine([&] {
    std::array<platform::Waitable*, 2> handles{exitEvent.handle(), clickEvent.handle()};
    result = platform::waitForMultipleObjects(handles, platform::kInfinite);
  });
  clickEvent.set();
  engine.join();
  EXPECT_EQ(result.load(), platform::kWaitObject0 + 1);
}

TEST(KTEvent, ASecondEventOfTheSameNameIsTheFirst) {
  KTEvent first, second;
  first.create(true, false, "KTEvent test instance");
  EXPECT_EQ(platform::lastError(), platform::kErrorSuccess);
  second.create(true, false, "KTEvent test instance");
  EXPECT_EQ(platform::lastError(), platform::kErrorAlreadyExists);
  first.set();
  EXPECT_TRUE(second.handle()->isSet());
}

}  // namespace
