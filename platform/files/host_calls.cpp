#include "platform/files/host_calls.h"

#include <time.h>

#include <algorithm>

namespace platform {

namespace {

std::array<std::atomic<uint64_t>, static_cast<size_t>(HostCall::kCount)> gCounts{};
std::atomic<int64_t> gStampClockAheadNs{0};

}  // namespace

namespace detail {

std::atomic<bool> gCountingHostCalls{false};

void countHostCall(HostCall call) { gCounts[static_cast<size_t>(call)].fetch_add(1, std::memory_order_relaxed); }

}  // namespace detail

HostCallCounter::HostCallCounter() {
  reset();
  detail::gCountingHostCalls.store(true);
}

HostCallCounter::~HostCallCounter() { detail::gCountingHostCalls.store(false); }

uint64_t HostCallCounter::count(HostCall call) const { return gCounts[static_cast<size_t>(call)].load(); }

uint64_t HostCallCounter::total() const {
  uint64_t sum = 0;
  for (const auto& c : gCounts) sum += c.load();
  return sum;
}

void HostCallCounter::reset() {
  for (auto& c : gCounts) c.store(0);
}

bool stampsSettled(int64_t modifiedNs, int64_t changedNs) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec + gStampClockAheadNs.load();
  return nowNs - std::max(modifiedNs, changedNs) > kStampSettleNs;
}

ScopedStampClock::ScopedStampClock(int64_t aheadNs) : previous_(gStampClockAheadNs.exchange(aheadNs)) {}

ScopedStampClock::~ScopedStampClock() { gStampClockAheadNs.store(previous_); }

}  // namespace platform
