#include "scenario/paced_wait.h"

#include "foundation/kt_exception.h"
#include "platform/sync/wait.h"
#include "platform/time/clock.h"

PacedWait::PacedWait(KTWorkerThread& engine)
    : handles_{engine.exitEvent.handle(), engine.loadEvent.handle(), engine.clickEvent.handle()},
      deadline_(platform::timeGetTime()) {}

int32_t PacedWait::waitUntil(uint32_t increment) {
  deadline_ += increment;
  // The signed difference keeps the wrap of the millisecond counter from making every
  // deadline look passed.
  const auto remaining = static_cast<int32_t>(deadline_ - platform::timeGetTime());
  late_ = remaining <= 0;
  return wait(late_ ? 0 : static_cast<uint32_t>(remaining));
}

int32_t PacedWait::waitFor(uint32_t ms, KTTimer& stepClock) {
  const uint32_t now = platform::timeGetTime();
  const uint32_t elapsed = now - stepClock.lastTime;
  const uint32_t timeout = elapsed < ms ? ms - elapsed : 0;
  // The stamp is where this wait ends, so the next step's period starts there: stamping the
  // wait's start would count this wait into the next period and halve every other one.
  stepClock.startTime = now + timeout;
  stepClock.lastTime = now + timeout;
  return wait(timeout);
}

int32_t PacedWait::wait(uint32_t timeout) {
  const uint32_t r = platform::waitForMultipleObjects(handles_, timeout);
  failed_ = r == platform::kWaitFailed;
  if (r == platform::kWaitObject0) throw exitException(0);
  if (r == platform::kWaitObject0 + 1) throw loadException(0);
  return r == platform::kWaitObject0 + 2 ? 1 : 0;
}
