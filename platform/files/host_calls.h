// What the file service asks of the host, and when what it read of a file may be kept.
//
// Every call of the file service that may enter the kernel is noted by kind. Counting is off
// unless a HostCallCounter lives (the test backend), so the note costs one relaxed load.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace platform {

enum class HostCall {
  Status,  // stat, lstat, fstat, statx, statfs; a read of the kernel's queue of folder changes
  Open,    // a file or a folder listing opened
  Read,    // a buffered read, a folder entry batch
  Write,
  Seek,
  Close,
  Sync,   // fsync: a file's data, or a folder's names
  Other,  // current folder, folder creation, attributes, file times
  kCount
};

namespace detail {
extern std::atomic<bool> gCountingHostCalls;
void countHostCall(HostCall call);
}  // namespace detail

inline void noteHostCall(HostCall call) {
  if (detail::gCountingHostCalls.load(std::memory_order_relaxed)) detail::countHostCall(call);
}

// Test backend: counts the host calls of every thread while it lives (one at a time).
class HostCallCounter {
 public:
  HostCallCounter();
  ~HostCallCounter();
  HostCallCounter(const HostCallCounter&) = delete;
  HostCallCounter& operator=(const HostCallCounter&) = delete;

  uint64_t count(HostCall call) const;
  uint64_t total() const;
  void reset();
};

// Time stamps move in coarse steps: a file or folder changed just now may change again without
// its stamps moving. What is read of one is kept only once both its stamps are this old.
constexpr int64_t kStampSettleNs = 200'000'000;
bool stampsSettled(int64_t modifiedNs, int64_t changedNs);

// Test backend: while it lives, stamps settle against a clock that runs aheadNs ahead of the
// real one, so files a test has just written can be kept.
class ScopedStampClock {
 public:
  explicit ScopedStampClock(int64_t aheadNs);
  ~ScopedStampClock();
  ScopedStampClock(const ScopedStampClock&) = delete;
  ScopedStampClock& operator=(const ScopedStampClock&) = delete;

 private:
  int64_t previous_;
};

}  // namespace platform
