#include "media/game_sound.h"

#include <cstring>
#include <mutex>

#include "foundation/save_stream.h"

namespace {

constexpr int32_t kFirstSystemChannel = 8;
constexpr int32_t kLastSystemChannel = 12;

bool given(const char* name) { return name && *name; }

// Which system sound each channel holds, for every front end of the process.
struct SystemSoundNames {
  std::mutex lock;
  std::array<KTString, SoundManager::kChannelCount> names;
};
SystemSoundNames& systemSounds() {
  static SystemSoundNames table;
  return table;
}

}  // namespace

KTString GameSound::systemSoundName(int32_t channel) {
  if (channel < 0 || channel >= SoundManager::kChannelCount) return KTString();
  std::lock_guard l(systemSounds().lock);
  return systemSounds().names[static_cast<size_t>(channel)];
}

GameSound::GameSound() = default;

GameSound::~GameSound() { manager_.shutdown(); }

void GameSound::init(platform::WindowHandle owner) {
  owner_ = owner;
  manager_.init(owner);
  bgmOff_ = seOff_ = voiceOff_ = 0;
  bgmVolume_ = 60;
  voiceVolume_ = 100;
  seVolume_ = 100;
  bgmToggle_ = 0;
  for (int32_t i = 0; i < kSeSlots; ++i) {
    seNames_[static_cast<size_t>(i)].clear();
    seFlags_[static_cast<size_t>(i)] = 0;
  }
}

bool GameSound::openOn(int32_t i, const char* folder, const char* name, int32_t flags) {
  KTString path;
  path.assign(folder);
  path.append(name);
  if (!hasExtension(path)) path.append(".wav");
  return manager_.channel(i).open(manager_.channelOwner(flags), path.text(), flags);
}

void GameSound::stopAndClose(int32_t i) {
  manager_.stop(i);
  manager_.closeChannel(i);
}

void GameSound::postAfterDone(int32_t i, int32_t code) {
  SoundChannel& c = manager_.channel(i);
  if (!c.hasStream()) return;
  if (code == SoundChannel::kPlay) c.setPlaying(true);
  c.waitDone();
  c.post(code, 0);
}

bool GameSound::playBgm(const char* name, int32_t mode, int32_t crossFade, int32_t, int32_t fadeMs, int32_t loop,
                        int32_t flags) {
  const int32_t current = currentBgm();
  const int32_t next = bgmToggle_;
  const bool named = given(name);
  bool opened = false;
  if (named) {
    bgmName_.assign(name);
    bgmLoop_ = loop;
    bgmFlags_ = flags;
    bgmToggle_ = 1 - bgmToggle_;
    opened = openOn(next, "SOUND\\", name, bgmFlags_ | (loop ? SoundChannel::kLoop : 0));
    manager_.channel(next).setVolume(bgmVolume_);
  }
  if (bgmOff_) {
    // The old piece is paused and silent: what would fade out stops at once, so turning music
    // on again cannot bring it back.
    if (named || crossFade || mode != kFadeIn) stopAndClose(current);
    if (!named && (crossFade || mode != kFadeIn)) bgmName_.clear();
    return opened;
  }
  if (mode == kFadeOut) {
    manager_.stopFade(current, fadeMs);
    // A new piece given with the fade-out plays on: it is the music a save keeps.
    if (!named) bgmName_.clear();
  } else if (crossFade) {
    manager_.stopFade(current, fadeMs);
    if (!named) bgmName_.clear();
  } else if (named) {
    stopAndClose(current);
  }
  if (mode == kFadeIn) {
    manager_.playFade(next, fadeMs);
  } else if (named) {
    manager_.play(next);
  } else if (mode != kFadeOut && !crossFade) {
    stopAndClose(current);
    bgmName_.clear();
  }
  return opened;
}

bool GameSound::playSe(int32_t slot, const char* name, int32_t mode, int32_t, int32_t fadeMs, int32_t loop,
                       int32_t flags) {
  if (slot < 0 || slot >= kSeSlots) return false;
  const int32_t c = slot + kFirstSeChannel;
  const auto s = static_cast<size_t>(slot);
  const bool named = given(name);
  bool opened = false;
  if (named) {
    if (loop) {
      seNames_[s].assign(name);
      seFlags_[s] = flags;
    } else {
      seNames_[s].clear();
      seFlags_[s] = 0;
    }
    const int32_t open = loop ? SoundChannel::kLoop : SoundChannel::kCloseAtEnd | SoundChannel::kNotifySeEnd;
    opened = openOn(c, "SOUND\\", name, flags | open);
    manager_.channel(c).setVolume(seVolume_);
  }
  if (seOff_) {
    // A stop is carried out while effects are off: at once, since the slot is silent.
    if (mode == kFadeOut || (!named && mode != kFadeIn)) {
      stopAndClose(c);
      seNames_[s].clear();
      seFlags_[s] = 0;
    }
    return opened;
  }
  if (mode == kFadeIn) {
    manager_.playFade(c, fadeMs);
  } else if (named) {
    manager_.play(c);
    if (mode == kFadeOut) {
      manager_.stopFade(c, fadeMs);
      seNames_[s].clear();
      seFlags_[s] = 0;
    }
  } else {
    if (mode == kFadeOut) {
      manager_.stopFade(c, fadeMs);
    } else {
      stopAndClose(c);
    }
    seNames_[s].clear();
    seFlags_[s] = 0;
  }
  return opened;
}

void GameSound::stopSe(int32_t slot) {
  if (slot < 0 || slot >= kSeSlots) return;
  const int32_t c = slot + kFirstSeChannel;
  if (manager_.channel(c).hasStream()) manager_.stop(c);
  manager_.closeChannel(c);
  seNames_[static_cast<size_t>(slot)].clear();
  seFlags_[static_cast<size_t>(slot)] = 0;
}

bool GameSound::playVoice(const char* name, int32_t n, int32_t flags) {
  if (n < 0 || n >= kVoices) return false;
  const int32_t c = n + kFirstVoiceChannel;
  if (!given(name)) {
    manager_.stop(c);
    return false;
  }
  const bool opened = openOn(c, "VOICE\\", name, flags | SoundChannel::kNotifyVoiceEnd | SoundChannel::kCloseAtEnd);
  manager_.channel(c).setVolume(voiceVolume_);
  if (!voiceOff_) manager_.play(c);
  return opened;
}

void GameSound::stopVoice(int32_t n) {
  if (n >= 0 && n < kVoices) manager_.stop(n + kFirstVoiceChannel);
}

bool GameSound::playSystemSe(const char* name) {
  if (!name) name = "";
  int32_t c = kFirstSystemChannel;
  for (int32_t i = kLastSystemChannel; i >= kFirstSystemChannel; --i) {
    SoundChannel& channel = manager_.channel(i);
    if (!channel.hasStream() || !channel.graphRunning()) {
      c = i;
      break;
    }
  }
  bool opened = false;
  SystemSoundNames& table = systemSounds();
  bool loaded;
  {
    std::lock_guard l(table.lock);
    KTString& held = table.names[static_cast<size_t>(c)];
    loaded = std::strcmp(held.text(), name) == 0 && manager_.channel(c).hasStream();
    if (!loaded) held.assign(name);
  }
  if (!loaded) {
    opened = openOn(c, "SOUND\\", name, 0);
    manager_.channel(c).setVolume(seVolume_);
  }
  if (!seOff_) manager_.play(c);
  return opened;
}

void GameSound::stopSystemSe() {
  for (int32_t i = kFirstSystemChannel; i <= kLastSystemChannel; ++i) {
    SoundChannel& c = manager_.channel(i);
    if (!c.hasStream()) continue;
    c.setPlaying(false);
    c.post(SoundChannel::kStop, 0);
    c.close();
  }
}

void GameSound::clear() {
  bgmName_.clear();
  for (int32_t i = 0; i < kSeSlots; ++i) {
    seNames_[static_cast<size_t>(i)].clear();
    seFlags_[static_cast<size_t>(i)] = 0;
  }
  manager_.stopAll();
  for (int32_t i = kFirstSystemChannel; i <= kLastSystemChannel; ++i) {
    {
      std::lock_guard l(systemSounds().lock);
      systemSounds().names[static_cast<size_t>(i)].clear();
    }
    SoundChannel& c = manager_.channel(i);
    if (c.hasStream()) {
      c.setPlaying(false);
      c.post(SoundChannel::kStop, 0);
    }
    c.close();
  }
}

void GameSound::setBgmOff(bool on) {
  if (int32_t(on) == bgmOff_) return;
  bgmOff_ = on;
  if (on) {
    for (int32_t i = 0; i < 2; ++i) postAfterDone(i, SoundChannel::kPause);
  } else if (!bgmName_.isEmpty()) {
    // Only the current piece resumes: one that was fading out when music went off stays as it
    // is until its fade has stopped it.
    postAfterDone(currentBgm(), SoundChannel::kPlay);
  }
}

void GameSound::setSeOff(bool on) {
  if (int32_t(on) == seOff_) return;
  seOff_ = on;
  for (int32_t i = kFirstSeChannel; i < kFirstSeChannel + kSeSlots; ++i) {
    if (on) {
      postAfterDone(i, SoundChannel::kPause);
    } else {
      manager_.play(i);
    }
  }
}

void GameSound::setVoiceOff(bool on) {
  if (int32_t(on) == voiceOff_) return;
  voiceOff_ = on;
  if (on && manager_.channel(kFirstVoiceChannel).hasStream()) manager_.channel(kFirstVoiceChannel).stop(0);
}

void GameSound::setBgmVolume(int32_t volume) {
  bgmVolume_ = volume;
  SoundChannel& first = manager_.channel(0);
  (first.hasStream() && first.graphRunning() ? first : manager_.channel(1)).setVolume(volume);
}

void GameSound::setVoiceVolume(int32_t volume) {
  voiceVolume_ = volume;
  for (int32_t i = kFirstVoiceChannel; i <= kFirstVoiceChannel + 4; ++i) manager_.channel(i).setVolume(volume);
}

void GameSound::bgmPosition(uint32_t& current, uint32_t& stop) {
  current = stop = 0;
  SoundChannel& c = manager_.channel(currentBgm());
  if (!c.hasStream()) return;
  int64_t at = 0, end = 0;
  c.position(&at, &end);
  current = static_cast<uint32_t>(at / 100);
  stop = static_cast<uint32_t>(end / 100);
}

void GameSound::save(int32_t version, KTFile& file) {
  SavedBlock block;
  block.bgmName = bgmName_;
  block.bgmLoop = bgmLoop_;
  block.bgmFlags = bgmFlags_;
  block.seNames = seNames_;
  block.seFlags = seFlags_;
  writeBlock(block, version, file);
}

void GameSound::writeBlock(const SavedBlock& block, int32_t version, KTFile& file) {
  writeString(block.bgmName, file);
  if (version < 4) return;
  writeInt32(file, block.bgmLoop);
  writeInt32(file, block.bgmFlags);
  for (int32_t i = 0; i < kSeSlots; ++i) {
    writeString(block.seNames[static_cast<size_t>(i)], file);
    writeInt32(file, block.seFlags[static_cast<size_t>(i)]);
  }
}

static_assert(SavedSoundBlock::kEffects == GameSound::kSeSlots, "a block holds every looping effect slot");

GameSound::SavedBlock GameSound::readBlock(KTFile& file, int32_t version) {
  SavedBlock block;
  readString(file, block.bgmName);
  if (version < 4) return block;
  block.withEffects = true;
  block.bgmLoop = readInt32(file);
  block.bgmFlags = readInt32(file);
  for (int32_t i = 0; i < kSeSlots; ++i) {
    readString(file, block.seNames[static_cast<size_t>(i)]);
    block.seFlags[static_cast<size_t>(i)] = readInt32(file);
  }
  return block;
}

void GameSound::applyBlock(const SavedBlock& block) {
  bgmToggle_ = 0;
  if (!block.withEffects) {
    if (!block.bgmName.isEmpty()) playBgm(block.bgmName.text(), kNormal, 0, 100, 4000, 1, 0);
    return;
  }
  if (!block.bgmName.isEmpty()) playBgm(block.bgmName.text(), kNormal, 0, 100, 0, block.bgmLoop, block.bgmFlags);
  for (int32_t i = 0; i < kSeSlots; ++i) {
    const KTString& se = block.seNames[static_cast<size_t>(i)];
    if (!se.isEmpty()) playSe(i, se.text(), kNormal, 100, 0, 1, block.seFlags[static_cast<size_t>(i)]);
  }
}

void GameSound::loadSettings(KTFile& file) {
  readInt32(file);
  bgmOff_ = readInt32(file);
  seOff_ = readInt32(file);
  voiceOff_ = readInt32(file);
  bgmVolume_ = readInt32(file);
  voiceVolume_ = readInt32(file);
  seVolume_ = readInt32(file);
  seVolume_ = 100;
}
