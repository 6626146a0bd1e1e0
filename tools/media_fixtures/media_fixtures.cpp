/*
 * Builds media for tests entirely in memory: synthetic tones, WAVE images of PCM or Ogg data, and
 * Ogg Vorbis encoded and decoded with libvorbis through byte-string callbacks. MPEG audio and
 * movies come from FFmpeg encoders writing into a Muxer, whose Output callbacks collect the
 * container bytes in a string. Each stream's Encoder must be opened before avformat_write_header.
 * Frames then pass through Encoder::drain, a final drain with nullptr flushes it, and
 * av_write_trailer plus avio_flush must run before the bytes are read. Input reads a file back the
 * same way, so FFmpeg's own decoders can turn it into 44100 Hz stereo.
 */
#include "tools/media_fixtures/media_fixtures.h"

#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "platform/media/wave_format.h"

namespace fixtures {

// Channel c gets a sine at 220 + 110c Hz weighted 0.6, plus a shared 1375 Hz sine shifted by c
// radians weighted 0.4. The weights sum to 1, so a sample's magnitude is at most amplitude *
// 32767: 13107 for the default 0.4, and within int16 while amplitude stays at or below 1.
std::vector<int16_t> toneSamples(uint32_t frames, uint16_t channels, uint32_t rate, double amplitude) {
  // Interleaved layout: sample for frame i, channel c sits at i * channels + c.
  std::vector<int16_t> out(size_t(frames) * channels);
  for (uint32_t i = 0; i < frames; ++i) {
    for (uint16_t c = 0; c < channels; ++c) {
      const double t = double(i) / rate;
      const double v = 0.6 * std::sin(2 * M_PI * (220.0 + 110.0 * c) * t) + 0.4 * std::sin(2 * M_PI * 1375.0 * t + c);
      out[size_t(i) * channels + c] = static_cast<int16_t>(std::lround(v * amplitude * 32767));
    }
  }
  return out;
}

std::string pcmWave(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate) {
  platform::WAVEFORMATEX f;
  f.wFormatTag = platform::WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  // Two bytes per 16-bit sample, so a stereo frame is 4 bytes, and at 44100 Hz the average is
  // 176400 bytes per second.
  f.nBlockAlign = uint16_t(channels * 2);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  auto image = platform::buildWaveImage(
      f, {reinterpret_cast<const uint8_t*>(samples.data()), samples.size() * 2});
  return std::string(image.begin(), image.end());
}

std::string encodeVorbis(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate, float quality) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  // Fails when libvorbis has no VBR mode for this channel count, rate and quality.
  if (vorbis_encode_init_vbr(&vi, channels, long(rate), quality) != 0) throw std::runtime_error("vorbis_encode_init_vbr");
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 12345);
  std::string out;
  auto writePage = [&](const ogg_page& page) {
    out.append(reinterpret_cast<const char*>(page.header), size_t(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), size_t(page.body_len));
  };
  ogg_packet header, comment, code;
  // The three header packets (identification, comment, codebooks) are queued first; flushing until
  // ogg_stream_flush returns 0 pushes all of them onto pages of their own before any audio packet.
  vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comment);
  ogg_stream_packetin(&os, &code);
  ogg_page page;
  while (ogg_stream_flush(&os, &page) != 0) writePage(page);

  // Any trailing partial frame in samples is ignored.
  const size_t frames = samples.size() / channels;
  size_t done = 0;
  bool eos = false;
  // The loop runs until a page flagged end-of-stream is written, not merely until all samples are
  // fed, so the final packets still reach the output.
  while (!eos) {
    // At most 1024 frames are handed to the encoder per pass.
    const size_t n = std::min<size_t>(1024, frames - done);
    // With every frame fed, a zero-length write tells libvorbis the input has ended, which makes
    // it emit the end-of-stream packet.
    if (n == 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&vd, int(n));
      for (size_t i = 0; i < n; ++i) {
        // Deinterleaves into libvorbis's per-channel float buffers, scaling so -32768 maps to
        // -1.0.
        for (int c = 0; c < channels; ++c) buffer[c][i] = samples[(done + i) * channels + size_t(c)] / 32768.0f;
      }
      vorbis_analysis_wrote(&vd, int(n));
      done += n;
    }
    // Each ready block is analysed and passed through the bitrate manager; only then do packets
    // come out, and pageout emits a page only once it is full or the stream ends.
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page) != 0) {
          writePage(page);
          if (ogg_page_eos(&page)) eos = true;
        }
      }
    }
  }
  // Released in the reverse order of initialisation.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

namespace {

// Read callback for libvorbisfile over a string. With no seek, tell or close callbacks,
// libvorbisfile treats the stream as unseekable and reads it once from the start.
struct MemoryFile {
  const std::string* data;
  size_t pos = 0;
  static size_t read(void* ptr, size_t size, size_t count, void* self) {
    auto* m = static_cast<MemoryFile*>(self);
    // Copies what is left when fewer than size * count bytes remain; 0 at the end signals end of
    // file.
    const size_t n = std::min(size * count, m->data->size() - m->pos);
    std::memcpy(ptr, m->data->data() + m->pos, n);
    m->pos += n;
    // Returns whole items as fread does; a zero item size returns 0 rather than dividing by zero.
    return size ? n / size : 0;
  }
};

}  // namespace

// The arguments 0, 2, 1 ask ov_read for little-endian, 2-byte, signed samples, interleaved across
// channels. Each call is capped at 1 << 30 bytes because the length parameter is an int. A hole (a
// gap in the data) is skipped and reading retried. End of stream (0) or an error stops the loop,
// returning the bytes decoded so far.
size_t decodeVorbisInto(const std::string& ogg, char* out, size_t room) {
  MemoryFile m{&ogg};
  OggVorbis_File vf;
  if (ov_open_callbacks(&m, &vf, nullptr, 0, ov_callbacks{&MemoryFile::read, nullptr, nullptr, nullptr}) != 0) {
    throw std::runtime_error("ov_open_callbacks");
  }
  size_t done = 0;
  int section = 0;
  while (done < room) {
    const long n = ov_read(&vf, out + done, int(std::min<size_t>(room - done, 1 << 30)), 0, 2, 1, &section);
    if (n == OV_HOLE) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  ov_clear(&vf);
  return done;
}

std::vector<int16_t> decodeVorbis(const std::string& ogg) {
  // Enough room for the whole stream: its last granule position is its length in frames.
  std::vector<int16_t> out;
  MemoryFile m{&ogg};
  OggVorbis_File vf;
  if (ov_open_callbacks(&m, &vf, nullptr, 0, ov_callbacks{&MemoryFile::read, nullptr, nullptr, nullptr}) != 0) {
    throw std::runtime_error("ov_open_callbacks");
  }
  // The stream is opened once just to learn its channel count; decodeVorbisInto reopens it from
  // the start on each try.
  const int channels = ov_info(&vf, -1)->channels;
  ov_clear(&vf);
  // Starts at 1 MiB and doubles. Decoded output filling the room exactly might have been cut off,
  // so only a shorter result is final. Example: 3 MiB of samples fills 1 MiB and 2 MiB, then gives
  // 3 MiB out of 4 MiB and returns.
  size_t room = 1 << 20;
  for (;;) {
    out.resize(room / 2);
    const size_t n = decodeVorbisInto(ogg, reinterpret_cast<char*>(out.data()), room);
    if (n < room) {
      // Bytes to samples, then rounded down to whole frames, so a partial last frame is dropped.
      out.resize(n / 2 / size_t(channels) * size_t(channels));
      return out;
    }
    room *= 2;
  }
}

std::string vorbisWave(const std::string& ogg, uint16_t channels, uint32_t rate, uint32_t frames, uint16_t formatTag) {
  platform::WAVEFORMATEX f;
  f.wFormatTag = formatTag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  // The data chunk is a variable-rate Ogg byte stream, so a block is a single byte.
  f.nBlockAlign = 1;
  // Average bytes per second is stream size * rate / frames, computed in 64 bits. Example: 50000
  // bytes for 88200 frames at 44100 Hz gives 25000. Zero frames is treated as one, which avoids
  // division by zero.
  f.nAvgBytesPerSec = static_cast<uint32_t>(ogg.size() * uint64_t(rate) / std::max<uint32_t>(frames, 1));
  f.cbSize = 0;
  auto image = platform::buildWaveImage(f, {reinterpret_cast<const uint8_t*>(ogg.data()), ogg.size()});
  return std::string(image.begin(), image.end());
}

namespace {

// FFmpeg reports failure as a negative code; this turns it into an exception carrying FFmpeg's
// message and the step's name.
void check(int result, const char* what) {
  if (result < 0) {
    char text[128];
    av_strerror(result, text, sizeof text);
    throw std::runtime_error(std::string(what) + ": " + text);
  }
}

// Write and seek callbacks behind the muxer's AVIO context. A write after a seek back overwrites
// in place, which lets muxers patch sizes in headers at the trailer. Writing past the end grows
// the string, and any gap left by a seek beyond the end is zero-filled by resize.
struct Output {
  std::string bytes;
  int64_t pos = 0;
  static int write(void* self, uint8_t* buf, int size) {
    auto* o = static_cast<Output*>(self);
    if (size_t(o->pos) + size_t(size) > o->bytes.size()) o->bytes.resize(size_t(o->pos) + size_t(size));
    std::memcpy(o->bytes.data() + o->pos, buf, size_t(size));
    o->pos += size;
    return size;
  }
  static int64_t seek(void* self, int64_t offset, int whence) {
    auto* o = static_cast<Output*>(self);
    // AVSEEK_SIZE asks for the total size and leaves the position unchanged.
    if (whence == AVSEEK_SIZE) return int64_t(o->bytes.size());
    if (whence == SEEK_SET) o->pos = offset;
    else if (whence == SEEK_CUR) o->pos += offset;
    else if (whence == SEEK_END) o->pos = int64_t(o->bytes.size()) + offset;
    return o->pos;
  }
};

// Owns the output format context and a custom AVIO context writing into out. The context holds a
// pointer to out, so a Muxer must stay at one address while it is used.
struct Muxer {
  Output out;
  AVFormatContext* fmt = nullptr;
  AVIOContext* io = nullptr;

  explicit Muxer(const char* format) {
    // The muxers' notes (an MPEG stream's default buffer size, say) are not faults of a fixture;
    // errors still print.
    av_log_set_level(AV_LOG_ERROR);
    check(avformat_alloc_output_context2(&fmt, nullptr, format, nullptr), "avformat_alloc_output_context2");
    auto* buffer = static_cast<uint8_t*>(av_malloc(65536));
    io = avio_alloc_context(buffer, 65536, 1, &out, nullptr, &Output::write, &Output::seek);
    fmt->pb = io;
    // Marks the I/O as the caller's, so FFmpeg never closes it; the destructor frees the buffer
    // through io->buffer, since FFmpeg may have replaced the one allocated here.
    fmt->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  ~Muxer() {
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
    avformat_free_context(fmt);
  }
};

struct Encoder {
  AVCodecContext* ctx = nullptr;
  AVStream* stream = nullptr;
  ~Encoder() { avcodec_free_context(&ctx); }

  // Passing nullptr as frame puts the encoder into draining mode, so every remaining packet comes
  // out. The loop ends when the encoder has no packet ready (needs more input, or has finished).
  void drain(Muxer& m, AVFrame* frame) {
    check(avcodec_send_frame(ctx, frame), "avcodec_send_frame");
    AVPacket* packet = av_packet_alloc();
    while (avcodec_receive_packet(ctx, packet) == 0) {
      // A picture lasts one period of the codec's time base (QuickTime's edit list drops a
      // last picture of no length).
      if (ctx->codec_type == AVMEDIA_TYPE_VIDEO && packet->duration == 0) packet->duration = 1;
      // The muxer may pick its own stream time base in avformat_write_header, so timestamps are
      // converted from the codec's.
      av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
      packet->stream_index = stream->index;
      // The interleaving writer takes over the packet's data and leaves it blank, so the same
      // packet is reused for the next receive.
      check(av_interleaved_write_frame(m.fmt, packet), "av_interleaved_write_frame");
    }
    av_packet_free(&packet);
  }
};

// Adds an audio stream to the muxer and opens its encoder. This must happen before
// avformat_write_header, which needs the stream's parameters.
void openAudio(Muxer& m, Encoder& e, AVCodecID id, uint16_t channels, uint32_t rate) {
  const AVCodec* codec = avcodec_find_encoder(id);
  if (!codec) throw std::runtime_error(std::string("no audio encoder for ") + avcodec_get_name(id));
  e.stream = avformat_new_stream(m.fmt, nullptr);
  e.ctx = avcodec_alloc_context3(codec);
  // 16-bit samples where the encoder takes them, else its own format (float planes for Vorbis).
  e.ctx->sample_fmt = AV_SAMPLE_FMT_S16;
  if (codec->sample_fmts) {
    const AVSampleFormat* f = codec->sample_fmts;
    while (*f != AV_SAMPLE_FMT_NONE && *f != AV_SAMPLE_FMT_S16) ++f;
    // Reached only if the encoder lists formats but not S16; writeAudio accepts just S16 or planar
    // float and throws on anything else.
    if (*f == AV_SAMPLE_FMT_NONE) e.ctx->sample_fmt = codec->sample_fmts[0];
  }
  e.ctx->sample_rate = int(rate);
  av_channel_layout_default(&e.ctx->ch_layout, channels);
  e.ctx->bit_rate = 192000;
  // A time base of one sample period makes pts a running sample count.
  e.ctx->time_base = AVRational{1, int(rate)};
  if (m.fmt->oformat->flags & AVFMT_GLOBALHEADER) e.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(e.ctx, codec, nullptr), "avcodec_open2 audio");
  check(avcodec_parameters_from_context(e.stream->codecpar, e.ctx), "parameters");
  e.stream->time_base = e.ctx->time_base;
}

// Encodes frames from done up to min(frames, untilFrame) in whole blocks, advancing the caller's
// pts and done so later calls continue the same stream. Example: with MP2's 1152-frame blocks and
// 2000 frames, two blocks go out (2304 frames), the last padded with 304 zero frames. A block
// starting before untilFrame is written in full, so done can pass untilFrame by up to step - 1.
void writeAudio(Muxer& m, Encoder& e, const std::vector<int16_t>& samples, uint16_t channels, int64_t& pts,
                size_t& done, size_t untilFrame) {
  const size_t frames = samples.size() / channels;
  // Encoders that take any count (PCM) get blocks of 1024.
  const int step = e.ctx->frame_size > 0 ? e.ctx->frame_size : 1024;
  const bool planarFloat = e.ctx->sample_fmt == AV_SAMPLE_FMT_FLTP;
  if (!planarFloat && e.ctx->sample_fmt != AV_SAMPLE_FMT_S16) throw std::runtime_error("unexpected sample format");
  AVFrame* frame = av_frame_alloc();
  while (done < std::min(frames, untilFrame)) {
    frame->nb_samples = step;
    frame->format = e.ctx->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &e.ctx->ch_layout);
    frame->sample_rate = e.ctx->sample_rate;
    // Allocates one plane per channel for planar float, or one interleaved plane for S16. The
    // unref after each drain releases it so the next block gets a new buffer.
    check(av_frame_get_buffer(frame, 0), "av_frame_get_buffer");
    for (int i = 0; i < step; ++i) {
      for (int c = 0; c < channels; ++c) {
        const size_t at = done + size_t(i);
        const int16_t v = at < frames ? samples[at * channels + size_t(c)] : 0;
        if (planarFloat) {
          reinterpret_cast<float*>(frame->data[c])[i] = float(v) / 32768.0f;
        } else {
          reinterpret_cast<int16_t*>(frame->data[0])[size_t(i) * channels + size_t(c)] = v;
        }
      }
    }
    frame->pts = pts;
    pts += step;
    done += size_t(step);
    e.drain(m, frame);
    av_frame_unref(frame);
  }
  av_frame_free(&frame);
}

struct MovieRecipe {
  const char* muxer;
  AVCodecID video;
  AVPixelFormat pixels;
  AVCodecID audio;
  const char* extension;
};

// The entries are: muxer name, video codec, pixel format, audio codec, file extension. The
// full-range YUVJ420P for Motion JPEG matches the full-range case in movieFrameBgr.
MovieRecipe recipeOf(MovieKind kind) {
  switch (kind) {
    case MovieKind::kMpeg1:
      return {"mpeg", AV_CODEC_ID_MPEG1VIDEO, AV_PIX_FMT_YUV420P, AV_CODEC_ID_MP2, "mpg"};
    case MovieKind::kAviMpeg4:
      return {"avi", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, AV_CODEC_ID_MP2, "avi"};
    case MovieKind::kQuickTimeMjpeg:
      return {"mov", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, AV_CODEC_ID_PCM_S16LE, "mov"};
    case MovieKind::kOggTheora:
      return {"ogg", AV_CODEC_ID_THEORA, AV_PIX_FMT_YUV420P, AV_CODEC_ID_VORBIS, "ogg"};
  }
  // Reached only for a value outside the four enumerators.
  throw std::runtime_error("unknown movie kind");
}

}  // namespace

std::string encodeMpegAudio(const std::vector<int16_t>& samples, uint16_t channels, uint32_t rate) {
  Muxer m("mp2");
  Encoder e;
  openAudio(m, e, AV_CODEC_ID_MP2, channels, rate);
  check(avformat_write_header(m.fmt, nullptr), "avformat_write_header");
  int64_t pts = 0;
  size_t done = 0;
  writeAudio(m, e, samples, channels, pts, done, SIZE_MAX);
  e.drain(m, nullptr);
  check(av_write_trailer(m.fmt), "av_write_trailer");
  // Pushes what is still in the AVIO buffer into Output before its bytes are copied.
  avio_flush(m.io);
  return m.out.bytes;
}

const char* movieExtension(MovieKind kind) { return recipeOf(kind).extension; }

std::string encodeMovie(MovieKind kind, int width, int height, int frames, const std::vector<int16_t>& samples,
                        uint16_t channels, uint32_t rate, int fps, const PaintPicture& paint) {
  const MovieRecipe recipe = recipeOf(kind);
  Muxer m(recipe.muxer);
  Encoder video;
  const AVCodec* codec = avcodec_find_encoder(recipe.video);
  if (!codec) throw std::runtime_error(std::string("no video encoder for ") + avcodec_get_name(recipe.video));
  video.stream = avformat_new_stream(m.fmt, nullptr);
  video.ctx = avcodec_alloc_context3(codec);
  video.ctx->width = width;
  video.ctx->height = height;
  video.ctx->pix_fmt = recipe.pixels;
  video.ctx->time_base = AVRational{1, fps};
  video.ctx->framerate = AVRational{fps, 1};
  video.ctx->bit_rate = 2000000;
  // A key frame every 5 pictures and no B-frames, so packets leave the encoder in display order.
  video.ctx->gop_size = 5;
  video.ctx->max_b_frames = 0;
  if (m.fmt->oformat->flags & AVFMT_GLOBALHEADER) video.ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  check(avcodec_open2(video.ctx, codec, nullptr), "avcodec_open2 video");
  check(avcodec_parameters_from_context(video.stream->codecpar, video.ctx), "parameters");
  video.stream->time_base = video.ctx->time_base;
  // No samples: a movie without sound.
  Encoder audio;
  // No samples means no audio stream is added at all.
  const bool sound = !samples.empty();
  if (sound) openAudio(m, audio, recipe.audio, channels, rate);
  check(avformat_write_header(m.fmt, nullptr), "avformat_write_header");

  AVFrame* picture = av_frame_alloc();
  int64_t audioPts = 0;
  size_t audioDone = 0;
  for (int i = 0; i < frames; ++i) {
    picture->format = recipe.pixels;
    picture->width = width;
    picture->height = height;
    check(av_frame_get_buffer(picture, 0), "av_frame_get_buffer");
    check(av_frame_make_writable(picture), "av_frame_make_writable");
    paint(i, picture->data[0], picture->linesize[0], picture->data[1], picture->data[2], picture->linesize[1]);
    // With a time base of 1/fps, picture i's timestamp is just i.
    picture->pts = i;
    video.drain(m, picture);
    av_frame_unref(picture);
    // Keeps the sound abreast of the pictures: after picture i, audio is written up to (i + 1) *
    // rate / fps frames. At 44100 Hz and 25 fps that is 1764 frames per picture.
    if (sound) writeAudio(m, audio, samples, channels, audioPts, audioDone, size_t(i + 1) * rate / size_t(fps));
  }
  // Whatever sound outlasts the pictures goes out after the last one.
  if (sound) writeAudio(m, audio, samples, channels, audioPts, audioDone, SIZE_MAX);
  av_frame_free(&picture);
  // Both encoders are flushed before the trailer so their delayed packets land in the file.
  video.drain(m, nullptr);
  if (sound) audio.drain(m, nullptr);
  check(av_write_trailer(m.fmt), "av_write_trailer");
  avio_flush(m.io);
  return m.out.bytes;
}

namespace {

constexpr uint8_t kMovieChromaU = 100;
constexpr uint8_t kMovieChromaV = 160;

// Steps 37 per frame within 40..219, repeating every 180 frames. Example: frame 5 gives 40 + 185 %
// 180 = 45.
uint8_t movieLuma(int frame) { return static_cast<uint8_t>(40 + (frame * 37) % 180); }

}  // namespace

void movieFrameBgr(int frame, uint8_t out[3], MovieKind kind) {
  // Chroma relative to the 128 midpoint: u = -28, v = 32.
  const double u = kMovieChromaU - 128, v = kMovieChromaV - 128;
  // BT.601 colour: studio range, or the full range of Motion JPEG.
  const bool full = kind == MovieKind::kQuickTimeMjpeg;
  // Studio range stretches luma 16..235 and chroma by 255/224. Example: frame 0 (Y 40) gives c =
  // 27.936 and k about 1.138, hence blue clamped from -28.5 to 0, green 13, red 79.
  const double c = full ? movieLuma(frame) : 1.164 * (movieLuma(frame) - 16);
  const double k = full ? 1.0 : 255.0 / 224.0;
  out[0] = uint8_t(std::clamp(std::lround(c + k * 1.772 * u), 0L, 255L));
  out[1] = uint8_t(std::clamp(std::lround(c - k * (0.344136 * u + 0.714136 * v)), 0L, 255L));
  out[2] = uint8_t(std::clamp(std::lround(c + k * 1.402 * v), 0L, 255L));
}

std::string encodeMovie(MovieKind kind, int width, int height, int frames, const std::vector<int16_t>& samples,
                        uint16_t channels, uint32_t rate, int fps) {
  // A flat colour per frame: luma steps, chroma fixed, so decoded frames are told apart.
  return encodeMovie(kind, width, height, frames, samples, channels, rate, fps,
                         [&](int i, uint8_t* y, int yStride, uint8_t* u, uint8_t* v, int cStride) {
                           // The pictures are flat, so each luma row is filled with the frame's
                           // level and each of the half-height chroma rows with the fixed U and V.
                           for (int r = 0; r < height; ++r) std::memset(y + r * yStride, movieLuma(i), size_t(width));
                           for (int r = 0; r < height / 2; ++r) {
                             std::memset(u + r * cStride, kMovieChromaU, size_t(width / 2));
                             std::memset(v + r * cStride, kMovieChromaV, size_t(width / 2));
                           }
                         });
}

namespace {

// Read and seek callbacks over an input string for FFmpeg's demuxers. A read at the end returns
// AVERROR_EOF rather than 0 bytes.
struct Input {
  const std::string* data;
  int64_t pos = 0;
  static int read(void* self, uint8_t* buf, int size) {
    auto* in = static_cast<Input*>(self);
    const int64_t n = std::min<int64_t>(size, int64_t(in->data->size()) - in->pos);
    if (n <= 0) return AVERROR_EOF;
    std::memcpy(buf, in->data->data() + in->pos, size_t(n));
    in->pos += n;
    return int(n);
  }
  static int64_t seek(void* self, int64_t offset, int whence) {
    auto* in = static_cast<Input*>(self);
    if (whence == AVSEEK_SIZE) return int64_t(in->data->size());
    if (whence == SEEK_SET) in->pos = offset;
    else if (whence == SEEK_CUR) in->pos += offset;
    else if (whence == SEEK_END) in->pos = int64_t(in->data->size()) + offset;
    return in->pos;
  }
};

}  // namespace

std::vector<int16_t> decodeAudioWithFfmpeg(const std::string& file) {
  Input in{&file};
  auto* buffer = static_cast<uint8_t*>(av_malloc(65536));
  // Write flag 0 makes the context read-only; no write callback is given.
  AVIOContext* io = avio_alloc_context(buffer, 65536, 0, &in, &Input::read, nullptr, &Input::seek);
  AVFormatContext* fmt = avformat_alloc_context();
  fmt->pb = io;
  // With pb set before opening, FFmpeg treats the I/O as the caller's, which is why io and its
  // buffer are freed separately at the end.
  check(avformat_open_input(&fmt, nullptr, nullptr, nullptr), "avformat_open_input");
  check(avformat_find_stream_info(fmt, nullptr), "avformat_find_stream_info");
  const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  // av_find_best_stream returns a negative code when there is no audio stream, so this throws.
  check(index, "av_find_best_stream");
  const AVCodecParameters* par = fmt->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, par);
  check(avcodec_open2(ctx, codec, nullptr), "avcodec_open2");
  SwrContext* swr = nullptr;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  // Whatever the decoder's layout, sample format and rate, output is interleaved S16 stereo at
  // 44100 Hz.
  check(swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 44100, &ctx->ch_layout, ctx->sample_fmt,
                            ctx->sample_rate, 0, nullptr),
        "swr_alloc_set_opts2");
  check(swr_init(swr), "swr_init");
  std::vector<int16_t> out;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&](AVFrame* f) {
    // swr_get_out_samples bounds the output for this input plus samples still buffered. Space for
    // that many stereo frames is reserved, then trimmed to what swr_convert actually produced.
    const int room = swr_get_out_samples(swr, f ? f->nb_samples : 0);
    if (room <= 0) return;
    const size_t at = out.size();
    out.resize(at + size_t(room) * 2);
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out.data() + at)};
    const int n = swr_convert(swr, dst, room, f ? const_cast<const uint8_t**>(f->extended_data) : nullptr,
                              f ? f->nb_samples : 0);
    out.resize(at + size_t(std::max(n, 0)) * 2);
  };
  auto receive = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      take(frame);
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(fmt, packet) >= 0) {
    // Packets of other streams, video included, are dropped unread.
    if (packet->stream_index == index) {
      avcodec_send_packet(ctx, packet);
      receive();
    }
    av_packet_unref(packet);
  }
  // A null packet drains the decoder; take(nullptr) then flushes the samples still held inside the
  // resampler.
  avcodec_send_packet(ctx, nullptr);
  receive();
  take(nullptr);
  av_frame_free(&frame);
  av_packet_free(&packet);
  swr_free(&swr);
  avcodec_free_context(&ctx);
  avformat_close_input(&fmt);
  av_freep(&io->buffer);
  avio_context_free(&io);
  return out;
}

}  // namespace fixtures
