// SoundManager: the sixteen channels of one sound front end, the voice-end and SE-end events
// the channels raise, the process-local registration of the codec module "vorbis.acm", and the
// table of the audio effects installed. It posts play and stop commands to one channel or to
// all of them.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/kt_event.h"
#include "media/sound_channel.h"
#include "platform/media/acm.h"
#include "platform/media/com.h"
#include "platform/modules/module.h"
#include "platform/msgbox/message_box.h"

// One audio effect found at init: its name (system code page) and class id.
class SoundManager {
 public:
  static constexpr int32_t kChannelCount = 16;
  static constexpr int32_t kMaxEffects = 100;

  SoundManager();
  virtual ~SoundManager();
  SoundManager(const SoundManager&) = delete;
  SoundManager& operator=(const SoundManager&) = delete;

  // Shuts down first, so it can be repeated; registers the codec and lists the effects.
  void init(platform::WindowHandle owner);
  // Closes every channel, then releases the codec registration.
  void shutdown();
  void closeChannel(int32_t i);
  // i = -1: every channel with a stream. Indices outside -1 and 0..15 do nothing.
  void play(int32_t i);
  void playAll();
  // A fade-in from silence over ms; i = -1 plays all without a fade.
  void playFade(int32_t i, int32_t ms);
  void stop(int32_t i);
  // Stops every channel with a stream at once, without waiting for any.
  void stopAll();
  // i = -1 stops all at once, without a fade.
  void stopFade(int32_t i, int32_t ms);

  platform::HRESULT enumerateEffects();
  // The effect of the highest effect bit of flags whose name the table holds; an empty entry
  // (empty name, null class id) otherwise.
  void effectFromFlags(int32_t flags, SoundEffectEntry& out) const;
  // What a channel opened with flags is handed: their effect, and this manager's end events.
  SoundChannelOwner channelOwner(int32_t flags);

  SoundChannel& channel(int32_t i) { return channels_[static_cast<size_t>(i)]; }
  KTEvent& voiceEndEvent() { return voiceEnd_; }
  KTEvent& seEndEvent() { return seEnd_; }
  int32_t effectCount() const { return effectCount_; }
  const SoundEffectEntry& effect(int32_t i) const { return effects_[static_cast<size_t>(i)]; }
  platform::WindowHandle ownerWindow() const { return owner_; }
  // Whether this manager holds a registration of the codec.
  bool codecRegistered() const { return codecId_ != nullptr; }

 private:
  static bool validIndex(int32_t i) { return i >= 0 && i < kChannelCount; }
  void registerCodec();
  void releaseCodec();

  platform::WindowHandle owner_{};
  KTEvent voiceEnd_;
  KTEvent seEnd_;
  std::array<SoundChannel, kChannelCount> channels_;
  std::array<SoundEffectEntry, kMaxEffects> effects_{};
  int32_t effectCount_ = 0;
  platform::ModuleHandle codecModule_ = nullptr;
  bool codecLoadedHere_ = false;
  platform::HACMDRIVERID codecId_ = nullptr;
  platform::HACMDRIVER codecDriver_ = nullptr;
};

