// Counts the file service's host calls of every thread while it lives (one at a time).
#pragma once

#include <cstdint>

#include "platform/files/host_calls.h"

namespace platform {

class HostCallCounter {
 public:
  HostCallCounter() { installHostCallCounting(true); }
  ~HostCallCounter() { installHostCallCounting(false); }
  HostCallCounter(const HostCallCounter&) = delete;
  HostCallCounter& operator=(const HostCallCounter&) = delete;

  uint64_t count(HostCall call) const { return detail::gHostCallCounts[static_cast<size_t>(call)].load(); }
  uint64_t total() const {
    uint64_t sum = 0;
    for (const auto& c : detail::gHostCallCounts) sum += c.load();
    return sum;
  }
  void reset() {
    for (auto& c : detail::gHostCallCounts) c.store(0);
  }
};

}  // namespace platform
