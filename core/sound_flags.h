// What Game notes of the sounds its tags started, for the waits that end with them.
#pragma once

struct SoundFlags {
  // A voice played by the VOICE tag plays.
  bool voicePlaying = false;
  // An effect sound played by the SE tag plays.
  bool sePlaying = false;
};
