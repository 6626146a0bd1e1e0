// Whole-sound conversion of arbitrary bytes, with the Vorbis driver registered as the sound
// manager registers it: the size query, then the conversion into a buffer of that size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/pcm_conversion.h"
#include "media/sound_channel.h"
#include "platform/media/vorbis_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    platform::HACMDRIVERID id = nullptr;
    platform::acmDriverAddA(&id, nullptr, reinterpret_cast<intptr_t>(&platform::vorbisDriverProc), 0,
                            platform::ACM_DRIVERADDF_FUNCTION);
    return id != nullptr;
  }();
  (void)registered;
  std::span<const uint8_t> image(data, size);
  platform::WaveLayout layout;
  WAVEFORMATEX target;
  makePcmFormat(16, 2, 44100, target);
  if (platform::readWaveLayout(image, layout) && layout.formatLength >= 16) {
    const uint8_t* f = data + layout.formatOffset;
    makePcmFormat(16, platform::readLe16(f + 2), platform::readLe32(f + 4), target);
  }
  const uint32_t need = convertWaveImage(target, nullptr, 0, image);
  // The sound channel's own bound on what it converts whole.
  if (need == 0 || need > SoundChannel::kWholeConversionResultLimit) return 0;
  std::vector<uint8_t> out(need + 2048);
  const uint32_t n = convertWaveImage(target, out.data(), need, image);
  if (n > need) __builtin_trap();
  return 0;
}
