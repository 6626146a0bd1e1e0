// The parts of the player the engine drives. Each is optional: a missing debug bridge is the
// player without the debugging library (every notice skipped); any other missing part makes
// the operations that need it say so once and do nothing.
#pragma once

class CompositorControl;
class DebugNotices;
class MessageWindowControl;
class NameEntryControl;
class ScreenControl;
class SoundControl;
class StartupControl;
class WidgetGroupControl;

struct GameLinks {
  DebugNotices* debug = nullptr;
  MessageWindowControl* mainWindow = nullptr;
  MessageWindowControl* skipIndicator = nullptr;
  SoundControl* sound = nullptr;
  CompositorControl* compositor = nullptr;
  WidgetGroupControl* widgets = nullptr;
  // The compositor's start and stop and the debugging library: used by the start-up and the
  // shutdown only.
  StartupControl* startup = nullptr;
  // The save and load screen and the settings dialog.
  ScreenControl* screens = nullptr;
  // The name entry dialog of NAMEENTRY.
  NameEntryControl* nameEntry = nullptr;
};
