// Whole-sound conversion: a RIFF WAVE image in any format the compression manager decodes
// becomes a new RIFF WAVE image in a given PCM format, in one conversion call.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/media/acm.h"
#include "platform/media/wave_format.h"

using platform::WAVEFORMATEX;

// One conversion: the formats, the stream and its one header. Every operation returns the
// manager's result (0 = success); a failed allocation gives a non-zero result.
struct AcmStream {
  platform::WaveFormat source;
  platform::WaveFormat destination;
  platform::HACMSTREAM stream = nullptr;
  platform::ACMSTREAMHEADER header;
  platform::HACMDRIVER driver = nullptr;  // any driver
  std::unique_ptr<uint8_t[]> sourceBuffer;
  std::unique_ptr<uint8_t[]> destinationBuffer;

  AcmStream() = default;
  ~AcmStream() { release(); }
  AcmStream(const AcmStream&) = delete;
  AcmStream& operator=(const AcmStream&) = delete;

  // Asks the drivers for the destination format nearest to destination and opens the stream.
  platform::MMRESULT open(const WAVEFORMATEX& sourceFormat, const WAVEFORMATEX& destinationFormat);
  // Opens, then sizes both buffers from sourceLength (sizing from the source) or from the
  // destination, a length of 0 picking one first; the header gets the lengths and no buffer.
  platform::MMRESULT sizeBuffers(const WAVEFORMATEX& sourceFormat, const WAVEFORMATEX& destinationFormat,
                                 uint32_t sourceLength, uint32_t direction);
  // sizeBuffers, then allocates both buffers.
  platform::MMRESULT prepareBuffers(const WAVEFORMATEX& sourceFormat, const WAVEFORMATEX& destinationFormat,
                                    uint32_t sourceLength, uint32_t direction);
  // Allocates the source buffer, and the destination buffer unless the header already points to
  // room of its length.
  platform::MMRESULT allocateBuffers();
  // The size the manager gives for bytes in that direction; 0 when it fails.
  uint32_t streamSize(uint32_t bytes, uint32_t direction);
  platform::MMRESULT close();
  // The same as close, for unwinding.
  platform::MMRESULT release() { return close(); }
};

// Fills a PCM format: block align channels x bits / 8 (16-bit arithmetic), rate x block align
// bytes per second.
void makePcmFormat(uint16_t bits, uint16_t channels, uint32_t rate, WAVEFORMATEX& out);
// One second of PCM in format: (channels x bits / 8, as 16 bits) x rate.
uint32_t pcmBytesPerSecond(const WAVEFORMATEX& format);

// The bytes of buffers the conversions of this process have allocated so far.
uint64_t conversionBytesAllocated();

// Converts the whole image into dstFormat and writes a RIFF WAVE image of at most outSize bytes
// into out; with out null and outSize 0, the size the full image needs. 0 on any failure: no RIFF
// WAVE with "fmt " first, no or an empty "data" chunk, no driver, a refused format, no memory, a
// failed conversion, or room too small for the header. The size query allocates nothing.
uint32_t convertWaveImage(const WAVEFORMATEX& dstFormat, uint8_t* out, uint32_t outSize, std::span<const uint8_t> image);
