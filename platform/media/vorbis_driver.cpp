#include "platform/media/vorbis_driver.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/modules/module.h"

namespace platform {
namespace {

// Without the stream's end in hand, vorbisfile is only asked to decode while this much undecoded
// input is buffered, so its reads (64 KiB at a time) never see a false end.
constexpr size_t kLookahead = 3 * 65536;

struct VorbisStream {
  std::vector<uint8_t> input;
  size_t readPos = 0;
  bool ended = false;  // the last source bytes have arrived
  bool opened = false;
  bool finished = false;  // vorbisfile reported the stream's end
  OggVorbis_File file{};
  int word = 2;

  ~VorbisStream() {
    if (opened) ov_clear(&file);
  }

  static size_t read(void* ptr, size_t size, size_t count, void* self) {
    auto* s = static_cast<VorbisStream*>(self);
    const size_t want = size * count;
    const size_t n = std::min(want, s->input.size() - s->readPos);
    if (n == 0) return 0;  // nothing held yet, or all of it read
    std::memcpy(ptr, s->input.data() + s->readPos, n);
    s->readPos += n;
    return size == 0 ? 0 : n / size;
  }

  bool canDecode() const { return ended || input.size() - readPos >= kLookahead; }

  void compact() {
    if (readPos > (1u << 20)) {
      input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(readPos));
      readPos = 0;
    }
  }
};

// A format no Vorbis stream can have (more channels than the codec carries, a rate no sound is
// recorded at) is refused before anything is sized for it.
bool vorbisSource(const WAVEFORMATEX& f) {
  return isVorbisFormatTag(f.wFormatTag) && f.nChannels >= 1 && f.nChannels <= kMostVorbisChannels &&
         soundRateUsable(f.nSamplesPerSec);
}

// The most frames an Ogg Vorbis stream decodes to per byte: a packet gives at most half the
// largest block (8192 samples) and takes at least one byte and its lacing value.
constexpr uint64_t kMostFramesPerByte = 8192 / 2 / 2;

bool destinationUsable(const WAVEFORMATEX& s, const WAVEFORMATEX& d) {
  return d.wFormatTag == WAVE_FORMAT_PCM && (d.wBitsPerSample == 8 || d.wBitsPerSample == 16) &&
         d.nChannels == s.nChannels && d.nSamplesPerSec == s.nSamplesPerSec;
}

uint64_t pcmPerSecond(const WAVEFORMATEX& d) { return uint64_t(d.nSamplesPerSec) * d.nChannels * (d.wBitsPerSample / 8); }

// The compressed bytes per second: the format's average, else a modest 88 kbit/s.
uint64_t compressedPerSecond(const WAVEFORMATEX& s) {
  // No real Vorbis stream is leaner than 16 kbit/s; a smaller claim would size absurd buffers.
  return s.nAvgBytesPerSec ? std::max<uint32_t>(s.nAvgBytesPerSec, 2000) : 11025;
}

MMRESULT suggest(const AcmFormatSuggestRequest& r) {
  const WAVEFORMATEX& s = *r.source;
  if (!vorbisSource(s)) return ACMERR_NOTPOSSIBLE;
  WAVEFORMATEX d{};
  d.nChannels = s.nChannels;
  d.nSamplesPerSec = s.nSamplesPerSec;
  d.wBitsPerSample = 16;
  if (!applyPcmSuggestion(r, d)) return ACMERR_NOTPOSSIBLE;
  if (!destinationUsable(s, d)) return ACMERR_NOTPOSSIBLE;
  *r.destination = d;
  return MMSYSERR_NOERROR;
}

MMRESULT size(const AcmDriverStream& s, AcmStreamSizeRequest& r) {
  const uint64_t pcm = pcmPerSecond(*s.destination);
  const uint64_t packed = compressedPerSecond(*s.source);
  const uint64_t block = s.destination->nBlockAlign ? s.destination->nBlockAlign : 1;
  if (pcm == 0) return ACMERR_NOTPOSSIBLE;
  uint64_t out;
  if (r.flags & ACM_STREAMSIZEF_DESTINATION) {
    out = (uint64_t(r.input) * packed + pcm - 1) / pcm;
  } else {
    // Half as much again as the average rate gives, so a stream that varies around its average
    // still fits; never more than the bytes can decode to.
    out = (uint64_t(r.input) * pcm * 3 / 2 + packed - 1) / packed;
    out = std::min(out, uint64_t(r.input) * kMostFramesPerByte * block);
    out = (out + block - 1) / block * block;
  }
  if (out > 0x7FFFFFFFu) return ACMERR_NOTPOSSIBLE;
  r.output = static_cast<uint32_t>(out);
  return MMSYSERR_NOERROR;
}

MMRESULT convert(AcmDriverStream& ds, AcmConvertRequest& r) {
  auto* s = reinterpret_cast<VorbisStream*>(ds.state);
  ACMSTREAMHEADER& h = *r.header;
  s->input.insert(s->input.end(), h.pbSrc, h.pbSrc + h.cbSrcLength);
  h.cbSrcLengthUsed = h.cbSrcLength;
  if (r.flags & ACM_STREAMCONVERTF_END) s->ended = true;
  if (!s->opened) {
    if (!s->canDecode()) return MMSYSERR_NOERROR;
    ov_callbacks callbacks{&VorbisStream::read, nullptr, nullptr, nullptr};
    if (ov_open_callbacks(s, &s->file, nullptr, 0, callbacks) != 0) return ACMERR_NOTPOSSIBLE;
    s->opened = true;
    const vorbis_info* info = ov_info(&s->file, -1);
    if (!info || info->channels != ds.source->nChannels || uint32_t(info->rate) != ds.source->nSamplesPerSec) {
      return ACMERR_NOTPOSSIBLE;
    }
  }
  uint32_t written = 0;
  const uint32_t block = ds.destination->nBlockAlign;
  while (!s->finished && s->canDecode() && h.cbDstLength - written >= block) {
    int section = 0;
    const uint32_t room = (h.cbDstLength - written) / block * block;
    const long n = ov_read(&s->file, reinterpret_cast<char*>(h.pbDst + written), static_cast<int>(std::min<uint32_t>(room, 1u << 30)),
                           0, s->word, s->word == 2 ? 1 : 0, &section);
    if (n == 0) {
      s->finished = true;
    } else if (n == OV_HOLE) {
      continue;
    } else if (n < 0) {
      return ACMERR_NOTPOSSIBLE;
    } else {
      written += static_cast<uint32_t>(n);
    }
  }
  h.cbDstLengthUsed = written;
  s->compact();
  // A conversion of the whole sound in one call must take all of it: a sound that does not fit
  // its destination is refused rather than cut.
  const uint32_t whole = ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END;
  if ((r.flags & whole) == whole && !s->finished) return ACMERR_NOTPOSSIBLE;
  return MMSYSERR_NOERROR;
}

}  // namespace

intptr_t vorbisDriverProc(uintptr_t, HACMDRIVERID, uint32_t message, intptr_t p1, intptr_t p2) {
  switch (message) {
    case kAcmDriverOpen:
      return 1;
    case kAcmDriverClose:
      return 0;
    case kAcmDriverMaxFormatSize:
      return sizeof(WAVEFORMATEX) + 64;
    case kAcmDriverFormatSuggest:
      return suggest(*reinterpret_cast<const AcmFormatSuggestRequest*>(p1));
    case kAcmDriverStreamOpen: {
      auto* ds = reinterpret_cast<AcmDriverStream*>(p1);
      if (!vorbisSource(*ds->source) || !destinationUsable(*ds->source, *ds->destination)) return ACMERR_NOTPOSSIBLE;
      auto stream = std::make_unique<VorbisStream>();
      stream->word = ds->destination->wBitsPerSample / 8;
      ds->state = reinterpret_cast<uintptr_t>(stream.release());
      return MMSYSERR_NOERROR;
    }
    case kAcmDriverStreamClose: {
      auto* ds = reinterpret_cast<AcmDriverStream*>(p1);
      delete reinterpret_cast<VorbisStream*>(ds->state);
      ds->state = 0;
      return MMSYSERR_NOERROR;
    }
    case kAcmDriverStreamSize:
      return size(*reinterpret_cast<const AcmDriverStream*>(p1), *reinterpret_cast<AcmStreamSizeRequest*>(p2));
    case kAcmDriverStreamConvert:
      return convert(*reinterpret_cast<AcmDriverStream*>(p1), *reinterpret_cast<AcmConvertRequest*>(p2));
    default:
      return MMSYSERR_NOTSUPPORTED;
  }
}

void registerVorbisModule() {
  registerBuiltinModule(kVorbisModuleName, {{"DriverProc", reinterpret_cast<void*>(&vorbisDriverProc)}});
}

}  // namespace platform
