/*
 * A thread-local state keeps each thread's sequence apart from every other's.
 */
#include "platform/random/random.h"

namespace platform {

namespace {
thread_local uint32_t randState = 1;
}

int32_t rand() {
  randState = randState * 214013u + 2531011u;
  return static_cast<int32_t>((randState >> 16) & kRandMax);
}

}  // namespace platform
