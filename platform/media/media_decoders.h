// The graph's decoders behind a source pin: our RIFF WAVE reader (PCM, and other format tags
// through the compression manager), and FFmpeg for MPEG-1 system, audio and video, AVI,
// QuickTime and Ogg through a custom I/O context over the pin's reads. Audio comes out as 16-bit
// stereo at 44100 Hz (libswresample), video as the decoder's pictures (in memory of the shared
// picture pool), turned into 24-bit or 32-bit BGR (libswscale) where they are drawn.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/audio_mixer.h"
#include "platform/media/com.h"
#include "platform/media/pin_reader.h"

struct AVFrame;
struct SwrContext;
struct SwsContext;

namespace platform {

struct FfmpegApi;

// A decoded picture as the decoder gave it (its own planes and pixel format), shown from start.
// Copies share the picture, which nothing changes once decoded; it is converted to 24-bit BGR
// only where it is drawn, so each picture is converted once and copied nowhere.
struct VideoFrame {
  int32_t width = 0;
  int32_t height = 0;
  ReferenceTime start = 0;
  std::shared_ptr<const AVFrame> picture;
};

// Converts pictures to 24-bit BGR rows (blue, green, red) or 32-bit ones (blue, green, red and a
// fourth byte) of any size, scaled bilinearly; it keeps its conversion for the next picture of
// the same size and formats.
class PictureConverter {
 public:
  enum class Pixels { kBgr24, kXrgb32 };
  PictureConverter() = default;
  ~PictureConverter();
  PictureConverter(const PictureConverter&) = delete;
  PictureConverter& operator=(const PictureConverter&) = delete;
  // Writes the picture as height rows of width pixels, row y at out + y * stride; false when
  // there is no picture or its format cannot be converted.
  bool convert(const VideoFrame& frame, uint8_t* out, int32_t stride, int32_t width, int32_t height,
               Pixels pixels = Pixels::kBgr24);

 private:
  struct Geometry {
    int32_t sourceWidth = 0, sourceHeight = 0, format = -1, width = 0, height = 0, stride = 0, output = -1;
    bool operator==(const Geometry&) const = default;
  };
  // The probes of a geometry passed: 0 to kProbed, or kOverruns once one saw a write past a row.
  static constexpr int kProbed = 2;
  static constexpr int kOverruns = -1;

  std::shared_ptr<const FfmpegApi> ff_;  // a hold (ffmpeg_api.h)
  ::SwsContext* sws_ = nullptr;
  // The scaler's vector code writes whole blocks of pixels, past the end of a row of a narrow
  // picture: it writes into these rows of its own, with a marker past each row, and they are
  // copied out, until two conversions of the geometry left every marker alone.
  std::vector<uint8_t> rows_;
  Geometry geometry_;
  int probes_ = 0;
};

// The picture at its own size, width x 3 bytes a row, top row first; empty without one.
std::vector<uint8_t> bgrOf(const VideoFrame& frame);

class MediaDecoder {
 public:
  // Each returns false to stop the decoding (the graph is stopping). Pictures may come on
  // another thread than the sound.
  using AudioOut = std::function<bool(const int16_t* frames, size_t count)>;
  using VideoOut = std::function<bool(VideoFrame&& frame)>;
  // Told once all the sound is out while pictures may still follow.
  using SoundEnd = std::function<void()>;

  virtual ~MediaDecoder() = default;
  virtual bool hasAudio() const = 0;
  virtual bool hasVideo() const { return false; }
  virtual int32_t width() const { return 0; }
  virtual int32_t height() const { return 0; }
  virtual ReferenceTime frameDuration() const { return 0; }
  virtual ReferenceTime duration() const = 0;
  // Decodes from the position to the end: true at the end (also after damage or a failed read
  // that ends the stream early), false when an output refused.
  virtual bool run(const AudioOut& audio, const VideoOut& video, const SoundEnd& soundEnded) = 0;
  // The next run starts at t.
  virtual void seek(ReferenceTime t) = 0;
};

// Null, with the reason, when the stream is no RIFF WAVE or its format cannot be decoded.
std::unique_ptr<MediaDecoder> openWaveDecoder(PinReader& reader, std::string* why);
// Null, with the reason, when FFmpeg finds neither audio nor video it can decode.
std::unique_ptr<MediaDecoder> openFfmpegDecoder(PinReader& reader, std::string* why);

// Turns interleaved samples of any rate from 100 to 384000 Hz and any channel count into 16-bit
// stereo at 44100 Hz; other rates are not valid.
class AudioConverter {
 public:
  // sampleFormat: an FFmpeg AVSampleFormat; channels > 0.
  AudioConverter(int sampleFormat, int channels, int rate);
  ~AudioConverter();
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;
  bool valid() const { return identity_ || swr_ != nullptr; }
  // Converts count frames (planes for planar formats); the output stays valid to the next call.
  // With null input, what the resampler still holds.
  const std::vector<int16_t>& convert(const uint8_t* const* planes, int count);
  void reset();

 private:
  bool identity_ = false;
  std::shared_ptr<const FfmpegApi> ff_;  // a hold (ffmpeg_api.h)
  ::SwrContext* swr_ = nullptr;
  std::vector<int16_t> out_;
};

}  // namespace platform
