// The vector forms under the blend kernels: every one computes the mix
//   out = (s x w + d x (256 - w)) >> 8      per blue, green and red byte, w from 0 to 256,
// which is what the kernels' MMX forms compute, over rows of 3-byte pixels, and a byte select
// that writes drawn pixels over a picture without mixing. One set uses SSE2,
// the other AVX2; simdKernels() picks one once, by what the processor has. Tests reach both.
#pragma once

#include <cstdint>

namespace blend_simd {

struct Kernels {
  const char* name;
  // One weight w for the whole row of n pixels.
  void (*mixUniform)(int32_t n, uint32_t w, uint8_t* dst, const uint8_t* src);
  // weights[i] for pixel i.
  void (*mixWeighted)(int32_t n, uint8_t* dst, const uint8_t* src, const uint16_t* weights);
  // The masked weight: alpha 0 keeps the pixel, alpha x a = 255 x 255 copies it, otherwise
  // w = (alpha x a) >> 8.
  void (*mixMasked)(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src,
                    const uint8_t* alpha);
  // The rule weight: level <= rule keeps the pixel, otherwise w = (level - rule) mod 256.
  void (*mixRule)(int32_t n, uint8_t* dst, const uint8_t* src, const uint8_t* rule,
                  uint16_t level);
  // The keyed weight: a pixel whose colour equals key keeps its value, the others w = a.
  void (*mixKeyed)(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src, int32_t key);
  // The keyed masked weight: keyed pixels keep theirs, the others w = (alpha x a) >> 8.
  void (*mixMaskedKeyed)(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src, const uint8_t* alpha,
                         int32_t key);
  // Over n bytes, each bit set in mask takes src's bit, the others keep dst's:
  // dst = (src & mask) | (dst & ~mask).
  void (*selectBytes)(int64_t n, uint8_t* dst, const uint8_t* src, const uint8_t* mask);
};

const Kernels& sse2Kernels();
// Null when the processor has no AVX2.
const Kernels* avx2Kernels();
// AVX2 when the processor has it, else SSE2; chosen on the first call.
const Kernels& simdKernels();

// Runs the chosen vector mix over a row in chunks, pixel i weighing weightOf(i).
template <class WeightOf>
void mixEach(int32_t n, uint8_t* dst, const uint8_t* src, WeightOf weightOf) {
  constexpr int32_t kChunk = 256;
  const Kernels& simd = simdKernels();
  uint16_t weights[kChunk];
  for (int32_t start = 0; start < n; start += kChunk) {
    const int32_t count = n - start < kChunk ? n - start : kChunk;
    for (int32_t i = 0; i < count; ++i) weights[i] = weightOf(start + i);
    simd.mixWeighted(count, dst + 3 * start, src + 3 * start, weights);
  }
}

// The scalar mix of one byte, the reference of every form above.
constexpr uint8_t mix(uint32_t d, uint32_t s, uint32_t w) {
  return static_cast<uint8_t>((s * w + d * (256 - w)) >> 8);
}

}  // namespace blend_simd
