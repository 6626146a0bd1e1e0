#include "foundation/kt_timer.h"

#include "platform/time/clock.h"
#include "platform/time/timer_resolution.h"

KTTimer::KTTimer() {
  platform::TimeCaps caps{};
  platform::timeGetDevCaps(caps);
  period_ = caps.periodMin;
  minimumPeriod.store(period_);
  startTime = lastTime = platform::timeGetTime();
  platform::timeBeginPeriod(period_);
}

KTTimer::~KTTimer() { platform::timeEndPeriod(period_); }
