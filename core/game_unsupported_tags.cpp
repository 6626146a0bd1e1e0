// The tags and engine operations that do not run yet. Each one tells once that it is not
// supported and does nothing, so a script runs on past what it cannot do.
#include "core/game.h"

void Game::showSettingsDialog() { reportNotSupported("the settings dialog"); }
