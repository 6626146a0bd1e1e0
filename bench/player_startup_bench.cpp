// Starting the player: the time from the program's start to its first composed frame (the
// title page's picture blitted into the window) and the resident memory then, beside a minimal SDL program
// that opens an 800 x 600 window and presents one frame; and the processor time of an idle
// player waiting at a page end over 5 s. Each start is a fresh process of this program (on
// SDL's dummy video driver), so both pay their whole start-up.
// Aims: first frame at most 150 ms, at most 64 MiB resident, idle at most 1 % of a core.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/game_application_window.h"
#include "bench/bench_ratios.h"
#include "graphics/dib_image.h"
#include "graphics/picture_file.h"
#include "graphics/picture_source.h"
#include "platform/window/frame_buffer.h"
#include "platform/window/sdl/sdl_backend.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string gSelf;
fs::path gGame;

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The reference: a window of the same size presenting one frame.
int childSdl(Clock::time_point start) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("reference", 0, 0, 800, 600, SDL_WINDOW_SHOWN);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (!renderer) renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (!renderer) return 1;
  SDL_Texture* texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, 800, 600);
  std::vector<uint8_t> pixels(800 * 600 * 3, 0x40);
  SDL_UpdateTexture(texture, nullptr, pixels.data(), 800 * 3);
  SDL_RenderCopy(renderer, texture, nullptr, nullptr);
  SDL_RenderPresent(renderer);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  std::printf("%.3f %ld 0\n", ms, residentKiB());
  return 0;
}

// Ours: the player's start-up in the game folder until the title page is in the window's frame
// buffer; with idle, then 5 s of its message loop waiting at the page end.
int childPlayer(Clock::time_point start, const char* folder, bool idle) {
  if (::chdir(folder) != 0 || !platform::installSdlBackend()) return 1;
  auto window = std::make_unique<KTGameApplicationWindow>(platform::SW_SHOWNORMAL);
  window->registerWindowClass();
  if (window->createWindow() != 1) return 1;
  const platform::WindowHandle handle = window->windowHandle();
  platform::showWindow(handle, platform::SW_SHOWNORMAL);
  std::shared_ptr<platform::FrameBuffer> frame = platform::frameBufferOf(handle);
  // The moment the window's picture next turns dirty: a blit of the compositor into it.
  std::mutex mutex;
  std::condition_variable woken;
  bool dirty = false;
  Clock::time_point dirtyAt;
  frame->setDirtyNotifier([&] {
    std::lock_guard guard(mutex);
    dirty = true;
    dirtyAt = Clock::now();
    woken.notify_all();
  });
  // The first frame is the first blit after which the window shows more than black; messages
  // are served meanwhile, as the message loop would.
  const auto until = Clock::now() + std::chrono::seconds(20);
  platform::Message m;
  Clock::time_point drawnAt;
  for (bool drawn = false; !drawn;) {
    if (Clock::now() > until) return 1;
    while (platform::peekMessage(m, nullptr, 0, 0, platform::PM_REMOVE)) platform::dispatchMessage(m);
    std::unique_lock guard(mutex);
    if (!woken.wait_for(guard, std::chrono::milliseconds(2), [&] { return dirty; })) continue;
    dirty = false;
    drawnAt = dirtyAt;
    guard.unlock();
    const platform::FrameSnapshot shot = frame->snapshot();
    drawn = std::any_of(shot.pixels.begin(), shot.pixels.end(), [](uint8_t b) { return b != 0; });
    platform::FrameBuffer::Access(*frame).takeDirty();
  }
  frame->setDirtyNotifier(nullptr);
  const double ms = std::chrono::duration<double, std::milli>(drawnAt - start).count();
  const long rss = residentKiB();
  double idlePercent = 0;
  if (idle) {
    // The engine reaches its click wait, then everything waits.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    while (platform::peekMessage(m, nullptr, 0, 0, platform::PM_REMOVE)) platform::dispatchMessage(m);
    // The 5 s end when the window is told to close, before the shutdown's own work.
    const double before = cpuSeconds();
    double after = before;
    std::thread closer([handle, &after] {
      std::this_thread::sleep_for(std::chrono::seconds(5));
      after = cpuSeconds();
      platform::postMessage(handle, platform::WM_DESTROY, 0, 0);
    });
    window->runMessageLoop();
    closer.join();
    idlePercent = (after - before) / 5.0 * 100.0;
  } else {
    platform::destroyWindow(handle);
  }
  window->destroy();
  window.reset();
  std::printf("%.3f %ld %.3f\n", ms, rss, idlePercent);
  return 0;
}

struct ChildResult {
  double ms = -1;
  long rssKiB = 0;
  double idlePercent = 0;
};

ChildResult runChild(std::vector<std::string> args) {
  ChildResult result;
  const fs::path out = fs::temp_directory_path() / ("player_startup_bench_" + std::to_string(getpid()));
  std::vector<char*> argv;
  argv.push_back(gSelf.data());
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, gSelf.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return result;
  std::ifstream in(out);
  in >> result.ms >> result.rssKiB >> result.idlePercent;
  fs::remove(out);
  return result;
}

void report(benchmark::State& state, const ChildResult& r) {
  state.SetIterationTime(r.ms / 1000.0);
  state.counters["rss_MiB"] = static_cast<double>(r.rssKiB) / 1024.0;
}

void BM_PlayerFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    const ChildResult r = runChild({"--child-player", gGame.string()});
    if (r.ms < 0) {
      state.SkipWithError("the player did not start");
      return;
    }
    report(state, r);
  }
}

void BM_SdlFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    const ChildResult r = runChild({"--child-sdl"});
    if (r.ms < 0) {
      state.SkipWithError("the SDL program did not start");
      return;
    }
    report(state, r);
  }
}

void BM_PlayerIdleAtPageEnd(benchmark::State& state) {
  for (auto _ : state) {
    const ChildResult r = runChild({"--child-player-idle", gGame.string()});
    if (r.ms < 0) {
      state.SkipWithError("the player did not start");
      return;
    }
    report(state, r);
    state.counters["idle_cpu_percent"] = r.idlePercent;
  }
}

BENCHMARK(BM_PlayerFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SdlFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlayerIdleAtPageEnd)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A title page: its picture, a line of text and a click wait.
bool writeGame(const fs::path& folder) {
  fs::create_directories(folder / "Script");
  fs::create_directories(folder / "CG");
  // "[設定]"
  std::ofstream(folder / "game.ini", std::ios::binary)
      << "[\x90\xdd\x92\xe8]\r\nName=startup-bench\r\ntitle=Start-up\r\nstart=start.txt\r\n";
  std::ofstream(folder / "Script" / "start.txt", std::ios::binary)
      << "<BACKGROUND src=\"title\"><WIPE effect=\"normal\">A title page: the first frame of the game.<K>The end.<END>";
  std::ofstream(folder / "TEXTBOX.INI", std::ios::binary)
      << "[BOX0]\r\nBoxLeft=40\r\nBoxtop=420\r\nBoxWidth=720\r\nBoxHeight=150\r\nMarginWidth=16\r\n"
         "MarginHeight=12\r\n";
  DibImage title;
  title.create(800, 600, 24);
  for (int32_t y = 0; y < 600; ++y) {
    uint8_t* row = title.pixelAddress(0, y);
    for (int32_t x = 0; x < 800; ++x) {
      row[3 * x] = static_cast<uint8_t>(120 + y / 5);
      row[3 * x + 1] = static_cast<uint8_t>(40 + x / 8);
      row[3 * x + 2] = 60;
    }
  }
  MemoryPictureSink sink;
  if (!writePng(title, sink)) return false;
  std::ofstream out(folder / "CG" / "title.png", std::ios::binary);
  out.write(reinterpret_cast<const char*>(sink.bytes().data()), static_cast<std::streamsize>(sink.bytes().size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  const auto start = Clock::now();
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  if (argc >= 2 && std::string(argv[1]) == "--child-sdl") return childSdl(start);
  if (argc >= 3 && std::string(argv[1]) == "--child-player") return childPlayer(start, argv[2], false);
  if (argc >= 3 && std::string(argv[1]) == "--child-player-idle") return childPlayer(start, argv[2], true);

  gSelf = fs::canonical("/proc/self/exe").string();
  const fs::path folder = fs::temp_directory_path() / ("player_startup_game_" + std::to_string(getpid()));
  const fs::path config = folder / "config";
  fs::create_directories(config);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  gGame = folder / "game";
  if (!writeGame(gGame)) {
    std::fputs("player_startup_bench: cannot write the game\n", stderr);
    return 1;
  }
  const int rc = runWithRatios(argc, argv, {{"BM_PlayerFirstFrame/iterations:5/manual_time",
                                             "BM_SdlFirstFrame/iterations:5/manual_time", "first frame in 150 ms"}});
  fs::remove_all(folder);
  return rc;
}
