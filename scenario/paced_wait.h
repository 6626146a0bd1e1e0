// The engine's timed waits on exit, load and click, for effects that draw frame by frame. Exit
// and load raise exitException and loadException, which unwind to the run loop; the waits give
// 1 when the click came, 0 when the time ran out.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/kt_timer.h"
#include "scenario/kt_worker_thread.h"

class PacedWait {
 public:
  // The deadline starts at the current time. The engine's events must exist and outlive the
  // wait.
  explicit PacedWait(KTWorkerThread& engine);

  // Moves the deadline on by increment and waits until it. A deadline that has passed already
  // is not waited for and marks the step late, so the caller can leave out its drawing: the
  // deadlines never drift with the drawing time.
  int32_t waitUntil(uint32_t increment);
  // Waits until ms after the step clock's last stamp, which becomes the end of this wait: the
  // rest of a frame period. After a pause longer than the period it does not wait.
  int32_t waitFor(uint32_t ms, KTTimer& stepClock);

  uint32_t deadline() const { return deadline_; }
  // The last waitUntil found its deadline passed.
  bool late() const { return late_; }
  // The last wait could not wait (an event is missing); it gave 0, as a time-out does.
  bool failed() const { return failed_; }

 private:
  int32_t wait(uint32_t timeout);

  std::array<platform::Waitable*, 3> handles_;
  uint32_t deadline_;
  bool late_ = false;
  bool failed_ = false;
};
