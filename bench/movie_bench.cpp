// Movie playback: the processor time of playing 10 s of an 800x600 MPEG-1 movie at 30 pictures
// per second through the movie player (graph, decoders, video window, mixer), its sound clock
// run at real time as a sound device runs it, beside the processor time FFmpeg alone takes to
// decode the same pictures to 24-bit BGR and the same sound to 16-bit stereo. It also counts the
// pictures shown late (more than a picture's period after their time) or never shown.
//
// The stand-in sound device's own sleeping between its periods is left out of the player's time
// (and shown beside it as "device wait ms"): a game's sound device runs whether a movie plays or
// not, and waking a thread costs this machine far more than real hardware. What the device does
// in each period for the movie (the mix, the pictures it shows) is counted.
//
// The page faults of each run are counted beside it: pictures decoded into memory that the
// movie before left take none.
//
// Each side is timed by the clock that holds its own work and nothing else: the player by the
// process's (its work spreads over the graph's threads, which must all have ended when it is
// closed, or the run fails), the reference by its one thread's, since it decodes on the calling
// thread only. Unless told otherwise the two run five times each in a random order and the ratio
// is of the medians: a single pair measured some seconds apart on a shared machine differs by
// whatever else ran then.
//
// In a real window: the same movie in a shown game window on an X server of the benchmark's own
// (Xvfb), through SDL's x11 driver, as the player shows it: the sound device's pace kept on a
// thread of its own, as SDL's sound thread keeps it, and the main thread in the message loop,
// which converts each picture into the window's texture and presents it (the video window's
// buffer holds the decoded picture unconverted, the window's pixels being 32-bit). Its
// processor time, timed and trimmed as above, is put beside FFmpeg alone in the same process
// and run; the message loop's own share (the main thread's processor time while the movie
// plays) is shown beside it. A window backend, once installed, stays for the process's life, so
// these two run in a child process of their own, before the others (and not when the command
// line names the benchmarks to run).
//
// Beside the reference, what the same work costs a plain program done at the movie's pace: FFmpeg
// decoding as above but sleeping until each next picture's time, and, in the real window, that
// decoding converting each picture straight into a plain SDL window's surface and showing it.
// Their ratios to the reference say how much of the player's is the pace and the window alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <SDL.h>

#include "bench/bench_ratios.h"
#include "foundation/kt_file.h"
#include "media/movie_player.h"
#include "platform/media/audio_mixer.h"
#include "platform/media/ffmpeg_api.h"
#include "platform/media/video_renderer.h"
#include "platform/testing/capture_audio_backend.h"
#include "platform/testing/scoped_temp_folder.h"
#include "platform/testing/scoped_x_server.h"
#include "platform/window/message_loop.h"
#include "platform/window/sdl/sdl_backend.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"
#include "tools/media_fixtures/media_fixtures.h"

namespace {

constexpr int kFps = 30;
constexpr int kPictures = 10 * kFps;
constexpr uint32_t kRate = 44100;

const std::string& movie() {
  static const std::string m = fixtures::encodeMpegMovie(
      800, 600, kPictures, fixtures::toneSamples(kRate * kPictures / kFps, 2, kRate), 2, kRate, kFps);
  return m;
}

double cpuSeconds(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
double processSeconds() { return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID); }
long pageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}
double threadSeconds() { return cpuSeconds(CLOCK_THREAD_CPUTIME_ID); }

// The process's threads now.
int threadCount() {
  std::error_code error;
  int n = 0;
  for (std::filesystem::directory_iterator i("/proc/self/task", error), end; !error && i != end; i.increment(error)) {
    ++n;
  }
  return n;
}

// Waits, at most a second, for the process to have no more than count threads; the number above
// it then.
int threadsAbove(int count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  int n = threadCount();
  while (n > count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = threadCount();
  }
  return std::max(n - count, 0);
}

// Counts the pictures shown and those shown later than a period after their time on the wall
// clock that the sound follows.
class PictureCounter final : public platform::VideoFrameSink {
 public:
  explicit PictureCounter(std::chrono::steady_clock::time_point start) : start_(start) {}
  void present(const platform::VideoFrame& frame) override {
    const auto due = start_ + std::chrono::microseconds(frame.start / 10);
    std::lock_guard l(lock_);
    ++shown_;
    if (std::chrono::steady_clock::now() > due + std::chrono::microseconds(1000000 / kFps)) ++late_;
  }
  int shown() {
    std::lock_guard l(lock_);
    return shown_;
  }
  int late() {
    std::lock_guard l(lock_);
    return late_;
  }

 private:
  const std::chrono::steady_clock::time_point start_;
  std::mutex lock_;
  int shown_ = 0;
  int late_ = 0;
};

// The runs of a benchmark of the player, added up into its counters.
class PlayTally {
 public:
  PlayTally() : threadsBefore_(threadCount()) {}
  // A run closed: false, the benchmark failed, when a thread of the player still runs, since
  // its work would be timed with whatever runs next.
  bool add(benchmark::State& state, PictureCounter& counter, double deviceWait, long faults) {
    if (const int left = threadsAbove(threadsBefore_)) {
      state.SkipWithError((std::to_string(left) + " thread(s) of the player still ran after it closed").c_str());
      return false;
    }
    deviceWait_ += deviceWait;
    faults_ += faults;
    late_ += counter.late();
    missing_ += kPictures - counter.shown();
    return true;
  }
  void report(benchmark::State& state) const {
    state.counters["late"] = late_;
    state.counters["not shown"] = missing_;
    state.counters["device wait ms"] = deviceWait_ * 1e3 / double(state.iterations());
    state.counters["page faults"] = double(faults_) / double(state.iterations());
  }

 private:
  const int threadsBefore_;
  int late_ = 0;
  int missing_ = 0;
  double deviceWait_ = 0;
  long faults_ = 0;
};

void BM_MoviePlayer(benchmark::State& state) {
  platform::ScopedTempFolder folder;
  platform::ScopedTempFolder::write("op.mpg", movie());
  skipFileOpenErrors = 1;
  platform::Window game(800, 600);
  // FFmpeg's first hold starts the thread that unloads it later, for the process's life.
  platform::holdFfmpeg().reset();
  PlayTally tally;
  for (auto _ : state) {
    platform::CaptureAudioBackend capture;
    MoviePlayer player;
    const long faultsBefore = pageFaults();
    const double begin = processSeconds();
    if (!player.open(game.handle(), "op.mpg", 1, 0, 0, 0)) {
      state.SkipWithError("the movie did not open");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    auto counter = std::make_shared<PictureCounter>(start);
    platform::findVideoWindow(game.handle(), "VideoRenderer", u"Movie Window")->setSink(counter);
    // The sound device's pace: a period's worth of sound each period of real time. A device
    // mixes into a buffer of its own, so what was mixed is dropped rather than kept growing.
    constexpr size_t kBlock = kRate / kFps;
    double waited = 0;
    for (int block = 0; block < kPictures + kFps / 2; ++block) {
      const double before = threadSeconds();
      std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(block) * 1000000 / kFps));
      waited += threadSeconds() - before;
      capture.pull(kBlock);
      capture.clear();
      if (player.pollEnd()) break;
    }
    player.close();
    state.SetIterationTime(processSeconds() - begin - waited);
    if (!tally.add(state, *counter, waited, pageFaults() - faultsBefore)) break;
  }
  tally.report(state);
}

// Set in the child process whose windows are on the X server.
bool gInXWindow = false;

void BM_MoviePlayerInXWindow(benchmark::State& state) {
  if (!gInXWindow) {
    state.SkipWithError("no X server (Xvfb is not installed)");
    return;
  }
  platform::ScopedTempFolder folder;
  platform::ScopedTempFolder::write("op.mpg", movie());
  skipFileOpenErrors = 1;
  platform::Window game(800, 600);
  platform::showWindow(game.handle(), platform::SW_SHOW);
  platform::sdlPresentChanges();
  platform::holdFfmpeg().reset();
  const uint32_t mainThread = platform::currentThreadId();
  PlayTally tally;
  const uint64_t presentsBefore = platform::sdlPresentCount();
  double loop = 0;
  for (auto _ : state) {
    platform::CaptureAudioBackend capture;
    MoviePlayer player;
    const long faultsBefore = pageFaults();
    const double begin = processSeconds();
    if (!player.open(game.handle(), "op.mpg", 1, 0, 0, 0)) {
      state.SkipWithError("the movie did not open");
      break;
    }
    const auto start = std::chrono::steady_clock::now();
    auto counter = std::make_shared<PictureCounter>(start);
    platform::findVideoWindow(game.handle(), "VideoRenderer", u"Movie Window")->setSink(counter);
    std::atomic<bool> ended{false};
    double waited = 0;
    std::thread device([&] {
      constexpr size_t kBlock = kRate / kFps;
      for (int block = 0; block < kPictures + kFps / 2 && !ended.load(); ++block) {
        const double before = threadSeconds();
        std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(block) * 1000000 / kFps));
        waited += threadSeconds() - before;
        capture.pull(kBlock);
        capture.clear();
      }
      ended = true;
      platform::postThreadMessage(mainThread, platform::WM_NULL, 0, 0);
    });
    // The player's message loop: the graph's notice of the end arrives as WM_USER+2.
    platform::Message m;
    const double loopBegin = threadSeconds();
    while (!ended.load()) {
      while (platform::peekMessage(m, nullptr, 0, 0, platform::PM_REMOVE)) {
        if (m.message == platform::WM_USER + 2 && player.pollEnd()) ended = true;
        platform::dispatchMessage(m);
      }
      if (!ended.load()) platform::waitMessage();
    }
    loop += threadSeconds() - loopBegin;
    device.join();
    player.close();
    platform::sdlPresentChanges();
    state.SetIterationTime(processSeconds() - begin - waited);
    if (!tally.add(state, *counter, waited, pageFaults() - faultsBefore)) break;
  }
  tally.report(state);
  state.counters["message loop ms"] = loop * 1e3 / double(state.iterations());
  state.counters["presents"] = double(platform::sdlPresentCount() - presentsBefore) / double(state.iterations());
}

void check(int result, const char* what) {
  if (result < 0) throw std::runtime_error(what);
}

struct MemoryInput {
  const std::string* data;
  int64_t pos = 0;
  static int read(void* self, uint8_t* buf, int size) {
    auto* in = static_cast<MemoryInput*>(self);
    const int64_t left = int64_t(in->data->size()) - in->pos;
    if (left <= 0) return AVERROR_EOF;
    const int n = int(std::min<int64_t>(left, size));
    std::memcpy(buf, in->data->data() + in->pos, size_t(n));
    in->pos += n;
    return n;
  }
};

// FFmpeg alone: the stream in memory demuxed, every picture decoded and converted to 24-bit BGR,
// the sound decoded and resampled to 16-bit stereo at 44.1 kHz. Paced, the thread sleeps after
// each picture until the next one's time, as a player that shows them at the movie's rate must:
// the same work, waking thirty times a second with its caches cold. Given a window, each picture
// is converted straight into the window's own surface, in its pixels, and shown with
// SDL_UpdateWindowSurface: the least a plain SDL program can do to show a movie.
void decodeWithFfmpeg(const std::string& file, bool paced, SDL_Window* window = nullptr) {
  const auto start = std::chrono::steady_clock::now();
  int pictures = 0;
  MemoryInput input{&file};
  constexpr int kIoSize = 1 << 16;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoSize));
  AVIOContext* io = avio_alloc_context(buffer, kIoSize, 0, &input, &MemoryInput::read, nullptr, nullptr);
  AVFormatContext* format = avformat_alloc_context();
  format->pb = io;
  check(avformat_open_input(&format, nullptr, nullptr, nullptr), "open");
  check(avformat_find_stream_info(format, nullptr), "stream info");
  AVCodecContext* decoders[2] = {nullptr, nullptr};
  int videoIndex = -1, audioIndex = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* p = format->streams[i]->codecpar;
    const bool video = p->codec_type == AVMEDIA_TYPE_VIDEO;
    if ((video && videoIndex >= 0) || (!video && (p->codec_type != AVMEDIA_TYPE_AUDIO || audioIndex >= 0))) continue;
    AVCodecContext* c = avcodec_alloc_context3(avcodec_find_decoder(p->codec_id));
    avcodec_parameters_to_context(c, p);
    c->thread_count = 1;  // all the decoding on this thread, which its clock times
    check(avcodec_open2(c, c->codec, nullptr), "decoder");
    (video ? videoIndex : audioIndex) = int(i);
    decoders[video ? 0 : 1] = c;
  }
  SwsContext* scaler = nullptr;
  SwrContext* resampler = nullptr;
  std::vector<uint8_t> bgr;
  std::vector<int16_t> pcm;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&](AVCodecContext* c, bool video) {
    while (avcodec_receive_frame(c, frame) == 0) {
      if (video) {
        // Into the window's surface, in its pixels, or into 24-bit rows of its own.
        SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
        scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                      frame->height, surface ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGR24, SWS_BILINEAR,
                                      nullptr, nullptr, nullptr);
        if (!surface) bgr.resize(size_t(frame->width) * size_t(frame->height) * 3);
        uint8_t* dst[1] = {surface ? static_cast<uint8_t*>(surface->pixels) : bgr.data()};
        const int stride[1] = {surface ? surface->pitch : frame->width * 3};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, dst, stride);
        if (surface) {
          SDL_UpdateWindowSurface(window);
        } else {
          benchmark::DoNotOptimize(bgr.data());
        }
        if (paced) std::this_thread::sleep_until(start + std::chrono::microseconds(int64_t(++pictures) * 1000000 / kFps));
      } else {
        if (!resampler) {
          AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
          swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, int(kRate), &c->ch_layout, c->sample_fmt,
                              c->sample_rate, 0, nullptr);
          swr_init(resampler);
        }
        pcm.resize(size_t(frame->nb_samples) * 2 + 256);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(pcm.data())};
        swr_convert(resampler, out, int(pcm.size() / 2), const_cast<const uint8_t**>(frame->extended_data),
                    frame->nb_samples);
        benchmark::DoNotOptimize(pcm.data());
      }
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    const bool video = packet->stream_index == videoIndex;
    if (video || packet->stream_index == audioIndex) {
      AVCodecContext* c = decoders[video ? 0 : 1];
      avcodec_send_packet(c, packet);
      drain(c, video);
    }
    av_packet_unref(packet);
  }
  for (int i = 0; i < 2; ++i) {
    if (!decoders[i]) continue;
    avcodec_send_packet(decoders[i], nullptr);
    drain(decoders[i], i == 0);
    avcodec_free_context(&decoders[i]);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  sws_freeContext(scaler);
  swr_free(&resampler);
  avformat_close_input(&format);
  av_freep(&io->buffer);
  avio_context_free(&io);
}

void BM_FfmpegDecode(benchmark::State& state) {
  const std::string& file = movie();
  for (auto _ : state) {
    const double begin = threadSeconds();
    decodeWithFfmpeg(file, false);
    state.SetIterationTime(threadSeconds() - begin);
  }
}

// The same decoding at the movie's pace: what showing the pictures at their time costs FFmpeg
// itself, shown beside the reference to say how much of the player's ratio is the pace alone.
void BM_FfmpegDecodePaced(benchmark::State& state) {
  const std::string& file = movie();
  for (auto _ : state) {
    const double begin = threadSeconds();
    decodeWithFfmpeg(file, true);
    state.SetIterationTime(threadSeconds() - begin);
  }
}

}  // namespace

// A plain SDL program showing the same movie at its pace in a window of the same X server: the
// least a real window's movie costs, shown beside the player in a real window.
void BM_FfmpegInXWindow(benchmark::State& state) {
  if (!gInXWindow) {
    state.SkipWithError("no X server (Xvfb is not installed)");
    return;
  }
  SDL_Window* window = SDL_CreateWindow("reference", 0, 0, 800, 600, SDL_WINDOW_SHOWN);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface || surface->format->BytesPerPixel != 4) {
    state.SkipWithError("no SDL window of 32-bit pixels");
  } else {
    const std::string& file = movie();
    for (auto _ : state) {
      const double begin = threadSeconds();
      decodeWithFfmpeg(file, true, window);
      state.SetIterationTime(threadSeconds() - begin);
    }
  }
  if (window) SDL_DestroyWindow(window);
}

BENCHMARK(BM_MoviePlayer)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_MoviePlayerInXWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_FfmpegDecode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_FfmpegDecodePaced)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_FfmpegInXWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

namespace {

constexpr const char* kHeadlessAim = "1.3 (processor time of 10 s played; 0 pictures late or not shown)";
constexpr const char* kPaceShown = "none: shown to part the pace's cost from the player's own";
constexpr const char* kWindowShown = "none: shown to part a real window's own cost from the player's";
constexpr const char* kWindowAim = "1.4 (processor time of 10 s played in an X window; 0 pictures late or not shown)";

// The movie in a real window beside FFmpeg alone, in a child process with the X server's
// display; its exit status.
int runInXWindow(std::vector<char*> args) {
  platform::ScopedXServer x;
  if (x.display().empty()) {
    std::puts("movie_bench: no X server (Xvfb is not installed); no figure in a real window");
    return 0;
  }
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!platform::installSdlBackend()) {
      std::fputs("movie_bench: SDL's x11 video does not start\n", stderr);
      _exit(1);
    }
    gInXWindow = true;
    movie();
    char filter[] = "--benchmark_filter=^BM_(MoviePlayerInXWindow|FfmpegDecode|FfmpegInXWindow)/";
    args.insert(args.begin() + 1, filter);
    int count = int(args.size());
    args.push_back(nullptr);
    runWithRatios(count, args.data(),
                  {{"BM_MoviePlayerInXWindow/iterations:1/manual_time", "BM_FfmpegDecode/iterations:1/manual_time",
                    kWindowAim},
                   {"BM_FfmpegInXWindow/iterations:1/manual_time", "BM_FfmpegDecode/iterations:1/manual_time",
                    kWindowShown},
                   {"BM_MoviePlayerInXWindow/iterations:1/manual_time", "BM_FfmpegInXWindow/iterations:1/manual_time",
                    kWindowShown}});
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args = repeatedByDefault(argc, argv);
  args.pop_back();
  const auto given = [&](const char* flag) { return hasFlag(args, flag); };
  // Before any thread of this process starts: the child is forked from it.
  const int inWindow = given("--benchmark_filter") ? 0 : runInXWindow(args);
  movie();
  char filter[] = "--benchmark_filter=^BM_(MoviePlayer|FfmpegDecode|FfmpegDecodePaced)/";
  if (!given("--benchmark_filter")) args.insert(args.begin() + 1, filter);
  int count = int(args.size());
  args.push_back(nullptr);
  const int rc = runWithRatios(count, args.data(),
                               {{"BM_MoviePlayer/iterations:1/manual_time", "BM_FfmpegDecode/iterations:1/manual_time",
                                 kHeadlessAim},
                                {"BM_FfmpegDecodePaced/iterations:1/manual_time",
                                 "BM_FfmpegDecode/iterations:1/manual_time", kPaceShown},
                                {"BM_MoviePlayer/iterations:1/manual_time",
                                 "BM_FfmpegDecodePaced/iterations:1/manual_time", kPaceShown},
                                {"BM_MoviePlayerInXWindow/iterations:1/manual_time",
                                 "BM_FfmpegDecode/iterations:1/manual_time", kWindowAim}});
  return rc != 0 ? rc : inWindow;
}
