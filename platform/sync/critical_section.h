// A recursive lock: the thread that holds it may enter again, and must leave as often as it
// entered. Also usable with std::lock_guard and std::unique_lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void enter();
  bool tryEnter();
  // False, and nothing is released, when the calling thread does not hold the section.
  bool leave();
  bool heldByCurrentThread() const;

  void lock() { enter(); }
  bool try_lock() { return tryEnter(); }
  void unlock() { leave(); }

 private:
  std::mutex mutex_;
  std::atomic<uint32_t> owner_{0};  // currentThreadId() of the holder, 0 when free
  uint32_t depth_ = 0;              // written only by the holder
};

}  // namespace platform
