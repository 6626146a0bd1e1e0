// The game as the settings dialog sees it: the sound front end, the profile's voice classes and
// test voices, the engine's auto mode, the debugging library, and the display settings applied
// to the message windows and the screen. It lives as long as the game, so a dialog left open by
// the engine's exit still reaches it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/settings_owner.h"

class EngineInput;
struct GameLinks;
struct GameProfile;

class GameSettingsOwner final : public SettingsOwner {
 public:
  GameSettingsOwner(EngineInput& input, GameProfile& profile, const GameLinks& links)
      : input_(input), profile_(profile), links_(links) {}

  SoundControl* soundControl() const override;
  const KTString& gameName() const override;
  std::vector<VoiceClass>& voiceClasses() override;
  const std::vector<KTString>& testVoices() const override;
  int32_t autoMode() const override;
  void setAutoMode(int32_t mode) override;
  bool debugLibraryLoaded() const override;
  void applyDisplaySettings() override;

 private:
  EngineInput& input_;
  GameProfile& profile_;
  const GameLinks& links_;
};
