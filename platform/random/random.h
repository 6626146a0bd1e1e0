// The C runtime's pseudo-random source as the programs use it: values 0 to 32767 from a
// linear congruential generator whose state starts at 1 on every thread and is never
// seeded, so each thread draws the same sequence in every run.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int32_t kRandMax = 0x7FFF;

// The next value of the calling thread's sequence: state := state * 214013 + 2531011
// (mod 2^32), value := bits 16 to 30 of the new state.
int32_t rand();

}  // namespace platform
