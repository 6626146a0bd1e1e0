// The tags and engine operations that do not run yet. Each one tells once that it is not
// supported and does nothing, so a script runs on past what it cannot do.
#include "core/game.h"

void Game::onNameEntryTag(const KTString&) { reportNotSupported("the NAMEENTRY tag"); }
void Game::onMovieTag(const KTString&) { reportNotSupported("the MOVIE tag"); }
void Game::endMovie() { reportNotSupported("movies"); }
void Game::showSettingsDialog() { reportNotSupported("the settings dialog"); }
// Without a movie player the request ends at once, so the engine it paused goes on.
void Game::startMovie(const KTString&) {
  reportNotSupported("movies");
  resume();
}
void Game::pollMovie() {}
bool Game::movieRunning() { return false; }
