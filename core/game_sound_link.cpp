/*
 * Implements the SoundControl calls that do more than forward to GameSound. It plays and closes
 * raw channels, routing effect-slot channels through their slot. It fades the music and restores
 * its volume on the BGM channel, reads channel positions and takes a snapshot of the sound
 * settings. Each channel index is first checked against SoundManager::kChannelCount; an index out
 * of range gives false or does nothing.
 */
#include "core/game_sound_link.h"

#include "scenario/engine_owner.h"

void GameSoundLink::init(EngineOwner* owner) {
  sound_.init(owner ? owner->windowHandle() : platform::WindowHandle{});
}

namespace {

// The effect slot whose channel this is, or -1.
int32_t slotOfChannel(int32_t channel) {
  // Channel kFirstSeChannel maps to slot 0 and kFirstSeChannel + kSeSlots - 1 to the last slot; a
  // channel below or past that range gives -1.
  const int32_t slot = channel - GameSound::kFirstSeChannel;
  return slot >= 0 && slot < GameSound::kSeSlots ? slot : -1;
}

}  // namespace

bool GameSoundLink::playFileOnChannel(int32_t channel, const char* path) {
  if (channel < 0 || channel >= SoundManager::kChannelCount) return false;
  // Closing first releases the old stream, or stops its effect slot, so a failed open below leaves
  // the channel empty.
  closeChannel(channel);
  SoundManager& manager = sound_.manager();
  // The stream opens with channel 0's owner, whatever the channel number.
  if (!manager.channel(channel).open(manager.channelOwner(0), path, 0)) return false;
  manager.play(channel);
  return true;
}

void GameSoundLink::closeChannel(int32_t channel) {
  if (channel < 0 || channel >= SoundManager::kChannelCount) return;
  // A looping effect replaced or closed here is no longer the slot's to save.
  if (const int32_t slot = slotOfChannel(channel); slot >= 0) {
    sound_.stopSe(slot);
    return;
  }
  SoundChannel& c = sound_.manager().channel(channel);
  if (c.hasStream()) c.close();
}

void GameSoundLink::fadeOutMusic(int32_t fadeMs) {
  // Channel 1 - bgmToggle(): with the toggle at 0 this is channel 1, and at 1 it is channel 0.
  SoundChannel& c = sound_.manager().channel(1 - sound_.bgmToggle());
  if (c.hasStream()) c.stop(fadeMs);
  // The music is forgotten even when the channel held no stream.
  sound_.forgetBgm();
}

void GameSoundLink::restoreBgmVolume() {
  SoundChannel& c = sound_.manager().channel(1 - sound_.bgmToggle());
  if (c.hasStream()) c.restoreFullVolume();
}

bool GameSoundLink::channelPosition(int32_t channel, int64_t& current, int64_t& stop) {
  if (channel < 0 || channel >= SoundManager::kChannelCount) return false;
  SoundChannel& c = sound_.manager().channel(channel);
  if (!c.hasStream()) return false;
  // Only reached with a stream, so a false return leaves current and stop untouched.
  c.position(&current, &stop);
  return true;
}

SoundSettings GameSoundLink::settings() const {
  // The off words come in BGM, SE, voice order, but the volumes in BGM, voice, SE order.
  return SoundSettings{sound_.bgmOffWord(), sound_.seOffWord(),  sound_.voiceOffWord(),
                       sound_.bgmVolume(),  sound_.voiceVolume(), sound_.seVolume()};
}
