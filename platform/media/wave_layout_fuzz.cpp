// RIFF WAVE headers from outside: the chunk walk and the format record over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "platform/media/wave_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> image(data, size);
  platform::WaveLayout layout;
  if (platform::readWaveLayout(image, layout)) {
    if (layout.dataOffset + layout.dataLength > size) __builtin_trap();
    platform::WaveFormat f = platform::WaveFormat::fromFileBytes(image.subspan(layout.formatOffset, layout.formatLength));
    if (f) (void)f.fileBytes();
  }
  return 0;
}
