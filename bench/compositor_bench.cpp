// The compositor redrawing the whole 800 x 600 screen with 1, 5 and 20 sprites (a background,
// then bust-ups, picture layers and widget images with alpha planes) and a message window (a translucent frame and keyed text
// with its glyph plane) in both kernel forms; dirty rectangles of several sizes, among them
// the message window's own beside the same area above it; one rule-wipe step. Each is
// measured beside memcpy of one frame in the same run, and the full redraws also beside a plain
// SDL program's upload and present of one frame. frame_ms is the time per redraw and
// budget_share its part of the 16.7 ms a frame may take at 60 Hz; the cost of a sprite (the
// mean of the 15 added from 5 to 20) is printed at the end.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "foundation/game_settings.h"
#include "graphics/alpha_surface.h"
#include "graphics/blend_kernels.h"
#include "graphics/dib_surface.h"
#include "graphics/screen_compositor.h"
#include "graphics/z_keys.h"
#include "platform/window/window.h"

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;
constexpr double kFrameBudgetMs = 1000.0 / 60;
constexpr int kMostSprites = 20;
// The message window's frame and text area.
constexpr int32_t kFrameX = 20, kFrameY = 430, kFrameW = 760, kFrameH = 160;
constexpr int32_t kTextX = 40, kTextY = 450, kTextW = 720, kTextH = 120;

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

    // The sprites of a busy screen beside the background: five bust-ups (opaque inside an
    // ellipse, clear outside it, with a soft edge), four picture layers (soft-edged panels, one
    // of them half see-through) and ten widget images (buttons with soft corners).
    for (int i = 0; i < 5; ++i) add(300, 560, -50 + 170 * i, 40, zkey::kFirstBustup + i, Shape::Figure, rng);
    const int32_t layerX[4] = {0, 400, 200, 100}, layerY[4] = {0, 0, 150, 300};
    for (int i = 0; i < 4; ++i) {
      add(400, 300, layerX[i], layerY[i], i == 0 ? zkey::kPictureLayers[0] : zkey::kPictureLayers[i] + 10,
          i == 3 ? Shape::Glass : Shape::Panel, rng);
    }
    for (int i = 0; i < 10; ++i) add(160, 48, 620, 20 + 52 * (i % 8), zkey::widget(i), Shape::Panel, rng);

    // The message window: a frame whose plane lets the scene through, and the text picture as
    // the text renderer leaves it: white glyphs with their coverage in the plane on the key
    // colour (black, clear), drawn with the key of its top-left pixel.
    frame.create(kFrameW, kFrameH, 24);
    frame.fill(nullptr, 0x402010);
    frame.alphaPlane().create(kFrameW, kFrameH, 8);
    frame.alphaPlane().fill(nullptr, 160);
    text.create(kTextW, kTextH, 24);
    text.alphaPlane().create(kTextW, kTextH, 8);
    for (int32_t y = 0; y < kTextH; ++y) {
      for (int32_t x = 0; x < kTextW; ++x) {
        const bool stroke = (x % 24 < 3 || y % 38 < 2) && y % 38 < 24 && x % 24 < 22;
        if (!stroke) continue;
        std::memset(text.pixelAddress(x, y), 255, 3);
        *text.alphaAddress(x, y) = x % 24 == 2 ? 120 : 255;
      }
    }
    frameCopy.resize(static_cast<size_t>(backBuffer.stride()) * kHeight);

    rule.create(kWidth, kHeight, 8);
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) *rule.pixelAddress(x, y) = static_cast<uint8_t>(rng());
    }
  }
  ~Scene() { compositor.stop(); }

  enum class Shape { Figure, Panel, Glass };
  // A picture with an alpha plane of the shape, shown at (x, y) on key z.
  void add(int32_t w, int32_t h, int32_t x, int32_t y, int32_t z, Shape shape, std::mt19937& rng) {
    auto b = std::make_unique<AlphaSurface>();
    b->create(w, h, 24);
    b->alphaPlane().create(w, h, 8);
    for (int32_t py = 0; py < h; ++py) {
      for (int32_t px = 0; px < w; ++px) {
        uint8_t* p = b->pixelAddress(px, py);
        p[0] = static_cast<uint8_t>(rng());
        p[1] = static_cast<uint8_t>(px + z);
        p[2] = static_cast<uint8_t>(py);
        double alpha = 0;
        if (shape == Shape::Figure) {
          double dx = (px - w / 2.0) / (w / 2.0 - 10), dy = (py - h / 2.0) / (h / 2.0 - 10);
          double r = dx * dx + dy * dy;
          alpha = r < 0.9 ? 255 : r < 1.0 ? (1.0 - r) * 2550 : 0;
        } else {
          const int32_t edge = std::min({px, py, w - 1 - px, h - 1 - py});
          alpha = std::min(255, edge * 32) * (shape == Shape::Glass ? 0.5 : 1.0);
        }
        *b->alphaAddress(px, py) = static_cast<uint8_t>(alpha);
      }
    }
    pictures.push_back({std::move(b), x, y, z});
  }

  // The background, the first sprites - 1 pictures, and the message window.
  void show(int sprites) {
    compositor.removeSprite(-1);
    compositor.addSprite(zkey::kBackground, &background, -2, 0, true);
    for (int i = 0; i < sprites - 1; ++i) {
      const Picture& p = pictures[i];
      compositor.addSprite(p.z, p.surface.get(), -2, 0, true);
      compositor.moveSpriteTo(p.z, p.x, p.y);
    }
    compositor.addSprite(zkey::kMessageFrame, &frame, -2, 0, true);
    compositor.moveSpriteTo(zkey::kMessageFrame, kFrameX, kFrameY);
    compositor.addSprite(zkey::kMessageText, &text, -1, 0, true);
    compositor.moveSpriteTo(zkey::kMessageText, kTextX, kTextY);
  }

  platform::Window window;
  DibSurface backBuffer;
  ScreenCompositor compositor;
  AlphaSurface background, frame, text;
  struct Picture {
    std::unique_ptr<AlphaSurface> surface;
    int32_t x, y, z;
  };
  std::vector<Picture> pictures;
  DibImage rule;
  std::vector<uint8_t> frameCopy;
  std::vector<uint8_t> shownCopies;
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

// The floor of a redraw: the same scene composed over the same rows in one pass, row by row,
// straight into one frame with the same kernels (the background copied, then every sprite in
// the order of its key blended through its alpha plane, the text keyed on its top-left pixel),
// nothing else. With shown set, each row is then copied into two more frames, as a redraw
// leaves it in the work surface, the back buffer and the window: the floor of that work.
class FloorPass {
 public:
  FloorPass(int sprites, const KTRect& rect, bool shown = false) : s_(scene()), rect_(rect), shown_(shown) {
    for (int i = 0; i < sprites - 1; ++i) {
      const Scene::Picture& p = s_.pictures[i];
      layers_.push_back({p.surface.get(), p.x, p.y, p.z, false});
    }
    layers_.push_back({&s_.frame, kFrameX, kFrameY, zkey::kMessageFrame, false});
    layers_.push_back({&s_.text, kTextX, kTextY, zkey::kMessageText, true});
    std::stable_sort(layers_.begin(), layers_.end(), [](const Layer& a, const Layer& b) { return a.z < b.z; });
    key_ = pixelColour(s_.text.pixelAddress(0, 0));
    if (shown_) s_.shownCopies.resize(2 * s_.frameCopy.size());
  }

  void run() {
    const size_t stride = static_cast<size_t>(s_.backBuffer.stride());
    const size_t bytes = static_cast<size_t>(rect_.right - rect_.left) * 3;
    for (int32_t y = rect_.top; y < rect_.bottom; ++y) {
      const size_t offset = stride * static_cast<size_t>(y) + static_cast<size_t>(rect_.left) * 3;
      uint8_t* row = s_.frameCopy.data() + stride * static_cast<size_t>(y);
      std::memcpy(row + rect_.left * 3, s_.background.pixelAddress(rect_.left, y), bytes);
      for (const Layer& l : layers_) {
        const int32_t sy = y - l.y;
        if (sy < 0 || sy >= l.surface->height()) continue;
        const int32_t from = std::max(l.x, rect_.left), to = std::min(l.x + l.surface->width(), rect_.right);
        if (from >= to) continue;
        const int32_t sx = from - l.x;
        const uint8_t* src = l.surface->pixelAddress(sx, sy);
        const uint8_t* alpha = l.surface->alphaAddress(sx, sy);
        if (l.keyed) {
          blendRowMaskedKeyed(to - from, 255, row + from * 3, src, alpha, key_);
        } else {
          blendRowMaskedMmx(to - from, 255, row + from * 3, src, alpha);
        }
      }
      if (shown_) {
        std::memcpy(s_.shownCopies.data() + offset, s_.frameCopy.data() + offset, bytes);
        std::memcpy(s_.shownCopies.data() + s_.frameCopy.size() + offset, s_.frameCopy.data() + offset, bytes);
      }
    }
    benchmark::ClobberMemory();
  }

 private:
  struct Layer {
    const AlphaSurface* surface;
    int32_t x, y, z;
    bool keyed;
  };
  Scene& s_;
  KTRect rect_;
  bool shown_;
  std::vector<Layer> layers_;
  int32_t key_ = 0;
};

void onePassFloor(benchmark::State& state, int sprites, const KTRect& rect) {
  FloorPass floor(sprites, rect);
  FrameClock clock(state);
  for (auto _ : state) floor.run();
}

// Figures of a pair: ours and a reference timed by turns within one loop, so that the changing
// load of a shared machine falls on both alike; each is the median of its iterations.
struct PairedFigure {
  std::string ours, reference;
  const char* aim;
  double ratio;
};
std::map<std::string, PairedFigure>& pairedFigures() {
  static std::map<std::string, PairedFigure> figures;
  return figures;
}

struct Reference {
  std::string name;
  const char* aim;
  std::function<void()> pass;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Times ours (the benchmark's own, manual time) and then each reference in every iteration.
void paired(benchmark::State& state, const std::string& name, const std::function<void()>& ours,
            const std::vector<Reference>& references) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> own;
  std::vector<std::vector<double>> theirs(references.size());
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    ours();
    benchmark::ClobberMemory();
    const std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count());
    own.push_back(took.count());
    for (size_t i = 0; i < references.size(); ++i) {
      const Clock::time_point from = Clock::now();
      references[i].pass();
      benchmark::ClobberMemory();
      theirs[i].push_back(std::chrono::duration<double>(Clock::now() - from).count());
    }
  }
  const double ms = median(own) * 1000;
  state.counters["frame_ms"] = ms;
  state.counters["budget_share"] = ms / kFrameBudgetMs;
  for (size_t i = 0; i < references.size(); ++i) {
    const double reference = median(theirs[i]);
    const double ratio = reference > 0 ? median(own) / reference : 0;
    pairedFigures()[name + " / " + references[i].name] = {name, references[i].name, references[i].aim, ratio};
  }
}

void redrawRect(benchmark::State& state, int sprites, int mmx, const KTRect& rect) {
  Scene& s = scene();
  s.show(sprites);
  GameSettings::MMXUsed = mmx;
  FrameClock clock(state);
  for (auto _ : state) {
    s.compositor.invalidate(rect, true);
    benchmark::ClobberMemory();
  }
}

// Arguments: sprites besides the message window, MMX form. Paired with the one-pass floor of the
// same scene, and with that floor leaving each row in three pictures.
void BM_FullRedraw(benchmark::State& state) {
  const int sprites = static_cast<int>(state.range(0));
  const int mmx = static_cast<int>(state.range(1));
  Scene& s = scene();
  s.show(sprites);
  GameSettings::MMXUsed = mmx;
  const KTRect all(0, 0, kWidth, kHeight);
  FloorPass floor(sprites, all), shown(sprites, all, true);
  const std::string name =
      "full redraw, " + std::to_string(sprites) + (sprites == 1 ? " sprite" : " sprites") + (mmx ? "" : ", plain form");
  paired(state, name,
         [&] { s.compositor.invalidate(all, true); },
         {{"its one-pass floor", mmx ? "at most 1.05" : "none: the floor takes the MMX form", [&] { floor.run(); }},
          {"the floor left in three pictures", "none: the floor of three pictures", [&] { shown.run(); }}});
}

// Arguments: width and height of a rectangle over the figures (MMX form, 5 sprites).
void BM_DirtyRect(benchmark::State& state) {
  const auto w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  redrawRect(state, 5, 1, KTRect(400 - w / 2, 220 - h / 2, w, h));
}

// The message window's rectangle, paired with the same area above it where only figures lie,
// with its own one-pass floor and with the floor of the area above.
void BM_MessageWindowRect(benchmark::State& state) {
  Scene& s = scene();
  s.show(5);
  GameSettings::MMXUsed = 1;
  const KTRect window(kFrameX, kFrameY, kFrameW, kFrameH), above(kFrameX, kFrameY - 300, kFrameW, kFrameH);
  FloorPass windowFloor(5, window), aboveFloor(5, above);
  paired(state, "message-window rectangle", [&] { s.compositor.invalidate(window, true); },
         {{"the same area above", "at most 1.1", [&] { s.compositor.invalidate(above, true); }},
          {"its one-pass floor", "at most 1.05", [&] { windowFloor.run(); }},
          {"the one-pass floor above", "none: what the frame and the text cost at least", [&] { aboveFloor.run(); }}});
}
void BM_SameAreaAbove(benchmark::State& state) {
  Scene& s = scene();
  s.show(5);
  GameSettings::MMXUsed = 1;
  const KTRect above(kFrameX, kFrameY - 300, kFrameW, kFrameH);
  FloorPass aboveFloor(5, above);
  paired(state, "the same area above", [&] { s.compositor.invalidate(above, true); },
         {{"its one-pass floor", "at most 1.05", [&] { aboveFloor.run(); }}});
}

// One step of the wipe in the middle of its run: the back buffer moves toward the scene.
void BM_RuleWipeStep(benchmark::State& state) {
  Scene& s = scene();
  s.show(5);
  GameSettings::MMXUsed = static_cast<int32_t>(state.range(0));
  int amount = 0;
  FrameClock clock(state);
  for (auto _ : state) {
    s.compositor.transition(ScreenCompositor::kRuleWipe, 16 + amount, &s.rule);
    amount = (amount + 16) % 224;
    benchmark::ClobberMemory();
  }
}

void BM_OnePassFloor(benchmark::State& state) {
  onePassFloor(state, static_cast<int>(state.range(0)), KTRect(0, 0, kWidth, kHeight));
}
void BM_FrameMemcpy(benchmark::State& state) {
  Scene& s = scene();
  FrameClock clock(state);
  for (auto _ : state) {
    std::memcpy(s.frameCopy.data(), s.backBuffer.bits(), s.frameCopy.size());
    benchmark::ClobberMemory();
  }
}

// What showing a frame costs at all: a plain SDL program uploading one 800 x 600 frame into a
// streaming texture and presenting it with the software renderer (on the dummy video driver
// unless another is set), as the window layer presents.
void BM_SdlPresent(benchmark::State& state) {
  Scene& s = scene();
  SDL_setenv("SDL_VIDEODRIVER", "dummy", 0);
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_Window* window = SDL_CreateWindow("reference", 0, 0, kWidth, kHeight, SDL_WINDOW_HIDDEN);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  SDL_Texture* texture =
      renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight)
               : nullptr;
  if (!texture) {
    state.SkipWithError(SDL_GetError());
  } else {
    FrameClock clock(state);
    for (auto _ : state) {
      SDL_UpdateTexture(texture, nullptr, s.frameCopy.data(), s.backBuffer.stride());
      SDL_RenderCopy(renderer, texture, nullptr, nullptr);
      SDL_RenderPresent(renderer);
    }
  }
  if (texture) SDL_DestroyTexture(texture);
  if (renderer) SDL_DestroyRenderer(renderer);
  if (window) SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

BENCHMARK(BM_FrameMemcpy)->UseRealTime();
BENCHMARK(BM_SdlPresent)->UseRealTime();
BENCHMARK(BM_OnePassFloor)->ArgName("sprites")->Arg(1)->Arg(5)->Arg(kMostSprites)->UseRealTime();
BENCHMARK(BM_FullRedraw)->ArgNames({"sprites", "mmx"})->ArgsProduct({{1, 5, kMostSprites}, {0, 1}})->UseManualTime();
BENCHMARK(BM_DirtyRect)->ArgNames({"w", "h"})->Args({64, 64})->Args({200, 150})->Args({400, 300})->UseRealTime();
BENCHMARK(BM_MessageWindowRect)->UseManualTime();
BENCHMARK(BM_SameAreaAbove)->UseManualTime();
BENCHMARK(BM_RuleWipeStep)->ArgName("mmx")->Arg(0)->Arg(1)->UseRealTime();

std::string redrawName(int sprites, int mmx) {
  return "BM_FullRedraw/sprites:" + std::to_string(sprites) + "/mmx:" + std::to_string(mmx) + "/manual_time";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string memcpyName = "BM_FrameMemcpy/real_time";
  std::vector<BenchRatio> ratios;
  // Beside showing one frame through SDL: what a redraw costs next to presenting it.
  for (int sprites : {1, 5, kMostSprites}) {
    ratios.push_back({redrawName(sprites, 1), "BM_SdlPresent/real_time", "none: for comparison"});
  }
  // Beside a memcpy of one frame: a scale, not the same work.
  for (int mmx : {1, 0}) {
    for (int sprites : {1, 5, kMostSprites}) ratios.push_back({redrawName(sprites, mmx), memcpyName, "none: for comparison"});
  }
  for (const char* rect : {"BM_DirtyRect/w:64/h:64/real_time", "BM_DirtyRect/w:200/h:150/real_time",
                           "BM_DirtyRect/w:400/h:300/real_time"}) {
    ratios.push_back({rect, memcpyName, "none: for comparison"});
  }
  ratios.push_back({"BM_RuleWipeStep/mmx:0/real_time", memcpyName, "a step well inside the frame"});
  ratios.push_back({"BM_RuleWipeStep/mmx:1/real_time", memcpyName, "a step well inside the frame"});
  return runWithRatios(argc, argv, std::move(ratios), [](const std::map<std::string, double>& times) {
    // The pairs: what the compositor adds to the blending it must do, and what a small
    // rectangle costs beside the same area elsewhere.
    for (const auto& [key, f] : pairedFigures()) {
      std::printf("%s / %s: %.2f (paired medians) (aim: %s)\n", f.ours.c_str(), f.reference.c_str(), f.ratio, f.aim);
    }
    // What a sprite adds to a full redraw: the mean of the 15 added from 5 to 20 sprites.
    for (int mmx : {1, 0}) {
      auto few = times.find(redrawName(5, mmx)), many = times.find(redrawName(kMostSprites, mmx));
      if (few == times.end() || many == times.end()) continue;
      std::printf("a sprite (mean of sprites 6 to 20), %s form: %.1f us a full redraw\n", mmx ? "MMX" : "plain",
                  (many->second - few->second) / (kMostSprites - 5) / 1000.0);
    }
  });
}
