/*
 * Provides a lock that one thread may enter again while it holds it. owner_ holds the id of the
 * holding thread, with 0 for none, and depth_ counts that thread's nested entries; the mutex is
 * taken only on the first entry and released on the matching last leave.
 */
#include "platform/sync/critical_section.h"

#include "platform/sync/thread.h"

namespace platform {

void CriticalSection::enter() {
  uint32_t me = currentThreadId();
  // A relaxed read is enough here: only this thread ever stores its own id, so a match means it
  // already holds the mutex.
  if (owner_.load(std::memory_order_relaxed) == me) {
    ++depth_;
    return;
  }
  mutex_.lock();
  owner_.store(me, std::memory_order_relaxed);
  depth_ = 1;
}

bool CriticalSection::tryEnter() {
  uint32_t me = currentThreadId();
  if (owner_.load(std::memory_order_relaxed) == me) {
    ++depth_;
    return true;
  }
  if (!mutex_.try_lock()) return false;
  owner_.store(me, std::memory_order_relaxed);
  depth_ = 1;
  return true;
}

bool CriticalSection::leave() {
  // A thread that does not hold the lock gets false and changes nothing.
  if (owner_.load(std::memory_order_relaxed) != currentThreadId()) return false;
  if (--depth_ == 0) {
    // The owner is cleared before the unlock so that the next holder never sees a stale id.
    owner_.store(0, std::memory_order_relaxed);
    mutex_.unlock();
  }
  return true;
}

bool CriticalSection::heldByCurrentThread() const {
  return owner_.load(std::memory_order_relaxed) == currentThreadId();
}

}  // namespace platform
