// The AVX2 forms of the vector mixes: sixteen pixels (48 bytes) per step, the rest one by one.
// Only the functions marked KT_AVX2 use AVX2, so nothing of it leaks into code that runs on
// processors without it.
#include <immintrin.h>

#include <cstring>

#include "graphics/blend_simd.h"

// A per-function target attribute lets these functions use AVX2 intrinsics without building the
// file for AVX2; they are reached only through the table avx2Kernels returns after checking the
// processor.
#define KT_AVX2 __attribute__((target("avx2")))

namespace blend_simd {
namespace {

// Words hold bytes 0 to 255 and w from 0 to 256, so s x w + d x (256 - w) is at most 255 x 256 =
// 65280: the low 16 bits kept by mullo are the full products and the logical shift reads the sum
// unsigned. E.g. d = 255, s = 0, w = 0 gives 65280 >> 8 = 255.
KT_AVX2 inline __m256i mixWords(__m256i d, __m256i s, __m256i w) {
  const __m256i full = _mm256_set1_epi16(256);
  __m256i sum =
      _mm256_add_epi16(_mm256_mullo_epi16(s, w), _mm256_mullo_epi16(d, _mm256_sub_epi16(full, w)));
  return _mm256_srli_epi16(sum, 8);
}

// 16 bytes as 16 words.
KT_AVX2 inline __m256i loadWords(const uint8_t* p) {
  // Zero-extends exactly 16 bytes: the low lane holds bytes 0 to 7, the high lane bytes 8 to 15.
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Mixes 16 pixels under per-pixel weights (16 words). The weights are spread over the 48
// bytes: each 128-bit lane first gets the two weight pairs its 8 bytes need (vpermd), then
// repeats them byte-wise (vpshufb).
KT_AVX2 inline void mix16(uint8_t* dst, const uint8_t* src, __m256i weights) {
  // Dword k of weights holds pixels 2k and 2k + 1. Bytes 8 to 15 belong to pixels 2, 3, 3, 3, 4,
  // 4, 4, 5, so the high lane of pick0 takes dwords 1 and 2 (pixels 2 to 5) with pattern B; the
  // zero entries fill lane bytes 8 to 15, which no pattern reads.
  const __m256i pick0 = _mm256_setr_epi32(0, 1, 0, 0, 1, 2, 0, 0);
  const __m256i pick1 = _mm256_setr_epi32(2, 3, 0, 0, 4, 5, 0, 0);
  const __m256i pick2 = _mm256_setr_epi32(5, 6, 0, 0, 6, 7, 0, 0);
  // Word patterns A = 0 0 0 1 1 1 2 2, B = 0 1 1 1 2 2 2 3, C = 1 1 2 2 2 3 3 3, as bytes.
#define KT_A 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5
#define KT_B 0, 1, 2, 3, 2, 3, 2, 3, 4, 5, 4, 5, 4, 5, 6, 7
#define KT_C 2, 3, 2, 3, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7
  const __m256i repeat0 = _mm256_setr_epi8(KT_A, KT_B);
  const __m256i repeat1 = _mm256_setr_epi8(KT_C, KT_A);
  const __m256i repeat2 = _mm256_setr_epi8(KT_B, KT_C);
#undef KT_A
#undef KT_B
#undef KT_C
  __m256i w0 = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(weights, pick0), repeat0);
  __m256i w1 = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(weights, pick1), repeat1);
  __m256i w2 = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(weights, pick2), repeat2);
  // Each loadWords reads exactly 16 bytes at offsets 0, 16 and 32, so the 16 pixels are read as 48
  // bytes with nothing past them.
  __m256i r0 = mixWords(loadWords(dst), loadWords(src), w0);
  __m256i r1 = mixWords(loadWords(dst + 16), loadWords(src + 16), w1);
  __m256i r2 = mixWords(loadWords(dst + 32), loadWords(src + 32), w2);
  // packus works per lane, leaving bytes in the order 0-7, 16-23, 8-15, 24-31; the qword permute
  // 0, 2, 1, 3 restores 0 to 31. Results are at most 255, so saturation never clips.
  __m256i out01 = _mm256_permute4x64_epi64(_mm256_packus_epi16(r0, r1), _MM_SHUFFLE(3, 1, 2, 0));
  __m256i out2 = _mm256_permute4x64_epi64(_mm256_packus_epi16(r2, r2), _MM_SHUFFLE(3, 1, 2, 0));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), out01);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), _mm256_castsi256_si128(out2));
}

// Mixes 16 pixels under one weight (16 equal words): no spreading of weights.
KT_AVX2 inline void mix16Uniform(uint8_t* dst, const uint8_t* src, __m256i w) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
  __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
  // Unpacking and packing both stay within each 128-bit lane, so packing lo with hi returns bytes
  // 0 to 31 in order; with one weight for every byte, pixel boundaries do not matter.
  __m256i lo = mixWords(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(s, zero), w);
  __m256i hi = mixWords(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(s, zero), w);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_packus_epi16(lo, hi));
  // Bytes 32 to 47 go through loadWords, which reads only 16 bytes, so nothing past the 48 is
  // read.
  __m256i r = mixWords(loadWords(dst + 32), loadWords(src + 32), w);
  __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), packed);
}

// Mixes 16 pixels under per-pixel weights, taking the uniform mix when all are equal.
KT_AVX2 inline void mix16Either(uint8_t* dst, const uint8_t* src, __m256i w) {
  // Each word is compared with the first; the 32-bit byte mask is all ones only when all 16
  // weights are equal. Both paths compute the same formula, so the choice changes speed, not
  // bytes.
  const __m256i first = _mm256_broadcastw_epi16(_mm256_castsi256_si128(w));
  if (static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(w, first))) == 0xFFFFFFFFu) {
    mix16Uniform(dst, src, first);
  } else {
    mix16(dst, src, w);
  }
}

// Lane masks, all ones where the pixel's colour equals key, of the 4 pixels at p (16 bytes read).
KT_AVX2 inline __m128i keyed4(const uint8_t* p, __m128i key) {
  // Indices -1 zero each dword's top byte, so a pixel becomes blue + green x 256 + red x 65536
  // before the compare, and a key with bits above 24 never matches. Only 12 of the 16 bytes read
  // are used.
  const __m128i gather = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  return _mm_cmpeq_epi32(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), gather), key);
}

// Word masks of the 16 pixels at p. Reads 52 bytes: 4 past the 16 pixels.
KT_AVX2 inline __m256i keyed16(const uint8_t* p, __m128i key) {
  // Signed saturating packs keep -1 as an all-ones word and 0 as 0, turning dword masks into word
  // masks; the call at p + 36 reads up to p + 52.
  const __m128i lo = _mm_packs_epi32(keyed4(p, key), keyed4(p + 12, key));
  const __m128i hi = _mm_packs_epi32(keyed4(p + 24, key), keyed4(p + 36, key));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// Scalar rest of both keyed kernels; a null alpha means weight a throughout, and alpha 255 at
// opacity 255 weighs 254, never a copy.
KT_AVX2 void mixTailKeyed(int32_t from, int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src,
                          const uint8_t* alpha, int32_t key) {
  for (int32_t i = from; i < n; ++i) {
    const uint8_t* s = src + 3 * i;
    if ((s[0] | s[1] << 8 | s[2] << 16) == key) continue;
    const uint32_t w = alpha != nullptr ? (alpha[i] * uint32_t{a}) >> 8 : a;
    for (int c = 0; c < 3; ++c) dst[3 * i + c] = mix(dst[3 * i + c], s[c], w);
  }
}

KT_AVX2 void mixKeyed(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src, int32_t key) {
  const __m128i kv = _mm_set1_epi32(key);
  const __m256i av = _mm256_set1_epi16(a);
  int32_t i = 0;
  // The bound keeps keyed16's 52-byte read inside the row: 3i + 52 <= 3n needs i + 18 <= n in
  // whole pixels. At n = 18 the block runs, reading 52 of 54 bytes; at n = 17 the tail does every
  // pixel.
  for (; i + 18 <= n; i += 16) {
    // Keyed pixels get weight 0, and (d x 256) >> 8 = d exactly, so they keep their bytes; a block
    // without keyed pixels has 16 equal weights and takes the uniform path.
    __m256i w = _mm256_andnot_si256(keyed16(src + 3 * i, kv), av);
    // Skips blocks where every weight is 0: opacity 0, or all 16 pixels keyed.
    if (_mm256_testz_si256(w, w)) continue;
    mix16Either(dst + 3 * i, src + 3 * i, w);
  }
  mixTailKeyed(i, n, a, dst, src, nullptr, key);
}

KT_AVX2 void mixMaskedKeyed(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src, const uint8_t* alpha,
                            int32_t key) {
  const __m128i kv = _mm_set1_epi32(key);
  const __m256i av = _mm256_set1_epi16(a);
  int32_t i = 0;
  for (; i + 18 <= n; i += 16) {
    __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + i));
    if (_mm_testz_si128(m, m)) continue;  // all clear
    // Alpha x opacity is at most 65025, so the 16-bit product is exact and the logical shift gives
    // (m x a) >> 8.
    __m256i w = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(m), av), 8);
    w = _mm256_andnot_si256(keyed16(src + 3 * i, kv), w);
    if (_mm256_testz_si256(w, w)) continue;
    mix16Either(dst + 3 * i, src + 3 * i, w);
  }
  mixTailKeyed(i, n, a, dst, src, alpha, key);
}

KT_AVX2 void mixUniform(int32_t n, uint32_t w, uint8_t* dst, const uint8_t* src) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i wv = _mm256_set1_epi16(static_cast<int16_t>(w));
  // Counted in 64 bits so 3 x n cannot overflow. One weight for all bytes lets the row go 32 bytes
  // at a time regardless of pixel boundaries, the rest byte by byte.
  const int64_t bytes = int64_t{n} * 3;
  int64_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
    __m256i lo = mixWords(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(s, zero), wv);
    __m256i hi = mixWords(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(s, zero), wv);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
  }
  for (; i < bytes; ++i) dst[i] = mix(dst[i], src[i], w);
}

KT_AVX2 void mixWeighted(int32_t n, uint8_t* dst, const uint8_t* src, const uint16_t* weights) {
  int32_t i = 0;
  // With i + 16 <= n, mix16 touches exactly these pixels' 48 bytes and reads 16 weights.
  for (; i + 16 <= n; i += 16) {
    mix16(dst + 3 * i, src + 3 * i,
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + i)));
  }
  for (; i < n; ++i) {
    for (int c = 0; c < 3; ++c) dst[3 * i + c] = mix(dst[3 * i + c], src[3 * i + c], weights[i]);
  }
}

KT_AVX2 void mixMasked(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src,
                       const uint8_t* alpha) {
  const __m256i av = _mm256_set1_epi16(a);
  // 65025 does not fit int16, but cmpeq compares bit patterns, so it still matches p = 255 x 255.
  const __m256i copy = _mm256_set1_epi16(static_cast<int16_t>(65025));
  const __m256i two = _mm256_set1_epi16(2);
  const __m128i clear = _mm_setzero_si128();
  const __m128i opaque = _mm_set1_epi8(-1);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + i));
    // An all-clear block has weight 0 everywhere and is left untouched.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(m, clear)) == 0xFFFF) continue;
    // All opaque at opacity 255 means weight 256 for each pixel, an exact copy, so the 48 bytes
    // are copied directly.
    if (a == 255 && _mm_movemask_epi8(_mm_cmpeq_epi8(m, opaque)) == 0xFFFF) {
      std::memcpy(dst + 3 * i, src + 3 * i, 48);
      continue;
    }
    // At p = 65025 the shift gives 254 and the added 2 makes 256.
    __m256i p = _mm256_mullo_epi16(_mm256_cvtepu8_epi16(m), av);
    // w = p >> 8, and 256 (an exact copy) where p = 255 x 255.
    __m256i w = _mm256_add_epi16(_mm256_srli_epi16(p, 8),
                                 _mm256_and_si256(_mm256_cmpeq_epi16(p, copy), two));
    mix16Either(dst + 3 * i, src + 3 * i, w);
  }
  for (; i < n; ++i) {
    // Same rule as the vector path: alpha 0 gives weight 0 and keeps the bytes.
    uint32_t p = uint32_t{alpha[i]} * a;
    uint32_t w = p == 65025 ? 256 : p >> 8;
    for (int c = 0; c < 3; ++c) dst[3 * i + c] = mix(dst[3 * i + c], src[3 * i + c], w);
  }
}

KT_AVX2 void mixRule(int32_t n, uint8_t* dst, const uint8_t* src, const uint8_t* rule,
                     uint16_t level) {
  const __m256i lv = _mm256_set1_epi16(static_cast<int16_t>(level));
  const __m256i low = _mm256_set1_epi16(255);
  const __m256i sign = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  // XOR with 0x8000 maps unsigned order onto signed order, so the signed cmpgt below tests level >
  // rule unsigned: 65535 becomes 0x7FFF, above every rule value, where a plain signed compare
  // would read it as -1.
  const __m256i lvSigned = _mm256_xor_si256(lv, sign);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i r = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rule + i)));
    __m256i later = _mm256_cmpgt_epi16(lvSigned, _mm256_xor_si256(r, sign));
    // Wrapping in 16 bits leaves the low 8 bits intact, so this is the weight mod 256: level 356
    // and rule 100 give 0 and keep the pixel. ANDing with later zeroes pixels whose level is not
    // past their rule.
    __m256i w = _mm256_and_si256(_mm256_and_si256(_mm256_sub_epi16(lv, r), low), later);
    if (_mm256_testz_si256(w, w)) continue;
    mix16(dst + 3 * i, src + 3 * i, w);
  }
  for (; i < n; ++i) {
    // level is promoted to int, so level - rule[i] is positive whenever this branch is taken.
    uint32_t w = level > rule[i] ? (level - rule[i]) & 255u : 0;
    for (int c = 0; c < 3; ++c) dst[3 * i + c] = mix(dst[3 * i + c], src[3 * i + c], w);
  }
}

KT_AVX2 inline __m256i select32(const uint8_t* dst, const uint8_t* src, const uint8_t* mask) {
  const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(mask));
  const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst));
  const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
  // andnot(m, d) is ~m & d: set mask bits take src, clear ones keep dst.
  return _mm256_or_si256(_mm256_and_si256(s, m), _mm256_andnot_si256(m, d));
}

KT_AVX2 inline __m128i select16(const uint8_t* dst, const uint8_t* src, const uint8_t* mask) {
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  return _mm_or_si128(_mm_and_si128(s, m), _mm_andnot_si128(m, d));
}

// Rows of drawn glyphs are a few dozen bytes: whole vectors, the last one overlapping the one
// before (selecting twice gives what selecting once does). The last one is read before any
// store, so no load waits for a store it overlaps.
KT_AVX2 void selectBytes(int64_t n, uint8_t* dst, const uint8_t* src, const uint8_t* mask) {
  // Below 16 bytes no vector fits; n of 0 writes nothing.
  if (n < 16) {
    for (int64_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((src[i] & mask[i]) | (dst[i] & ~mask[i]));
    return;
  }
  if (n <= 32) {
    // Both halves are computed before either store. At n = 20 the head covers bytes 0 to 15 and
    // the tail 4 to 19, so bytes 4 to 15 get the same value twice.
    const __m128i head = select16(dst, src, mask);
    const __m128i tail = select16(dst + n - 16, src + n - 16, mask + n - 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), head);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16), tail);
    return;
  }
  // At n = 40 the loop stores bytes 0 to 31, then the tail, selected from the unchanged
  // destination, rewrites 8 to 39 with the same values.
  const __m256i tail = select32(dst + n - 32, src + n - 32, mask + n - 32);
  for (int64_t i = 0; i + 32 <= n; i += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), select32(dst + i, src + i, mask + i));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + n - 32), tail);
}

}  // namespace

const Kernels* avx2Kernels() {
  // The table is built once; the processor check runs on every call.
  static const Kernels kernels{"avx2", mixUniform, mixWeighted, mixMasked, mixRule, mixKeyed, mixMaskedKeyed, selectBytes};
  // Sets up the processor feature data that __builtin_cpu_supports reads.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &kernels : nullptr;
}

const Kernels& simdKernels() {
  // A function-local static is initialized once, on the first call, so the choice stays fixed for
  // the process.
  static const Kernels& chosen = avx2Kernels() ? *avx2Kernels() : sse2Kernels();
  return chosen;
}

}  // namespace blend_simd
