// The row kernels under every blit: they mix n pixels of a source row (3 bytes each, blue,
// green, red) into a destination row in place. For a destination byte d, a source byte s and
// a weight w:
//   plain mix  (d x (255 - w) + s x w) >> 8
//   MMX mix    (s x w + d x (256 - w)) >> 8
// The two differ by at most one step. Kernels with two forms have a plain one (named as the
// kernel) and an MMX one (with Mmx); the caller picks by GameSettings::MMXUsed. The MMX forms
// run on SSE2 or AVX2 (chosen once, by the processor); their results do not depend on which.
#pragma once

#include <array>
#include <cstdint>

// Entry p is floor(p x 255 / 100): the opacity byte of an opacity percent.
inline constexpr std::array<uint8_t, 101> opacityTable = [] {
  std::array<uint8_t, 101> t{};
  for (int p = 0; p <= 100; ++p) t[p] = static_cast<uint8_t>(p * 255 / 100);
  return t;
}();

// The opacity byte of a percent, with percents outside 0..100 taken as the nearest end.
constexpr uint8_t opacityByte(int32_t percent) {
  return opacityTable[percent < 0 ? 0 : percent > 100 ? 100 : percent];
}

// The 24-bit colour of a pixel, as colour keys are given: blue + green x 256 + red x 65536.
constexpr int32_t pixelColour(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16; }

// a = 0: nothing; a = 255: a copy; otherwise the plain / MMX mix with w = a.
void blendRow(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src);
void blendRowMmx(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src);
// Pixels whose colour equals key are left alone; the others get the MMX mix with w = a.
void blendRowKeyed(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src, int32_t key);
// Per pixel with alpha m: m = 0 leaves it; m x a = 255 x 255 copies it; otherwise the plain /
// MMX mix with w = (m x a) >> 8.
void blendRowMasked(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src, const uint8_t* alpha);
void blendRowMaskedMmx(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src,
                       const uint8_t* alpha);
// Keyed pixels are left alone; the others get the MMX mix with w = (m x a) >> 8 (no copy case).
void blendRowMaskedKeyed(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src,
                         const uint8_t* alpha, int32_t key);
// The rule wipe: a pixel whose rule value r is at least level is left alone; the others get
// the MMX mix with w = (level - r) mod 256. Both forms give the same result.
void blendRowRule(int32_t n, uint8_t* dst, const uint8_t* src, const uint8_t* rule,
                  uint16_t level);
void blendRowRuleMmx(int32_t n, uint8_t* dst, const uint8_t* src, const uint8_t* rule,
                     uint16_t level);
// The MMX mix of one pixel with a colour 0x00RRGGBB (a palette entry) at weight w (0..256).
void blendPixel(uint32_t w, uint32_t colour, const uint8_t* dstPixel, uint8_t* outPixel);
