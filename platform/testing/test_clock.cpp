/*
 * Implements TestClock over a TestClockState that is shared with installTestClock, so its waits
 * see the same nowMs, waits list and blocked count. advance and the destructor change nowMs under
 * the state's mutex, then call every wait's wake so that each waiter rechecks its deadline.
 */
#include "platform/testing/test_clock.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/time/test_clock_state.h"

namespace platform {

using clock_detail::TestClockState;

TestClock::TestClock(uint32_t startMs) : state_(std::make_shared<TestClockState>()) {
  state_->nowMs.store(startMs);
  installTestClock(state_);
}

TestClock::~TestClock() {
  installTestClock(nullptr);
  std::lock_guard lock(state_->mutex);
  // The maximum value passes every deadline, so each wait woken below ends as timed out.
  state_->nowMs.store(std::numeric_limits<uint64_t>::max());
  for (const TestClockState::Wait& wait : state_->waits) (*wait.wake)();
}

// Cutting the 64-bit count to 32 bits makes now wrap after 2^32 ms.
uint32_t TestClock::now() const { return static_cast<uint32_t>(state_->nowMs.load()); }

void TestClock::advance(uint32_t ms) {
  std::lock_guard lock(state_->mutex);
  state_->nowMs.fetch_add(ms);
  for (const TestClockState::Wait& wait : state_->waits) (*wait.wake)();
}

size_t TestClock::timedWaits() const { return state_->blocked.load(); }

uint32_t TestClock::msToEarliestDeadline() const {
  std::lock_guard lock(state_->mutex);
  uint64_t earliest = std::numeric_limits<uint64_t>::max();
  for (const TestClockState::Wait& wait : state_->waits) earliest = std::min(earliest, wait.deadlineMs);
  // With no waits, earliest stays at the maximum and is reported as kInfinite. A finite distance
  // is capped at kInfinite - 1 so it never reads as infinite. For example, deadline 150 and now
  // 100 give 50.
  if (earliest == std::numeric_limits<uint64_t>::max()) return kInfinite;
  const uint64_t now = state_->nowMs.load();
  return earliest <= now ? 0 : static_cast<uint32_t>(std::min<uint64_t>(earliest - now, kInfinite - 1));
}

bool TestClock::threadWaits(int kernelThreadId) const {
  std::lock_guard lock(state_->mutex);
  return std::any_of(state_->waits.begin(), state_->waits.end(), [&](const TestClockState::Wait& wait) {
    return wait.thread == kernelThreadId && wait.blocked->load();
  });
}

bool TestClock::waitForTimedWaits(size_t n, uint32_t realTimeoutMs) const {
  // A wait marks itself blocked while it holds its own lock, where it cannot take ours to notify.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
  while (state_->blocked.load() < n) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace platform
