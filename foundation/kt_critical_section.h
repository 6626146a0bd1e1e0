// The lock embedded in every shared structure (pictures, windows, the compositor, widget groups),
// with a count of the threads inside or waiting. Owners that lock by hand use lock() and unlock(),
// which keep the order of KTScopedLock: count, then enter; uncount, then leave.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/sync/critical_section.h"

class KTCriticalSection {
 public:
  KTCriticalSection() = default;
  KTCriticalSection(const KTCriticalSection&) = delete;
  KTCriticalSection& operator=(const KTCriticalSection&) = delete;
  virtual ~KTCriticalSection();

  void lock();
  // Nothing, not even the count, changes when the calling thread does not hold the section.
  void unlock();
  int32_t holderCount() const { return holderCount_.load(); }
  bool heldByCurrentThread() const { return section_.heldByCurrentThread(); }

 private:
  platform::CriticalSection section_;
  std::atomic<int32_t> holderCount_{0};
};

// Holds a section for a scope; a null section holds nothing.
class KTScopedLock {
 public:
  explicit KTScopedLock(KTCriticalSection& section) : KTScopedLock(&section) {}
  explicit KTScopedLock(KTCriticalSection* section);
  ~KTScopedLock();
  KTScopedLock(const KTScopedLock&) = delete;
  KTScopedLock& operator=(const KTScopedLock&) = delete;

 private:
  KTCriticalSection* section_;
};
