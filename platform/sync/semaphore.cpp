#include "platform/sync/semaphore.h"

#include "platform/error/last_error.h"

namespace platform {

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount)
    : count_(initialCount), maximum_(maximumCount) {}

bool Semaphore::release(int32_t count, int32_t* previous) {
  if (count < 1) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  std::lock_guard guard(syncLock());
  if (count > maximum_ - count_) {
    setLastError(kErrorTooManyPosts);
    return false;
  }
  if (previous) *previous = count_;
  count_ += count;
  wakeWaiters();
  return true;
}

int32_t Semaphore::count() const {
  std::lock_guard guard(syncLock());
  return count_;
}

std::shared_ptr<Semaphore> createSemaphore(int32_t initialCount, int32_t maximumCount) {
  if (maximumCount < 1 || initialCount < 0 || initialCount > maximumCount) {
    setLastError(kErrorInvalidParameter);
    return nullptr;
  }
  return std::make_shared<Semaphore>(initialCount, maximumCount);
}

}  // namespace platform
