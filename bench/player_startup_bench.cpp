// Starting the player: the program `player` on the built sample game, started as a child process
// on SDL's dummy video and sound drivers, beside a minimal SDL program that opens a window and
// presents one frame (bench/minimal_sdl_window.cpp), started the same way.
//
// The first composed frame: with SDL_VIDEO_DUMMY_SAVE_FRAMES set, SDL's dummy video driver writes
// every frame a program presents as a picture into the program's current folder (the game folder
// for the player), so the creation of the first picture is the first present, timed from the
// program's spawn. Beside it, the first frame that shows more than black: for the player the
// sample game's opening movie, which waits for FFmpeg's libraries to load.
// The resident memory (VmRSS of /proc/PID/status) is read once the title page waits for its click:
// the first time no frame follows for 0.8 s (the wait mark blinks every 1.1 s).
// Idle: the processor time (utime and stime of /proc/PID/stat) over 5 s of the player at a page
// end where no sound plays (a copy of the game whose script shows one page and waits for its
// click, its wait mark blinking), in a window of the benchmark's own X server, beside the minimal
// SDL program blocked in SDL_WaitEvent on the same server. (On SDL's dummy driver SDL_WaitEvent
// polls, so the minimal program is no idle reference there.)
// The game is a copy of the built one in a temporary folder, so that the saved frames and what
// the player writes stay out of the build tree; its settings live there too.
// A game folder of real size: the player is also started on a second copy of the game whose
// picture folders hold 10,000 more pictures (hard links of one small picture), timed and read the
// same way. Start-up lists only the folders it opens a file in, so the first frame and the resident
// memory after the title should be those of the plain copy.
// In a real window: both programs are started again on an X server of the benchmark's own (Xvfb,
// when it is installed) and read once the start with saved frames had settled, and a margin
// after: their resident memory, and the GL libraries mapped into them (/proc/PID/maps), which
// neither needs since both present a frame composed in memory.
//
// Aims: first frame at most 150 ms, at most 64 MiB resident (on the dummy driver and in an X
// window), no GL library mapped, idle at most 1 % of a core; with 10,000 more pictures, the first
// frame and the resident memory within 10 % of the plain game's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_ratios.h"
#include "platform/testing/scoped_x_server.h"
#include "tools/mapped_libraries/mapped_libraries.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kFirstFrameLimit{20000};
constexpr milliseconds kTitleLimit{60000};
// No frame for this long after the first: the page waits for its click.
constexpr milliseconds kSettled{800};
constexpr milliseconds kIdleSpan{5000};
// After the title was seen settled in another start, before the idle span begins.
constexpr milliseconds kIdleMargin{1500};
// Added to the picture folders of the big game's copy, shared among them.
constexpr int kExtraPictures = 10000;

struct Program {
  std::string path;
  std::vector<std::string> args;
  fs::path folder;  // its current folder, where its frames are saved
};

Program gPlayer;
Program gBigGame;  // the player on the game with many more pictures
Program gQuietGame;  // the player on the game whose one page waits without sound
Program gReference;
fs::path gHome;  // settings and runtime folders of the children
std::string gXDisplay;  // the benchmark's X server, when it runs

// The medians are taken over every start of a benchmark, repetitions included.
std::map<std::string, std::vector<double>> gFigures;
// The GL libraries seen mapped into each program in an X window, by file name.
std::map<std::string, std::set<std::string>> gGlSeen;

double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double figure(const std::string& name) {
  auto it = gFigures.find(name);
  return it == gFigures.end() ? -1 : median(it->second);
}

class Child {
 public:
  // On SDL's dummy video driver, or on the X server of that display when one is named.
  Child(const Program& program, bool saveFrames, const std::string& display = "") {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      bool ours = false;
      for (const char* name : {"SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "SDL_VIDEO_DUMMY_SAVE_FRAMES=",
                               "XDG_CONFIG_HOME=", "XDG_RUNTIME_DIR=", "DISPLAY="}) {
        ours = ours || v.rfind(name, 0) == 0;
      }
      if (!ours) env.emplace_back(v);
    }
    if (display.empty()) {
      env.push_back("SDL_VIDEODRIVER=dummy");
    } else {
      env.push_back("SDL_VIDEODRIVER=x11");
      env.push_back("DISPLAY=" + display);
    }
    env.push_back("SDL_AUDIODRIVER=dummy");
    if (saveFrames) env.push_back("SDL_VIDEO_DUMMY_SAVE_FRAMES=1");
    env.push_back("XDG_CONFIG_HOME=" + (gHome / "config").string());
    env.push_back("XDG_RUNTIME_DIR=" + (gHome / "run").string());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{program.path};
    args.insert(args.end(), program.args.begin(), program.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, program.folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    started_ = Clock::now();
    if (posix_spawn(&pid_, program.path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  Clock::time_point started() const { return started_; }
  bool alive() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }

  long residentKiB() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
  }

  // User and system time of all its threads so far, in seconds; negative when unreadable.
  double cpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) return -1;
    // After the name: the state is field 3, utime and stime are fields 14 and 15.
    std::istringstream fields(stat.substr(end + 1));
    std::string skip;
    for (int field = 3; field < 14; ++field) fields >> skip;
    long long utime = 0, stime = 0;
    if (!(fields >> utime >> stime)) return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  pid_t pid_ = -1;
  Clock::time_point started_;
};

// The frames SDL's dummy driver saves into a folder, each as it is written whole.
class FrameWatch {
 public:
  struct Frame {
    Clock::time_point shownAt;  // when its picture was created, just after the present
    bool lit = false;           // it shows more than black
  };

  explicit FrameWatch(fs::path folder) : folder_(std::move(folder)), fd_(inotify_init1(IN_CLOEXEC)) {
    for (const auto& entry : fs::directory_iterator(folder_)) {
      if (isFrame(entry.path().filename().string())) fs::remove(entry.path());
    }
    if (fd_ >= 0 && inotify_add_watch(fd_, folder_.c_str(), IN_CREATE | IN_CLOSE_WRITE) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FrameWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  FrameWatch(const FrameWatch&) = delete;
  FrameWatch& operator=(const FrameWatch&) = delete;

  bool ok() const { return fd_ >= 0; }

  // The next frame written whole, waiting until the deadline at most.
  bool next(Clock::time_point deadline, Frame& frame) {
    while (ready_.empty()) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, 1000))) > 0) {
        take();
      } else if (left <= 0) {
        return false;
      }
    }
    frame = ready_.front();
    ready_.pop_front();
    return true;
  }

 private:
  // Reads the events at hand: a frame's creation, then its picture written whole.
  void take() {
    const Clock::time_point now = Clock::now();
    alignas(inotify_event) char buffer[16384];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      const std::string name = e->len ? e->name : "";
      if (!isFrame(name)) continue;
      if (e->mask & IN_CREATE) created_[name] = now;
      if (e->mask & IN_CLOSE_WRITE) {
        auto it = created_.find(name);
        ready_.push_back({it == created_.end() ? now : it->second, lit(folder_ / name)});
        if (it != created_.end()) created_.erase(it);
        fs::remove(folder_ / name);
      }
    }
  }

  static bool isFrame(const std::string& name) { return name.rfind("SDL_window", 0) == 0; }

  // A BMP file whose pixels are not all 0.
  static bool lit(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 54) return false;
    uint32_t offset = 0;
    std::memcpy(&offset, bytes.data() + 10, 4);
    return offset < bytes.size() && std::any_of(bytes.begin() + offset, bytes.end(), [](char b) { return b != 0; });
  }

  fs::path folder_;
  int fd_;
  std::map<std::string, Clock::time_point> created_;
  std::deque<Frame> ready_;
};

struct Start {
  double firstFrameMs = -1;
  double firstPictureMs = -1;  // the first frame that shows more than black
  double settledMs = -1;       // the last frame before the first pause of kSettled
  long residentKiB = -1;       // read in that pause
};

// Starts the program with saved frames until its first lit frame; with settle, on until the frames
// pause, and reads its resident memory then.
bool start(const Program& program, bool settle, Start& out) {
  FrameWatch frames(program.folder);
  if (!frames.ok()) return false;
  Child child(program, true);
  if (!child.alive()) return false;
  const auto since = [&](Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t - child.started()).count();
  };
  FrameWatch::Frame frame;
  for (;;) {
    if (!frames.next(child.started() + kFirstFrameLimit, frame) || !child.alive()) return false;
    if (out.firstFrameMs < 0) out.firstFrameMs = since(frame.shownAt);
    if (frame.lit) break;
  }
  out.firstPictureMs = since(frame.shownAt);
  if (!settle) return true;
  Clock::time_point last = frame.shownAt;
  const Clock::time_point limit = child.started() + kTitleLimit;
  for (;;) {
    if (Clock::now() > limit || !child.alive()) return false;
    if (!frames.next(last + kSettled, frame)) break;
    last = frame.shownAt;
  }
  out.settledMs = since(last);
  out.residentKiB = child.residentKiB();
  return out.residentKiB > 0;
}

// Until wait has passed since the child's start; false when it ended before.
bool outlive(Child& child, milliseconds wait) {
  for (const Clock::time_point until = child.started() + wait; Clock::now() < until;) {
    if (!child.alive()) return false;
    std::this_thread::sleep_for(milliseconds(50));
  }
  return child.alive();
}

// How long after its start the program is past its title page's end, going by a start with saved
// frames; without one, a generous wait.
milliseconds pastTitle(const std::string& name) {
  const double settledMs = figure(name + " settled");
  return (settledMs > 0 ? milliseconds(static_cast<long>(settledMs)) : milliseconds(10000)) + kIdleMargin;
}

// The share of a core the program uses over kIdleSpan in an X window, once wait has passed since
// its start.
bool idlePercent(const Program& program, milliseconds wait, double& percent) {
  Child child(program, false, gXDisplay);
  if (!outlive(child, wait)) return false;
  const double before = child.cpuSeconds();
  std::this_thread::sleep_for(kIdleSpan);
  const double after = child.cpuSeconds();
  if (!child.alive() || before < 0 || after < 0) return false;
  percent = (after - before) / std::chrono::duration<double>(kIdleSpan).count() * 100.0;
  return true;
}

void firstFrame(benchmark::State& state, const Program& program, const std::string& name) {
  for (auto _ : state) {
    Start s;
    if (!start(program, false, s)) {
      state.SkipWithError("no first frame");
      return;
    }
    state.SetIterationTime(s.firstFrameMs / 1000.0);
    state.counters["first_picture_ms"] = s.firstPictureMs;
    gFigures[name + " first frame"].push_back(s.firstFrameMs);
    gFigures[name + " first picture"].push_back(s.firstPictureMs);
  }
}

void settled(benchmark::State& state, const Program& program, const std::string& name) {
  for (auto _ : state) {
    Start s;
    if (!start(program, true, s)) {
      state.SkipWithError("no settled frame");
      return;
    }
    state.SetIterationTime(s.settledMs / 1000.0);
    state.counters["rss_MiB"] = static_cast<double>(s.residentKiB) / 1024.0;
    gFigures[name + " settled"].push_back(s.settledMs);
    gFigures[name + " resident"].push_back(static_cast<double>(s.residentKiB) / 1024.0);
  }
}

void idle(benchmark::State& state, const Program& program, const std::string& name) {
  if (gXDisplay.empty()) {
    state.SkipWithError("no X server (Xvfb is not installed)");
    return;
  }
  const milliseconds wait = pastTitle(name);
  for (auto _ : state) {
    double percent = 0;
    if (!idlePercent(program, wait, percent)) {
      state.SkipWithError("the program ended");
      return;
    }
    state.SetIterationTime(percent / 100.0 * std::chrono::duration<double>(kIdleSpan).count());
    state.counters["idle_cpu_percent"] = percent;
    gFigures[name + " idle"].push_back(percent);
  }
}

// The program in a window of the X server, read past its title page's end.
void inXWindow(benchmark::State& state, const Program& program, const std::string& name) {
  if (gXDisplay.empty()) {
    state.SkipWithError("no X server (Xvfb is not installed)");
    return;
  }
  const milliseconds wait = pastTitle(name);
  for (auto _ : state) {
    Child child(program, false, gXDisplay);
    if (!outlive(child, wait)) {
      state.SkipWithError("the program ended");
      return;
    }
    const long resident = child.residentKiB();
    const std::optional<std::set<std::string>> gl = mapped_libraries::glLibraries(child.pid());
    if (!gl) {
      state.SkipWithError("its mappings cannot be read");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(wait).count());
    state.counters["rss_MiB"] = static_cast<double>(resident) / 1024.0;
    state.counters["gl_libraries"] = static_cast<double>(gl->size());
    gFigures[name + " x11 resident"].push_back(static_cast<double>(resident) / 1024.0);
    gGlSeen[name].insert(gl->begin(), gl->end());
  }
}

void BM_PlayerFirstFrame(benchmark::State& state) { firstFrame(state, gPlayer, "player"); }
void BM_SdlFirstFrame(benchmark::State& state) { firstFrame(state, gReference, "sdl"); }
void BM_BigGameFirstFrame(benchmark::State& state) { firstFrame(state, gBigGame, "big game"); }
// The time is that of the title page's last frame before its click wait.
void BM_PlayerAtTitle(benchmark::State& state) { settled(state, gPlayer, "player"); }
void BM_SdlAtRest(benchmark::State& state) { settled(state, gReference, "sdl"); }
void BM_BigGameAtTitle(benchmark::State& state) { settled(state, gBigGame, "big game"); }
// The time is the processor time used over the 5 s.
void BM_PlayerIdleAtQuietPageEndInXWindow(benchmark::State& state) { idle(state, gQuietGame, "player"); }
void BM_SdlIdleInXWindow(benchmark::State& state) { idle(state, gReference, "sdl"); }
// The time is the wait from the start to the reading.
void BM_PlayerAtTitleInXWindow(benchmark::State& state) { inXWindow(state, gPlayer, "player"); }
void BM_SdlAtRestInXWindow(benchmark::State& state) { inXWindow(state, gReference, "sdl"); }

BENCHMARK(BM_PlayerFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SdlFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BigGameFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlayerAtTitle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SdlAtRest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_BigGameAtTitle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlayerIdleAtQuietPageEndInXWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SdlIdleInXWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlayerAtTitleInXWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SdlAtRestInXWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void printAims(const std::map<std::string, double>&) {
  const auto line = [](const char* what, const char* unit, const std::string& key, const char* aim) {
    const double ours = figure("player " + key), reference = figure("sdl " + key);
    if (ours < 0) return;
    std::printf("player %s: %.1f %s", what, ours, unit);
    if (aim) std::printf(" (aim: %s)", aim);
    if (reference >= 0) std::printf("; minimal SDL program: %.1f %s", reference, unit);
    std::printf(" (medians of %zu and %zu starts)\n", gFigures["player " + key].size(), gFigures["sdl " + key].size());
  };
  line("first frame", "ms", "first frame", "at most 150 ms");
  line("first frame with more than black", "ms", "first picture", nullptr);
  line("resident after the title", "MiB", "resident", "at most 64 MiB");
  line("resident after the title in an X window", "MiB", "x11 resident", "at most 64 MiB");
  line("idle at a page end without sound over 5 s in an X window", "% of a core", "idle", "at most 1 %");
  const auto beside = [](const char* what, const char* unit, const std::string& key) {
    const double big = figure("big game " + key), plain = figure("player " + key);
    if (big < 0 || plain <= 0) return;
    std::printf("player with %d more pictures, %s: %.1f %s against %.1f %s, ratio %.3f (aim: at most 1.1; medians of %zu "
                "and %zu starts)\n",
                kExtraPictures, what, big, unit, plain, unit, big / plain, gFigures["big game " + key].size(),
                gFigures["player " + key].size());
  };
  beside("first frame", "ms", "first frame");
  beside("first frame with more than black", "ms", "first picture");
  beside("title page's last frame before its click wait", "ms", "settled");
  beside("resident after the title", "MiB", "resident");
  if (!gGlSeen.contains("player")) return;
  const auto names = [](const std::string& program) {
    auto it = gGlSeen.find(program);
    if (it == gGlSeen.end()) return std::string("not measured");
    std::string out;
    for (const std::string& n : it->second) out += (out.empty() ? "" : ", ") + n;
    return out.empty() ? std::string("none") : out;
  };
  std::printf("player GL libraries in an X window: %s (aim: none); minimal SDL program: %s\n", names("player").c_str(),
              names("sdl").c_str());
}

// Adds count pictures to the game's picture folders, as hard links of one small picture of its own
// (copies where the file system has no links), named as a game's event pictures and faces are.
bool addPictures(const fs::path& game, int count, std::error_code& error) {
  const fs::path source = game / "Data" / "choice_off.png";
  const fs::path folders[] = {game / "CG", game / "Data"};
  char name[32];
  for (int i = 0; i < count; ++i) {
    const bool cg = i % 2 == 0;
    std::snprintf(name, sizeof name, cg ? "ev%05d.png" : "face%05d.png", i / 2);
    const fs::path target = folders[cg ? 0 : 1] / name;
    fs::create_hard_link(source, target, error);
    if (error) {
      error.clear();
      fs::copy_file(source, target, error);
    }
    if (error) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  base /= "player_startup_bench_" + std::to_string(getpid());
  std::error_code error;
  fs::create_directories(base / "home" / "config", error);
  fs::create_directories(base / "home" / "run", error);
  fs::create_directories(base / "reference", error);
  fs::copy(KT_DEMO_FOLDER, base / "game", fs::copy_options::recursive, error);
  if (error) {
    std::fprintf(stderr, "player_startup_bench: cannot copy the game: %s\n", error.message().c_str());
    fs::remove_all(base, error);
    return 1;
  }
  fs::copy(KT_DEMO_FOLDER, base / "big_game", fs::copy_options::recursive, error);
  if (error || !addPictures(base / "big_game", kExtraPictures, error)) {
    std::fprintf(stderr, "player_startup_bench: cannot make the big game: %s\n", error.message().c_str());
    fs::remove_all(base, error);
    return 1;
  }
  // One page that waits for its click, no sound: the page end an idle player rests at.
  fs::copy(KT_DEMO_FOLDER, base / "quiet_game", fs::copy_options::recursive, error);
  if (!error) {
    std::ofstream(base / "quiet_game" / "Script" / "start.txt", std::ios::binary | std::ios::trunc)
        << "<BACKGROUND src=\"room\">\n<WIPE effect=\"fade\">\nA quiet page: no sound plays, and it waits for a click.\n\n<END>\n";
  }
  if (error) {
    std::fprintf(stderr, "player_startup_bench: cannot make the quiet game: %s\n", error.message().c_str());
    fs::remove_all(base, error);
    return 1;
  }
  gHome = base / "home";
  gPlayer = {KT_PLAYER_PROGRAM, {(base / "game").string()}, base / "game"};
  gReference = {KT_MINIMAL_SDL_PROGRAM, {}, base / "reference"};
  gBigGame = {KT_PLAYER_PROGRAM, {(base / "big_game").string()}, base / "big_game"};
  gQuietGame = {KT_PLAYER_PROGRAM, {(base / "quiet_game").string()}, base / "quiet_game"};

  // One start of each first, so that every measured start finds its files in the page cache.
  Start warm;
  if (!start(gPlayer, false, warm) || !start(gReference, false, warm) || !start(gBigGame, false, warm)) {
    std::fputs("player_startup_bench: a program does not start\n", stderr);
    fs::remove_all(base, error);
    return 1;
  }
  gFigures.clear();

  platform::ScopedXServer x;
  gXDisplay = x.display();
  const int rc = runWithRatios(argc, argv,
                               {{"BM_PlayerFirstFrame/iterations:5/manual_time",
                                 "BM_SdlFirstFrame/iterations:5/manual_time", "player's first frame in 150 ms"},
                                {"BM_BigGameFirstFrame/iterations:5/manual_time",
                                 "BM_PlayerFirstFrame/iterations:5/manual_time", "1.1"}},
                               printAims);
  fs::remove_all(base, error);
  return rc;
}
