// What the engine asks of the sound front end and its movie player.
#pragma once

#include <cstdint>

#include "media/saved_sound_block.h"

class EngineOwner;
class KTEvent;
class KTFile;
class MoviePlayer;

// The user's sound settings that "save.dat" keeps.
struct SoundSettings {
  int32_t bgmOff = 0;
  int32_t seOff = 0;
  int32_t voiceOff = 0;
  int32_t bgmVolume = 60;
  int32_t voiceVolume = 100;
  int32_t seVolume = 100;
};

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
  // A movie plays and was opened as one that a click may end. Any thread; the graph is not
  // asked.
  virtual bool skippableMovieRunning() = 0;
  // The movie player, used on the user-interface thread; null without one.
  virtual MoviePlayer* moviePlayer() { return nullptr; }

  // Forgets the music and the looping effects and stops every channel.
  virtual void clear() = 0;
  // Resets the voice-end event.
  virtual void resetVoiceEnd() = 0;
  // Signalled when a voice, or an effect played with the end flag, has ended; null until init.
  virtual KTEvent* voiceEndEvent() = 0;
  virtual KTEvent* seEndEvent() = 0;
  // A system sound by name (the widgets' hover and click sounds); stops those playing.
  virtual void playSystemSe(const char* name) = 0;
  virtual void stopSystemSe() = 0;
  // The sound tags' calls. Names are the script's (null or empty: none); volume has no effect.
  // Music: mode 0 cuts the old piece, 1 fades it out, 2 fades the new one in; crossFade fades
  // the old one out. Whether the new file was opened.
  virtual bool playBgm(const char* name, int32_t mode, int32_t crossFade, int32_t volume, int32_t fadeMs,
                       int32_t loop, int32_t flags) = 0;
  // Effect slot 0 to 3; no name stops the slot. Whether the file was opened.
  virtual bool playSe(int32_t slot, const char* name, int32_t mode, int32_t volume, int32_t fadeMs, int32_t loop,
                      int32_t flags) = 0;
  // Voice n 0 to 9, raising the voice-end event at its end; no name stops it.
  virtual bool playVoice(const char* name, int32_t n, int32_t flags) = 0;
  virtual void stopVoice(int32_t n) = 0;
  // The SOUND tag's direct control of one channel: a game file by its own path played once at
  // once (false when it did not open), the channel closed, the current music faded out over
  // fadeMs and forgotten.
  virtual bool playFileOnChannel(int32_t channel, const char* path) = 0;
  virtual void closeChannel(int32_t channel) = 0;
  virtual void fadeOutMusic(int32_t fadeMs) = 0;
  // The current piece's position and length in 10-microsecond units (low 32 bits); 0 and 0
  // without music.
  virtual void bgmPosition(uint32_t& current, uint32_t& stop) = 0;
  // The current piece, when there is one, rises to full volume over 3000 ms.
  virtual void restoreBgmVolume() = 0;
  // The playing and stop positions of a channel in 100-ns units; false when it has no stream.
  virtual bool channelPosition(int32_t channel, int64_t& current, int64_t& stop) = 0;
  // The sound block of the slot file: the music and the looping effects.
  virtual void save(int32_t version, KTFile& file) = 0;
  // Starts the music and the looping effects a block names again (the block is read by
  // GameSound::readBlock, apart, so that a slot file is read whole first).
  virtual void applyBlock(const SavedSoundBlock& block) = 0;
  // The seven settings words of "save.dat": a leading word, the three off switches and the
  // three volumes.
  virtual void loadSettings(KTFile& file) = 0;
  virtual SoundSettings settings() const = 0;
  // The settings dialog's switches and volumes (0 to 100), in force at once.
  virtual void setBgmOff(bool off) = 0;
  virtual void setSeOff(bool off) = 0;
  virtual void setVoiceOff(bool off) = 0;
  virtual void setBgmVolume(int32_t volume) = 0;
  virtual void setVoiceVolume(int32_t volume) = 0;
};
