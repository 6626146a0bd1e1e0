// While it lives, stamps settle against a clock that runs aheadNs ahead of the real one, so files
// a test has just written can be kept.
#pragma once

#include <cstdint>

#include "platform/files/host_calls.h"

namespace platform {

class ScopedStampClock {
 public:
  explicit ScopedStampClock(int64_t aheadNs) : previous_(installStampClockAhead(aheadNs)) {}
  ~ScopedStampClock() { installStampClockAhead(previous_); }
  ScopedStampClock(const ScopedStampClock&) = delete;
  ScopedStampClock& operator=(const ScopedStampClock&) = delete;

 private:
  int64_t previous_;
};

}  // namespace platform
