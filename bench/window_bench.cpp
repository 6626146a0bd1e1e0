// The window layer: a send from another thread and back, beside a plain condition-variable
// ping-pong between two threads (and the layer's own event pair, which shows what its waits cost);
// and an 800x600 frame buffer uploaded and presented by the SDL backend with the dummy driver,
// beside a plain SDL window doing the same (one streaming texture updated whole, copied and
// presented by SDL's software renderer) and memcpy of the same bytes.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/bench_ratios.h"
#include "platform/sync/event.h"
#include "platform/sync/wait.h"
#include "platform/window/message_loop.h"
#include "platform/window/sdl/sdl_backend.h"
#include "platform/window/window.h"

namespace {

using namespace platform;

intptr_t echoProc(WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
  if (m == WM_USER) return static_cast<intptr_t>(wp) + 1;
  return defWindowProc(w, m, wp, lp);
}

// A thread that owns a window and waits on its incoming sends and on the ping of the event pair.
class Server {
 public:
  Server() : ping_(false, false), pong_(false, false), stop_(true, false) {
    thread_ = std::thread([this] { serve(); });
    ready_.wait();
  }
  ~Server() {
    stop_.set();
    thread_.join();
  }
  WindowHandle window() const { return window_; }
  Event& ping() { return ping_; }
  Event& pong() { return pong_; }

 private:
  struct Ready {
    Event event{true, false};
    void wait() { waitForSingleObject(event, kInfinite); }
  };
  void serve() {
    registerClass({"BenchEcho", 0, echoProc, std::nullopt});
    CreateWindowParams p;
    p.className = "BenchEcho";
    p.style = WS_POPUP;
    p.width = 8;
    p.height = 8;
    window_ = createWindow(p);
    ready_.event.set();
    Waitable* const objects[] = {&stop_, &ping_, &currentIncomingSends()};
    for (;;) {
      const uint32_t which = waitForMultipleObjects(objects, kInfinite);
      if (which == kWaitObject0) break;
      if (which == kWaitObject0 + 1) {
        pong_.set();
      } else {
        serveIncomingSends();
      }
    }
    destroyWindow(window_);
  }

  Event ping_, pong_, stop_;
  Ready ready_;
  WindowHandle window_;
  std::thread thread_;
};

Server& server() {
  static Server s;
  return s;
}

void BM_SendRoundTrip(benchmark::State& state) {
  Server& s = server();
  uintptr_t n = 0;
  for (auto _ : state) {
    const intptr_t r = sendMessage(s.window(), WM_USER, n, 0);
    if (r != static_cast<intptr_t>(n) + 1) state.SkipWithError("wrong answer");
    ++n;
  }
}

void BM_EventPairPingPong(benchmark::State& state) {
  Server& s = server();
  for (auto _ : state) {
    s.ping().set();
    waitForSingleObject(s.pong(), kInfinite);
  }
}

// Two threads handing a turn to and fro under one mutex and one condition variable.
class PlainPingPong {
 public:
  PlainPingPong() : thread_([this] { serve(); }) {}
  ~PlainPingPong() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void roundTrip() {
    std::unique_lock lock(mutex_);
    pinged_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !pinged_; });
  }

 private:
  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return pinged_ || stop_; });
      if (stop_) return;
      pinged_ = false;
      changed_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pinged_ = false;
  bool stop_ = false;
  std::thread thread_;
};

void BM_PlainPingPong(benchmark::State& state) {
  static PlainPingPong pair;
  for (auto _ : state) pair.roundTrip();
}

constexpr int32_t kWidth = 800, kHeight = 600;

// The dummy-driver backend on the benchmark's thread with one visible 800 x 600 window.
struct Screen {
  Screen() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ok = installSdlBackend();
    if (!ok) return;
    registerClass({"BenchScreen", 0, defWindowProc, std::nullopt});
    CreateWindowParams p;
    p.className = "BenchScreen";
    p.style = WS_POPUP | WS_VISIBLE;
    p.x = 0;
    p.y = 0;
    p.width = kWidth;
    p.height = kHeight;
    window = createWindow(p);
    buffer = frameBufferOf(window);
    sdlReadBack(window);  // the SDL window and its texture exist
  }
  bool ok = false;
  WindowHandle window;
  std::shared_ptr<FrameBuffer> buffer;
};

void BM_UploadAndPresent(benchmark::State& state) {
  static Screen screen;
  if (!screen.ok || !screen.buffer) {
    state.SkipWithError("no SDL video");
    return;
  }
  uint8_t shade = 0;
  const uint64_t before = sdlPresentCount();
  for (auto _ : state) {
    {
      FrameBuffer::Access access(*screen.buffer);
      access.row(0)[0] = ++shade;
      access.markDirty({0, 0, kWidth, kHeight});
    }
    sdlPresentChanges();
  }
  if (sdlPresentCount() - before < static_cast<uint64_t>(state.iterations())) state.SkipWithError("not every frame was presented");
}

// A plain SDL window doing what the backend does for a changed frame: the whole frame into one
// streaming texture, copied to the window by SDL's software renderer and presented.
void BM_PlainSdlUploadAndPresent(benchmark::State& state) {
  static Screen screen;  // the same driver, set up the same way
  static SDL_Window* window = screen.ok ? SDL_CreateWindow("plain", 0, 0, kWidth, kHeight, SDL_WINDOW_SHOWN) : nullptr;
  static SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  static SDL_Texture* texture =
      renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_BGR24, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight) : nullptr;
  if (!texture) {
    state.SkipWithError("no SDL video");
    return;
  }
  const int pitch = (kWidth * 3 + 3) & ~3;
  std::vector<uint8_t> frame(static_cast<size_t>(pitch) * kHeight, 0x40);
  for (auto _ : state) {
    ++frame[0];
    SDL_UpdateTexture(texture, nullptr, frame.data(), pitch);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
  }
}

void BM_MemcpyFrame(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>((kWidth * 3 + 3) & ~3) * kHeight;
  std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
  for (auto _ : state) {
    from[0]++;
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_SendRoundTrip)->UseRealTime();
BENCHMARK(BM_EventPairPingPong)->UseRealTime();
BENCHMARK(BM_PlainPingPong)->UseRealTime();
BENCHMARK(BM_UploadAndPresent)->UseRealTime();
BENCHMARK(BM_PlainSdlUploadAndPresent)->UseRealTime();
BENCHMARK(BM_MemcpyFrame)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return runWithRatios(argc, argv,
                       {{"BM_SendRoundTrip/real_time", "BM_PlainPingPong/real_time", "1.5"},
                        {"BM_SendRoundTrip/real_time", "BM_EventPairPingPong/real_time", "report"},
                        {"BM_UploadAndPresent/real_time", "BM_PlainSdlUploadAndPresent/real_time", "1.2"},
                        {"BM_UploadAndPresent/real_time", "BM_MemcpyFrame/real_time", "report"}});
}
