// The audio renderer's output: one mixer of every playing stream (16-bit stereo at 44100 Hz),
// each stream scaled by its gain 10^(v/2000) for a volume v in hundredths of a decibel. The mix
// goes to SDL2 audio, or, while a CaptureAudioBackend exists, to the test's capture, which pulls
// the mix on demand and keeps it with its timing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

inline constexpr uint32_t kMixRate = 44100;
inline constexpr uint32_t kMixChannels = 2;

// The gain of a volume in hundredths of a decibel (-10000 is silence).
float gainOfVolume(int32_t hundredthsDb);

class AudioMixer;

// One stream's buffered frames. The decoding thread writes; the mixer consumes while the stream
// runs and counts the frames played.
class MixerStream {
 public:
  MixerStream(AudioMixer& mixer, size_t capacityFrames);
  MixerStream(const MixerStream&) = delete;
  MixerStream& operator=(const MixerStream&) = delete;

  // Appends frames; a full buffer takes more once half of it has played. False when cancelled
  // (by cancelWrites or endAtJoin).
  bool write(const int16_t* frames, size_t count);
  // The end: once the buffered frames have played, onEnd runs (on the mixing thread).
  void endOfStream();
  // Wakes writers waiting for room (they return false) until resumeWrites.
  void cancelWrites();
  void resumeWrites();
  // Drops the buffered frames, the end and the joins; the played count becomes position.
  void flush(int64_t positionFrames);

  // A join after the frames written so far: the frames written next follow them without a gap,
  // and once the join has played the played count goes on from positionFrames. An end told and
  // not yet played becomes the join; false, with nothing joined, once the stream has ended.
  bool join(int64_t positionFrames);
  // Ends the stream at the first join not yet played, as endOfStream there: what was written
  // behind it is dropped, the joins are forgotten and writers are refused until resumeWrites.
  // False when no join waits.
  bool endAtJoin();

  void setRunning(bool running);
  bool running() const { return running_.load(); }
  void setVolume(int32_t hundredthsDb);
  void setBalance(int32_t balance);
  // Frames played since the last flush, plus its position.
  int64_t framesPlayed() const { return played_.load(); }
  bool ended() const { return ended_.load(); }

  // Runs once when the stream has drained after endOfStream.
  void setOnEnd(std::function<void()> onEnd);
  // Runs (on the mixing thread) after a mix in which a join played.
  void setOnJoin(std::function<void()> onJoin);
  // Runs on the mixing thread after every mix while the stream runs, with framesPlayed() and
  // whether the stream has ended: the stream's clock has moved. Once this returns, a call in
  // progress has finished and no other comes.
  void setOnPlayed(std::function<void(int64_t played, bool ended)> onPlayed);
  // Applied to the stream's frames before the gain (an audio effect); null for none.
  void setProcessor(std::function<void(int16_t* frames, size_t count)> processor);

 private:
  friend class AudioMixer;
  struct MixResult {
    bool drained = false;  // the stream has just drained after its end
    bool joined = false;   // a join played
  };
  // Adds up to count frames into acc (32-bit, interleaved stereo); the mixer's lock is held.
  MixResult mixInto(int32_t* acc, size_t count, std::vector<int16_t>& scratch);
  // Whether count frames are buffered (or the stream ends); when not, a resting writer is woken.
  bool readyFor(size_t count);
  void tellPlayed();

  AudioMixer& mixer_;
  const size_t capacity_;
  mutable std::mutex lock_;
  std::condition_variable room_;
  std::deque<int16_t> buffer_;
  // Samples written and taken since the last flush; a join lies at a count of samples written.
  uint64_t written_ = 0;
  uint64_t taken_ = 0;
  struct Join {
    uint64_t at;
    int64_t position;
  };
  std::deque<Join> joins_;
  size_t writersWaiting_ = 0;
  size_t wanted_ = 0;              // samples the capture waits for; a resting writer fills them
  bool endPending_ = false;
  bool cancelled_ = false;
  std::atomic<bool> ended_{false};
  std::atomic<bool> running_{false};
  std::atomic<int64_t> played_{0};
  std::atomic<float> leftGain_{1.0f};
  std::atomic<float> rightGain_{1.0f};
  int32_t volume_ = 0;
  int32_t balance_ = 0;
  std::function<void()> onEnd_;
  std::function<void()> onJoin_;
  std::function<void(int16_t*, size_t)> processor_;
  std::mutex playedLock_;  // held while onPlayed_ runs
  std::atomic<bool> hasOnPlayed_{false};
  std::function<void(int64_t, bool)> onPlayed_;
};

// Where the mix goes.
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
};

class AudioMixer {
 public:
  static AudioMixer& instance();

  std::shared_ptr<MixerStream> createStream(size_t capacityFrames = kMixRate / 2);
  // Mixes frames of every running stream into out (interleaved stereo); streams that drained
  // after their end get their end notice.
  void mix(int16_t* out, size_t frames);
  // Frames mixed so far: the output's clock.
  int64_t framesMixed() const { return mixed_.load(); }
  // Whether every running stream holds frames frames or has ended (the capture waits for it).
  bool streamsReadyFor(size_t frames);
  // Wakes whoever waits for the streams to fill (called when a stream gets frames or ends).
  void notifyFilled();
  // Waits up to realMs of real time for streamsReadyFor(frames).
  bool waitStreamsReady(size_t frames, uint32_t realMs);

  // While a capture is installed, the device stays closed.
  void installCapture(bool installed);
  bool captureInstalled() const { return capture_.load(); }

 private:
  AudioMixer() = default;
  void ensureDevice();

  std::mutex lock_;  // the stream list and mixing
  std::vector<std::weak_ptr<MixerStream>> streams_;
  std::vector<int32_t> acc_;
  std::vector<int16_t> scratch_;
  std::atomic<int64_t> mixed_{0};
  std::atomic<bool> capture_{false};
  std::unique_ptr<AudioBackend> device_;
  std::mutex fillLock_;
  std::condition_variable filled_;
  uint64_t fillSerial_ = 0;
};

}  // namespace platform
