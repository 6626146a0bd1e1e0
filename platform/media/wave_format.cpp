#include "platform/media/wave_format.h"

#include <algorithm>
#include <cstring>

namespace platform {

bool isVorbisFormatTag(uint16_t tag) {
  return std::find(std::begin(kVorbisFormatTags), std::end(kVorbisFormatTags), tag) != std::end(kVorbisFormatTags);
}

size_t waveFormatSize(const WAVEFORMATEX& format) {
  return sizeof(WAVEFORMATEX) + (format.wFormatTag == WAVE_FORMAT_PCM ? 0 : format.cbSize);
}

uint32_t waveFormatFileSize(const WAVEFORMATEX& format) {
  return format.wFormatTag == WAVE_FORMAT_PCM ? 16u : 18u + format.cbSize;
}

WaveFormat::WaveFormat(size_t size) {
  size_ = std::max(size, sizeof(WAVEFORMATEX));
  storage_ = std::make_unique<uint64_t[]>((size_ + 7) / 8);
  new (storage_.get()) WAVEFORMATEX;
}

WaveFormat WaveFormat::copyOf(const WAVEFORMATEX& format) {
  WaveFormat out(waveFormatSize(format));
  *out.get() = format;
  if (format.wFormatTag != WAVE_FORMAT_PCM) {
    std::memcpy(waveFormatExtra(out.get()), waveFormatExtra(&format), format.cbSize);
  } else {
    out->cbSize = 0;
  }
  return out;
}

WaveFormat WaveFormat::fromFileBytes(std::span<const uint8_t> b) {
  if (b.size() < 16) return {};
  WAVEFORMATEX f;
  f.wFormatTag = readLe16(&b[0]);
  f.nChannels = readLe16(&b[2]);
  f.nSamplesPerSec = readLe32(&b[4]);
  f.nAvgBytesPerSec = readLe32(&b[8]);
  f.nBlockAlign = readLe16(&b[12]);
  f.wBitsPerSample = readLe16(&b[14]);
  f.cbSize = 0;
  if (f.wFormatTag != WAVE_FORMAT_PCM) {
    // A short record of another tag has no extra bytes; one that declares more than it holds
    // is damaged.
    if (b.size() >= 18) f.cbSize = readLe16(&b[16]);
    if (18u + f.cbSize > b.size() && f.cbSize != 0) return {};
  }
  WaveFormat out(waveFormatSize(f));
  *out.get() = f;
  if (f.cbSize) std::memcpy(waveFormatExtra(out.get()), &b[18], f.cbSize);
  return out;
}

std::vector<uint8_t> WaveFormat::fileBytes() const {
  const WAVEFORMATEX& f = *get();
  std::vector<uint8_t> b(waveFormatFileSize(f));
  writeLe16(&b[0], f.wFormatTag);
  writeLe16(&b[2], f.nChannels);
  writeLe32(&b[4], f.nSamplesPerSec);
  writeLe32(&b[8], f.nAvgBytesPerSec);
  writeLe16(&b[12], f.nBlockAlign);
  writeLe16(&b[14], f.wBitsPerSample);
  if (f.wFormatTag != WAVE_FORMAT_PCM) {
    writeLe16(&b[16], f.cbSize);
    std::memcpy(&b[18], waveFormatExtra(get()), f.cbSize);
  }
  return b;
}

namespace {

bool fail(std::string* reason, const char* text) {
  if (reason) *reason = text;
  return false;
}

}  // namespace

bool readWaveLayout(const WaveByteReader& read, uint64_t total, WaveLayout& out, std::string* reason) {
  out = WaveLayout{};
  uint8_t head[20];
  if (total < 20 || read(0, 20, head) != 20) return fail(reason, "shorter than a RIFF WAVE header");
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return fail(reason, "not RIFF WAVE");
  if (std::memcmp(head + 12, "fmt ", 4) != 0) return fail(reason, "the format chunk is not first");
  out.riffSize = readLe32(head + 4);
  // The walk stays inside the RIFF chunk and inside the bytes that are there.
  const uint64_t end = std::min<uint64_t>(8ull + out.riffSize, total);
  const uint32_t formatLength = readLe32(head + 16);
  if (formatLength < 16 || 20ull + formatLength > end) return fail(reason, "damaged format chunk");
  out.formatOffset = 20;
  out.formatLength = formatLength;

  uint64_t pos = 12;
  bool haveData = false;
  while (pos + 8 <= end) {
    uint8_t chunk[8];
    if (read(pos, 8, chunk) != 8) break;
    const uint32_t length = readLe32(chunk + 4);
    const uint64_t body = pos + 8;
    if (std::memcmp(chunk, "data", 4) == 0) {
      out.dataOffset = body;
      out.dataLength = static_cast<uint32_t>(std::min<uint64_t>(length, total - body));
      haveData = true;
      break;
    }
    if (std::memcmp(chunk, "fact", 4) == 0 && !out.hasFact && length >= 4 && body + 4 <= end) {
      uint8_t value[4];
      if (read(body, 4, value) == 4) {
        out.hasFact = true;
        out.factValue = readLe32(value);
      }
    }
    pos = body + length + (length & 1);
  }
  if (!haveData) return fail(reason, "no data chunk");
  return true;
}

bool readWaveLayout(std::span<const uint8_t> image, WaveLayout& out, std::string* reason) {
  return readWaveLayout(
      [image](uint64_t position, size_t length, uint8_t* buffer) -> size_t {
        if (position >= image.size()) return 0;
        size_t n = std::min<uint64_t>(length, image.size() - position);
        std::memcpy(buffer, image.data() + position, n);
        return n;
      },
      image.size(), out, reason);
}

std::vector<uint8_t> buildWaveImage(const WAVEFORMATEX& format, std::span<const uint8_t> data, const uint32_t* fact) {
  const std::vector<uint8_t> fmt = WaveFormat::copyOf(format).fileBytes();
  const size_t size = 12 + 8 + fmt.size() + (fact ? 12 : 0) + 8 + data.size() + (data.size() & 1);
  std::vector<uint8_t> out(size);
  uint8_t* p = out.data();
  std::memcpy(p, "RIFF", 4);
  writeLe32(p + 4, static_cast<uint32_t>(size - 8));
  std::memcpy(p + 8, "WAVEfmt ", 8);
  writeLe32(p + 16, static_cast<uint32_t>(fmt.size()));
  std::memcpy(p + 20, fmt.data(), fmt.size());
  p += 20 + fmt.size();
  if (fact) {
    std::memcpy(p, "fact", 4);
    writeLe32(p + 4, 4);
    writeLe32(p + 8, *fact);
    p += 12;
  }
  std::memcpy(p, "data", 4);
  writeLe32(p + 4, static_cast<uint32_t>(data.size()));
  if (!data.empty()) std::memcpy(p + 8, data.data(), data.size());
  return out;
}

}  // namespace platform
