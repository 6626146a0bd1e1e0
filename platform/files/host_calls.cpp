/*
 * Counts host calls by kind for tests, and decides when stamps are old enough to keep what was
 * read, against a clock a test may move ahead.
 */
#include "platform/files/host_calls.h"

#include <time.h>

#include <algorithm>

namespace platform {

namespace {

// Lead in nanoseconds added to the real clock; 0 by default.
std::atomic<int64_t> gStampClockAheadNs{0};

}  // namespace

namespace detail {

std::atomic<bool> gCountingHostCalls{false};
std::array<std::atomic<uint64_t>, static_cast<size_t>(HostCall::kCount)> gHostCallCounts{};

void countHostCall(HostCall call) {
  gHostCallCounts[static_cast<size_t>(call)].fetch_add(1, std::memory_order_relaxed);
}

}  // namespace detail

void installHostCallCounting(bool on) {
  if (on) {
    // Counts are zeroed before the flag goes on, so counting starts from zero.
    for (auto& c : detail::gHostCallCounts) c.store(0);
  }
  detail::gCountingHostCalls.store(on);
}

bool stampsSettled(int64_t modifiedNs, int64_t changedNs) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec + gStampClockAheadNs.load();
  // The test is strictly older than 200 ms. A stamp 150 ms back fails until the lead exceeds 50
  // ms.
  return nowNs - std::max(modifiedNs, changedNs) > kStampSettleNs;
}

// Returns the previous lead, so a test can restore it.
int64_t installStampClockAhead(int64_t aheadNs) { return gStampClockAheadNs.exchange(aheadNs); }

}  // namespace platform
