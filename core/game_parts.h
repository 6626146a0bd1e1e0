// The parts of the player the Game drives, built for real on a compositor: the main message
// window, the skip indicator, the widget group and the name entry, with the links the Game
// holds them by and the owners through which they reach the Game. The program's window and the
// headless runs of tests and benchmarks build the Game on them.
#pragma once

#include <memory>

#include "core/game.h"
#include "core/game_owners.h"
#include "core/message_window_link.h"
#include "core/name_entry_link.h"
#include "core/screen_compositor_link.h"
#include "core/widget_group_link.h"
#include "ui/message_window.h"
#include "ui/widget_group.h"

class GameParts {
 public:
  explicit GameParts(ScreenCompositor& screen);
  ~GameParts();
  GameParts(const GameParts&) = delete;
  GameParts& operator=(const GameParts&) = delete;

  // What a Game on these parts is built with; the sound front end and the debug bridge are the
  // caller's (null: none).
  GameLinks links(SoundControl* sound = nullptr, DebugNotices* debug = nullptr);
  // Makes game the engine of the windows and the group; before its start-up.
  void bind(Game& game);

 private:
  // Declared first, gone last: the windows' pages hold links these keep.
  std::unique_ptr<GameTextOwner> textOwner_;
  std::unique_ptr<GameSelectOwner> selectOwner_;
  SoundControl* sound_ = nullptr;
  Game* game_ = nullptr;

 public:
  ScreenCompositor& screen;
  MessageWindow mainWindow;
  MessageWindow skipIndicator;
  WidgetGroup group;

 private:
  ScreenCompositorLink screenLink_;
  MessageWindowLink mainLink_;
  MessageWindowLink skipLink_;
  WidgetGroupLink groupLink_;
  NameEntryLink nameEntryLink_;
};
