/*
 * Gives the process one clock that reads an installed test clock when there is one and the steady
 * clock otherwise. A process-wide slot holds the installed TestClockState behind a mutex, and an
 * atomic flag lets the usual path skip the lock when none is installed. A Deadline keeps its own
 * reference to the test clock it began on, so it keeps measuring there after an uninstall. A
 * ClockWakeup registers a wake callback in the clock's waits for the life of one wait. sleep fixes
 * a deadline, registers, marks itself blocked and waits on a condition variable until the deadline
 * passes.
 */
#include "platform/time/clock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/time/test_clock_state.h"

namespace platform {
namespace clock_detail {

namespace {

// active mirrors whether clock is non-null; it is written under mutex with release order and read
// with acquire order.
struct Installed {
  std::atomic<bool> active{false};
  std::mutex mutex;
  std::shared_ptr<TestClockState> clock;
};

Installed& installed() {
  static Installed instance;
  return instance;
}

std::shared_ptr<TestClockState> currentTestClock() {
  Installed& slot = installed();
  // With no test clock installed, no lock is taken.
  if (!slot.active.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard lock(slot.mutex);
  return slot.clock;
}

uint64_t steadyMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace
}  // namespace clock_detail

using clock_detail::TestClockState;

uint32_t timeGetTime() {
  if (auto clock = clock_detail::currentTestClock()) {
    return static_cast<uint32_t>(clock->nowMs.load());
  }
  return static_cast<uint32_t>(clock_detail::steadyMs());
}

Deadline Deadline::after(uint32_t ms) {
  Deadline d;
  if (ms == kInfinite) {
    d.infinite_ = true;
    return d;
  }
  if (auto clock = clock_detail::currentTestClock()) {
    uint64_t now = clock->nowMs.load();
    // If now + ms would overflow 64 bits, the deadline becomes now and passes at once; otherwise,
    // for example, now 1000 and ms 250 give 1250.
    d.testMs_ = now > std::numeric_limits<uint64_t>::max() - ms ? now : now + ms;
    d.testClock_ = std::move(clock);
  } else {
    d.steady_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  }
  return d;
}

bool Deadline::passed() const {
  if (infinite_) return false;
  if (testClock_) return testClock_->nowMs.load() >= testMs_;
  return std::chrono::steady_clock::now() >= steady_;
}

ClockWakeup::ClockWakeup(const Deadline& deadline, std::function<void()> wake)
    : clock_(deadline.testClock_), wake_(std::move(wake)) {
  if (!clock_) return;
  std::lock_guard lock(clock_->mutex);
  // Each entry records the wake callback, end time, waiting thread id and blocked flag; the
  // address of wake_ identifies the entry for removal.
  clock_->waits.push_back({&wake_, deadline.infinite() ? std::numeric_limits<uint64_t>::max() : deadline.testMs_,
                           static_cast<int>(gettid()), &blocked_});
}

ClockWakeup::~ClockWakeup() {
  if (!clock_) return;
  // The blocked count drops before the entry goes, so the clock never counts a blocked wait it no
  // longer lists.
  setBlocked(false);
  std::lock_guard lock(clock_->mutex);
  auto& waits = clock_->waits;
  waits.erase(std::find_if(waits.begin(), waits.end(), [&](const TestClockState::Wait& w) { return w.wake == &wake_; }));
}

void ClockWakeup::setBlocked(bool blocked) {
  // Repeated calls with the same value change nothing, so the loop in sleep counts each wait once.
  if (!clock_ || blocked == blocked_.load()) return;
  blocked_.store(blocked);
  if (blocked) {
    clock_->blocked.fetch_add(1);
  } else {
    clock_->blocked.fetch_sub(1);
  }
}

void sleep(uint32_t ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  Deadline deadline = Deadline::after(ms);
  std::mutex mutex;
  std::condition_variable woken;
  // Taking mutex before notifying means a wake cannot fall between the waiter's passed() check and
  // its wait, since the waiter holds mutex across both.
  ClockWakeup wakeup(deadline, [&] {
    std::lock_guard lock(mutex);
    woken.notify_all();
  });
  std::unique_lock lock(mutex);
  // Looping covers spurious wake-ups and advances that stop short of the deadline.
  while (!deadline.passed()) {
    if (deadline.infinite() || deadline.onTestClock()) {
      wakeup.setBlocked(true);
      woken.wait(lock);
    } else {
      woken.wait_until(lock, deadline.steadyTime());
    }
  }
}

void installTestClock(std::shared_ptr<clock_detail::TestClockState> clock) {
  auto& slot = clock_detail::installed();
  std::lock_guard lock(slot.mutex);
  // Only installing over an existing clock aborts; null is always accepted.
  if (clock && slot.clock) {
    std::fputs("platform: a second TestClock was installed\n", stderr);
    std::abort();
  }
  slot.clock = std::move(clock);
  slot.active.store(slot.clock != nullptr, std::memory_order_release);
}

}  // namespace platform
