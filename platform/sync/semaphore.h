// A counting semaphore: a wait that reports it takes one from its count.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/sync/wait.h"

namespace platform {

class Semaphore final : public Waitable {
 public:
  // Requires 0 <= initialCount <= maximumCount and maximumCount > 0 (createSemaphore checks).
  Semaphore(int32_t initialCount, int32_t maximumCount);

  // Adds count (> 0) to the count; refused with kErrorTooManyPosts when it would pass the maximum,
  // and with kErrorInvalidParameter for a count below 1. previous receives the count before.
  bool release(int32_t count, int32_t* previous = nullptr);
  int32_t count() const;

 private:
  bool signalled() const override { return count_ > 0; }
  void acquire() override { --count_; }

  int32_t count_;  // guarded by the sync lock
  const int32_t maximum_;
};

inline constexpr uint32_t kErrorTooManyPosts = 298;

// Null with kErrorInvalidParameter when the counts are out of range.
std::shared_ptr<Semaphore> createSemaphore(int32_t initialCount, int32_t maximumCount);

}  // namespace platform
