// The backlog screen of the game: the main message window's backlog, paged over the stage in
// a select loop of its own that works for the same engine side as the game's widget group.
#include "core/game.h"
#include "ui/backlog_screen.h"

void Game::showBacklog() {
  WidgetGroupOwner* owner = links_.widgets ? links_.widgets->owner() : nullptr;
  MessageWindowControl* window = links_.mainWindow;
  if (!owner || !window) {
    reportNotSupported("the backlog screen");
    return;
  }
  BacklogScreen(*owner, window->backlog()).run();
}
