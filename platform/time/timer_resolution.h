// The multimedia timer's resolution calls. Linux timers need no raising, so they change nothing;
// they are counted per period so that tests can check every raise is paired with its lowering.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr uint32_t kTimerNoError = 0;   // TIMERR_NOERROR
inline constexpr uint32_t kTimerNoCanDo = 97;  // TIMERR_NOCANDO

struct TimeCaps {
  uint32_t periodMin;
  uint32_t periodMax;
};

// The timer device's range of periods in milliseconds.
uint32_t timeGetDevCaps(TimeCaps& caps);
// Raises the resolution to period ms; kTimerNoCanDo outside the device's range.
uint32_t timeBeginPeriod(uint32_t period);
// Ends one earlier timeBeginPeriod of the same period; kTimerNoCanDo when there is none.
uint32_t timeEndPeriod(uint32_t period);

// Raises not yet lowered, over all periods.
uint32_t timerPeriodsOutstanding();
// Raises of this period not yet lowered.
uint32_t timerPeriodsOutstanding(uint32_t period);

}  // namespace platform
