// What the file service asks of the host, and when what it read of a file may be kept.
//
// Every call of the file service that may enter the kernel is noted by kind. Counting is off
// unless a test turns it on (platform/testing/host_call_counter.h), so the note costs one relaxed
// load.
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
// The calls noted by kind while counting is on.
extern std::array<std::atomic<uint64_t>, static_cast<size_t>(HostCall::kCount)> gHostCallCounts;
void countHostCall(HostCall call);
}  // namespace detail

inline void noteHostCall(HostCall call) {
  if (detail::gCountingHostCalls.load(std::memory_order_relaxed)) detail::countHostCall(call);
}

// Turns the counting of every thread's host calls on (from zero) or off.
void installHostCallCounting(bool on);

// Time stamps move in coarse steps: a file or folder changed just now may change again without
// its stamps moving. What is read of one is kept only once both its stamps are this old.
constexpr int64_t kStampSettleNs = 200'000'000;
bool stampsSettled(int64_t modifiedNs, int64_t changedNs);

// Makes stamps settle against a clock that runs aheadNs ahead of the real one (0: the real
// one); returns the lead before.
int64_t installStampClockAhead(int64_t aheadNs);

}  // namespace platform
