// The compression manager's PCM converter: 8- and 16-bit samples, mono to stereo and back,
// the same channel count otherwise, at the source's rate (one that sound is recorded at).
#include <algorithm>
#include <cstring>

#include "platform/media/acm.h"

namespace platform {
namespace {

bool pcmUsable(const WAVEFORMATEX& f) {
  return f.wFormatTag == WAVE_FORMAT_PCM && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) && f.nChannels >= 1 &&
         f.nChannels <= 8 && soundRateUsable(f.nSamplesPerSec);
}

uint32_t blockOf(const WAVEFORMATEX& f) { return f.nChannels * (f.wBitsPerSample / 8u); }

bool pairUsable(const WAVEFORMATEX& s, const WAVEFORMATEX& d) {
  if (!pcmUsable(s) || !pcmUsable(d) || s.nSamplesPerSec != d.nSamplesPerSec) return false;
  return s.nChannels == d.nChannels || (s.nChannels <= 2 && d.nChannels <= 2);
}

int32_t sampleAt(const uint8_t* frame, uint32_t channel, uint16_t bits) {
  if (bits == 8) return (int32_t(frame[channel]) - 128) << 8;
  return int16_t(readLe16(frame + 2 * channel));
}

void putSample(uint8_t* frame, uint32_t channel, uint16_t bits, int32_t v) {
  if (bits == 8) {
    frame[channel] = uint8_t((v >> 8) + 128);
  } else {
    writeLe16(frame + 2 * channel, uint16_t(int16_t(v)));
  }
}

MMRESULT convert(const AcmDriverStream& s, ACMSTREAMHEADER& h) {
  const WAVEFORMATEX& src = *s.source;
  const WAVEFORMATEX& dst = *s.destination;
  const uint32_t sb = blockOf(src), db = blockOf(dst);
  const uint32_t frames = std::min(h.cbSrcLength / sb, h.cbDstLength / db);
  if (src.nChannels == dst.nChannels && src.wBitsPerSample == dst.wBitsPerSample) {
    std::memmove(h.pbDst, h.pbSrc, size_t(frames) * sb);
  } else {
    for (uint32_t i = 0; i < frames; ++i) {
      const uint8_t* in = h.pbSrc + size_t(i) * sb;
      uint8_t* out = h.pbDst + size_t(i) * db;
      for (uint32_t c = 0; c < dst.nChannels; ++c) {
        int32_t v;
        if (src.nChannels == dst.nChannels) {
          v = sampleAt(in, c, src.wBitsPerSample);
        } else if (src.nChannels == 1) {
          v = sampleAt(in, 0, src.wBitsPerSample);
        } else {
          v = (sampleAt(in, 0, src.wBitsPerSample) + sampleAt(in, 1, src.wBitsPerSample)) / 2;
        }
        putSample(out, c, dst.wBitsPerSample, v);
      }
    }
  }
  h.cbSrcLengthUsed = frames * sb;
  h.cbDstLengthUsed = frames * db;
  return MMSYSERR_NOERROR;
}

MMRESULT suggest(const AcmFormatSuggestRequest& r) {
  const WAVEFORMATEX& s = *r.source;
  if (!pcmUsable(s)) return ACMERR_NOTPOSSIBLE;
  WAVEFORMATEX d = s;
  if (!applyPcmSuggestion(r, d)) return ACMERR_NOTPOSSIBLE;
  if (!pairUsable(s, d)) return ACMERR_NOTPOSSIBLE;
  *r.destination = d;
  return MMSYSERR_NOERROR;
}

}  // namespace

intptr_t pcmConverterDriverProc(uintptr_t, HACMDRIVERID, uint32_t message, intptr_t p1, intptr_t p2) {
  switch (message) {
    case kAcmDriverOpen:
      return 1;
    case kAcmDriverClose:
      return 0;
    case kAcmDriverMaxFormatSize:
      return sizeof(WAVEFORMATEX);
    case kAcmDriverFormatSuggest:
      return suggest(*reinterpret_cast<const AcmFormatSuggestRequest*>(p1));
    case kAcmDriverStreamOpen: {
      auto* s = reinterpret_cast<AcmDriverStream*>(p1);
      return pairUsable(*s->source, *s->destination) ? MMSYSERR_NOERROR : ACMERR_NOTPOSSIBLE;
    }
    case kAcmDriverStreamClose:
      return MMSYSERR_NOERROR;
    case kAcmDriverStreamSize: {
      const auto* s = reinterpret_cast<const AcmDriverStream*>(p1);
      auto* r = reinterpret_cast<AcmStreamSizeRequest*>(p2);
      const uint32_t sb = blockOf(*s->source), db = blockOf(*s->destination);
      const uint64_t out = (r->flags & ACM_STREAMSIZEF_DESTINATION) ? uint64_t(r->input / db) * sb
                                                                    : uint64_t(r->input / sb) * db;
      if (out > 0xFFFFFFFFu) return ACMERR_NOTPOSSIBLE;
      r->output = static_cast<uint32_t>(out);
      return MMSYSERR_NOERROR;
    }
    case kAcmDriverStreamConvert: {
      const auto* s = reinterpret_cast<const AcmDriverStream*>(p1);
      auto* r = reinterpret_cast<AcmConvertRequest*>(p2);
      return convert(*s, *r->header);
    }
    default:
      return MMSYSERR_NOTSUPPORTED;
  }
}

}  // namespace platform
