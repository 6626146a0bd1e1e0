// The backlog screen of the game: the main message window's backlog, paged over the stage in
// a select loop of its own that works for the same engine side as the game's widget group.
#include "core/game.h"

void Game::showBacklog() {
  WidgetGroupControl* widgets = links_.widgets;
  MessageWindowControl* window = links_.mainWindow;
  if (!widgets || !window || !widgets->runBacklog(window->backlog())) reportNotSupported("the backlog screen");
}
