// Waiting on events, semaphores and threads: one wait on up to 64 objects that reports the
// lowest signalled index. Timed waits measure their time-out on the process's clock
// (platform/time), so a TestClock drives them in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/time/clock.h"

namespace platform {

inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitTimeout = 258;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
inline constexpr size_t kMaximumWaitObjects = 64;

namespace sync_detail {
struct Waiter;
}

// Anything a thread can wait for. Every sync object shares one process-wide lock, so a wait
// sees the states of all its objects at one instant and takes the one it reports atomically.
class Waitable {
 public:
  Waitable(const Waitable&) = delete;
  Waitable& operator=(const Waitable&) = delete;
  virtual ~Waitable();

  // Threads blocked in a wait on this object now. Tests use it to act only once another thread
  // really waits.
  size_t waiterCount() const;
  // Returns once at least n threads are blocked on the object; polls, in real time, for up to
  // realTimeoutMs; false when they did not come.
  bool waitForWaiters(size_t n, uint32_t realTimeoutMs = 10000) const;

 protected:
  Waitable() = default;

  // The lock of all sync objects; the hooks below run with it held.
  static std::mutex& syncLock();
  virtual bool signalled() const = 0;
  // Called on the one object a wait reports: an auto-reset object resets here.
  virtual void acquire() {}
  // Makes every thread waiting on this object look at it again. Lock held.
  void wakeWaiters();
  // Releases the threads now waiting on this object without signalling it: all of them, or only
  // the first (in the order they began to wait) that has not been released yet. Lock held.
  void releaseWaiters(bool all);

 private:
  friend uint32_t waitForMultipleObjects(std::span<Waitable* const>, uint32_t);
  std::vector<sync_detail::Waiter*> waiters_;
};

// Waits until one of objects is signalled or timeoutMs (kInfinite: never) has passed on the
// current clock. Returns kWaitObject0 + the lowest signalled index; only that object is taken (an
// auto-reset event reset, a semaphore count used). kWaitTimeout after the time-out; kWaitFailed
// with the last error set for no objects, more than kMaximumWaitObjects or a null one. The
// objects must outlive the wait.
uint32_t waitForMultipleObjects(std::span<Waitable* const> objects, uint32_t timeoutMs);
uint32_t waitForSingleObject(Waitable& object, uint32_t timeoutMs);

}  // namespace platform
