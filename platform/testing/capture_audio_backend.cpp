#include "platform/testing/capture_audio_backend.h"

namespace platform {

CaptureAudioBackend::CaptureAudioBackend() { AudioMixer::instance().installCapture(true); }

CaptureAudioBackend::~CaptureAudioBackend() { AudioMixer::instance().installCapture(false); }

bool CaptureAudioBackend::pull(size_t count, uint32_t realMs) {
  AudioMixer& mixer = AudioMixer::instance();
  const bool ready = mixer.waitStreamsReady(count, realMs);
  const size_t at = samples_.size();
  samples_.resize(at + count * kMixChannels);
  mixer.mix(samples_.data() + at, count);
  return ready;
}

}  // namespace platform
