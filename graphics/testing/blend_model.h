// Test support: the pixel arithmetic of the blends written out pixel by pixel, the reference
// that drawn pictures are compared with.
#pragma once

#include <cstdint>

#include "foundation/game_settings.h"

namespace blend_model {

inline uint8_t plainMix(uint8_t d, uint8_t s, int w) { return static_cast<uint8_t>((d * (255 - w) + s * w) >> 8); }
inline uint8_t mmxMix(uint8_t d, uint8_t s, int w) { return static_cast<uint8_t>(((s - d) * w + d * 256) >> 8); }

inline void mix(uint8_t* d, const uint8_t* s, int w, bool mmx) {
  for (int c = 0; c < 3; ++c) d[c] = mmx ? mmxMix(d[c], s[c], w) : plainMix(d[c], s[c], w);
}
inline void copy(uint8_t* d, const uint8_t* s) {
  for (int c = 0; c < 3; ++c) d[c] = s[c];
}

inline int opacityByte(int percent) { return percent * 255 / 100; }
inline int colourOf(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16; }

// One 24-bit source pixel s drawn over d at opacity byte a: with its alpha m (when the picture
// has a plane) and the key (-2 none), choosing the kernel a sprite or blit would choose.
inline void drawPixel(uint8_t* d, const uint8_t* s, int a, bool hasPlane, int m, int key, bool mmx) {
  const bool keyed = key != -2;
  if (keyed && colourOf(s) == key) return;
  if (hasPlane && keyed) {  // masked and keyed: one form, no copy case
    int w = (m * a) >> 8;
    if (w != 0) mix(d, s, w, true);
  } else if (hasPlane) {  // masked
    if (m == 0) return;
    if (m * a == 65025) {
      copy(d, s);
    } else {
      mix(d, s, (m * a) >> 8, mmx);
    }
  } else if (keyed) {  // keyed: one form, always the MMX mix
    mix(d, s, a, true);
  } else if (a == 255) {
    copy(d, s);
  } else if (a != 0) {
    mix(d, s, a, mmx);
  }
}

// The rule row at level L over one pixel.
inline void rulePixel(uint8_t* d, const uint8_t* s, int r, int level) {
  if (level <= r) return;
  mix(d, s, (level - r) % 256, true);
}

// Sets GameSettings::MMXUsed for a scope.
struct MmxSetting {
  explicit MmxSetting(int value) : saved(GameSettings::MMXUsed.load()) { GameSettings::MMXUsed = value; }
  ~MmxSetting() { GameSettings::MMXUsed = saved; }
  int saved;
};

}  // namespace blend_model
