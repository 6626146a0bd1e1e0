// What the settings dialog reads and changes of the game besides the settings themselves: the
// sound front end, the voice classes and test voices, the auto mode, the game's Name (the
// registry key) and the display settings it applies when it closes.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/kt_string.h"

class SoundControl;

// One class of voices, a key of section "音声" of "game.ini": value 1 lets its voices play.
struct VoiceClass {
  KTString name;
  int32_t value = 0;
};

class SettingsOwner {
 public:
  // The sound front end the dialog changes; null without sound.
  virtual SoundControl* soundControl() const = 0;
  // The game's Name, under which the registry keeps the settings.
  virtual const KTString& gameName() const = 0;
  virtual std::vector<VoiceClass>& voiceClasses() = 0;
  // The voices the voice test picks from.
  virtual const std::vector<KTString>& testVoices() const = 0;
  virtual int32_t autoMode() const = 0;
  virtual void setAutoMode(int32_t mode) = 0;
  // The outside debugging library is in use: the basic page shows its two boxes.
  virtual bool debugLibraryLoaded() const = 0;
  // The main message window's frame and the pages drawn again for the display settings.
  virtual void applyDisplaySettings() = 0;

 protected:
  ~SettingsOwner() = default;
};
