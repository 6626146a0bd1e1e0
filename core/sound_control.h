// What the engine asks of the sound front end.
#pragma once

#include <cstdint>

class SoundControl {
 public:
  virtual ~SoundControl() = default;

  // Stops effect slot 0 to 3 at once and forgets it; other slots do nothing.
  virtual void stopSe(int32_t slot) = 0;
  // Stops the voice channel at once when it is open.
  virtual void stopVoiceChannel() = 0;
};
