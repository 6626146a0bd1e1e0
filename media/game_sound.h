// GameSound: the game's view of sound. Background music alternates between channels 0 and 1 so
// that a new piece can start while the old one fades out; four effect slots play on channels 2
// to 5, voice n on channel n + 6, the widgets' system sounds on the highest free channel of 8
// to 12. It keeps three volumes and three off switches, and the sound part of the save data.
// It holds the movie player, which the user-interface thread drives.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/kt_file.h"
#include "foundation/kt_string.h"
#include "media/movie_player.h"
#include "media/saved_sound_block.h"
#include "media/sound_manager.h"

class GameSound {
 public:
  // Modes of playBgm and playSe.
  static constexpr int32_t kNormal = 0;
  static constexpr int32_t kFadeOut = 1;
  static constexpr int32_t kFadeIn = 2;
  static constexpr int32_t kSeSlots = 4;
  static constexpr int32_t kVoices = 10;
  // The channel of effect slot 0 and of voice 0.
  static constexpr int32_t kFirstSeChannel = 2;
  static constexpr int32_t kFirstVoiceChannel = 6;

  GameSound();
  virtual ~GameSound();
  GameSound(const GameSound&) = delete;
  GameSound& operator=(const GameSound&) = delete;

  // The manager for the owner window; off switches cleared, volumes 60 (music) and 100, the
  // effect slots forgotten. The music's name, loop and flags stay.
  void init(platform::WindowHandle owner);

  // A new piece (name, from "SOUND\") on the other music channel, or none to stop the music.
  // mode: 0 cuts the old piece, 1 fades it out, 2 fades the new one in; crossFade fades the old
  // piece out over fadeMs. volume has no effect. Whether the new file was opened.
  bool playBgm(const char* name, int32_t mode, int32_t crossFade, int32_t volume, int32_t fadeMs, int32_t loop,
               int32_t flags);
  // Effect slot 0..3 (channel slot + 2); no name stops the slot. Other slots do nothing.
  bool playSe(int32_t slot, const char* name, int32_t mode, int32_t volume, int32_t fadeMs, int32_t loop, int32_t flags);
  // Stops slot 0..3 at once, closes its channel and forgets it.
  void stopSe(int32_t slot);
  // Voice n 0..9 from "VOICE\" on channel n + 6, raising the voice-end event at its end; no name
  // stops that voice.
  bool playVoice(const char* name, int32_t n, int32_t flags);
  void stopVoice(int32_t n);
  // A system sound; one already loaded on its channel is played again without reading the file
  // (then false).
  bool playSystemSe(const char* name);
  void stopSystemSe();
  // Forgets the music and the effect slots and stops every channel.
  void clear();
  // Forgets the music's name only (a following save stores no music).
  void forgetBgm() { bgmName_.clear(); }

  void setBgmOff(bool on);
  void setSeOff(bool on);
  void setVoiceOff(bool on);
  void setBgmVolume(int32_t volume);
  void setVoiceVolume(int32_t volume);
  // The current piece's position and length in 10-microsecond units (low 32 bits); 0 and 0
  // without music.
  void bgmPosition(uint32_t& current, uint32_t& stop);

  // The sound block of a slot file: the music's name (loop and flags from version 4), and from
  // version 4 the four looping effects. A short write raises KTErrorException.
  void save(int32_t version, KTFile& file);
  // What a block names, read apart from starting it, so that a slot file is read whole before
  // anything plays.
  using SavedBlock = SavedSoundBlock;
  // Damage raises KTErrorException.
  static SavedBlock readBlock(KTFile& file, int32_t version);
  // Writes a block of that content, as save does; a short write raises KTErrorException.
  static void writeBlock(const SavedBlock& block, int32_t version, KTFile& file);
  // Starts what the block names again.
  void applyBlock(const SavedBlock& block);
  void load(KTFile& file, int32_t version) { applyBlock(readBlock(file, version)); }
  // The seven settings words of "save.dat": a leading word, the three off switches, the music,
  // voice and effect volumes. The effect volume then becomes 100; nothing is re-applied.
  void loadSettings(KTFile& file);

  SoundManager& manager() { return manager_; }
  MoviePlayer& movie() { return movie_; }
  const KTString& bgmName() const { return bgmName_; }
  int32_t bgmLoop() const { return bgmLoop_; }
  int32_t bgmFlags() const { return bgmFlags_; }
  // The channel (0 or 1) the next piece opens on; the current one plays on the other.
  int32_t bgmToggle() const { return bgmToggle_; }
  const KTString& seName(int32_t slot) const { return seNames_[static_cast<size_t>(slot)]; }
  int32_t seFlags(int32_t slot) const { return seFlags_[static_cast<size_t>(slot)]; }
  bool bgmOff() const { return bgmOff_ != 0; }
  bool seOff() const { return seOff_ != 0; }
  bool voiceOff() const { return voiceOff_ != 0; }
  int32_t bgmOffWord() const { return bgmOff_; }
  int32_t seOffWord() const { return seOff_; }
  int32_t voiceOffWord() const { return voiceOff_; }
  int32_t bgmVolume() const { return bgmVolume_; }
  int32_t voiceVolume() const { return voiceVolume_; }
  int32_t seVolume() const { return seVolume_; }

  // The name of the system sound each channel holds, shared by every front end.
  static KTString systemSoundName(int32_t channel);

 private:
  int32_t currentBgm() const { return 1 - bgmToggle_; }
  // Opens "folder\name" (".wav" added without an extension) on channel i.
  bool openOn(int32_t i, const char* folder, const char* name, int32_t flags);
  void stopAndClose(int32_t i);
  // Waits until channel i is idle, then posts the command (pause and resume of the off switches).
  void postAfterDone(int32_t i, int32_t code);

  platform::WindowHandle owner_{};
  SoundManager manager_;
  // Closed and destroyed before the manager.
  MoviePlayer movie_;
  int32_t bgmVolume_ = 60;
  int32_t voiceVolume_ = 100;
  int32_t seVolume_ = 100;
  KTString bgmName_;
  int32_t bgmLoop_ = 0;
  int32_t bgmFlags_ = 0;
  int32_t bgmToggle_ = 0;
  std::array<KTString, kSeSlots> seNames_;
  std::array<int32_t, kSeSlots> seFlags_{};
  int32_t bgmOff_ = 0;
  int32_t seOff_ = 0;
  int32_t voiceOff_ = 0;
};
