// The compositor redrawing the whole 800 x 600 screen (a background, five bust-ups with alpha
// planes, a message window frame with its plane and keyed text) in both kernel forms, and one
// rule-wipe step, each beside memcpy of one frame. frame_ms is the time per frame and
// budget_share its part of the 16.7 ms a frame may take at 60 Hz.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_ratios.h"
#include "foundation/game_settings.h"
#include "graphics/alpha_surface.h"
#include "graphics/dib_surface.h"
#include "graphics/screen_compositor.h"
#include "graphics/z_keys.h"
#include "platform/window/window.h"

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;
constexpr double kFrameBudgetMs = 1000.0 / 60;

struct Scene {
  Scene() : window(kWidth, kHeight) {
    backBuffer.create(kWidth, kHeight, 24);
    compositor.start(window.handle(), &backBuffer);
    std::mt19937 rng(7);

    background.create(kWidth, kHeight, 24);
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* p = background.pixelAddress(0, y);
      for (int32_t i = 0; i < kWidth * 3; ++i) p[i] = static_cast<uint8_t>(rng());
    }
    compositor.addSprite(zkey::kBackground, &background, -2, 0, true);

    // Figures: opaque inside an ellipse, clear outside it, with a soft edge.
    for (int i = 0; i < 5; ++i) {
      AlphaSurface& b = bustups[i];
      b.create(300, 560, 24);
      b.alphaPlane().create(300, 560, 8);
      for (int32_t y = 0; y < 560; ++y) {
        for (int32_t x = 0; x < 300; ++x) {
          uint8_t* p = b.pixelAddress(x, y);
          p[0] = static_cast<uint8_t>(rng());
          p[1] = static_cast<uint8_t>(x);
          p[2] = static_cast<uint8_t>(y);
          double dx = (x - 150) / 140.0, dy = (y - 300) / 290.0;
          double r = dx * dx + dy * dy;
          *b.alphaAddress(x, y) = r < 0.9 ? 255 : r < 1.0 ? static_cast<uint8_t>((1.0 - r) * 2550) : 0;
        }
      }
      compositor.addSprite(zkey::kFirstBustup + i, &b, -2, 0, true);
      compositor.moveSpriteTo(zkey::kFirstBustup + i, -50 + 170 * i, 40);
    }

    frame.create(760, 160, 24);
    frame.fill(nullptr, 0x402010);
    frame.alphaPlane().create(760, 160, 8);
    frame.alphaPlane().fill(nullptr, 160);
    compositor.addSprite(zkey::kMessageFrame, &frame, -2, 0, true);
    compositor.moveSpriteTo(zkey::kMessageFrame, 20, 430);

    // Text: white strokes on a black key colour.
    text.create(720, 120, 24);
    for (int32_t y = 0; y < 120; ++y) {
      for (int32_t x = 0; x < 720; ++x) {
        if ((x % 24 < 3 || y % 30 < 2) && y % 30 < 24) std::memset(text.pixelAddress(x, y), 255, 3);
      }
    }
    compositor.addSprite(zkey::kMessageText, &text, -1, 0, true);
    compositor.moveSpriteTo(zkey::kMessageText, 40, 450);

    rule.create(kWidth, kHeight, 8);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) *rule.pixelAddress(x, y) = static_cast<uint8_t>(rng());
    }
    frameCopy.resize(static_cast<size_t>(backBuffer.stride()) * kHeight);
  }
  ~Scene() { compositor.stop(); }

  platform::Window window;
  DibSurface backBuffer;
  ScreenCompositor compositor;
  AlphaSurface background, bustups[5], frame, text;
  DibImage rule;
  std::vector<uint8_t> frameCopy;
};

Scene& scene() {
  static Scene s;
  return s;
}

// Times the frames of a benchmark's loop for the per-frame counters.
class FrameClock {
 public:
  explicit FrameClock(benchmark::State& state) : state_(state), start_(std::chrono::steady_clock::now()) {}
  ~FrameClock() {
    std::chrono::duration<double, std::milli> total = std::chrono::steady_clock::now() - start_;
    const double ms = state_.iterations() ? total.count() / static_cast<double>(state_.iterations()) : 0;
    state_.counters["frame_ms"] = ms;
    state_.counters["budget_share"] = ms / kFrameBudgetMs;
  }

 private:
  benchmark::State& state_;
  std::chrono::steady_clock::time_point start_;
};

void fullRedraw(benchmark::State& state, int mmx) {
  Scene& s = scene();
  GameSettings::MMXUsed = mmx;
  FrameClock clock(state);
  for (auto _ : state) {
    s.compositor.invalidate(KTRect(0, 0, kWidth, kHeight), true);
    benchmark::ClobberMemory();
  }
}
void BM_FullRedrawPlain(benchmark::State& state) { fullRedraw(state, 0); }
void BM_FullRedrawMmx(benchmark::State& state) { fullRedraw(state, 1); }

// One step of the wipe in the middle of its run: the back buffer moves toward the scene.
void ruleWipeStep(benchmark::State& state, int mmx) {
  Scene& s = scene();
  GameSettings::MMXUsed = mmx;
  int amount = 0;
  FrameClock clock(state);
  for (auto _ : state) {
    s.compositor.transition(ScreenCompositor::kRuleWipe, 16 + amount, &s.rule);
    amount = (amount + 16) % 224;
    benchmark::ClobberMemory();
  }
}
void BM_RuleWipeStepPlain(benchmark::State& state) { ruleWipeStep(state, 0); }
void BM_RuleWipeStepMmx(benchmark::State& state) { ruleWipeStep(state, 1); }

void BM_FrameMemcpy(benchmark::State& state) {
  Scene& s = scene();
  FrameClock clock(state);
  for (auto _ : state) {
    std::memcpy(s.frameCopy.data(), s.backBuffer.bits(), s.frameCopy.size());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_FrameMemcpy)->UseRealTime();
BENCHMARK(BM_FullRedrawPlain)->UseRealTime();
BENCHMARK(BM_FullRedrawMmx)->UseRealTime();
BENCHMARK(BM_RuleWipeStepPlain)->UseRealTime();
BENCHMARK(BM_RuleWipeStepMmx)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return runWithRatios(argc, argv,
                       {{"BM_FullRedrawPlain/real_time", "BM_FrameMemcpy/real_time", "a full redraw under 2 ms"},
                        {"BM_FullRedrawMmx/real_time", "BM_FrameMemcpy/real_time", "a full redraw under 2 ms"},
                        {"BM_RuleWipeStepPlain/real_time", "BM_FrameMemcpy/real_time", "a step well inside the frame"},
                        {"BM_RuleWipeStepMmx/real_time", "BM_FrameMemcpy/real_time", "a step well inside the frame"}});
}
