#include "platform/media/media_decoders.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/media/acm.h"
#include "platform/media/ffmpeg_api.h"
#include "platform/media/picture_pool.h"
#include "platform/media/wave_format.h"
#include "platform/sync/thread.h"

namespace platform {

PictureConverter::~PictureConverter() {
  if (sws_) ff_->sws_freeContext(sws_);
}

bool PictureConverter::convert(const VideoFrame& frame, uint8_t* out, int32_t stride, int32_t width, int32_t height,
                               Pixels pixels) {
  const AVFrame* f = frame.picture.get();
  if (!f || f->width <= 0 || f->height <= 0 || width <= 0 || height <= 0) return false;
  // A picture is FFmpeg's: the libraries are loaded.
  if (!ff_) ff_ = holdFfmpeg();
  if (!ff_) return false;
  const FfmpegApi& ff = *ff_;
  const AVPixelFormat output = pixels == Pixels::kXrgb32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
  sws_ = ff.sws_getCachedContext(sws_, f->width, f->height, AVPixelFormat(f->format), width, height, output,
                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!sws_) return false;
  const Geometry geometry{f->width, f->height, f->format, width, height, stride, output};
  if (!(geometry == geometry_)) {
    geometry_ = geometry;
    probes_ = 0;
  }
  const int32_t rowBytes = width * (pixels == Pixels::kXrgb32 ? 4 : 3);
  if (stride < rowBytes) return false;
  if (probes_ == kProbed) {
    // Each row's bytes and nothing past them, as the probes saw: straight into the rows given.
    uint8_t* dst[1] = {out};
    const int dstStride[1] = {stride};
    return ff.sws_scale(sws_, f->data, f->linesize, 0, f->height, dst, dstStride) == height;
  }
  // Into rows of its own with a marker past each (padded rows, then rows laid out and aligned as
  // the caller's): the conversion goes straight into the caller's rows once both probes left
  // every marker alone.
  constexpr int32_t kPadding = 64;
  const bool padding = probes_ != 1;
  const int32_t step = padding ? (rowBytes + kPadding + 63) / 64 * 64 : stride;
  const uint8_t marker = padding ? 0x5A : 0xA5;
  rows_.assign(size_t(step) * size_t(height + 1) + 2 * kPadding, marker);
  const size_t shift = padding ? 0 : (reinterpret_cast<uintptr_t>(out) - reinterpret_cast<uintptr_t>(rows_.data())) % kPadding;
  uint8_t* const first = rows_.data() + shift;
  uint8_t* dst[1] = {first};
  const int dstStride[1] = {step};
  if (ff.sws_scale(sws_, f->data, f->linesize, 0, f->height, dst, dstStride) != height) return false;
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(out + ptrdiff_t(y) * stride, first + size_t(y) * size_t(step), size_t(rowBytes));
  }
  if (probes_ == kOverruns) return true;
  const auto untouched = [&](const uint8_t* from, const uint8_t* to) {
    return std::all_of(from, to, [&](uint8_t b) { return b == marker; });
  };
  bool clean = untouched(first + size_t(height - 1) * size_t(step) + size_t(rowBytes), rows_.data() + rows_.size());
  for (int32_t y = 0; padding && clean && y < height; ++y) {
    const uint8_t* row = first + size_t(y) * size_t(step);
    clean = untouched(row + rowBytes, row + step);
  }
  probes_ = clean ? probes_ + 1 : kOverruns;
  if (probes_ == kProbed) std::vector<uint8_t>().swap(rows_);
  return true;
}

std::vector<uint8_t> bgrOf(const VideoFrame& frame) {
  std::vector<uint8_t> bgr(size_t(std::max(frame.width, 0)) * size_t(std::max(frame.height, 0)) * 3);
  PictureConverter converter;
  if (bgr.empty() || !converter.convert(frame, bgr.data(), frame.width * 3, frame.width, frame.height)) return {};
  return bgr;
}

AudioConverter::AudioConverter(int sampleFormat, int channels, int rate) {
  if (sampleFormat == AV_SAMPLE_FMT_S16 && channels == int(kMixChannels) && rate == int(kMixRate)) {
    identity_ = true;
    return;
  }
  // The resampler's set-up grows with the ratio of the rates (a second or more from about 200
  // MHz down) and its output with their inverse ratio (a block of 1 Hz sound is gigabytes at
  // 44100 Hz): rates that no sound is recorded at are refused as damage.
  if (channels <= 0 || rate <= 0 || !soundRateUsable(uint32_t(rate))) return;
  ff_ = holdFfmpeg();
  if (!ff_) return;
  const FfmpegApi& ff = *ff_;
  AVChannelLayout in, out = AV_CHANNEL_LAYOUT_STEREO;
  ff.av_channel_layout_default(&in, channels);
  if (ff.swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, int(kMixRate), &in, AVSampleFormat(sampleFormat), rate, 0,
                             nullptr) < 0 ||
      ff.swr_init(swr_) < 0) {
    ff.swr_free(&swr_);
  }
  ff.av_channel_layout_uninit(&in);
}

AudioConverter::~AudioConverter() {
  if (swr_) ff_->swr_free(&swr_);
}

const std::vector<int16_t>& AudioConverter::convert(const uint8_t* const* planes, int count) {
  if (identity_) {
    if (!planes) {
      out_.clear();
    } else {
      const auto* s = reinterpret_cast<const int16_t*>(planes[0]);
      out_.assign(s, s + size_t(count) * kMixChannels);
    }
    return out_;
  }
  out_.clear();
  if (!swr_) return out_;
  const FfmpegApi& ff = *ff_;
  const int room = ff.swr_get_out_samples(swr_, planes ? count : 0);
  if (room <= 0) return out_;
  out_.resize(size_t(room) * kMixChannels);
  uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(out_.data())};
  const int n =
      ff.swr_convert(swr_, dst, room, planes ? const_cast<const uint8_t**>(planes) : nullptr, planes ? count : 0);
  out_.resize(size_t(std::max(n, 0)) * kMixChannels);
  return out_;
}

void AudioConverter::reset() {
  if (!swr_) return;
  const FfmpegApi& ff = *ff_;
  ff.swr_close(swr_);
  ff.swr_init(swr_);
}

namespace {

constexpr ReferenceTime kSecond = 10000000;

// Our WAVE reader: PCM directly, other tags through the compression manager.
class WaveDecoder final : public MediaDecoder {
 public:
  WaveDecoder(PinReader& reader, const WaveLayout& layout, WaveFormat format)
      : reader_(reader), layout_(layout), format_(std::move(format)) {}
  ~WaveDecoder() override { closeAcm(); }

  bool open(std::string* why) {
    const WAVEFORMATEX& f = *format_.get();
    if (f.nChannels == 0 || f.nSamplesPerSec == 0) return fail(why, "a format without channels or rate");
    if (f.wFormatTag == WAVE_FORMAT_PCM) {
      const int bits = f.wBitsPerSample;
      if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return fail(why, "PCM of an unusual sample size");
      pcmBlock_ = uint32_t(f.nChannels) * uint32_t(bits / 8);
      converter_ = std::make_unique<AudioConverter>(bits == 8 ? AV_SAMPLE_FMT_U8 : bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32,
                                                    f.nChannels, int(f.nSamplesPerSec));
    } else {
      if (!openAcm()) return fail(why, "no compression driver decodes the format");
      converter_ = std::make_unique<AudioConverter>(AV_SAMPLE_FMT_S16, pcm_.nChannels, int(pcm_.nSamplesPerSec));
    }
    return converter_->valid() || fail(why, "the sample rate cannot be converted");
  }

  bool hasAudio() const override { return true; }

  ReferenceTime duration() const override {
    const WAVEFORMATEX& f = *format_.get();
    if (pcmBlock_) return ReferenceTime(layout_.dataLength / pcmBlock_) * kSecond / f.nSamplesPerSec;
    if (layout_.hasFact) return ReferenceTime(layout_.factValue) * kSecond / f.nSamplesPerSec;
    return f.nAvgBytesPerSec ? ReferenceTime(layout_.dataLength) * kSecond / f.nAvgBytesPerSec : 0;
  }

  void seek(ReferenceTime t) override {
    const uint64_t frame = (uint64_t(std::max<ReferenceTime>(t, 0)) * format_->nSamplesPerSec + kSecond / 2) / kSecond;
    converter_->reset();
    if (pcmBlock_) {
      offset_ = std::min<uint64_t>(frame * pcmBlock_, layout_.dataLength / pcmBlock_ * pcmBlock_);
      skipFrames_ = 0;
    } else {
      // A compressed stream is decoded again from its start and the frames before t dropped.
      closeAcm();
      openAcm();
      offset_ = 0;
      skipFrames_ = frame * kMixRate / format_->nSamplesPerSec;
    }
  }

  bool run(const AudioOut& audio, const VideoOut&, const SoundEnd&) override {
    std::vector<uint8_t> chunk(PinReader::kBufferSize);
    std::vector<uint8_t> wide;
    for (;;) {
      const uint64_t left = layout_.dataLength - offset_;
      const int32_t want = int32_t(std::min<uint64_t>(left, pcmBlock_ ? chunk.size() / pcmBlock_ * pcmBlock_ : chunk.size()));
      int32_t got = 0;
      if (want > 0) {
        got = reader_.read(int64_t(layout_.dataOffset + offset_), want, chunk.data());
        if (got < 0) return true;  // a read that fails ends the sound there, as damage does
      }
      offset_ += uint64_t(got);
      const bool last = got <= 0 || offset_ >= layout_.dataLength;
      if (pcmBlock_) {
        const int frames = got / int32_t(pcmBlock_);
        if (frames > 0 && !emit(audio, pcmPlanes(chunk.data(), frames, wide), frames)) return false;
      } else if (!convertAcm(audio, chunk.data(), uint32_t(std::max(got, 0)), last)) {
        return false;
      }
      if (last) {
        const auto& rest = converter_->convert(nullptr, 0);
        if (!rest.empty() && !deliver(audio, rest)) return false;
        return true;
      }
    }
  }

 private:
  static bool fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
  }

  // 24-bit samples widen to 32 bits; others go as stored.
  const uint8_t* pcmPlanes(const uint8_t* data, int frames, std::vector<uint8_t>& wide) {
    if (format_->wBitsPerSample != 24) return data;
    const size_t n = size_t(frames) * format_->nChannels;
    wide.resize(n * 4);
    for (size_t i = 0; i < n; ++i) {
      wide[4 * i] = 0;
      std::memcpy(&wide[4 * i + 1], data + 3 * i, 3);
    }
    return wide.data();
  }

  bool emit(const AudioOut& audio, const uint8_t* data, int frames) {
    const uint8_t* planes[1] = {data};
    return deliver(audio, converter_->convert(planes, frames));
  }

  bool deliver(const AudioOut& audio, const std::vector<int16_t>& pcm) {
    size_t frames = pcm.size() / kMixChannels;
    const int16_t* p = pcm.data();
    const size_t drop = size_t(std::min<uint64_t>(skipFrames_, frames));
    skipFrames_ -= drop;
    frames -= drop;
    p += drop * kMixChannels;
    return frames == 0 || audio(p, frames);
  }

  bool openAcm() {
    const WAVEFORMATEX& s = *format_.get();
    pcm_ = WAVEFORMATEX{};
    pcm_.wFormatTag = WAVE_FORMAT_PCM;
    pcm_.wBitsPerSample = 16;
    if (acmFormatSuggest(nullptr, &s, &pcm_, sizeof pcm_, ACM_FORMATSUGGESTF_WFORMATTAG | ACM_FORMATSUGGESTF_WBITSPERSAMPLE)) {
      return false;
    }
    return acmStreamOpen(&acm_, nullptr, &s, &pcm_, nullptr, 0, 0, 0) == MMSYSERR_NOERROR;
  }

  void closeAcm() {
    if (acm_) acmStreamClose(acm_, 0);
    acm_ = nullptr;
  }

  bool convertAcm(const AudioOut& audio, uint8_t* data, uint32_t size, bool last) {
    if (!acm_) return true;
    std::vector<uint8_t>& out = acmOut_;
    out.resize(1 << 18);
    ACMSTREAMHEADER h;
    h.pbSrc = data;
    h.cbSrcLength = size;
    h.pbDst = out.data();
    h.cbDstLength = uint32_t(out.size());
    acmStreamPrepareHeader(acm_, &h, 0);
    // Never START and END in one call: that asks a driver for the whole sound at once.
    uint32_t flags = 0;
    // The whole source goes in at once; what it decodes to is taken out in rounds.
    for (bool more = true; more;) {
      if (acmStreamConvert(acm_, &h, flags | (last ? ACM_STREAMCONVERTF_END : 0)) != MMSYSERR_NOERROR) {
        // A damaged stream ends here, as its end.
        closeAcm();
        return true;
      }
      const int frames = int(h.cbDstLengthUsed / pcm_.nBlockAlign);
      if (frames > 0 && !emit(audio, out.data(), frames)) return false;
      more = h.cbDstLengthUsed > 0;
      h.cbSrcLength = 0;
      flags = 0;
    }
    acmStreamUnprepareHeader(acm_, &h, 0);
    return true;
  }

  PinReader& reader_;
  WaveLayout layout_;
  WaveFormat format_;
  uint32_t pcmBlock_ = 0;  // 0 for a compressed format
  HACMSTREAM acm_ = nullptr;
  WAVEFORMATEX pcm_;
  uint64_t offset_ = 0;    // into the data chunk
  uint64_t skipFrames_ = 0;
  std::unique_ptr<AudioConverter> converter_;
  std::vector<uint8_t> acmOut_;
};

// The packets of pictures waiting for the picture thread. It holds up to kPacketBytes (always
// one packet): far more than any interleaving of sound and pictures puts between them, and a
// small part of what as many decoded pictures would take.
class PacketQueue {
 public:
  static constexpr size_t kPacketBytes = 16 << 20;

  explicit PacketQueue(const FfmpegApi& ff) : ff_(ff) {}
  ~PacketQueue() { close(); }
  PacketQueue(const PacketQueue&) = delete;
  PacketQueue& operator=(const PacketQueue&) = delete;

  // Takes the packet's data, waiting while the queue is full; false once it is closed.
  bool push(AVPacket* packet) {
    AVPacket* held = ff_.av_packet_alloc();
    if (!held) return false;
    ff_.av_packet_move_ref(held, packet);
    std::unique_lock l(lock_);
    changed_.wait(l, [&] { return closed_ || packets_.empty() || bytes_ < kPacketBytes; });
    if (closed_) {
      l.unlock();
      ff_.av_packet_free(&held);
      return false;
    }
    bytes_ += size_t(held->size);
    packets_.push_back(held);
    changed_.notify_all();
    return true;
  }
  // The next packet into out, waiting for one; false once the queue has ended and is empty, or
  // is closed.
  bool pop(AVPacket* out) {
    std::unique_lock l(lock_);
    changed_.wait(l, [&] { return closed_ || ended_ || !packets_.empty(); });
    if (closed_ || packets_.empty()) return false;
    AVPacket* next = packets_.front();
    packets_.pop_front();
    bytes_ -= size_t(next->size);
    changed_.notify_all();
    l.unlock();
    ff_.av_packet_move_ref(out, next);
    ff_.av_packet_free(&next);
    return true;
  }
  // No more packets come; those queued are still taken.
  void end() {
    std::lock_guard l(lock_);
    ended_ = true;
    changed_.notify_all();
  }
  // Both sides stop at once and the queued packets are dropped.
  void close() {
    std::deque<AVPacket*> dropped;
    {
      std::lock_guard l(lock_);
      closed_ = true;
      dropped.swap(packets_);
      bytes_ = 0;
      changed_.notify_all();
    }
    for (AVPacket* p : dropped) ff_.av_packet_free(&p);
  }
  // The queue ended and was not closed: every packet was taken.
  bool ended() const {
    std::lock_guard l(lock_);
    return ended_ && !closed_;
  }

 private:
  const FfmpegApi& ff_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::deque<AVPacket*> packets_;
  size_t bytes_ = 0;
  bool ended_ = false;
  bool closed_ = false;
};

// FFmpeg reading through the pin.
class FfmpegDecoder final : public MediaDecoder {
 public:
  FfmpegDecoder(PinReader& reader, FfmpegHold ff) : hold_(std::move(ff)), ff_(*hold_), reader_(reader) {}
  ~FfmpegDecoder() override {
    ff_.avcodec_free_context(&audio_);
    ff_.avcodec_free_context(&video_);
    ff_.avformat_close_input(&fmt_);
    if (io_) ff_.av_freep(&io_->buffer);
    ff_.avio_context_free(&io_);
    ff_.av_frame_free(&frame_);
    ff_.av_frame_free(&picture_);
    ff_.av_packet_free(&packet_);
  }

  bool open(std::string* why) {
    auto* buffer = static_cast<uint8_t*>(ff_.av_malloc(PinReader::kBufferSize));
    io_ = ff_.avio_alloc_context(buffer, PinReader::kBufferSize, 0, this, &FfmpegDecoder::readPacket, nullptr,
                                 &FfmpegDecoder::seekTo);
    fmt_ = ff_.avformat_alloc_context();
    if (!io_ || !fmt_) return fail(why, "out of memory");
    fmt_->pb = io_;
    fmt_->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Everything is read through the pin: a playlist or a list of files inside the stream
    // opens nothing beside it, neither a file nor an address. Demuxers open through io_open,
    // and those that open other files themselves take the empty list of protocols with them.
    fmt_->io_open = &FfmpegDecoder::refuseOpen;
    fmt_->protocol_whitelist = static_cast<char*>(ff_.av_malloc(1));
    if (!fmt_->protocol_whitelist) return fail(why, "out of memory");
    fmt_->protocol_whitelist[0] = 0;
    if (ff_.avformat_open_input(&fmt_, nullptr, nullptr, nullptr) < 0) return fail(why, "no container FFmpeg knows");
    if (ff_.avformat_find_stream_info(fmt_, nullptr) < 0) return fail(why, "no stream information");
    audioIndex_ = openStream(AVMEDIA_TYPE_AUDIO, &audio_);
    videoIndex_ = openStream(AVMEDIA_TYPE_VIDEO, &video_);
    if (audioIndex_ < 0 && videoIndex_ < 0) return fail(why, "no audio or video FFmpeg decodes");
    if (audio_) {
      converterFormat_ = audio_->sample_fmt;
      converterChannels_ = audio_->ch_layout.nb_channels;
      converterRate_ = audio_->sample_rate;
      converter_ = std::make_unique<AudioConverter>(converterFormat_, converterChannels_, converterRate_);
      if (!converter_->valid()) return fail(why, "the audio cannot be converted");
    }
    frame_ = ff_.av_frame_alloc();
    picture_ = ff_.av_frame_alloc();
    packet_ = ff_.av_packet_alloc();
    origin_ = fmt_->start_time != AV_NOPTS_VALUE ? fmt_->start_time : 0;
    // Read once here: the demuxer may touch its streams while pictures decode on their thread.
    if (audio_) audioTimeBase_ = fmt_->streams[audioIndex_]->time_base;
    if (video_) {
      videoTimeBase_ = fmt_->streams[videoIndex_]->time_base;
      const AVRational r = fmt_->streams[videoIndex_]->avg_frame_rate;
      frameDuration_ = r.num > 0 ? ReferenceTime(kSecond) * r.den / r.num : 0;
      // Pictures end by the stream's length when its timestamps gave it, not a guess from the
      // bit rate.
      if (fmt_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) lastPictureTime_ = duration();
    }
    return frame_ && picture_ && packet_;
  }

  bool hasAudio() const override { return audio_ != nullptr; }
  bool hasVideo() const override { return video_ != nullptr; }
  int32_t width() const override { return video_ ? video_->width : 0; }
  int32_t height() const override { return video_ ? video_->height : 0; }
  ReferenceTime frameDuration() const override { return frameDuration_; }
  ReferenceTime duration() const override {
    return fmt_->duration != AV_NOPTS_VALUE ? fmt_->duration * (kSecond / AV_TIME_BASE) : 0;
  }

  void seek(ReferenceTime t) override {
    const int64_t target = origin_ + t / (kSecond / AV_TIME_BASE);
    // A failed read or the end left the context in error; the seek starts it afresh.
    io_->error = 0;
    io_->eof_reached = 0;
    ff_.av_seek_frame(fmt_, -1, t <= 0 ? origin_ : target, AVSEEK_FLAG_BACKWARD);
    if (audio_) ff_.avcodec_flush_buffers(audio_);
    if (video_) ff_.avcodec_flush_buffers(video_);
    if (converter_) converter_->reset();
    skipUntil_ = t;
    lastVideoStart_ = -1;
    // Audio before t is dropped by its frame times.
    audioSkipFrames_ = -1;
  }

  bool run(const AudioOut& audio, const VideoOut& video, const SoundEnd& soundEnded) override {
    if (!audio_ || !video_) return demux(audio, video, nullptr, soundEnded);
    // With sound and pictures in one stream, the pictures are decoded on a thread of their own
    // from a queue of their packets, as the renderer takes them: the demuxer reads on for the
    // sound however the two are interleaved, and only packets wait, not decoded pictures.
    PacketQueue packets(ff_);
    bool refused = false;
    const std::shared_ptr<Thread> pictures = Thread::start(
        [&] {
          refused = !decodePictures(packets, audio, video);
          // Nothing more is taken: a demuxer waiting for room goes on (and stops).
          if (refused) packets.close();
          return 0u;
        },
        true);
    const bool ended = demux(audio, video, &packets, soundEnded);
    if (ended) {
      packets.end();
    } else {
      packets.close();
    }
    pictures->join();
    return ended && !refused;
  }

 private:
  static bool fail(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
  }

  // Reads the stream to its end (a read that fails or damage ends it early): sound decoded at
  // once, picture packets decoded here too or, with a queue, handed to the picture thread. False
  // when an output refused or the queue closed.
  bool demux(const AudioOut& audio, const VideoOut& video, PacketQueue* pictures, const SoundEnd& soundEnded) {
    for (;;) {
      if (ff_.av_read_frame(fmt_, packet_) < 0) break;
      const int index = packet_->stream_index;
      bool ok = true;
      if (index == audioIndex_) {
        ok = decode(audio_, packet_, audio, video);
      } else if (index == videoIndex_) {
        ok = pictures ? pictures->push(packet_) : decode(video_, packet_, audio, video);
      }
      ff_.av_packet_unref(packet_);
      if (!ok) return false;
    }
    if (audio_) {
      if (!decode(audio_, nullptr, audio, video)) return false;
      const auto& rest = converter_->convert(nullptr, 0);
      if (!rest.empty() && !audio(rest.data(), rest.size() / kMixChannels)) return false;
      // Pictures still queued may lie past the sound's end: they must not wait for it.
      if (pictures && soundEnded) soundEnded();
    }
    if (video_ && !pictures && !decode(video_, nullptr, audio, video)) return false;
    return true;
  }

  // The picture thread: the queued packets, then what the decoder still holds once the queue
  // has ended. False when the renderer refused a picture.
  bool decodePictures(PacketQueue& packets, const AudioOut& audio, const VideoOut& video) {
    AVPacket* packet = ff_.av_packet_alloc();
    if (!packet) return false;
    bool ok = true;
    bool more = true;
    while (ok && (more = packets.pop(packet))) {
      ok = decode(video_, packet, audio, video);
      ff_.av_packet_unref(packet);
    }
    ff_.av_packet_free(&packet);
    if (ok && packets.ended()) ok = decode(video_, nullptr, audio, video);
    return ok;
  }

  static int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

  static int readPacket(void* self, uint8_t* buf, int size) {
    auto* d = static_cast<FfmpegDecoder*>(self);
    const int32_t got = d->reader_.read(d->position_, size, buf);
    if (got < 0) return AVERROR(EIO);
    if (got == 0) return AVERROR_EOF;
    d->position_ += got;
    return got;
  }

  static int64_t seekTo(void* self, int64_t offset, int whence) {
    auto* d = static_cast<FfmpegDecoder*>(self);
    const int64_t length = d->reader_.length();
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE:
        return length;
      case SEEK_SET:
        d->position_ = offset;
        break;
      case SEEK_CUR:
        d->position_ += offset;
        break;
      case SEEK_END:
        d->position_ = length + offset;
        break;
      default:
        return -1;
    }
    d->position_ = std::clamp<int64_t>(d->position_, 0, length);
    return d->position_;
  }

  int openStream(AVMediaType type, AVCodecContext** ctx) {
    const AVCodec* codec = nullptr;
    const int index = ff_.av_find_best_stream(fmt_, type, -1, -1, &codec, 0);
    if (index < 0 || !codec) return -1;
    *ctx = ff_.avcodec_alloc_context3(codec);
    if (*ctx && type == AVMEDIA_TYPE_VIDEO && (codec->capabilities & AV_CODEC_CAP_DR1)) {
      (*ctx)->opaque = this;
      (*ctx)->get_buffer2 = &FfmpegDecoder::pictureBuffer;
    }
    if (!*ctx || ff_.avcodec_parameters_to_context(*ctx, fmt_->streams[index]->codecpar) < 0 ||
        ff_.avcodec_open2(*ctx, codec, nullptr) < 0) {
      ff_.avcodec_free_context(ctx);
      return -1;
    }
    (*ctx)->pkt_timebase = fmt_->streams[index]->time_base;
    return index;
  }

  // A picture's planes in one block of the shared pool, laid out as FFmpeg's own buffers are
  // (rows widened until each plane's meet the decoder's alignment, room after each plane for
  // the vector code's reads); formats with a palette or in a device's memory as FFmpeg does.
  static int pictureBuffer(AVCodecContext* ctx, AVFrame* frame, int flags) {
    auto* d = static_cast<FfmpegDecoder*>(ctx->opaque);
    const FfmpegApi& ff = d->ff_;
    const auto format = AVPixelFormat(frame->format);
    const AVPixFmtDescriptor* desc = ff.av_pix_fmt_desc_get(format);
    constexpr uint64_t kTheirs = AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM;
    if (!desc || (desc->flags & kTheirs) || frame->width <= 0 || frame->height <= 0) {
      return ff.avcodec_default_get_buffer2(ctx, frame, flags);
    }
    int w = frame->width, h = frame->height;
    int align[AV_NUM_DATA_POINTERS];
    ff.avcodec_align_dimensions2(ctx, &w, &h, align);
    int linesizes[4];
    for (bool aligned = false; !aligned;) {
      if (ff.av_image_fill_linesizes(linesizes, format, w) < 0) return AVERROR(EINVAL);
      w += w & ~(w - 1);
      aligned = true;
      for (int i = 0; i < 4; ++i) aligned = aligned && align[i] > 0 && linesizes[i] % align[i] == 0;
    }
    size_t sizes[4];
    const ptrdiff_t strides[4] = {linesizes[0], linesizes[1], linesizes[2], linesizes[3]};
    if (ff.av_image_fill_plane_sizes(sizes, format, h, strides) < 0) return AVERROR(EINVAL);
    constexpr size_t kPlaneRoom = 16 + 64;
    size_t offsets[4], total = 0;
    for (int i = 0; i < 4; ++i) {
      offsets[i] = total;
      if (sizes[i]) total += (sizes[i] + kPlaneRoom + 63) / 64 * 64;
    }
    const std::shared_ptr<PicturePool>& pool = d->pictures_;
    uint8_t* block = pool->take(total);
    if (!block) return AVERROR(ENOMEM);
    frame->buf[0] = ff.av_buffer_create(block, total, &FfmpegDecoder::givePictureBack, pool.get(), 0);
    if (!frame->buf[0]) {
      pool->give(block);
      return AVERROR(ENOMEM);
    }
    for (int i = 0; i < 4; ++i) {
      frame->data[i] = sizes[i] ? block + offsets[i] : nullptr;
      frame->linesize[i] = sizes[i] ? linesizes[i] : 0;
    }
    frame->extended_data = frame->data;
    return 0;
  }

  static void givePictureBack(void* pool, uint8_t* block) { static_cast<PicturePool*>(pool)->give(block); }

  ReferenceTime frameTime(const AVFrame* f, AVRational timeBase) const {
    const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (pts == AV_NOPTS_VALUE) return -1;
    const int64_t t = ff_.av_rescale_q(pts, timeBase, AVRational{1, AV_TIME_BASE}) - origin_;
    return t * (kSecond / AV_TIME_BASE);
  }

  // Sound and pictures each decode into a frame of their own, since they may run on two threads.
  bool decode(AVCodecContext* ctx, const AVPacket* packet, const AudioOut& audio, const VideoOut& video) {
    if (ff_.avcodec_send_packet(ctx, packet) < 0 && packet) return true;  // a damaged packet is skipped
    AVFrame* frame = ctx == audio_ ? frame_ : picture_;
    while (ff_.avcodec_receive_frame(ctx, frame) == 0) {
      const bool ok = ctx == audio_ ? takeAudio(audio) : takeVideo(video);
      ff_.av_frame_unref(frame);
      if (!ok) return false;
    }
    return true;
  }

  bool takeAudio(const AudioOut& audio) {
    // A stream may change its channels, sample format or rate on the way (MPEG audio from
    // stereo to mono): the conversion follows the frame, or the frame is dropped.
    const int channels = frame_->ch_layout.nb_channels, rate = frame_->sample_rate;
    if (frame_->format != converterFormat_ || channels != converterChannels_ || rate != converterRate_) {
      converter_ = std::make_unique<AudioConverter>(frame_->format, channels, rate);
      converterFormat_ = frame_->format;
      converterChannels_ = channels;
      converterRate_ = rate;
    }
    if (!converter_->valid()) return true;
    const auto& pcm = converter_->convert(frame_->extended_data, frame_->nb_samples);
    size_t frames = pcm.size() / kMixChannels;
    const int16_t* p = pcm.data();
    if (audioSkipFrames_ < 0) {
      // After a seek: drop what lies before the target by the frame's time.
      const ReferenceTime t = frameTime(frame_, audioTimeBase_);
      audioSkipFrames_ = t >= 0 && t < skipUntil_ ? (skipUntil_ - t) * kMixRate / kSecond : 0;
    }
    const size_t drop = size_t(std::min<int64_t>(audioSkipFrames_, int64_t(frames)));
    audioSkipFrames_ -= int64_t(drop);
    frames -= drop;
    p += drop * kMixChannels;
    return frames == 0 || audio(p, frames);
  }

  bool takeVideo(const VideoOut& video) {
    const AVFrame* f = picture_;
    ReferenceTime t = frameTime(f, videoTimeBase_);
    // A picture without a time (the last out of the decoder, often) follows the one before; so
    // does one timed past the stream's end, whose time is damaged: waiting for it would hold
    // the movie up, without sound for as long as the damage says.
    if (t < 0 || (lastPictureTime_ > 0 && t > lastPictureTime_)) {
      t = lastVideoStart_ < 0 ? 0 : lastVideoStart_ + frameDuration_;
    }
    lastVideoStart_ = t;
    if (t + frameDuration_ <= skipUntil_) return true;
    // A picture no conversion takes is dropped here rather than queued.
    if (!ff_.sws_isSupportedInput(AVPixelFormat(f->format))) return true;
    AVFrame* held = ff_.av_frame_alloc();
    if (!held) return true;
    ff_.av_frame_move_ref(held, picture_);
    VideoFrame out;
    out.width = held->width;
    out.height = held->height;
    out.start = std::max<ReferenceTime>(t, 0);
    // The decoder takes other memory for its next pictures while this one is held; the pool
    // that the picture's block goes back to stays until then.
    out.picture = std::shared_ptr<const AVFrame>(held, [hold = hold_, pool = pictures_](const AVFrame* p) {
      (void)pool;
      AVFrame* owned = const_cast<AVFrame*>(p);
      hold->av_frame_free(&owned);
    });
    return video(std::move(out));
  }

  // First, so that the libraries go after everything of theirs.
  FfmpegHold hold_;
  const FfmpegApi& ff_;
  PinReader& reader_;
  // Where the pictures are decoded into; after the libraries, since pictures go back to it.
  const std::shared_ptr<PicturePool> pictures_ = PicturePool::shared();
  int64_t position_ = 0;
  AVIOContext* io_ = nullptr;
  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* audio_ = nullptr;
  AVCodecContext* video_ = nullptr;
  int audioIndex_ = -1;
  int videoIndex_ = -1;
  AVFrame* frame_ = nullptr;    // the sound's
  AVFrame* picture_ = nullptr;  // the pictures'
  AVPacket* packet_ = nullptr;
  int64_t origin_ = 0;
  AVRational audioTimeBase_{1, 1};
  AVRational videoTimeBase_{1, 1};
  ReferenceTime frameDuration_ = 0;
  ReferenceTime lastPictureTime_ = 0;  // no picture starts later; 0 when not known
  ReferenceTime skipUntil_ = 0;
  ReferenceTime lastVideoStart_ = -1;
  int64_t audioSkipFrames_ = 0;
  // What the conversion was made for.
  int converterFormat_ = -1;
  int converterChannels_ = 0;
  int converterRate_ = 0;
  std::unique_ptr<AudioConverter> converter_;
};

}  // namespace

std::unique_ptr<MediaDecoder> openWaveDecoder(PinReader& reader, std::string* why) {
  const int64_t total = reader.length();
  WaveLayout layout;
  auto read = [&reader](uint64_t position, size_t length, uint8_t* buffer) -> size_t {
    size_t done = 0;
    while (done < length) {
      const int32_t got = reader.read(int64_t(position + done), int32_t(std::min<size_t>(length - done, PinReader::kBufferSize)),
                                      buffer + done);
      if (got <= 0) break;
      done += size_t(got);
    }
    return done;
  };
  if (!readWaveLayout(read, uint64_t(total), layout, why)) return nullptr;
  std::vector<uint8_t> fmt(layout.formatLength);
  if (read(layout.formatOffset, fmt.size(), fmt.data()) != fmt.size()) return nullptr;
  WaveFormat format = WaveFormat::fromFileBytes(fmt);
  if (!format) {
    if (why) *why = "damaged format chunk";
    return nullptr;
  }
  auto decoder = std::make_unique<WaveDecoder>(reader, layout, std::move(format));
  if (!decoder->open(why)) return nullptr;
  return decoder;
}

std::unique_ptr<MediaDecoder> openFfmpegDecoder(PinReader& reader, std::string* why) {
  FfmpegHold ff = holdFfmpeg(why);
  if (!ff) return nullptr;
  auto decoder = std::make_unique<FfmpegDecoder>(reader, std::move(ff));
  if (!decoder->open(why)) return nullptr;
  return decoder;
}

}  // namespace platform
