// The tags and engine operations that do not run yet. Each one tells once that it is not
// supported and does nothing, so a script runs on past what it cannot do.
#include "core/game.h"

void Game::onSystemTag(const KTString&) { reportNotSupported("the SYSTEM tag"); }
void Game::onNameEntryTag(const KTString&) { reportNotSupported("the NAMEENTRY tag"); }
void Game::onSoundTag(const KTString&) { reportNotSupported("the SOUND tag"); }
void Game::onBgmTag(const KTString&) { reportNotSupported("the BGM tag"); }
void Game::onSeTag(const KTString&) { reportNotSupported("the SE tag"); }
void Game::onVoiceTag(const KTString&) { reportNotSupported("the VOICE tag"); }
void Game::onMovieTag(const KTString&) { reportNotSupported("the MOVIE tag"); }
void Game::endMovie() { reportNotSupported("movies"); }
