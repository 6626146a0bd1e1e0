#include "media/pcm_conversion.h"

#include <atomic>
#include <cstring>
#include <new>

using namespace platform;

namespace {

std::atomic<uint64_t> bytesAllocated{0};

std::unique_ptr<uint8_t[]> allocate(uint32_t size) {
  const uint32_t n = size == 0 ? 1 : size;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[n]);
  if (buffer) bytesAllocated += n;
  return buffer;
}


uint32_t blockAlignOf(const WAVEFORMATEX& f) { return f.nBlockAlign ? f.nBlockAlign : 1; }

}  // namespace

void makePcmFormat(uint16_t bits, uint16_t channels, uint32_t rate, WAVEFORMATEX& out) {
  out.wFormatTag = WAVE_FORMAT_PCM;
  out.nChannels = channels;
  out.nSamplesPerSec = rate;
  out.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
  out.nAvgBytesPerSec = rate * out.nBlockAlign;
  out.wBitsPerSample = bits;
  out.cbSize = 0;
}

uint32_t pcmBytesPerSecond(const WAVEFORMATEX& format) {
  return static_cast<uint16_t>(format.nChannels * format.wBitsPerSample / 8) * format.nSamplesPerSec;
}

MMRESULT AcmStream::open(const WAVEFORMATEX& sourceFormat, const WAVEFORMATEX& destinationFormat) {
  uint32_t largest = 0;
  if (MMRESULT r = acmMetrics(nullptr, ACM_METRIC_MAX_SIZE_FORMAT, &largest)) return r;
  WaveFormat request(largest);
  if (!request) return MMSYSERR_NOMEM;
  WAVEFORMATEX& q = *request.get();
  q = destinationFormat;
  q.cbSize = 0;
  if (q.wFormatTag == 0) q.wFormatTag = WAVE_FORMAT_PCM;
  if (q.wFormatTag == sourceFormat.wFormatTag) {
    if (q.nChannels == 0) q.nChannels = sourceFormat.nChannels;
    if (q.nSamplesPerSec == 0) q.nSamplesPerSec = sourceFormat.nSamplesPerSec;
    if (q.wBitsPerSample == 0) q.wBitsPerSample = sourceFormat.wBitsPerSample;
  } else {
    if (q.nChannels == 0) q.nChannels = sourceFormat.nChannels;
    if (q.nSamplesPerSec == 0) q.nSamplesPerSec = sourceFormat.nSamplesPerSec;
  }
  uint32_t flags = 0;
  if (q.wFormatTag) flags |= ACM_FORMATSUGGESTF_WFORMATTAG;
  if (q.nChannels) flags |= ACM_FORMATSUGGESTF_NCHANNELS;
  if (q.nSamplesPerSec) flags |= ACM_FORMATSUGGESTF_NSAMPLESPERSEC;
  if (q.wBitsPerSample) flags |= ACM_FORMATSUGGESTF_WBITSPERSAMPLE;
  if (MMRESULT r = acmFormatSuggest(nullptr, &sourceFormat, &q, largest, flags)) return r;
  source = WaveFormat::copyOf(sourceFormat);
  destination = WaveFormat::copyOf(q);
  return acmStreamOpen(&stream, driver, source.get(), destination.get(), nullptr, 0, 0, 0);
}

uint32_t AcmStream::streamSize(uint32_t bytes, uint32_t direction) {
  uint32_t out = 0;
  return acmStreamSize(stream, bytes, &out, direction) == MMSYSERR_NOERROR ? out : 0;
}

uint64_t conversionBytesAllocated() { return bytesAllocated.load(); }

MMRESULT AcmStream::sizeBuffers(const WAVEFORMATEX& sourceFormat, const WAVEFORMATEX& destinationFormat,
                                uint32_t sourceLength, uint32_t direction) {
  if (MMRESULT r = open(sourceFormat, destinationFormat)) return r;
  const WAVEFORMATEX& s = *source.get();
  const WAVEFORMATEX& d = *destination.get();
  const bool sourcePcm = s.wFormatTag == WAVE_FORMAT_PCM, destinationPcm = d.wFormatTag == WAVE_FORMAT_PCM;
  uint32_t destinationLength = 0;
  if (direction == ACM_STREAMSIZEF_SOURCE) {
    if (sourceLength == 0) {
      if (!sourcePcm) {
        sourceLength = blockAlignOf(s);
      } else if (!destinationPcm) {
        const uint32_t block = blockAlignOf(d);
        sourceLength = (d.nAvgBytesPerSec + block - 1) / block * block;
      } else {
        sourceLength = pcmBytesPerSecond(s);
      }
    }
    destinationLength = streamSize(sourceLength, ACM_STREAMSIZEF_SOURCE);
    sourceLength = streamSize(destinationLength, ACM_STREAMSIZEF_DESTINATION);
  } else {
    destinationLength = sourceLength;
    if (destinationLength == 0) {
      destinationLength = sourcePcm && destinationPcm ? pcmBytesPerSecond(d) : streamSize(0, ACM_STREAMSIZEF_DESTINATION);
    }
    sourceLength = streamSize(destinationLength, ACM_STREAMSIZEF_DESTINATION);
  }
  if (destinationLength == 0 || sourceLength == 0) return ACMERR_NOTPOSSIBLE;
  header = ACMSTREAMHEADER{};
  header.cbSrcLength = sourceLength;
  header.cbDstLength = destinationLength;
  return MMSYSERR_NOERROR;
}

MMRESULT AcmStream::prepareBuffers(const WAVEFORMATEX& sourceFormat, const WAVEFORMATEX& destinationFormat,
                                   uint32_t sourceLength, uint32_t direction) {
  if (MMRESULT r = sizeBuffers(sourceFormat, destinationFormat, sourceLength, direction)) return r;
  return allocateBuffers();
}

MMRESULT AcmStream::allocateBuffers() {
  sourceBuffer = allocate(header.cbSrcLength);
  if (!sourceBuffer) return MMSYSERR_NOMEM;
  header.pbSrc = sourceBuffer.get();
  if (!header.pbDst) {
    destinationBuffer = allocate(header.cbDstLength);
    if (!destinationBuffer) return MMSYSERR_NOMEM;
    header.pbDst = destinationBuffer.get();
  }
  return MMSYSERR_NOERROR;
}

MMRESULT AcmStream::close() {
  MMRESULT result = MMSYSERR_NOERROR;
  if (stream) {
    if (header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) acmStreamUnprepareHeader(stream, &header, 0);
    result = acmStreamClose(stream, 0);
    stream = nullptr;
  }
  source = WaveFormat();
  destination = WaveFormat();
  sourceBuffer.reset();
  destinationBuffer.reset();
  header = ACMSTREAMHEADER{};
  return result;
}

uint32_t convertWaveImage(const WAVEFORMATEX& dstFormat, uint8_t* out, uint32_t outSize, std::span<const uint8_t> image) {
  WaveLayout layout;
  if (!readWaveLayout(image, layout) || layout.dataLength == 0) return 0;
  const WaveFormat sourceFormat = WaveFormat::fromFileBytes(image.subspan(layout.formatOffset, layout.formatLength));
  if (!sourceFormat) return 0;

  AcmStream acm;
  if (acm.sizeBuffers(*sourceFormat.get(), dstFormat, layout.dataLength, ACM_STREAMSIZEF_SOURCE)) return 0;
  const WAVEFORMATEX& written = *acm.destination.get();
  const uint32_t formatLength = waveFormatFileSize(written);
  const uint32_t headerLength = 12 + 8 + formatLength + (layout.hasFact ? 12 : 0) + 8;
  const uint64_t needed = uint64_t(headerLength) + acm.header.cbDstLength;
  if (needed > 0xFFFFFFFFu) return 0;
  if (!out && outSize == 0) return static_cast<uint32_t>(needed);
  if (!out || outSize < headerLength) return 0;

  // The source buffer holds no more than the data; with room for the whole destination the
  // driver decodes straight into out, so the sound is written once, where it stays, and no
  // destination buffer is made.
  acm.header.cbSrcLength = std::min(layout.dataLength, acm.header.cbSrcLength);
  uint8_t* const data = out + headerLength;
  const bool direct = outSize - headerLength >= acm.header.cbDstLength;
  if (direct) acm.header.pbDst = data;
  if (acm.allocateBuffers()) return 0;
  std::memcpy(acm.sourceBuffer.get(), image.data() + layout.dataOffset, acm.header.cbSrcLength);
  if (!(acm.header.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) && acmStreamPrepareHeader(acm.stream, &acm.header, 0)) {
    return 0;
  }
  if (acmStreamConvert(acm.stream, &acm.header, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END)) {
    if (direct) std::memset(out, 0, outSize);
    return 0;
  }
  acmStreamUnprepareHeader(acm.stream, &acm.header, 0);

  const uint32_t n = std::min(acm.header.cbDstLengthUsed, outSize - headerLength);
  const uint32_t length = headerLength + n;
  // Every byte up to outSize ends zeroed or written; only those past the image need zeroing.
  std::memset(out + length, 0, outSize - length);
  uint8_t* p = out;
  std::memcpy(p, "RIFF", 4);
  writeLe32(p + 4, length - 8);
  std::memcpy(p + 8, "WAVEfmt ", 8);
  writeLe32(p + 16, formatLength);
  const std::vector<uint8_t> formatBytes = acm.destination.fileBytes();
  std::memcpy(p + 20, formatBytes.data(), formatLength);
  p += 20 + formatLength;
  if (layout.hasFact) {
    std::memcpy(p, "fact", 4);
    writeLe32(p + 4, 4);
    writeLe32(p + 8, layout.factValue);
    p += 12;
  }
  std::memcpy(p, "data", 4);
  writeLe32(p + 4, n);
  if (!direct) std::memcpy(data, acm.destinationBuffer.get(), n);
  return length;
}
