// Fixtures for the media tests: signals, Ogg Vorbis streams and WAVE images of them, and small
// MPEG audio files and movies in MPEG, AVI, QuickTime and Ogg from FFmpeg's own encoders.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fixtures {

// Interleaved 16-bit samples: a sum of two sines per channel, different in each channel.
std::vector<int16_t> toneSamples(uint32_t frames, uint16_t channels, uint32_t rate, double amplitude = 0.4);
inline std::string asBytes(const std::vector<int16_t>& samples) {
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
}

// A PCM RIFF WAVE file.
std::string pcmWave(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate);

// An Ogg Vorbis stream of the samples (quality -0.1 .. 1).
std::string encodeVorbis(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate, float quality = 0.3f);
// What libvorbisfile alone decodes from an Ogg Vorbis stream: interleaved 16-bit samples.
std::vector<int16_t> decodeVorbis(const std::string& ogg);
// The same into room bytes at out; the bytes written (at most room).
size_t decodeVorbisInto(const std::string& ogg, char* out, size_t room);
// A RIFF WAVE of a Vorbis format tag whose data chunk is the Ogg stream; the format's bytes per
// second is the stream's average.
std::string vorbisWave(const std::string& ogg, uint16_t channels, uint32_t rate, uint32_t frames,
                       uint16_t formatTag = 0x674F);

// MPEG-1 layer II audio of the samples (stereo or mono), as FFmpeg's encoder writes it.
std::string encodeMpegAudio(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate);

// The containers and codecs movies are made in.
enum class MovieKind {
  kMpeg1,           // MPEG-1 system stream: MPEG-1 video, layer II audio
  kAviMpeg4,        // AVI: MPEG-4 part 2 video, layer II audio
  kQuickTimeMjpeg,  // QuickTime: Motion JPEG video (full-range colour), 16-bit PCM
  kOggTheora,       // Ogg: Theora video, Vorbis audio
};
// The file extension a game gives such a movie.
const char* movieExtension(MovieKind kind);
// A short movie: width x height video of frames pictures at fps per second (each a plain colour
// that changes with the frame) and the samples as its sound (none without samples).
std::string encodeMovie(MovieKind kind, int width, int height, int frames, const std::vector<int16_t>& samples,
                        uint16_t channels, uint32_t rate, int fps = 25);
inline std::string encodeMpegMovie(int width, int height, int frames, const std::vector<int16_t>& samples,
                                   uint16_t channels, uint32_t rate, int fps = 25) {
  return encodeMovie(MovieKind::kMpeg1, width, height, frames, samples, channels, rate, fps);
}
// The blue, green and red FFmpeg's decoder gives for frame i of the flat-colour movies above.
void movieFrameBgr(int frame, uint8_t out[3], MovieKind kind = MovieKind::kMpeg1);
// The same with pictures painted by the caller: frame i's planes of 4:2:0 YUV (luma rows of
// yStride bytes, the two half-size chroma planes rows of cStride bytes).
using PaintPicture = std::function<void(int frame, uint8_t* y, int yStride, uint8_t* u, uint8_t* v, int cStride)>;
std::string encodeMovie(MovieKind kind, int width, int height, int frames, const std::vector<int16_t>& samples,
                        uint16_t channels, uint32_t rate, int fps, const PaintPicture& paint);
inline std::string encodeMpegMovie(int width, int height, int frames, const std::vector<int16_t>& samples,
                                   uint16_t channels, uint32_t rate, int fps, const PaintPicture& paint) {
  return encodeMovie(MovieKind::kMpeg1, width, height, frames, samples, channels, rate, fps, paint);
}
// What FFmpeg's own decoders give for a file: interleaved 16-bit stereo at 44100 Hz.
std::vector<int16_t> decodeAudioWithFfmpeg(const std::string& file);

}  // namespace fixtures
