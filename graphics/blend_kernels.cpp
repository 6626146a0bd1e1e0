#include "graphics/blend_kernels.h"

#include <cstring>

#include "graphics/blend_simd.h"

namespace {

inline uint8_t plainMix(uint32_t d, uint32_t s, uint32_t w) {
  return static_cast<uint8_t>((d * (255 - w) + s * w) >> 8);
}

}  // namespace

void blendRow(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src) {
  if (n <= 0 || a == 0) return;
  if (a == 255) {
    std::memcpy(dst, src, size_t(n) * 3);
    return;
  }
  for (int64_t i = 0; i < int64_t{n} * 3; ++i) dst[i] = plainMix(dst[i], src[i], a);
}

void blendRowMmx(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src) {
  if (n <= 0 || a == 0) return;
  if (a == 255) {
    std::memcpy(dst, src, size_t(n) * 3);
    return;
  }
  blend_simd::simdKernels().mixUniform(n, a, dst, src);
}

void blendRowKeyed(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src, int32_t key) {
  if (n > 0) blend_simd::simdKernels().mixKeyed(n, a, dst, src, key);
}

void blendRowMasked(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src,
                    const uint8_t* alpha) {
  for (int32_t i = 0; i < n; ++i, dst += 3, src += 3) {
    uint32_t m = alpha[i];
    if (m == 0) continue;
    uint32_t p = m * a;
    if (p == 65025) {
      std::memcpy(dst, src, 3);
      continue;
    }
    uint32_t w = p >> 8;
    for (int c = 0; c < 3; ++c) dst[c] = plainMix(dst[c], src[c], w);
  }
}

void blendRowMaskedMmx(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src,
                       const uint8_t* alpha) {
  if (n > 0) blend_simd::simdKernels().mixMasked(n, a, dst, src, alpha);
}

void blendRowMaskedKeyed(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src,
                         const uint8_t* alpha, int32_t key) {
  if (n > 0) blend_simd::simdKernels().mixMaskedKeyed(n, a, dst, src, alpha, key);
}

void blendRowRule(int32_t n, uint8_t* dst, const uint8_t* src, const uint8_t* rule,
                  uint16_t level) {
  for (int32_t i = 0; i < n; ++i, dst += 3, src += 3) {
    if (level <= rule[i]) continue;
    uint32_t w = (level - rule[i]) & 255u;
    for (int c = 0; c < 3; ++c) dst[c] = blend_simd::mix(dst[c], src[c], w);
  }
}

void blendRowRuleMmx(int32_t n, uint8_t* dst, const uint8_t* src, const uint8_t* rule,
                     uint16_t level) {
  if (n > 0) blend_simd::simdKernels().mixRule(n, dst, src, rule, level);
}

void blendPixel(uint32_t w, uint32_t colour, const uint8_t* dstPixel, uint8_t* outPixel) {
  for (int c = 0; c < 3; ++c) outPixel[c] = blend_simd::mix(dstPixel[c], (colour >> (8 * c)) & 255, w);
}
