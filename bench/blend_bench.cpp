// The blend kernels on a whole 800 x 600 screen, each vector (MMX) form against pixman's fast
// path for the same operation: OVER of an x8r8g8b8 source onto an x8r8g8b8 destination through
// an a8 mask holding each pixel's weight (a solid mask for the one weight of the plain row
// blend; the rule's weights, and the keyed pixels' zero weights, written into the mask before
// the timing), a third more bytes a pixel than our 24-bit rows; the plain forms are timed beside
// them. The plain copy against memcpy of the same bytes from a source written before it is read.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_ratios.h"
#include "graphics/blend_kernels.h"
#include "graphics/blits.h"
#include "graphics/dib_image.h"

namespace {

constexpr int kWidth = 800, kHeight = 600, kStride = kWidth * 3;

struct Screen {
  Screen() : source(kStride * kHeight), target(kStride * kHeight), alpha(kWidth * kHeight),
             rule(kWidth * kHeight) {
    std::mt19937 rng(1);
    for (auto& b : source) b = static_cast<uint8_t>(rng());
    for (auto& b : target) b = static_cast<uint8_t>(rng());
    // No runs of clear or opaque pixels: every pixel is mixed.
    for (auto& b : alpha) b = static_cast<uint8_t>(1 + rng() % 254);
    for (auto& b : rule) b = static_cast<uint8_t>(rng());
  }
  uint8_t* dst(int y) { return target.data() + y * kStride; }
  const uint8_t* src(int y) const { return source.data() + y * kStride; }
  const uint8_t* mask(int y) const { return alpha.data() + y * kWidth; }
  std::vector<uint8_t> source, target, alpha, rule;
};

Screen& screen() {
  static Screen s;
  return s;
}

template <class Row>
void everyRow(benchmark::State& state, Row row) {
  Screen& s = screen();
  for (auto _ : state) {
    for (int y = 0; y < kHeight; ++y) row(s, y);
    benchmark::DoNotOptimize(s.target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kStride} * kHeight);
}

constexpr int32_t kKey = 0x123456;

void BM_BlendRow(benchmark::State& st) {
  everyRow(st, [](Screen& s, int y) { blendRow(kWidth, 128, s.dst(y), s.src(y)); });
}
void BM_BlendRowMmx(benchmark::State& st) {
  everyRow(st, [](Screen& s, int y) { blendRowMmx(kWidth, 128, s.dst(y), s.src(y)); });
}
void BM_BlendRowMasked(benchmark::State& st) {
  everyRow(st, [](Screen& s, int y) { blendRowMasked(kWidth, 255, s.dst(y), s.src(y), s.mask(y)); });
}
void BM_BlendRowMaskedMmx(benchmark::State& st) {
  everyRow(st, [](Screen& s, int y) {
    blendRowMaskedMmx(kWidth, 255, s.dst(y), s.src(y), s.mask(y));
  });
}
void BM_BlendRowRule(benchmark::State& st) {
  everyRow(st, [](Screen& s, int y) {
    blendRowRule(kWidth, s.dst(y), s.src(y), s.rule.data() + y * kWidth, 300);
  });
}
void BM_BlendRowRuleMmx(benchmark::State& st) {
  everyRow(st, [](Screen& s, int y) {
    blendRowRuleMmx(kWidth, s.dst(y), s.src(y), s.rule.data() + y * kWidth, 300);
  });
}

void BM_BlendRowKeyed(benchmark::State& st) {
  everyRow(st, [](Screen& s, int y) { blendRowKeyed(kWidth, 128, s.dst(y), s.src(y), kKey); });
}
void BM_BlendRowMaskedKeyed(benchmark::State& st) {
  everyRow(st, [](Screen& s, int y) {
    blendRowMaskedKeyed(kWidth, 255, s.dst(y), s.src(y), s.mask(y), kKey);
  });
}

// pixman compositing the screen in 32-bit pixels (the same colours, the fourth byte unused),
// OVER through a mask of one weight a pixel: the a8 plane weightOf(s, i) gives, or a solid one
// of the weight solid when that is not negative.
template <class WeightOf>
void pixmanOver(benchmark::State& state, int solid, WeightOf weightOf) {
  Screen& s = screen();
  std::vector<uint32_t> source(kWidth * kHeight), target(kWidth * kHeight);
  std::vector<uint8_t> weights(kWidth * kHeight);
  for (int i = 0; i < kWidth * kHeight; ++i) {
    source[i] = s.source[3 * i] | s.source[3 * i + 1] << 8 | s.source[3 * i + 2] << 16;
    target[i] = s.target[3 * i] | s.target[3 * i + 1] << 8 | s.target[3 * i + 2] << 16;
    if (solid < 0) weights[i] = weightOf(s, i);
  }
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, source.data(), kWidth * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, target.data(), kWidth * 4);
  const pixman_color_t colour{0, 0, 0, static_cast<uint16_t>(solid < 0 ? 0 : solid * 257)};
  pixman_image_t* mask =
      solid >= 0 ? pixman_image_create_solid_fill(&colour)
                 : pixman_image_create_bits(PIXMAN_a8, kWidth, kHeight, reinterpret_cast<uint32_t*>(weights.data()), kWidth);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kStride} * kHeight);
  pixman_image_unref(src);
  pixman_image_unref(mask);
  pixman_image_unref(dst);
}

bool keyed(const Screen& s, int i) { return pixelColour(&s.source[3 * i]) == kKey; }
constexpr auto kNoWeights = [](const Screen&, int) { return uint8_t{0}; };

void BM_PixmanUniform(benchmark::State& st) { pixmanOver(st, 128, kNoWeights); }
void BM_PixmanMasked(benchmark::State& st) {
  pixmanOver(st, -1, [](const Screen& s, int i) { return s.alpha[i]; });
}
void BM_PixmanRule(benchmark::State& st) {
  // Level 300 is past every rule value.
  pixmanOver(st, -1, [](const Screen& s, int i) { return static_cast<uint8_t>((300 - s.rule[i]) & 255); });
}
void BM_PixmanKeyed(benchmark::State& st) {
  pixmanOver(st, -1, [](const Screen& s, int i) { return static_cast<uint8_t>(keyed(s, i) ? 0 : 128); });
}
void BM_PixmanMaskedKeyed(benchmark::State& st) {
  pixmanOver(st, -1, [](const Screen& s, int i) {
    return static_cast<uint8_t>(keyed(s, i) ? 0 : (s.alpha[i] * 255u) >> 8);
  });
}

// The plain copy of a whole screen (the compositor's rectangle blend at 255) and memcpy of the
// same bytes.
void BM_CopyRect(benchmark::State& state) {
  DibImage from, to;
  from.create(kWidth, kHeight, 24);
  to.create(kWidth, kHeight, 24);
  std::memset(from.bits(), 0x5A, static_cast<size_t>(from.stride()) * kHeight);
  for (auto _ : state) {
    blendRect(from, to, 0, 0, 0, 0, kWidth, kHeight, kNoColourKey, 255);
    benchmark::DoNotOptimize(to.bits());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kStride} * kHeight);
}
void BM_Memcpy(benchmark::State& state) {
  // Written first: untouched pages would all map the one zero page, which reads from the cache.
  std::vector<uint8_t> from(kStride * kHeight, 0x5A), to(kStride * kHeight);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kStride} * kHeight);
}

BENCHMARK(BM_BlendRow);
BENCHMARK(BM_BlendRowMmx);
BENCHMARK(BM_PixmanUniform);
BENCHMARK(BM_BlendRowMasked);
BENCHMARK(BM_BlendRowMaskedMmx);
BENCHMARK(BM_PixmanMasked);
BENCHMARK(BM_BlendRowRule);
BENCHMARK(BM_BlendRowRuleMmx);
BENCHMARK(BM_PixmanRule);
BENCHMARK(BM_BlendRowKeyed);
BENCHMARK(BM_PixmanKeyed);
BENCHMARK(BM_BlendRowMaskedKeyed);
BENCHMARK(BM_PixmanMaskedKeyed);
BENCHMARK(BM_CopyRect);
BENCHMARK(BM_Memcpy);

}  // namespace

int main(int argc, char** argv) {
  return runWithRatios(argc, argv,
                       {{"BM_BlendRowMmx", "BM_PixmanUniform", "at most 1"},
                        {"BM_BlendRowMaskedMmx", "BM_PixmanMasked", "at most 1"},
                        {"BM_BlendRowRuleMmx", "BM_PixmanRule", "at most 1"},
                        {"BM_BlendRowKeyed", "BM_PixmanKeyed", "at most 1"},
                        {"BM_BlendRowMaskedKeyed", "BM_PixmanMaskedKeyed", "at most 1"},
                        {"BM_CopyRect", "BM_Memcpy", "at most 1.5"}});
}
