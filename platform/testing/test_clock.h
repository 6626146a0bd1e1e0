// A manual clock for tests. Construction installs it for the whole process (one at a time);
// destruction uninstalls it and ends every wait still measured on it as timed out. Install it
// before starting the threads whose waits it should drive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/time/clock.h"

namespace platform {

class TestClock {
 public:
  explicit TestClock(uint32_t startMs = 0);
  ~TestClock();
  TestClock(const TestClock&) = delete;
  TestClock& operator=(const TestClock&) = delete;

  uint32_t now() const;
  // Moves the clock forward; every wait whose deadline has now passed ends.
  void advance(uint32_t ms);
  // Timed waits (sleeps and waits with a finite time-out) now blocked on this clock.
  size_t timedWaits() const;
  // Milliseconds from now to the earliest deadline of the waits on this clock (0 when it has
  // passed), so that a test checks how long a wait is without ending it; kInfinite without one.
  uint32_t msToEarliestDeadline() const;
  // Whether the thread of that kernel id (gettid) is blocked in a timed wait on this clock, so
  // that a test moves the clock on for the thread it drives and not for another one's wait.
  bool threadWaits(int kernelThreadId) const;
  // Returns once at least n timed waits are blocked on the clock, so that a test advances it (or
  // signals what they wait for) only when the other threads really wait. Polls, in real time, for
  // up to realTimeoutMs; false when they did not all come.
  bool waitForTimedWaits(size_t n, uint32_t realTimeoutMs = 10000) const;

 private:
  std::shared_ptr<clock_detail::TestClockState> state_;
};

}  // namespace platform
