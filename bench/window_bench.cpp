// The window layer: a send from another thread and back, beside an event pair ping-pong between
// the same two threads; and an 800x600 frame buffer uploaded and presented by the SDL backend
// with the dummy driver, beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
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
BENCHMARK(BM_UploadAndPresent)->UseRealTime();
BENCHMARK(BM_MemcpyFrame)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return runWithRatios(argc, argv,
                       {{"BM_SendRoundTrip/real_time", "BM_EventPairPingPong/real_time", "2"},
                        {"BM_UploadAndPresent/real_time", "BM_MemcpyFrame/real_time", "report"}});
}
