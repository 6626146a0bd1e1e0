/*
 * Checks the blend code against scalar formulas: first each vector form (SSE2 always, AVX2 when
 * the processor has it) against the MMX mix written out per byte, then the row kernels of
 * blend_kernels.h against their header contracts. Each case runs a kernel in place on a copy of a
 * random destination row. It then compares whole buffers with an expected copy built byte by byte,
 * so any byte written outside the row or against the rule fails. Generators have fixed seeds, so a
 * failing length, weight or level printed in the message repeats on the next run.
 */
#include "graphics/blend_kernels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/blend_simd.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The two mixes as written in the kernels' contract.
uint8_t plainMix(int d, int s, int w) { return static_cast<uint8_t>((d * (255 - w) + s * w) >> 8); }
// Algebraically equal to (s x w + d x (256 - w)) >> 8, so the sum is never negative even when s <
// d and the shift floors; d = 255, s = 255, w = 128 gives 65280 >> 8 = 255.
uint8_t mmxMix(int d, int s, int w) { return static_cast<uint8_t>(((s - d) * w + d * 256) >> 8); }

// Each byte is the low 8 bits of one draw, so the same seed gives the same rows on every run.
Bytes randomBytes(std::mt19937& rng, size_t n) {
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

// Row lengths around every vector width and tail.
const int kLengths[] = {0, 1, 2, 5, 7, 8, 9, 15, 16, 17, 23, 24, 31, 32, 33, 47, 48, 49, 100, 257};

// SSE2 is always tested; AVX2 only where avx2Kernels returns non-null, so on a processor without
// it these tests cover SSE2 alone.
std::vector<const blend_simd::Kernels*> vectorForms() {
  std::vector<const blend_simd::Kernels*> forms = {&blend_simd::sse2Kernels()};
  if (blend_simd::avx2Kernels()) forms.push_back(blend_simd::avx2Kernels());
  return forms;
}

// Worked values: p = 3 gives 765 / 100 = 7 and p = 99 gives 25245 / 100 = 252; opacityByte clamps
// -5 to entry 0 and 250 to entry 100.
TEST(OpacityTableTest, IsPercentTimes255Over100) {
  const int head[] = {0, 2, 5, 7, 10, 12};
  for (int p = 0; p < 6; ++p) EXPECT_EQ(opacityTable[p], head[p]);
  EXPECT_EQ(opacityTable[99], 252);
  EXPECT_EQ(opacityTable[100], 255);
  EXPECT_EQ(opacityByte(-5), 0);
  EXPECT_EQ(opacityByte(250), 255);
}

// All 256 x 256 x 256 byte and weight triples: the MMX mix is never below the plain one and never
// more than one above.
TEST(MixTest, PlainAndMmxDifferByAtMostOneStep) {
  for (int w = 0; w < 256; ++w) {
    for (int d = 0; d < 256; ++d) {
      for (int s = 0; s < 256; ++s) {
        int diff = mmxMix(d, s, w) - plainMix(d, s, w);
        ASSERT_TRUE(diff == 0 || diff == 1) << d << " " << s << " " << w;
      }
    }
  }
  // Plain mix at full bytes: (255 x 127 + 255 x 128) >> 8 = 65025 >> 8 = 254, while the MMX mix
  // gives 65280 >> 8 = 255, and blend_simd::mix agrees with the MMX one.
  EXPECT_EQ(plainMix(255, 255, 128), 254);
  EXPECT_EQ(mmxMix(255, 255, 128), 255);
  EXPECT_EQ(blend_simd::mix(255, 255, 128), 255);
}

// ---- The vector forms against a scalar model of their own formula ----

TEST(VectorFormsTest, UniformWeight) {
  // Weights run to 256 inclusive, the exact copy. Each buffer carries 3 bytes past the row that
  // the expected copy leaves unchanged, so a store past 3 x n bytes fails the comparison.
  std::mt19937 rng(1);
  for (const auto* form : vectorForms()) {
    SCOPED_TRACE(form->name);
    for (int n : kLengths) {
      for (uint32_t w = 0; w <= 256; ++w) {
        Bytes d = randomBytes(rng, 3 * n + 3), s = randomBytes(rng, 3 * n + 3);
        Bytes want = d;
        for (int i = 0; i < 3 * n; ++i) want[i] = mmxMix(d[i], s[i], static_cast<int>(w));
        form->mixUniform(n, w, d.data(), s.data());
        ASSERT_EQ(d, want) << "n " << n << " w " << w;
      }
    }
  }
}

// Weights are drawn from 0 to 256 per pixel; expected byte i takes the weight of pixel i / 3, as
// each pixel spans three bytes.
TEST(VectorFormsTest, WeightPerPixel) {
  std::mt19937 rng(2);
  for (const auto* form : vectorForms()) {
    SCOPED_TRACE(form->name);
    for (int n : kLengths) {
      for (int round = 0; round < 20; ++round) {
        Bytes d = randomBytes(rng, 3 * n), s = randomBytes(rng, 3 * n);
        std::vector<uint16_t> w(n);
        for (auto& v : w) v = static_cast<uint16_t>(rng() % 257);
        Bytes want = d;
        for (int i = 0; i < 3 * n; ++i) want[i] = mmxMix(d[i], s[i], w[i / 3]);
        form->mixWeighted(n, d.data(), s.data(), w.data());
        ASSERT_EQ(d, want) << "n " << n;
      }
    }
  }
}

// One row of 256 pixels whose alpha equals the pixel index, run at every opacity, covers every
// alpha x opacity product; p = 65025 happens only for alpha 255 at opacity 255 and is an exact
// copy, and p = 0 keeps the byte.
TEST(VectorFormsTest, MaskedWeightForEveryAlphaAndOpacity) {
  std::mt19937 rng(3);
  Bytes alpha(256);
  for (int m = 0; m < 256; ++m) alpha[m] = static_cast<uint8_t>(m);
  for (const auto* form : vectorForms()) {
    SCOPED_TRACE(form->name);
    for (int a = 0; a < 256; ++a) {
      Bytes d = randomBytes(rng, 768), s = randomBytes(rng, 768);
      Bytes want = d;
      for (int i = 0; i < 768; ++i) {
        int p = alpha[i / 3] * a;
        want[i] = p == 0 ? d[i] : p == 65025 ? s[i] : mmxMix(d[i], s[i], p >> 8);
      }
      form->mixMasked(256, static_cast<uint8_t>(a), d.data(), s.data(), alpha.data());
      ASSERT_EQ(d, want) << "a " << a;
    }
    // Runs of clear and opaque pixels take the shortcuts.
    for (int n : kLengths) {
      Bytes m(n);
      // Alpha in 16-pixel runs: pixels 0 to 15 clear, 16 to 31 opaque, 32 to 47 at 77, then
      // repeating, so whole 16-pixel blocks are all clear or all opaque and meet the shortcuts,
      // while row tails cut runs short.
      for (int i = 0; i < n; ++i) m[i] = (i / 16) % 3 == 0 ? 0 : (i / 16) % 3 == 1 ? 255 : 77;
      Bytes d = randomBytes(rng, 3 * n), s = randomBytes(rng, 3 * n);
      Bytes want = d;
      for (int i = 0; i < 3 * n; ++i) {
        int p = m[i / 3] * 255;
        want[i] = p == 0 ? d[i] : p == 65025 ? s[i] : mmxMix(d[i], s[i], p >> 8);
      }
      form->mixMasked(n, 255, d.data(), s.data(), m.data());
      ASSERT_EQ(d, want) << "n " << n;
    }
  }
}

// Levels 0 to 1030 pass the 8-bit rule range four times, so the weight (level - r) mod 256 wraps:
// at level 300 a rule value of 100 weighs 200, at level 356 it weighs 0 and keeps the byte. Rows
// of 257 and 17 pixels test long rows and short tails.
TEST(VectorFormsTest, RuleWeightForEveryLevel) {
  std::mt19937 rng(4);
  Bytes rule(257);
  // The 8-bit cast wraps r x 7 and spreads rule values over the row, e.g. r = 37 gives 259 - 256 =
  // 3.
  for (int r = 0; r < 257; ++r) rule[r] = static_cast<uint8_t>(r * 7);
  for (const auto* form : vectorForms()) {
    SCOPED_TRACE(form->name);
    for (int level = 0; level <= 1030; ++level) {
      for (int n : {257, 17}) {
        Bytes d = randomBytes(rng, 3 * n), s = randomBytes(rng, 3 * n);
        Bytes want = d;
        for (int i = 0; i < 3 * n; ++i) {
          int r = rule[i / 3];
          want[i] = level <= r ? d[i] : mmxMix(d[i], s[i], (level - r) % 256);
        }
        form->mixRule(n, d.data(), s.data(), rule.data(), static_cast<uint16_t>(level));
        ASSERT_EQ(d, want) << "level " << level;
      }
    }
    // Level 65535 read as a signed 16-bit value would be -1, below every rule value, leaving all
    // pixels; compared unsigned it is above each, and the weight is 255 - r.
    Bytes d = randomBytes(rng, 3 * 257), s = randomBytes(rng, 3 * 257), want = d;
    for (int i = 0; i < 3 * 257; ++i) want[i] = mmxMix(d[i], s[i], (65535 - rule[i / 3]) % 256);
    form->mixRule(257, d.data(), s.data(), rule.data(), 65535);
    EXPECT_EQ(d, want) << "levels above 32767 compare unsigned";
  }
}

TEST(VectorFormsTest, KeyedWeights) {
  std::mt19937 rng(9);
  constexpr int32_t kKey = 0x123456;
  for (const auto* form : vectorForms()) {
    SCOPED_TRACE(form->name);
    for (int n : kLengths) {
      for (int a : {0, 1, 127, 160, 255}) {
        for (int round = 0; round < 4; ++round) {
          // Pixels of the key, of two of its three bytes (mixed: only a whole match is keyed),
          // and others; alpha in runs of clear, uniform and mixed values.
          Bytes d = randomBytes(rng, 3 * n), s = randomBytes(rng, 3 * n), alpha(n);
          for (int i = 0; i < n; ++i) {
            // Kinds 0 and 1 write the key's bytes blue 0x56, green 0x34, red 0x12; kind 1 sets red
            // to 0x13, so two of three bytes match and the pixel must still be mixed. Kinds 2 and
            // 3 stay random.
            const int kind = static_cast<int>(rng() % 4);
            if (kind < 2) {
              s[3 * i] = 0x56;
              s[3 * i + 1] = 0x34;
              s[3 * i + 2] = kind == 0 ? 0x12 : 0x13;
            }
            // The run pattern shifts with round, so a given 16-pixel block is clear, at 200 or
            // random in different rounds.
            const int run = (i / 16 + round) % 3;
            alpha[i] = run == 0 ? 0 : run == 1 ? 200 : static_cast<uint8_t>(rng());
          }
          Bytes keyed = d, masked = d, wantKeyed = d, wantMasked = d;
          for (int i = 0; i < 3 * n; ++i) {
            const uint8_t* px = &s[i / 3 * 3];
            // A keyed source pixel keeps its destination bytes in both expectations.
            if ((px[0] | px[1] << 8 | px[2] << 16) == kKey) continue;
            wantKeyed[i] = mmxMix(d[i], s[i], a);
            // No copy case here: alpha 255 at opacity 255 weighs 65025 >> 8 = 254.
            wantMasked[i] = mmxMix(d[i], s[i], (alpha[i / 3] * a) >> 8);
          }
          form->mixKeyed(n, static_cast<uint8_t>(a), keyed.data(), s.data(), kKey);
          form->mixMaskedKeyed(n, static_cast<uint8_t>(a), masked.data(), s.data(), alpha.data(), kKey);
          ASSERT_EQ(keyed, wantKeyed) << "n " << n << " a " << a;
          ASSERT_EQ(masked, wantMasked) << "n " << n << " a " << a;
        }
      }
    }
    // A key beyond 24 bits matches no pixel.
    Bytes d(3 * 40, 9), s(3 * 40, 0xFF), want(3 * 40, mmxMix(9, 0xFF, 100));
    // 0x1FFFFFF has bits above the 24 of a pixel colour, so no pixel is keyed and all 40 take
    // weight 100.
    form->mixKeyed(40, 100, d.data(), s.data(), 0x1FFFFFF);
    EXPECT_EQ(d, want);
  }
}

// Buffers have 8 bytes past n that the expected copy keeps, so a store beyond n fails; lengths
// below 16, from 16 to 32 and above 32 reach each path of the AVX2 select.
TEST(VectorFormsTest, SelectTakesTheMaskedBitsAndStopsAtTheEnd) {
  std::mt19937 rng(10);
  for (const auto* form : vectorForms()) {
    SCOPED_TRACE(form->name);
    for (int n : kLengths) {
      for (int round = 0; round < 8; ++round) {
        // Whole-byte masks as drawn glyphs use them, then arbitrary bits.
        Bytes d = randomBytes(rng, n + 8), s = randomBytes(rng, n + 8), mask = randomBytes(rng, n + 8);
        if (round < 4) {
          for (auto& m : mask) m = (m & 1) ? 0xFF : 0;
        }
        Bytes want = d;
        for (int i = 0; i < n; ++i) want[i] = static_cast<uint8_t>((s[i] & mask[i]) | (d[i] & ~mask[i]));
        form->selectBytes(n, d.data(), s.data(), mask.data());
        ASSERT_EQ(d, want) << "n " << n << " round " << round;
      }
    }
  }
}

// ---- The kernels against their formulas ----

struct RowCase {
  // d and s hold 3 x n bytes, alpha one byte per pixel; the rule test reuses alpha as its rule
  // row.
  Bytes d, s, alpha;
};

RowCase randomRow(std::mt19937& rng, int n) {
  return {randomBytes(rng, 3 * n), randomBytes(rng, 3 * n), randomBytes(rng, n)};
}

TEST(BlendRowTest, BothFormsForEveryOpacity) {
  std::mt19937 rng(5);
  for (int n : kLengths) {
    for (int a = 0; a < 256; ++a) {
      RowCase c = randomRow(rng, n);
      Bytes plain = c.d, mmx = c.d, wantPlain = c.d, wantMmx = c.d;
      // The a != 0 condition stops the loop at once, so at opacity 0 the expected rows equal the
      // destination.
      for (int i = 0; i < 3 * n && a != 0; ++i) {
        wantPlain[i] = a == 255 ? c.s[i] : plainMix(c.d[i], c.s[i], a);
        wantMmx[i] = a == 255 ? c.s[i] : mmxMix(c.d[i], c.s[i], a);
      }
      blendRow(n, static_cast<uint8_t>(a), plain.data(), c.s.data());
      blendRowMmx(n, static_cast<uint8_t>(a), mmx.data(), c.s.data());
      ASSERT_EQ(plain, wantPlain) << "n " << n << " a " << a;
      ASSERT_EQ(mmx, wantMmx) << "n " << n << " a " << a;
    }
  }
}

TEST(BlendRowTest, MaskedBothFormsForEveryAlphaAndOpacity) {
  std::mt19937 rng(6);
  Bytes alpha(256);
  for (int m = 0; m < 256; ++m) alpha[m] = static_cast<uint8_t>(m);
  for (int a = 0; a < 256; ++a) {
    Bytes d = randomBytes(rng, 768), s = randomBytes(rng, 768);
    Bytes plain = d, mmx = d, wantPlain = d, wantMmx = d;
    for (int i = 0; i < 768; ++i) {
      int m = alpha[i / 3], p = m * a;
      // Alpha 0 keeps the pixel at any opacity, so both expected rows keep d.
      if (m == 0) continue;
      wantPlain[i] = p == 65025 ? s[i] : plainMix(d[i], s[i], p >> 8);
      wantMmx[i] = p == 65025 ? s[i] : mmxMix(d[i], s[i], p >> 8);
    }
    blendRowMasked(256, static_cast<uint8_t>(a), plain.data(), s.data(), alpha.data());
    blendRowMaskedMmx(256, static_cast<uint8_t>(a), mmx.data(), s.data(), alpha.data());
    ASSERT_EQ(plain, wantPlain) << "a " << a;
    ASSERT_EQ(mmx, wantMmx) << "a " << a;
  }
  // The plain form mixes even where the weight comes out 0: alpha 1 at opacity 100.
  uint8_t d[3] = {200, 200, 200}, s[3] = {0, 0, 0}, one = 1;
  // Alpha 1 at opacity 255 gives p = 255 and weight 0, yet the plain mix gives (200 x 255 + 0) >>
  // 8 = 51000 >> 8 = 199, where the MMX mix would keep 200.
  blendRowMasked(1, 255, d, s, &one);
  EXPECT_EQ(d[0], 199);
}

TEST(BlendRowTest, KeyedFormsLeaveKeyedPixelsAndNeverCopy) {
  std::mt19937 rng(7);
  for (int n : kLengths) {
    // Opacity 255 is included to show the keyed kernels mix at weight 255 instead of copying.
    for (int a : {0, 1, 128, 254, 255}) {
      RowCase c = randomRow(rng, n);
      // Every third pixel has the key colour 0x123456.
      for (int i = 0; i < n; i += 3) {
        c.s[3 * i] = 0x56;
        c.s[3 * i + 1] = 0x34;
        c.s[3 * i + 2] = 0x12;
      }
      Bytes keyed = c.d, masked = c.d, wantKeyed = c.d, wantMasked = c.d;
      for (int i = 0; i < 3 * n; ++i) {
        if (i / 3 % 3 == 0) continue;
        wantKeyed[i] = mmxMix(c.d[i], c.s[i], a);
        wantMasked[i] = mmxMix(c.d[i], c.s[i], (c.alpha[i / 3] * a) >> 8);
      }
      blendRowKeyed(n, static_cast<uint8_t>(a), keyed.data(), c.s.data(), 0x123456);
      blendRowMaskedKeyed(n, static_cast<uint8_t>(a), masked.data(), c.s.data(), c.alpha.data(),
                          0x123456);
      ASSERT_EQ(keyed, wantKeyed) << "n " << n << " a " << a;
      ASSERT_EQ(masked, wantMasked) << "n " << n << " a " << a;
    }
  }
  // Fully opaque at opacity 100 through the masked keyed kernel: w = 254.
  uint8_t d[3] = {0, 100, 255}, s[3] = {255, 0, 100}, full = 255;
  // Key -2 is the pattern 0xFFFFFFFE, beyond 24 bits, so the pixel is mixed; alpha 255 at opacity
  // 255 weighs 254, e.g. blue (254 x 255 + 2 x 0) >> 8 = 253.
  blendRowMaskedKeyed(1, 255, d, s, &full, -2);
  EXPECT_EQ(d[0], (254 * 255 + 2 * 0) >> 8);
  EXPECT_EQ(d[1], (254 * 0 + 2 * 100) >> 8);
  EXPECT_EQ(d[2], (254 * 100 + 2 * 255) >> 8);
}

// Both rule forms must give exactly the MMX formula, over random rule values and levels in steps
// of 3 up to 1020.
TEST(BlendRowTest, RuleFormsAgree) {
  std::mt19937 rng(8);
  for (int n : kLengths) {
    for (int level = 0; level <= 1020; level += 3) {
      RowCase c = randomRow(rng, n);
      Bytes plain = c.d, mmx = c.d, want = c.d;
      for (int i = 0; i < 3 * n; ++i) {
        int r = c.alpha[i / 3];
        if (level > r) want[i] = mmxMix(c.d[i], c.s[i], (level - r) % 256);
      }
      blendRowRule(n, plain.data(), c.s.data(), c.alpha.data(), static_cast<uint16_t>(level));
      blendRowRuleMmx(n, mmx.data(), c.s.data(), c.alpha.data(), static_cast<uint16_t>(level));
      ASSERT_EQ(plain, want) << "n " << n << " level " << level;
      ASSERT_EQ(mmx, want) << "n " << n << " level " << level;
    }
  }
  // A pixel of rule value 100 from black toward white.
  struct Step {
    uint16_t level;
    uint8_t want;
  } steps[] = {{0, 0}, {100, 0}, {228, 127}, {356, 0}, {420, 63}};
  for (const Step& st : steps) {
    uint8_t d[3] = {0, 0, 0}, s[3] = {255, 255, 255}, r = 100;
    blendRowRuleMmx(1, d, s, &r, st.level);
    EXPECT_EQ(d[0], st.want) << st.level;
  }
}

// Colour 0x00AABBCC splits into blue 0xCC, green 0xBB, red 0xAA in the pixel's byte order; weight
// 256 gives the colour exactly and weight 0 the destination.
TEST(BlendPixelTest, MixesAPaletteColour) {
  uint8_t d[3] = {10, 20, 30}, out[3];
  blendPixel(256, 0x00AABBCC, d, out);
  EXPECT_EQ(out[0], 0xCC);
  EXPECT_EQ(out[1], 0xBB);
  EXPECT_EQ(out[2], 0xAA);
  blendPixel(0, 0x00AABBCC, d, out);
  EXPECT_EQ(out[2], 30);
  // Colour 0x00FF0000 is pure red, so red mixes 30 toward 255 and blue mixes 10 toward 0.
  blendPixel(100, 0x00FF0000, d, out);
  EXPECT_EQ(out[2], mmxMix(30, 255, 100));
  EXPECT_EQ(out[0], mmxMix(10, 0, 100));
}

}  // namespace
