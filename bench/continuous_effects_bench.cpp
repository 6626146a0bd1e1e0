// One tick of the wave and one of the shake on the full 800 x 600 screen, each beside a full
// redraw of the same screen (a background picture through the work surface into the back
// buffer and the window) in the same run: the ticks redraw the whole back buffer from the
// work surface every 100 ms, and should cost no more than 1.5 full redraws.
#include <benchmark/benchmark.h>

#include <random>

#include "bench/bench_ratios.h"
#include "foundation/game_settings.h"
#include "graphics/alpha_surface.h"
#include "graphics/continuous_effects.h"
#include "graphics/dib_surface.h"
#include "graphics/screen_compositor.h"
#include "graphics/z_keys.h"
#include "platform/window/window.h"

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;

struct Scene {
  Scene() : window(kWidth, kHeight) {
    backBuffer.create(kWidth, kHeight, 24);
    compositor.start(window.handle(), &backBuffer);
    compositor.pauseTimer();  // the benchmarks call the ticks themselves
    std::mt19937 rng(7);
    background.create(kWidth, kHeight, 24);
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t* p = background.pixelAddress(0, y);
      for (int32_t i = 0; i < kWidth * 3; ++i) p[i] = static_cast<uint8_t>(rng());
    }
    compositor.addSprite(zkey::kBackground, &background, -2, 0, true);
    compositor.invalidate(KTRect(0, 0, kWidth, kHeight), true);
  }
  ~Scene() { compositor.stop(); }

  platform::Window window;
  DibSurface backBuffer;
  ScreenCompositor compositor;
  AlphaSurface background;
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_FullRedraw(benchmark::State& state) {
  Scene& s = scene();
  GameSettings::MMXUsed = 1;
  for (auto _ : state) {
    s.compositor.invalidate(KTRect(0, 0, kWidth, kHeight), true);
    benchmark::ClobberMemory();
  }
}

void BM_WaveTick(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    waveTick(&s.compositor);
    benchmark::ClobberMemory();
  }
}

void BM_ShakeTick(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    shakeTick(&s.compositor);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_FullRedraw)->UseRealTime();
BENCHMARK(BM_WaveTick)->UseRealTime();
BENCHMARK(BM_ShakeTick)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return runWithRatios(argc, argv,
                       {{"BM_WaveTick/real_time", "BM_FullRedraw/real_time", "1.5"},
                        {"BM_ShakeTick/real_time", "BM_FullRedraw/real_time", "1.5"}});
}
