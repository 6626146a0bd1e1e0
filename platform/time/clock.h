// The process's clock: 32-bit wrapping milliseconds, sleep, and the deadlines of every timed
// wait. Tests install a test clock (platform/testing/test_clock.h); while one is installed,
// timeGetTime, sleep and every timed wait of platform/sync read it instead of the steady clock,
// and only advancing it ends their waits.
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
  // here); the test clock counts the marked waits.
  void setBlocked(bool blocked);

 private:
  std::shared_ptr<clock_detail::TestClockState> clock_;
  std::function<void()> wake_;
  std::atomic<bool> blocked_{false};  // written by the waiter alone
};

// Installs a test clock for the whole process (one at a time: a second one ends the process);
// null uninstalls it. Waits that began on it keep measuring on it until it says they passed.
void installTestClock(std::shared_ptr<clock_detail::TestClockState> clock);

}  // namespace platform
