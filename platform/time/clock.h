// The process's clock: 32-bit wrapping milliseconds, sleep, and the deadlines of every timed
// wait. Tests install a TestClock; while one exists, timeGetTime, sleep and every timed wait of
// platform/sync read it instead of the steady clock, and only advancing it ends their waits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// A time-out that never ends.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Milliseconds on the current clock, wrapping at 2^32.
uint32_t timeGetTime();

// Blocks the calling thread for ms milliseconds of the current clock; 0 only yields.
void sleep(uint32_t ms);

namespace clock_detail {
struct TestClockState;
}

// The end of a timed wait, fixed when the wait begins.
class Deadline {
 public:
  // ms from now on the current clock; kInfinite gives a deadline that never passes.
  static Deadline after(uint32_t ms);

  bool infinite() const { return infinite_; }
  bool onTestClock() const { return testClock_ != nullptr; }
  bool passed() const;
  // The steady-clock time point of a finite deadline on the real clock.
  std::chrono::steady_clock::time_point steadyTime() const { return steady_; }

 private:
  friend class ClockWakeup;
  bool infinite_ = false;
  std::chrono::steady_clock::time_point steady_{};
  uint64_t testMs_ = 0;
  std::shared_ptr<clock_detail::TestClockState> testClock_;
};

// Keeps a timed wait on the test clock registered: every advance of the clock calls wake, so the
// waiting thread can look at its deadline again. On the real clock it does nothing. wake runs on
// the advancing thread with the clock's own lock held; it may take the waiter's lock, and the
// waiter must not hold that lock while it creates or destroys the ClockWakeup.
class ClockWakeup {
 public:
  ClockWakeup(const Deadline& deadline, std::function<void()> wake);
  ~ClockWakeup();
  ClockWakeup(const ClockWakeup&) = delete;
  ClockWakeup& operator=(const ClockWakeup&) = delete;

  // The waiter marks itself blocked once it is ready for every wake-up (it may hold its own lock
  // here); TestClock::timedWaits counts the marked waits.
  void setBlocked(bool blocked);

 private:
  std::shared_ptr<clock_detail::TestClockState> clock_;
  std::function<void()> wake_;
  std::atomic<bool> blocked_{false};  // written by the waiter alone
};

// A manual clock for tests. Construction installs it for the whole process (one at a time);
// destruction uninstalls it and ends every wait still measured on it as timed out. Install it
// before starting the threads whose waits it should drive.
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
