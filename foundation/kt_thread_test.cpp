#include "foundation/kt_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/kt_error_box.h"
#include "foundation/kt_exception.h"
#include "platform/sync/wait.h"
#include "platform/testing/scripted_message_boxes.h"

namespace {

struct Work {
  std::atomic<int> runs{0};
  std::atomic<uint32_t> idInside{0};
};

uint32_t countRun(void* argument) {
  auto* work = static_cast<Work*>(argument);
  work->idInside = platform::currentThreadId();
  ++work->runs;
  return 9;
}

TEST(KTThread, ASecondStartReturnsTheFirstHandle) {
  Work work;
  KTThread thread;
  platform::Thread* first = thread.start(&countRun, &work, true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(thread.start(&countRun, &work, true), first);
  first->join();
  EXPECT_EQ(work.runs.load(), 1);
  EXPECT_EQ(first->exitCode(), 9u);
  EXPECT_EQ(thread.id(), first->id());
  EXPECT_EQ(work.idInside.load(), thread.id());
}

TEST(KTThread, StartsHeldUnlessToldToRun) {
  Work work;
  KTThread thread;
  platform::Thread* handle = thread.start(&countRun, &work, false);
  EXPECT_EQ(platform::waitForSingleObject(*handle, 0), platform::kWaitTimeout);
  EXPECT_EQ(handle->exitCode(), platform::kStillActive);
  handle->resume();
  handle->join();
  EXPECT_EQ(work.runs.load(), 1);
}

TEST(KTThread, AThreadThatCannotStartRaisesTheRuntimeError) {
  KTThread thread;
  try {
    thread.start(nullptr, nullptr, true);
    FAIL() << "no exception";
  } catch (const KTErrorException& e) {
    EXPECT_EQ(e.code(), 22);
    // "引数が無効か、スタック サイズが不正\n"
    EXPECT_STREQ(e.message().text(),
                 "\x88\xf8\x90\x94\x82\xaa\x96\xb3\x8c\xf8\x82\xa9\x81\x41\x83\x58\x83\x5e\x83\x62"
                 "\x83\x4e\x20\x83\x54\x83\x43\x83\x59\x82\xaa\x95\x73\x90\xb3\n");
  }
  EXPECT_EQ(thread.handle(), nullptr);
  // The object is still empty, so a good start works afterwards.
  Work work;
  thread.start(&countRun, &work, true)->join();
  EXPECT_EQ(work.runs.load(), 1);
}

TEST(KTThread, AnExceptionLeavingTheEntryShowsItsBoxAndEndsTheThread) {
  platform::ScriptedMessageBoxes boxes;
  // Memory that ran out, raised bare as the pictures raise it, and a kind nobody knows.
  const KTThread::Entry entries[] = {[](void*) -> uint32_t { throw kStatusNoMemory; },
                                     [](void*) -> uint32_t { throw 1.5; }};
  for (KTThread::Entry entry : entries) {
    KTThread thread;
    platform::Thread* handle = thread.start(entry, nullptr, true);
    ASSERT_EQ(platform::waitForSingleObject(*handle, 10000), platform::kWaitObject0);
    EXPECT_EQ(handle->exitCode(), KTThread::kErrorExitCode);
  }
  const std::vector<platform::MessageBoxRequest> shown = boxes.requests();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, std::string(errorBoxText(kStatusNoMemory, "").view()));
  EXPECT_EQ(shown[1].text, std::string(caughtErrorBoxText().view()));  // the generic box
  EXPECT_EQ(shown[1].flags, platform::MB_OK | platform::MB_TOPMOST);
}

}  // namespace
