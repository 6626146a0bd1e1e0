// Holds the timer resolution raised to the device's minimum period for its lifetime. Timers may
// nest; each lowers exactly what it raised.
#pragma once

#include <atomic>
#include <cstdint>

class KTTimer {
 public:
  KTTimer();
  KTTimer(const KTTimer&) = delete;
  KTTimer& operator=(const KTTimer&) = delete;
  virtual ~KTTimer();

  // The timer's minimum period, read by every construction.
  static inline std::atomic<uint32_t> minimumPeriod{0};

  // Milliseconds of timeGetTime, both set at construction; the owner keeps its own timing in them.
  uint32_t startTime;
  uint32_t lastTime;

 private:
  uint32_t period_;
};
