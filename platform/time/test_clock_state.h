// The state of an installed test clock (installTestClock, clock.h): what the timed waits of the
// process register with while it is installed, and what platform/testing/test_clock.h moves.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace platform::clock_detail {

struct TestClockState {
  // The clock runs on 64 bits so that deadlines compare without wrapping; timeGetTime shows the
  // low 32 bits. UINT64_MAX once the clock is gone, so every wait left on it times out.
  std::atomic<uint64_t> nowMs{0};
  std::atomic<size_t> blocked{0};
  std::mutex mutex;
  struct Wait {
    std::function<void()>* wake;
    uint64_t deadlineMs;  // UINT64_MAX for a wait without time limit
    int thread;           // the waiter's kernel id
    const std::atomic<bool>* blocked;
  };
  std::vector<Wait> waits;  // the registered waits; guarded by mutex
};

}  // namespace platform::clock_detail
