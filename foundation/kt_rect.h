// KTRect: a rectangle with right and bottom exclusive, built from a corner and a size.
#pragma once

#include <cstdint>

class KTRect {
 public:
  KTRect() = default;
  // Right and bottom wrap at 32 bits, as the system's integer arithmetic does.
  KTRect(int32_t left, int32_t top, int32_t width, int32_t height)
      : left(left),
        top(top),
        right(static_cast<int32_t>(static_cast<uint32_t>(left) + static_cast<uint32_t>(width))),
        bottom(static_cast<int32_t>(static_cast<uint32_t>(top) + static_cast<uint32_t>(height))) {}

  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};
