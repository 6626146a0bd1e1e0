#include "platform/media/ffmpeg_api.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// By the names the linker would have recorded: system libraries, found on the system's path.
#define KT_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)
constexpr const char* kLibraries[] = {
    KT_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),     KT_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
    KT_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR),   KT_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
    KT_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR),
};
#undef KT_SONAME
// Libraries FFmpeg loads in turn that allocate when they are loaded and keep it for good:
// unloaded, that memory would be lost at every load, so once loaded they stay (a name that is
// not among FFmpeg's dependencies here is passed over).
constexpr const char* kKeptLibraries[] = {"libgomp.so.1", "libpixman-1.so.0", "libgcrypt.so.20"};

std::atomic<uint32_t> unloadDelayMs{2000};

class Libraries {
 public:
  Libraries() = default;
  // At the program's end the libraries are left to the process's own end.
  ~Libraries() {
    {
      std::lock_guard l(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    if (unloader_.joinable()) unloader_.join();
  }
  Libraries(const Libraries&) = delete;
  Libraries& operator=(const Libraries&) = delete;

  FfmpegHold hold(std::string* why) {
    std::lock_guard l(mutex_);
    if (!loaded_ && !load(why)) return nullptr;
    ++holds_;
    changed_.notify_all();
    return FfmpegHold(&api_, [this](const FfmpegApi*) { release(); });
  }

  bool loaded() {
    std::lock_guard l(mutex_);
    return loaded_;
  }

  void delayChanged() { changed_.notify_all(); }

 private:
  void release() {
    {
      std::lock_guard l(mutex_);
      --holds_;
    }
    changed_.notify_all();
  }

  // Under the lock.
  bool load(std::string* why) {
    size_t opened = 0;
    for (; opened < std::size(kLibraries); ++opened) {
      handles_[opened] = dlopen(kLibraries[opened], RTLD_NOW | RTLD_LOCAL);
      if (!handles_[opened]) break;
    }
    const char* missing = nullptr;
    if (opened == std::size(kLibraries)) {
      // Each function from whichever of the libraries defines it.
      const auto find = [&](const char* name) -> void* {
        for (void* handle : handles_) {
          if (void* symbol = dlsym(handle, name)) return symbol;
        }
        return nullptr;
      };
#define KT_FFMPEG_FIND(name)                                      \
  api_.name = reinterpret_cast<decltype(api_.name)>(find(#name)); \
  if (!api_.name && !missing) missing = #name;
      KT_FFMPEG_FUNCTIONS(KT_FFMPEG_FIND)
#undef KT_FFMPEG_FIND
      if (!missing) {
        // FFmpeg's notes about the files it reads are not the program's to print.
        api_.av_log_set_level(AV_LOG_ERROR);
        for (const char* name : kKeptLibraries) {
          if (void* kept = dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(kept);
        }
        loaded_ = true;
        if (!unloader_.joinable()) unloader_ = std::thread([this] { unloadWhenIdle(); });
        return true;
      }
    }
    if (why) {
      const char* error = opened < std::size(kLibraries) ? dlerror() : nullptr;
      *why = missing ? std::string("FFmpeg lacks ") + missing
                     : std::string("FFmpeg cannot be loaded: ") + (error ? error : kLibraries[opened]);
    }
    while (opened > 0) dlclose(handles_[--opened]);
    api_ = FfmpegApi{};
    return false;
  }

  // The unloader's thread: once the last hold went and none came for the delay, the libraries go.
  void unloadWhenIdle() {
    std::unique_lock l(mutex_);
    for (;;) {
      changed_.wait(l, [&] { return stopping_ || (loaded_ && holds_ == 0); });
      if (stopping_) return;
      const auto delay = std::chrono::milliseconds(unloadDelayMs.load());
      if (changed_.wait_for(l, delay, [&] { return stopping_ || holds_ > 0 || !loaded_; })) continue;
      for (size_t i = std::size(kLibraries); i > 0; --i) dlclose(handles_[i - 1]);
      api_ = FfmpegApi{};
      loaded_ = false;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  FfmpegApi api_;
  void* handles_[std::size(kLibraries)] = {};
  bool loaded_ = false;
  int64_t holds_ = 0;
  bool stopping_ = false;
  std::thread unloader_;
};

Libraries& libraries() {
  static Libraries instance;
  return instance;
}

}  // namespace

FfmpegHold holdFfmpeg(std::string* why) { return libraries().hold(why); }

bool ffmpegLoaded() { return libraries().loaded(); }

void setFfmpegUnloadDelay(uint32_t ms) {
  unloadDelayMs = ms;
  libraries().delayChanged();
}

}  // namespace platform
