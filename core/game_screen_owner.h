// The game as the screens see it: the save and load screen saves through it, the settings
// dialog reads and switches the sound, the voice classes and the auto mode. It lives as long as
// the game, so a screen left running by the engine's exit still reaches it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/save/save_screen_owner.h"
#include "core/settings_owner.h"

class Game;
struct GameLinks;

class GameScreenOwner final : public SaveScreenOwner, public SettingsOwner {
 public:
  GameScreenOwner(Game& game, const GameLinks& links) : game_(game), links_(links) {}

  platform::WindowHandle screenParent() override;
  int32_t lastUserSlot() const override;
  void buildSaveComment(KTString& out) override;
  bool saveSlot(int32_t slot, const KTString* comment) override;
  SoundControl* soundControl() const override;
  const KTString& gameName() const override;
  std::vector<VoiceClass>& voiceClasses() override;
  const std::vector<KTString>& testVoices() const override;
  int32_t autoMode() const override;
  void setAutoMode(int32_t mode) override;
  bool debugLibraryLoaded() const override;
  void applyDisplaySettings() override;

 private:
  Game& game_;
  const GameLinks& links_;
};
