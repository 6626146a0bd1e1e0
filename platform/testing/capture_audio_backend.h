// The test backend of sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/audio_mixer.h"

namespace platform {

// Records the mix for tests. While it lives the mixer's device is closed and nothing plays in
// real time: pull mixes the next frames, first waiting (in real time, bounded) until every
// running stream holds them or has ended, so a decoder that lags never shows as silence.
class CaptureAudioBackend final : public AudioBackend {
 public:
  CaptureAudioBackend();
  ~CaptureAudioBackend() override;

  // Mixes count frames and appends them; false when the streams did not fill within realMs.
  bool pull(size_t count, uint32_t realMs = 20000);
  // Everything captured: interleaved stereo, frame n at n / 44100 s after the capture began.
  const std::vector<int16_t>& samples() const { return samples_; }
  int64_t framesCaptured() const { return int64_t(samples_.size() / kMixChannels); }
  void clear() { samples_.clear(); }

 private:
  std::vector<int16_t> samples_;
};

}  // namespace platform
