// What the engine asks of the sound front end and its movie player.
#pragma once

#include <cstdint>

class EngineOwner;

class SoundControl {
 public:
  virtual ~SoundControl() = default;

  // Builds the sound objects on the calling thread (the engine thread) for the owner window.
  virtual void init(EngineOwner* owner) = 0;
  // Stops every sound (the sound manager's shutdown).
  virtual void shutdown() = 0;
  // Stops effect slot 0 to 3 at once and forgets it; other slots do nothing.
  virtual void stopSe(int32_t slot) = 0;
  // Stops the voice channel at once when it is open.
  virtual void stopVoiceChannel() = 0;
  // A movie plays (its graph reports the running state within 100 ms) and was opened as
  // one that a click may end.
  virtual bool skippableMovieRunning() = 0;
};
