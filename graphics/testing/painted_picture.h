// Tests' pictures painted pixel by pixel from functions, and the colour read back at a point.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>

#include "graphics/alpha_surface.h"
#include "graphics/dib_image.h"

using Colour = std::array<int, 3>;  // blue, green, red

inline Colour at(const DibImage& picture, int32_t x, int32_t y) {
  const uint8_t* p = picture.pixelAddress(x, y);
  return {p[0], p[1], p[2]};
}

// A 24-bit picture of w x h, with an alpha plane when alpha is given.
inline void paint(AlphaSurface& picture, int32_t w, int32_t h, const std::function<Colour(int, int)>& colour,
                  const std::function<int(int, int)>& alpha = nullptr) {
  ASSERT_TRUE(picture.create(w, h, 24));
  if (alpha) {
    ASSERT_TRUE(picture.alphaPlane().create(w, h, 8));
  }
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const Colour c = colour(x, y);
      uint8_t* p = picture.pixelAddress(x, y);
      for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(c[i]);
      if (alpha) *picture.alphaAddress(x, y) = static_cast<uint8_t>(alpha(x, y));
    }
  }
}
