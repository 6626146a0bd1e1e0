// The SSE2 forms of the vector mixes: eight pixels (24 bytes) per step, the rest one by one.
#include <emmintrin.h>

#include <cstring>

#include "graphics/blend_simd.h"

namespace blend_simd {
namespace {

// Scalar finish for pixels from..n-1, used after the last whole group of 8; all three bytes of
// pixel i are mixed at the same weights[i].
inline void mixTail(int32_t from, int32_t n, uint8_t* dst, const uint8_t* src,
                    const uint16_t* weights) {
  for (int32_t i = from; i < n; ++i) {
    for (int c = 0; c < 3; ++c) dst[3 * i + c] = mix(dst[3 * i + c], src[3 * i + c], weights[i]);
  }
}

// Spreads the weights of 8 pixels over their 24 bytes, as three vectors of 8 words.
inline void spread(__m128i w, __m128i& w0, __m128i& w1, __m128i& w2) {
  // Pixel i owns bytes 3i..3i+2, so with pixel weights p0..p7 the outputs are w0 = p0 p0 p0 p1 p1
  // p1 p2 p2 (bytes 0-7), w1 = p2 p3 p3 p3 p4 p4 p4 p5 (bytes 8-15) and w2 = p5 p5 p6 p6 p6 p7 p7
  // p7 (bytes 16-23). Each dword shuffle first puts the needed pair of weights into both halves,
  // then the word shuffles repeat each weight.
  __m128i t = _mm_shuffle_epi32(w, _MM_SHUFFLE(1, 0, 1, 0));
  w0 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, _MM_SHUFFLE(1, 0, 0, 0)), _MM_SHUFFLE(2, 2, 1, 1));
  t = _mm_shuffle_epi32(w, _MM_SHUFFLE(2, 2, 1, 1));
  w1 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, _MM_SHUFFLE(1, 1, 1, 0)), _MM_SHUFFLE(1, 0, 0, 0));
  t = _mm_shuffle_epi32(w, _MM_SHUFFLE(3, 3, 3, 2));
  w2 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(t, _MM_SHUFFLE(2, 2, 1, 1)), _MM_SHUFFLE(1, 1, 1, 0));
}

// Computes (s x w + d x (256 - w)) >> 8 per word, so w = 0 keeps d and w = 256 gives s. The sum is
// at most 255 x 256 = 65280, which fits an unsigned word, so the wrapping adds and the logical
// shift stay exact only for w in 0..256. Example d = 16, s = 128, w = 128: (16384 + 2048) >> 8 =
// 72.
inline __m128i mixWords(__m128i d, __m128i s, __m128i w) {
  const __m128i full = _mm_set1_epi16(256);
  __m128i sum = _mm_add_epi16(_mm_mullo_epi16(s, w), _mm_mullo_epi16(d, _mm_sub_epi16(full, w)));
  return _mm_srli_epi16(sum, 8);
}

// Mixes 8 pixels at dst with src under per-pixel weights (8 words).
inline void mix8(uint8_t* dst, const uint8_t* src, __m128i weights) {
  const __m128i zero = _mm_setzero_si128();
  __m128i w0, w1, w2;
  spread(weights, w0, w1, w2);
  // Reads and writes exactly 24 bytes: 16 at once, then 8 more at offset 16, so neither buffer
  // needs bytes past the 8 pixels.
  __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  __m128i dt = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + 16));
  __m128i st = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 16));
  // The low and high halves of the first 16 bytes become words for bytes 0-7 and 8-15, the 8-byte
  // load gives bytes 16-23, and each group is mixed with its own spread weights.
  __m128i r0 = mixWords(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), w0);
  __m128i r1 = mixWords(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), w1);
  __m128i r2 = mixWords(_mm_unpacklo_epi8(dt, zero), _mm_unpacklo_epi8(st, zero), w2);
  // Results are already 0..255, so the saturating pack only narrows; packing r2 with itself and
  // storing its low 8 bytes writes bytes 16-23 and nothing after them.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(r0, r1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm_packus_epi16(r2, r2));
}

// Mixes 8 pixels under one weight w (8 equal words): no spreading of weights.
inline void mix8Uniform(uint8_t* dst, const uint8_t* src, __m128i w) {
  const __m128i zero = _mm_setzero_si128();
  __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  __m128i dt = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + 16));
  __m128i st = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 16));
  // With one weight for every pixel the same vector serves all 24 bytes, so no spreading is done.
  __m128i r0 = mixWords(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), w);
  __m128i r1 = mixWords(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), w);
  __m128i r2 = mixWords(_mm_unpacklo_epi8(dt, zero), _mm_unpacklo_epi8(st, zero), w);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(r0, r1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm_packus_epi16(r2, r2));
}

// Mixes 8 pixels under per-pixel weights, taking the uniform mix when all are equal.
inline void mix8Either(uint8_t* dst, const uint8_t* src, __m128i w) {
  // Broadcasts word 0 to all eight lanes; the mask is 0xFFFF only when every weight equals it.
  // Both branches give the same bytes, since spreading equal weights yields that same vector.
  const __m128i first = _mm_shuffle_epi32(_mm_shufflelo_epi16(w, 0), 0);
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(w, first)) == 0xFFFF) {
    mix8Uniform(dst, src, first);
  } else {
    mix8(dst, src, w);
  }
}

// Word masks, 0xFFFF where the pixel's colour equals key, of the 8 pixels at p. Reads 28
// bytes: 4 past the 8 pixels.
inline __m128i keyed8(const uint8_t* p, __m128i key) {
  const __m128i colour = _mm_set1_epi32(0xFFFFFF);
  auto four = [&](const uint8_t* q) {
    // Turns the 16 bytes at q into 4 pixels: shifts by 0, 3, 6 and 9 bytes bring pixel k's bytes
    // to the bottom of a dword, the unpacks gather those four dwords, and the and drops each
    // dword's fourth byte, which belongs to the next pixel, before comparing with key.
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i ab = _mm_unpacklo_epi32(v, _mm_srli_si128(v, 3));
    __m128i cd = _mm_unpacklo_epi32(_mm_srli_si128(v, 6), _mm_srli_si128(v, 9));
    return _mm_cmpeq_epi32(_mm_and_si128(_mm_unpacklo_epi64(ab, cd), colour), key);
  };
  // The second group starts at byte 12 (pixel 4) and its load ends at byte 27, hence the 28 bytes
  // read; the signed pack turns each all-ones dword into 0xFFFF and each zero into 0.
  return _mm_packs_epi32(four(p), four(p + 12));
}

inline void mixTailKeyed(int32_t from, int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src, const uint8_t* alpha,
                         int32_t key) {
  for (int32_t i = from; i < n; ++i) {
    const uint8_t* s = src + 3 * i;
    // A keyed pixel is left as it is; with alpha the weight (alpha x a) >> 8 is at most 254, so it
    // never reaches a full 256 copy.
    if ((s[0] | s[1] << 8 | s[2] << 16) == key) continue;
    const uint32_t w = alpha != nullptr ? (alpha[i] * uint32_t{a}) >> 8 : a;
    for (int c = 0; c < 3; ++c) dst[3 * i + c] = mix(dst[3 * i + c], s[c], w);
  }
}

void mixKeyed(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src, int32_t key) {
  const __m128i zero = _mm_setzero_si128();
  // Masked colours lie in 0..0xFFFFFF, so a negative key never marks any pixel.
  const __m128i kv = _mm_set1_epi32(key);
  const __m128i av = _mm_set1_epi16(a);
  int32_t i = 0;
  // Steps need 10 pixels (30 bytes) though they mix 8, because keyed8 reads 28 bytes and 9 pixels
  // give only 27. Example n = 17: one step at i = 0, then 8 + 10 > 17, so pixels 8-16 go to the
  // scalar tail.
  for (; i + 10 <= n; i += 8) {
    // a where the pixel is not keyed and 0 where it is; weight 0 leaves the destination bytes
    // unchanged.
    __m128i w = _mm_andnot_si128(keyed8(src + 3 * i, kv), av);
    // Skips the block when every weight is 0: all pixels keyed, or a is 0.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(w, zero)) == 0xFFFF) continue;
    // A block with no keyed pixel has all weights equal to a and takes the uniform path.
    mix8Either(dst + 3 * i, src + 3 * i, w);
  }
  mixTailKeyed(i, n, a, dst, src, nullptr, key);
}

void mixMaskedKeyed(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src, const uint8_t* alpha, int32_t key) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i kv = _mm_set1_epi32(key);
  const __m128i av = _mm_set1_epi16(a);
  int32_t i = 0;
  for (; i + 10 <= n; i += 8) {
    __m128i m8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + i));
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(m8, zero)) & 0xFF) == 0xFF) continue;  // all clear
    // Weight (alpha x a) >> 8 per pixel, as in the scalar tail; the product is at most 65025 and
    // fits an unsigned word, so the logical shift is exact. Example alpha 128, a 200: 25600 >> 8 =
    // 100.
    __m128i w = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(m8, zero), av), 8);
    // Keyed pixels then get weight 0, and a block left all zero is skipped.
    w = _mm_andnot_si128(keyed8(src + 3 * i, kv), w);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(w, zero)) == 0xFFFF) continue;
    mix8Either(dst + 3 * i, src + 3 * i, w);
  }
  mixTailKeyed(i, n, a, dst, src, alpha, key);
}

void mixUniform(int32_t n, uint32_t w, uint8_t* dst, const uint8_t* src) {
  const __m128i zero = _mm_setzero_si128();
  // w is expected in 0..256, the range mixWords handles.
  const __m128i wv = _mm_set1_epi16(static_cast<int16_t>(w));
  // One weight for every byte means pixel borders do not matter, so steps go 16 bytes at a time;
  // the count is 64-bit so n x 3 cannot overflow.
  const int64_t bytes = int64_t{n} * 3;
  int64_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + i));
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i lo = mixWords(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), wv);
    __m128i hi = mixWords(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), wv);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
  // The last 0..15 bytes are mixed one by one.
  for (; i < bytes; ++i) dst[i] = mix(dst[i], src[i], w);
}

void mixWeighted(int32_t n, uint8_t* dst, const uint8_t* src, const uint16_t* weights) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Loads the 8 16-bit weights of pixels i..i+7; only 8 whole pixels are needed, since mix8
    // touches exactly 24 bytes.
    mix8(dst + 3 * i, src + 3 * i,
         _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i)));
  }
  mixTail(i, n, dst, src, weights);
}

void mixMasked(int32_t n, uint8_t a, uint8_t* dst, const uint8_t* src, const uint8_t* alpha) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i av = _mm_set1_epi16(a);
  // 65025 = 255 x 255; the cast keeps its 16-bit pattern, which is all the word compare looks at.
  const __m128i copy = _mm_set1_epi16(static_cast<int16_t>(65025));
  const __m128i two = _mm_set1_epi16(2);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i m8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + i));
    if ((_mm_movemask_epi8(_mm_cmpeq_epi8(m8, zero)) & 0xFF) == 0xFF) continue;  // all clear
    // With a = 255 and every alpha 255 each weight would be 256, so the 24 bytes are copied
    // directly.
    if (a == 255 && (_mm_movemask_epi8(_mm_cmpeq_epi8(m8, _mm_set1_epi8(-1))) & 0xFF) == 0xFF) {
      std::memcpy(dst + 3 * i, src + 3 * i, 24);  // all opaque
      continue;
    }
    // p = alpha x a, at most 65025. For 65025 the shift gives 254 and the compare adds 2 to reach
    // 256; example alpha 128, a 255: 32640 >> 8 = 127, nothing added.
    __m128i p = _mm_mullo_epi16(_mm_unpacklo_epi8(m8, zero), av);
    // w = p >> 8, and 256 (an exact copy) where p = 255 x 255.
    __m128i w = _mm_add_epi16(_mm_srli_epi16(p, 8), _mm_and_si128(_mm_cmpeq_epi16(p, copy), two));
    mix8Either(dst + 3 * i, src + 3 * i, w);
  }
  // Scalar tail with the same rule, including 256 for 255 x 255.
  for (; i < n; ++i) {
    uint32_t p = uint32_t{alpha[i]} * a;
    uint32_t w = p == 65025 ? 256 : p >> 8;
    for (int c = 0; c < 3; ++c) dst[3 * i + c] = mix(dst[3 * i + c], src[3 * i + c], w);
  }
}

void mixRule(int32_t n, uint8_t* dst, const uint8_t* src, const uint8_t* rule, uint16_t level) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lv = _mm_set1_epi16(static_cast<int16_t>(level));
  const __m128i low = _mm_set1_epi16(255);
  // level > rule as unsigned words: flip the sign bits and compare signed.
  const __m128i sign = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  const __m128i lvSigned = _mm_xor_si128(lv, sign);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m128i r = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rule + i)), zero);
    __m128i later = _mm_cmpgt_epi16(lvSigned, _mm_xor_si128(r, sign));
    // Weight (level - rule) & 255 where level is above the rule byte and 0 elsewhere, so it is
    // never 256. Example level 300, rule 10: 290 & 255 = 34; level 5, rule 10: 0.
    __m128i w = _mm_and_si128(_mm_and_si128(_mm_sub_epi16(lv, r), low), later);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(w, zero)) == 0xFFFF) continue;
    // Goes straight to mix8, without the uniform check.
    mix8(dst + 3 * i, src + 3 * i, w);
  }
  for (; i < n; ++i) {
    uint32_t w = level > rule[i] ? (level - rule[i]) & 255u : 0;
    for (int c = 0; c < 3; ++c) dst[3 * i + c] = mix(dst[3 * i + c], src[3 * i + c], w);
  }
}

inline __m128i select16(const uint8_t* dst, const uint8_t* src, const uint8_t* mask) {
  const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  // Each bit comes from src where the mask bit is 1 and from dst where it is 0.
  return _mm_or_si128(_mm_and_si128(s, m), _mm_andnot_si128(m, d));
}

// Whole vectors, the last one overlapping the one before (selecting twice gives what selecting
// once does); it is read before any store, so no load waits for a store it overlaps.
void selectBytes(int64_t n, uint8_t* dst, const uint8_t* src, const uint8_t* mask) {
  // Below 16 bytes there is no whole vector to overlap, so bytes are chosen one by one.
  if (n < 16) {
    for (int64_t i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>((src[i] & mask[i]) | (dst[i] & ~mask[i]));
    return;
  }
  // Example n = 20: the tail covers bytes 4-19 and is taken from dst before any store; the loop
  // stores bytes 0-15, then the tail store rewrites 4-19. When n is a multiple of 16 the tail
  // store repeats the last vector.
  const __m128i tail = select16(dst + n - 16, src + n - 16, mask + n - 16);
  for (int64_t i = 0; i + 16 <= n; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), select16(dst + i, src + i, mask + i));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n - 16), tail);
}

}  // namespace

const Kernels& sse2Kernels() {
  // Built on the first call as a function-local static and returned by reference; the entries are
  // positional, so their order must follow the fields of Kernels.
  static const Kernels kernels{"sse2", mixUniform, mixWeighted, mixMasked, mixRule, mixKeyed, mixMaskedKeyed, selectBytes};
  return kernels;
}

}  // namespace blend_simd
