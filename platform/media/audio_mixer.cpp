#include "platform/media/audio_mixer.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/sync/wait.h"

namespace platform {

float gainOfVolume(int32_t v) {
  if (v <= -10000) return 0.0f;
  if (v >= 0) return 1.0f;
  return static_cast<float>(std::pow(10.0, v / 2000.0));
}

MixerStream::MixerStream(AudioMixer& mixer, size_t capacityFrames) : mixer_(mixer), capacity_(capacityFrames * kMixChannels) {}

bool MixerStream::write(const int16_t* frames, size_t count) {
  size_t done = 0;
  const size_t total = count * kMixChannels;
  while (done < total) {
    {
      std::unique_lock l(lock_);
      // A full buffer takes frames again once half of it has played (or the capture asks for
      // more than it holds), so the decoder runs for a while at a time rather than waking for
      // every block mixed.
      if (buffer_.size() >= capacity_) {
        ++writersWaiting_;
        room_.wait(l, [&] { return cancelled_ || buffer_.size() <= capacity_ / 2 || buffer_.size() < wanted_; });
        --writersWaiting_;
      }
      if (cancelled_) return false;
      const size_t n = std::min(total - done, capacity_ - buffer_.size());
      buffer_.insert(buffer_.end(), frames + done, frames + done + n);
      written_ += n;
      done += n;
    }
    mixer_.notifyFilled();
  }
  return true;
}

void MixerStream::endOfStream() {
  {
    std::lock_guard l(lock_);
    endPending_ = true;
  }
  mixer_.notifyFilled();
}

void MixerStream::cancelWrites() {
  std::lock_guard l(lock_);
  cancelled_ = true;
  room_.notify_all();
}

void MixerStream::resumeWrites() {
  std::lock_guard l(lock_);
  cancelled_ = false;
}

void MixerStream::flush(int64_t positionFrames) {
  {
    std::lock_guard l(lock_);
    buffer_.clear();
    written_ = taken_ = 0;
    joins_.clear();
    endPending_ = false;
    ended_ = false;
    played_ = positionFrames;
  }
  room_.notify_all();
}

bool MixerStream::join(int64_t positionFrames) {
  {
    std::lock_guard l(lock_);
    if (ended_) return false;
    endPending_ = false;
    joins_.push_back(Join{written_, positionFrames});
  }
  mixer_.notifyFilled();
  return true;
}

bool MixerStream::endAtJoin() {
  {
    std::lock_guard l(lock_);
    if (joins_.empty()) return false;
    const uint64_t at = joins_.front().at;
    buffer_.resize(size_t(at - taken_));
    written_ = at;
    joins_.clear();
    endPending_ = true;
    cancelled_ = true;
  }
  room_.notify_all();
  mixer_.notifyFilled();
  return true;
}

void MixerStream::setRunning(bool running) {
  running_ = running;
  mixer_.notifyFilled();
}

void MixerStream::setVolume(int32_t hundredthsDb) {
  std::lock_guard l(lock_);
  volume_ = hundredthsDb;
  const float g = gainOfVolume(volume_);
  leftGain_ = g * (balance_ > 0 ? gainOfVolume(-balance_) : 1.0f);
  rightGain_ = g * (balance_ < 0 ? gainOfVolume(balance_) : 1.0f);
}

void MixerStream::setBalance(int32_t balance) {
  {
    std::lock_guard l(lock_);
    balance_ = balance;
  }
  setVolume(volume_);
}

void MixerStream::setOnEnd(std::function<void()> onEnd) {
  std::lock_guard l(lock_);
  onEnd_ = std::move(onEnd);
}

void MixerStream::setOnJoin(std::function<void()> onJoin) {
  std::lock_guard l(lock_);
  onJoin_ = std::move(onJoin);
}

void MixerStream::setOnPlayed(std::function<void(int64_t, bool)> onPlayed) {
  std::lock_guard l(playedLock_);
  hasOnPlayed_ = bool(onPlayed);
  onPlayed_ = std::move(onPlayed);
}

void MixerStream::tellPlayed() {
  if (!hasOnPlayed_) return;
  std::lock_guard l(playedLock_);
  if (onPlayed_) onPlayed_(played_.load(), ended_.load());
}

void MixerStream::setProcessor(std::function<void(int16_t*, size_t)> processor) {
  std::lock_guard l(lock_);
  processor_ = std::move(processor);
}

bool MixerStream::readyFor(size_t count) {
  bool wakeWriter = false;
  {
    std::lock_guard l(lock_);
    if (buffer_.size() >= count * kMixChannels || endPending_ || ended_) {
      wanted_ = 0;
      return true;
    }
    // A writer resting until half the buffer has played fills it now.
    wanted_ = count * kMixChannels;
    wakeWriter = writersWaiting_ > 0;
  }
  if (wakeWriter) room_.notify_all();
  return false;
}

MixerStream::MixResult MixerStream::mixInto(int32_t* acc, size_t count, std::vector<int16_t>& scratch) {
  MixResult result;
  bool wakeWriters = false;
  {
    std::lock_guard l(lock_);
    const size_t n = std::min(count, buffer_.size() / kMixChannels);
    if (n > 0) {
      scratch.resize(n * kMixChannels);
      std::copy_n(buffer_.begin(), n * kMixChannels, scratch.begin());
      buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(n * kMixChannels));
      if (processor_) processor_(scratch.data(), n);
      const float gl = leftGain_, gr = rightGain_;
      if (gl == 1.0f && gr == 1.0f) {
        for (size_t i = 0; i < n * kMixChannels; ++i) acc[i] += scratch[i];
      } else {
        for (size_t i = 0; i < n; ++i) {
          acc[2 * i] += static_cast<int32_t>(std::lrintf(scratch[2 * i] * gl));
          acc[2 * i + 1] += static_cast<int32_t>(std::lrintf(scratch[2 * i + 1] * gr));
        }
      }
      played_ += int64_t(n);
      wakeWriters = writersWaiting_ > 0 && buffer_.size() <= capacity_ / 2;
    }
    // A join within (or at the end of) what played: the count goes on from its position.
    taken_ += n * kMixChannels;
    while (!joins_.empty() && joins_.front().at <= taken_) {
      played_ = joins_.front().position + int64_t((taken_ - joins_.front().at) / kMixChannels);
      joins_.pop_front();
      result.joined = true;
    }
    if (endPending_ && buffer_.empty()) {
      endPending_ = false;
      ended_ = true;
      result.drained = true;
    }
  }
  // Woken after the lock is left, so that a writer does not wake only to wait for it.
  if (wakeWriters) room_.notify_all();
  return result;
}

namespace {

// SDL keeps data of its own (its error text) for each thread that calls it and frees it only
// for the threads it made: a thread of ours that opens the device frees it when it ends.
void freeSdlDataAtThreadEnd() {
  struct Cleanup {
    ~Cleanup() { SDL_TLSCleanup(); }
  };
  thread_local Cleanup cleanup;
}

// SDL2's audio device pulling the mix on its own thread.
class SdlAudioBackend final : public AudioBackend {
 public:
  SdlAudioBackend() {
    freeSdlDataAtThreadEnd();
    // SDL reports every device it finds while the audio starts as added; those are no change
    // for the windows to hear of.
    const Uint8 added = SDL_EventState(SDL_AUDIODEVICEADDED, SDL_QUERY);
    SDL_EventState(SDL_AUDIODEVICEADDED, SDL_IGNORE);
    initialised_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    SDL_EventState(SDL_AUDIODEVICEADDED, added);
    if (!initialised_) return;
    SDL_AudioSpec want{}, have{};
    want.freq = int(kMixRate);
    want.format = AUDIO_S16SYS;
    want.channels = uint8_t(kMixChannels);
    want.samples = 1024;
    want.callback = [](void*, Uint8* stream, int len) {
      AudioMixer::instance().mix(reinterpret_cast<int16_t*>(stream), size_t(len) / (2 * kMixChannels));
    };
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ != 0) SDL_PauseAudioDevice(device_, 0);
  }
  ~SdlAudioBackend() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    if (initialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  bool open() const { return device_ != 0; }

 private:
  bool initialised_ = false;
  SDL_AudioDeviceID device_ = 0;
};

// Without a sound device the mix is consumed at the real rate and goes nowhere, so playback
// still advances and ends.
class SilentAudioBackend final : public AudioBackend {
 public:
  SilentAudioBackend() : stop_(createEvent(true, false)) {
    thread_ = Thread::start(
        [this] {
          std::vector<int16_t> out(1024 * kMixChannels);
          const auto start = std::chrono::steady_clock::now();
          int64_t frames = 0;
          for (;;) {
            const auto due = start + std::chrono::microseconds(frames * 1000000 / kMixRate);
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
            if (waitForSingleObject(*stop_, uint32_t(std::max<int64_t>(wait.count(), 0))) == kWaitObject0) return 0u;
            AudioMixer::instance().mix(out.data(), 1024);
            frames += 1024;
          }
        },
        true);
  }
  ~SilentAudioBackend() override {
    stop_->set();
    if (thread_) thread_->join();
  }

 private:
  std::shared_ptr<Event> stop_;
  std::shared_ptr<Thread> thread_;
};

}  // namespace

AudioMixer& AudioMixer::instance() {
  static AudioMixer* mixer = new AudioMixer;  // lives to the end: device callbacks may still run
  return *mixer;
}

std::shared_ptr<MixerStream> AudioMixer::createStream(size_t capacityFrames) {
  auto stream = std::make_shared<MixerStream>(*this, capacityFrames);
  {
    std::lock_guard l(lock_);
    streams_.push_back(stream);
  }
  ensureDevice();
  return stream;
}

void AudioMixer::ensureDevice() {
  std::unique_ptr<AudioBackend> old;
  {
    std::lock_guard l(lock_);
    if (device_ || capture_) return;
  }
  auto sdl = std::make_unique<SdlAudioBackend>();
  std::unique_ptr<AudioBackend> device;
  if (sdl->open()) {
    device = std::move(sdl);
  } else {
    std::fprintf(stderr, "sound: no audio device (%s); sound is mixed silently\n", SDL_GetError());
    sdl.reset();
    device = std::make_unique<SilentAudioBackend>();
  }
  std::lock_guard l(lock_);
  if (!device_ && !capture_) {
    device_ = std::move(device);
  } else {
    old = std::move(device);
  }
}

void AudioMixer::installCapture(bool installed) {
  std::unique_ptr<AudioBackend> device;
  {
    std::lock_guard l(lock_);
    capture_ = installed;
    if (installed) device = std::move(device_);
  }
  // Closed outside the lock: its thread may be waiting to mix.
}

void AudioMixer::mix(int16_t* out, size_t frames) {
  std::vector<std::shared_ptr<MixerStream>> live, drained, joined;
  {
    std::lock_guard l(lock_);
    acc_.assign(frames * kMixChannels, 0);
    for (auto it = streams_.begin(); it != streams_.end();) {
      if (auto s = it->lock()) {
        live.push_back(std::move(s));
        ++it;
      } else {
        it = streams_.erase(it);
      }
    }
    for (auto& s : live) {
      if (!s->running()) continue;
      const MixerStream::MixResult r = s->mixInto(acc_.data(), frames, scratch_);
      if (r.joined) joined.push_back(s);
      if (r.drained) drained.push_back(s);
    }
    for (size_t i = 0; i < frames * kMixChannels; ++i) out[i] = int16_t(std::clamp(acc_[i], -32768, 32767));
    mixed_ += int64_t(frames);
  }
  // A join heard in this mix is told before an end that follows it.
  for (auto& s : joined) {
    std::function<void()> onJoin;
    {
      std::lock_guard l(s->lock_);
      onJoin = s->onJoin_;
    }
    if (onJoin) onJoin();
  }
  for (auto& s : drained) {
    std::function<void()> onEnd;
    {
      std::lock_guard l(s->lock_);
      onEnd = s->onEnd_;
    }
    if (onEnd) onEnd();
  }
  // Outside the lock: what a stream's clock drives (a movie's pictures) takes its own time.
  for (auto& s : live) {
    if (s->running()) s->tellPlayed();
  }
  live.clear();  // a stream whose owner let go goes here, outside the lock
}

bool AudioMixer::streamsReadyFor(size_t frames) {
  std::vector<std::shared_ptr<MixerStream>> live;
  {
    std::lock_guard l(lock_);
    for (auto& w : streams_) {
      if (auto s = w.lock()) live.push_back(std::move(s));
    }
  }
  bool ready = true;
  for (auto& s : live) {
    if (s->running() && !s->readyFor(frames)) ready = false;
  }
  return ready;
}

void AudioMixer::notifyFilled() {
  std::lock_guard l(fillLock_);
  ++fillSerial_;
  filled_.notify_all();
}

bool AudioMixer::waitStreamsReady(size_t frames, uint32_t realMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
  std::unique_lock l(fillLock_);
  for (;;) {
    const uint64_t serial = fillSerial_;
    l.unlock();
    const bool ready = streamsReadyFor(frames);
    l.lock();
    if (ready) return true;
    if (!filled_.wait_until(l, deadline, [&] { return fillSerial_ != serial; })) return false;
  }
}

}  // namespace platform
