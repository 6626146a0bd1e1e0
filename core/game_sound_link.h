// The engine's hold on the sound front end: SoundControl over a GameSound. The SOUND tag's
// channels, the sound block of the slot files and the settings words of "save.dat" go through
// it, and the front end's movie player.
#pragma once

#include "core/sound_control.h"
#include "media/game_sound.h"

// Holds the GameSound by reference, so the GameSound must outlive this link. The bodiless
// overrides are defined in game_sound_link.cpp, and the rest forward straight to the GameSound.
class GameSoundLink : public SoundControl {
 public:
  explicit GameSoundLink(GameSound& sound) : sound_(sound) {}

  void init(EngineOwner* owner) override;
  // Shutdown goes to the sound manager, not to the GameSound itself.
  void shutdown() override { sound_.manager().shutdown(); }
  void stopSe(int32_t slot) override { sound_.stopSe(slot); }
  // Always stops voice 0, while stopVoice(n) passes its own n.
  void stopVoiceChannel() override { sound_.stopVoice(0); }
  // True only while a movie is both running and skippable.
  bool skippableMovieRunning() override { return sound_.movie().running() && sound_.movie().skippable(); }
  MoviePlayer* moviePlayer() override { return &sound_.movie(); }

  void clear() override { sound_.clear(); }
  // Resets the same manager-owned event whose address voiceEndEvent returns.
  void resetVoiceEnd() override { sound_.manager().voiceEndEvent().reset(); }
  KTEvent* voiceEndEvent() override { return &sound_.manager().voiceEndEvent(); }
  KTEvent* seEndEvent() override { return &sound_.manager().seEndEvent(); }
  void playSystemSe(const char* name) override { sound_.playSystemSe(name); }
  void stopSystemSe() override { sound_.stopSystemSe(); }

  // All arguments are passed through unchanged and in the same order.
  bool playBgm(const char* name, int32_t mode, int32_t crossFade, int32_t volume, int32_t fadeMs, int32_t loop,
               int32_t flags) override {
    return sound_.playBgm(name, mode, crossFade, volume, fadeMs, loop, flags);
  }
  bool playSe(int32_t slot, const char* name, int32_t mode, int32_t volume, int32_t fadeMs, int32_t loop,
              int32_t flags) override {
    return sound_.playSe(slot, name, mode, volume, fadeMs, loop, flags);
  }
  bool playVoice(const char* name, int32_t n, int32_t flags) override { return sound_.playVoice(name, n, flags); }
  void stopVoice(int32_t n) override { sound_.stopVoice(n); }
  bool playFileOnChannel(int32_t channel, const char* path) override;
  void closeChannel(int32_t channel) override;
  void fadeOutMusic(int32_t fadeMs) override;
  // Unlike channelPosition, this gives no success flag; the GameSound alone fills current and
  // stop.
  void bgmPosition(uint32_t& current, uint32_t& stop) override { sound_.bgmPosition(current, stop); }
  void restoreBgmVolume() override;
  bool channelPosition(int32_t channel, int64_t& current, int64_t& stop) override;

  // The slot file's version goes to the GameSound, which writes the sound block.
  void save(int32_t version, KTFile& file) override { sound_.save(version, file); }
  void applyBlock(const SavedSoundBlock& block) override { sound_.applyBlock(block); }
  // Reads the sound settings words from the open file into the GameSound.
  void loadSettings(KTFile& file) override { sound_.loadSettings(file); }
  SoundSettings settings() const override;
  void setBgmOff(bool off) override { sound_.setBgmOff(off); }
  void setSeOff(bool off) override { sound_.setSeOff(off); }
  void setVoiceOff(bool off) override { sound_.setVoiceOff(off); }
  void setBgmVolume(int32_t volume) override { sound_.setBgmVolume(volume); }
  void setVoiceVolume(int32_t volume) override { sound_.setVoiceVolume(volume); }

 private:
  GameSound& sound_;
};
