#include "platform/sync/wait.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <condition_variable>
#include <optional>

#include "platform/error/last_error.h"

namespace platform {
namespace sync_detail {

struct Waiter {
  explicit Waiter(std::span<Waitable* const> waited) : objects(waited) {}
  std::span<Waitable* const> objects;
  std::condition_variable woken;
  // Indexes released by a pulse; a released index is reported without taking its object.
  uint64_t released = 0;
};

}  // namespace sync_detail

using sync_detail::Waiter;

std::mutex& Waitable::syncLock() {
  static std::mutex lock;
  return lock;
}

Waitable::~Waitable() = default;

size_t Waitable::waiterCount() const {
  std::lock_guard guard(syncLock());
  return waiters_.size();
}

bool Waitable::waitForWaiters(size_t n, uint32_t realTimeoutMs) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(realTimeoutMs);
  while (waiterCount() < n) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void Waitable::wakeWaiters() {
  for (Waiter* w : waiters_) w->woken.notify_one();
}

void Waitable::releaseWaiters(bool all) {
  for (Waiter* w : waiters_) {
    if (!all && w->released != 0) continue;
    for (size_t i = 0; i < w->objects.size(); ++i) {
      if (w->objects[i] == this) w->released |= uint64_t{1} << i;
    }
    w->woken.notify_one();
    if (!all) return;
  }
}

uint32_t waitForMultipleObjects(std::span<Waitable* const> objects, uint32_t timeoutMs) {
  if (objects.empty() || objects.size() > kMaximumWaitObjects) {
    setLastError(kErrorInvalidParameter);
    return kWaitFailed;
  }
  if (std::find(objects.begin(), objects.end(), nullptr) != objects.end()) {
    setLastError(kErrorInvalidHandle);
    return kWaitFailed;
  }

  std::mutex& lock = Waitable::syncLock();
  Waiter waiter(objects);
  Deadline deadline = Deadline::after(timeoutMs);
  // Registered before the lock is taken and dropped after it is released (see ClockWakeup).
  std::optional<ClockWakeup> wakeup;
  if (deadline.onTestClock()) {
    wakeup.emplace(deadline, [&] {
      std::lock_guard guard(lock);
      waiter.woken.notify_one();
    });
  }

  std::unique_lock guard(lock);
  auto take = [&]() -> std::optional<uint32_t> {
    for (size_t i = 0; i < objects.size(); ++i) {
      if (waiter.released & (uint64_t{1} << i)) return static_cast<uint32_t>(i);
      if (objects[i]->signalled()) {
        objects[i]->acquire();
        return static_cast<uint32_t>(i);
      }
    }
    return std::nullopt;
  };

  uint32_t result = kWaitTimeout;
  bool registered = false;
  for (;;) {
    if (auto index = take()) {
      result = kWaitObject0 + *index;
      break;
    }
    if (deadline.passed()) break;
    if (!registered) {
      for (Waitable* o : objects) o->waiters_.push_back(&waiter);
      registered = true;
      if (wakeup) wakeup->setBlocked(true);
    }
    if (deadline.infinite() || deadline.onTestClock()) {
      waiter.woken.wait(guard);
    } else {
      waiter.woken.wait_until(guard, deadline.steadyTime());
    }
  }
  if (registered) {
    // An object given twice holds the waiter twice: one entry goes per occurrence.
    for (Waitable* o : objects) {
      auto& list = o->waiters_;
      list.erase(std::find(list.begin(), list.end(), &waiter));
    }
  }
  return result;
}

uint32_t waitForSingleObject(Waitable& object, uint32_t timeoutMs) {
  Waitable* one = &object;
  return waitForMultipleObjects(std::span<Waitable* const>(&one, 1), timeoutMs);
}

}  // namespace platform
