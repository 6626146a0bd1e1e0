// Wave formats and our RIFF WAVE reader. In memory a format is a WAVEFORMATEX followed by its
// cbSize extra bytes; in a file it is 16 bytes for PCM and 18 + cbSize for any other tag, all
// numbers little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

struct WAVEFORMATEX {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
// The format tags of Ogg Vorbis in a WAVE file: the data chunk holds an Ogg Vorbis stream.
inline constexpr uint16_t kVorbisFormatTags[] = {0x674F, 0x6750, 0x6751, 0x676F, 0x6770, 0x6771};
bool isVorbisFormatTag(uint16_t tag);
// An Ogg Vorbis stream has 1 to 255 channels.
inline constexpr uint32_t kMostVorbisChannels = 255;

// The sample rates sound is recorded at. A stream outside them is damage: every decoder and
// converter refuses it, since the work and memory a conversion needs grow with the rate and its
// ratio to the mixing rate.
inline constexpr uint32_t kLowestSoundRate = 100;
inline constexpr uint32_t kHighestSoundRate = 384000;
inline bool soundRateUsable(uint32_t rate) { return rate >= kLowestSoundRate && rate <= kHighestSoundRate; }

// Bytes of a format record in memory: sizeof(WAVEFORMATEX) + cbSize (none for PCM).
size_t waveFormatSize(const WAVEFORMATEX& format);
// The extra bytes behind a format record.
inline uint8_t* waveFormatExtra(WAVEFORMATEX* format) { return reinterpret_cast<uint8_t*>(format + 1); }
inline const uint8_t* waveFormatExtra(const WAVEFORMATEX* format) {
  return reinterpret_cast<const uint8_t*>(format + 1);
}
// Bytes of the format in a file: 16 for PCM, 18 + cbSize otherwise.
uint32_t waveFormatFileSize(const WAVEFORMATEX& format);

// An owned format record with room for its extra bytes.
class WaveFormat {
 public:
  WaveFormat() = default;
  // A record with room for size bytes (at least sizeof(WAVEFORMATEX)), zero-filled.
  explicit WaveFormat(size_t size);
  // A copy of format and its extra bytes (none for PCM).
  static WaveFormat copyOf(const WAVEFORMATEX& format);
  // From the file bytes of a format chunk; empty when they are too short for what they declare.
  static WaveFormat fromFileBytes(std::span<const uint8_t> bytes);

  WAVEFORMATEX* get() const { return reinterpret_cast<WAVEFORMATEX*>(storage_.get()); }
  WAVEFORMATEX* operator->() const { return get(); }
  explicit operator bool() const { return storage_ != nullptr; }
  size_t capacity() const { return size_; }
  // The file bytes (16 for PCM, 18 + cbSize otherwise).
  std::vector<uint8_t> fileBytes() const;

 private:
  std::unique_ptr<uint64_t[]> storage_;
  size_t size_ = 0;
};

// Where the chunks of a RIFF WAVE image lie. The "fmt " chunk must come first, at byte 12.
struct WaveLayout {
  uint32_t riffSize = 0;
  uint64_t formatOffset = 0;  // the format record's first byte (20)
  uint32_t formatLength = 0;
  bool hasFact = false;
  uint32_t factValue = 0;
  uint64_t dataOffset = 0;
  uint32_t dataLength = 0;  // cut to the bytes present
};

// Reads length bytes at position into buffer; the bytes delivered.
using WaveByteReader = std::function<size_t(uint64_t position, size_t length, uint8_t* buffer)>;

// Walks the chunks: "RIFF", size, "WAVE", "fmt " at 12, then chunks of {id, u32 length, data,
// a pad byte after an odd length} while below 8 + the RIFF size and inside the total bytes. The
// first "fact" chunk is noted; the walk ends at the "data" chunk, whose length is cut to the bytes
// present. False, with a reason, for anything else: no RIFF WAVE, "fmt " not first, a format chunk
// shorter than its record, no "data" chunk.
bool readWaveLayout(const WaveByteReader& read, uint64_t totalLength, WaveLayout& out, std::string* reason = nullptr);
bool readWaveLayout(std::span<const uint8_t> image, WaveLayout& out, std::string* reason = nullptr);

// Little-endian helpers.
inline uint32_t readLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t readLe16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void writeLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void writeLe16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// A RIFF WAVE image: header, format, an optional "fact" chunk, then "data" with the bytes.
std::vector<uint8_t> buildWaveImage(const WAVEFORMATEX& format, std::span<const uint8_t> data,
                                    const uint32_t* fact = nullptr);

}  // namespace platform
