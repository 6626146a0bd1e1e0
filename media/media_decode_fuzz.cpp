// Sound and movie files from outside decoded as the graph streams them: the source filter over
// the bytes in memory, its pin read as the parsers read it, our WAVE reader or FFmpeg behind it,
// sound converted to the mixer's format and pictures to the renderer's rows; then the stream
// played again from its start, as a looping sound is. Each run decodes a bounded share of the
// stream. The libraries stay loaded for the whole fuzzing, so a run pays only for its own file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "media/async_source_pin.h"
#include "media/game_file_stream.h"
#include "media/game_source_filter.h"
#include "platform/media/ffmpeg_api.h"
#include "platform/media/media_decoders.h"
#include "platform/media/pin_reader.h"

namespace {

// What one run may take from a stream, each time it is played.
constexpr int kAudioBlocks = 24;
constexpr size_t kAudioFrames = 1 << 18;
constexpr int kPictures = 4;

// A picture is drawn scaled into the window; small ones are also taken at their own size.
constexpr int32_t kShownWidth = 80, kShownHeight = 60;
constexpr int64_t kOwnSizePixels = 320 * 240;

void play(platform::MediaDecoder& decoder) {
  int blocks = 0;
  size_t frames = 0;
  int pictures = 0;
  platform::PictureConverter converter;
  std::vector<uint8_t> rows(size_t{kShownWidth} * kShownHeight * 3);
  const auto audio = [&](const int16_t* samples, size_t count) {
    if (count > 0) {
      // Every frame given is there to be read.
      volatile int16_t first = samples[0], last = samples[count * 2 - 1];
      (void)first;
      (void)last;
    }
    frames += count;
    return ++blocks < kAudioBlocks && frames < kAudioFrames;
  };
  // The picture thread of a movie with sound calls this one alone.
  const auto video = [&](platform::VideoFrame&& frame) {
    converter.convert(frame, rows.data(), kShownWidth * 3, kShownWidth, kShownHeight);
    if (int64_t{frame.width} * frame.height <= kOwnSizePixels) {
      const std::vector<uint8_t> own = platform::bgrOf(frame);
      if (!own.empty() && own.size() != size_t(frame.width) * size_t(frame.height) * 3) std::abort();
    }
    return ++pictures < kPictures;
  };
  decoder.run(audio, video, [] {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const platform::FfmpegHold hold = [] {
    platform::FfmpegHold h = platform::holdFfmpeg();
    if (!h) std::abort();
    h->av_log_set_level(AV_LOG_QUIET);
    return h;
  }();
  GameFileStream stream(data, size, GameFileStream::kNoRate);
  platform::HRESULT h = platform::S_OK;
  auto* filter = new GameSourceFilter(&stream, &h);
  filter->AddRef();
  if (platform::succeeded(h)) {
    platform::ComPtr<platform::IAsyncReader> pin;
    if (platform::succeeded(filter->outputPin()->QueryInterface(platform::IID_IAsyncReader, pin.putVoid()))) {
      platform::PinReader reader(pin.get());
      std::string why;
      std::unique_ptr<platform::MediaDecoder> decoder = platform::openWaveDecoder(reader, &why);
      if (!decoder) decoder = platform::openFfmpegDecoder(reader, &why);
      if (decoder) {
        play(*decoder);
        decoder->seek(0);
        play(*decoder);
      }
    }
  }
  delete filter;
  return 0;
}
