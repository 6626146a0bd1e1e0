// SoundChannel: one sound file playing through a graph over the program's own source filter,
// driven through a multimedia stream by a worker thread of its own that runs the play, stop,
// pause, seek and fade commands, applies the volume curve and handles the end of the stream
// (loop, notify, close). Sounds of up to 140000 bytes are first converted whole to PCM and play
// from memory; larger ones, and those whose PCM would be large, stream from the file layer.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "foundation/kt_buffer.h"
#include "foundation/kt_event.h"
#include "foundation/kt_thread.h"
#include "platform/media/interfaces.h"

class GameFileStream;
class GameSourceFilter;
// An audio effect the system offers: its name and class.
struct SoundEffectEntry {
  char name[100] = {};
  platform::CLSID clsid{};
};

// What a channel's owner (the sound manager) hands it at each open: the effect the open's flags
// ask for, and the events its end sets; the channel asks nothing of its owner.
struct SoundChannelOwner {
  SoundEffectEntry effect;      // an empty entry: none
  KTEvent* voiceEnd = nullptr;  // set at the end when the flags ask for it
  KTEvent* seEnd = nullptr;
};

class SoundChannel {
 public:
  // The worker's commands and what their argument is.
  enum Command : int32_t {
    kEnd = 0,      // stop the graph and end the worker
    kPlay = 1,     // fade-in ms (0: at once, at full level)
    kStop = 2,     // fade-out ms (0: at once, which ends the worker)
    kPause = 3,
    kSeek = 4,     // position in ms
    kFadeUp = 5,   // fade-in ms from the present level, without Run
  };
  // Open flags; any bit above 0xF asks for an audio effect (which the owner resolves:
  // SoundManager::effectFromFlags).
  static constexpr int32_t kLoop = 0x1;
  static constexpr int32_t kNotifyVoiceEnd = 0x2;
  static constexpr int32_t kCloseAtEnd = 0x4;
  static constexpr int32_t kNotifySeEnd = 0x8;
  // Sounds up to this size are converted whole before they play, unless what they convert to
  // would be larger than the second limit: they then stream like larger ones.
  static constexpr uint32_t kWholeConversionLimit = 140000;
  static constexpr uint32_t kWholeConversionResultLimit = 64u << 20;

  SoundChannel();
  virtual ~SoundChannel();
  SoundChannel(const SoundChannel&) = delete;
  SoundChannel& operator=(const SoundChannel&) = delete;

  // Builds the graph for path (a game file), paused at its start, and starts the worker; false
  // when the file is not found or any step fails, the channel then closed.
  bool open(const SoundChannelOwner& owner, const char* path, int32_t flags);
  // Ends the worker and releases everything; the channel can be opened again.
  void close();
  // Clears playing; on a running graph with a fade, waits for the worker to be idle; then posts
  // a stop with the fade.
  void stop(int32_t fadeMs);
  // Volume 0..100 (held there) through the curve, with the fade level; any thread.
  void setVolume(int32_t volume);
  // The seeking positions in 100-ns units (either output may be null); returns current / 100.
  // 0 without a stream.
  int32_t position(int64_t* current, int64_t* stop);
  // Makes the fade level the volume and the volume 100 (the loudness stays), then fades up to
  // full over 3 s. Returns the old volume.
  int32_t restoreFullVolume();

  static uint32_t threadEntry(void* channel);

  // The posting protocol of the manager and the front end.
  bool hasStream() const { return hasStream_.load(); }
  // The graph control reports running.
  bool graphRunning();
  // The graph's state, asked without time limit (its transitions are done).
  void waitForGraphState();
  // Waits without limit until no command waits or runs (or the worker has ended).
  void waitDone();
  // Queues a command; every posted command runs in order while the worker lives.
  void post(int32_t code, int32_t argument);
  void setPlaying(bool on) { playing_ = on; }
  bool playing() const { return playing_.load(); }
  void setFadeLevel(int32_t level) { fadeLevel_ = level; }
  int32_t fadeLevel() const { return fadeLevel_.load(); }
  int32_t volume() const { return volume_.load(); }
  int32_t lastAttenuation() const { return lastAttenuation_.load(); }

  // Whether the worker thread runs; whether the sound plays from a whole conversion.
  bool workerRunning() const;
  bool playsFromMemory() const { return decoded_.data() != nullptr; }

 private:
  enum class Fade { kNone, kIn, kOut };
  // What the graph told of the stream's end: nothing, that it went on at the start by itself (a
  // loop's join), or that the stream ended.
  enum class EndNotice { kNone, kJoin, kEnd };
  struct Posted {
    int32_t code;
    int32_t argument;
  };

  void threadLoop();
  // Takes the next command (resetting done); false when none waits.
  bool takeCommand(Posted& command);
  // Sets done once no command waits.
  void commandFinished();
  void postFirst(int32_t code);
  // Runs one command; false when the worker ends.
  bool execute(const Posted& command, Fade& fade, uint32_t& fadeStart, uint32_t& fadeDuration);
  // False when the worker ends.
  bool handleEndOfStream();
  EndNotice takeEndNotice();
  // From now on each end of the stream goes on at the start without a gap; endLoop makes the
  // pass that plays the last.
  void loopAtStart();
  void endLoop();
  void notifyEnd();
  void stopGraph();
  // The whole conversion of a short RIFF WAVE; null stream when it does not apply.
  std::unique_ptr<GameFileStream> convertWhole(GameFileStream& file);
  void releaseAll();

  std::atomic<bool> playing_{false};
  bool loop_ = false;
  bool notifyVoiceEnd_ = false;
  bool notifySeEnd_ = false;
  bool closeAtEnd_ = false;
  KTEvent done_;
  KTEvent command_;
  std::mutex commandLock_;
  std::deque<Posted> commands_;
  std::atomic<int32_t> fadeLevel_{100};
  std::atomic<int32_t> lastAttenuation_{0};
  std::atomic<int32_t> volume_{100};
  std::unique_ptr<KTThread> worker_;
  KTEvent stopEvent_;
  KTEvent* voiceEnd_ = nullptr;  // the owner's, from the open
  KTEvent* seEnd_ = nullptr;

  // Set at open and released at close on the opening thread; the worker uses them in between.
  // The lock guards the ones other threads reach (audio, graph control, seeking).
  std::mutex interfaceLock_;
  std::atomic<bool> hasStream_{false};
  platform::ComPtr<platform::IMultiMediaStream> streamControl_;
  platform::ComPtr<platform::IAMMultiMediaStream> multimediaStream_;
  platform::ComPtr<platform::IGraphBuilder> graph_;
  platform::ComPtr<platform::IBasicAudio> audio_;
  platform::ComPtr<platform::IMediaFilter> graphControl_;
  platform::ComPtr<platform::IMediaSeeking> seeking_;
  platform::ComPtr<platform::IMediaEventEx> events_;  // the worker's alone
  platform::Event* endOfStream_ = nullptr;
  std::unique_ptr<GameFileStream> fileStream_;
  GameSourceFilter* sourceFilter_ = nullptr;
  KTBuffer decoded_;
};

// Raises KTErrorException with code hr and the media error's text (the unknown-error text for
// codes it does not know).
[[noreturn]] void throwMediaError(platform::HRESULT hr);
// The text throwMediaError gives for hr.
const char* mediaErrorText(platform::HRESULT hr);
