// The sine table of the screen transform: entry i is floor(1024 × sin(i°)) for i = 0 to 359, and
// entry 360 is -1. Written out rather than computed, because floating-point sine gives 511 and
// -513 at 30° and 210°, where the true value is a whole number.
#pragma once

#include <array>
#include <cstdint>

extern const std::array<int32_t, 361> sineTable;

// sineTable[degrees], with angles outside 0..360 brought into 0..359 (360 itself is the table's
// last entry).
int32_t sine(int32_t degrees);
