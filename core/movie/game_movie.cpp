// Movies: the MOVIE tag asks on the engine thread, the user-interface thread plays the movie in
// the sound front end's movie player and ends it, keeping its last frame on the background.
// Only the user-interface thread touches the player's graph: an end the engine sees (a click
// on a movie that may be skipped) is posted to it as the graph's notice, naming the movie it
// was for.
#include <algorithm>

#include "core/game.h"
#include "foundation/game_settings.h"
#include "graphics/blits.h"
#include "media/movie_player.h"
#include "scenario/tag_table.h"

namespace {

constexpr int32_t kFrameWidth = 800;
constexpr int32_t kFrameHeight = 600;
constexpr int32_t kMoviesOff = 2;

}  // namespace

MoviePlayer* Game::moviePlayer() const { return links_.sound ? links_.sound->moviePlayer() : nullptr; }

// The MOVIE tag pauses the engine and posts the request to the window; the window's thread
// starts the movie, polls its end on the graph's notice and ends it, which keeps its last frame
// on the background and resumes the engine.
void Game::onMovieTag(const KTString& tagText) {
  if (skip_.withoutDrawing) return;
  const KTString skip = tagAttribute(tagText, "skip");
  requestMovie(tagAttribute(tagText, "src"), tagAttribute(tagText, "senterx"), tagAttribute(tagText, "sentery"),
               skip, tagAttribute(tagText, "opt"));
}

void Game::requestMovie(const KTString& src, const KTString& senterX, const KTString& senterY, const KTString& skip,
                        const KTString& /*opt*/) {
  pause();
  clearInput();
  movie_.file = src;
  movie_.offsetX = senterX.isEmpty() ? 0 : senterX.toInt();
  movie_.offsetY = senterY.isEmpty() ? 0 : senterY.toInt();
  if (GameSettings::MovieSkip != 0) {
    movie_.skippable = 1;
  } else if (!skip.isEmpty()) {
    KTString value;
    evalOperand(skip, value, false);
    movie_.skippable = value.toInt() != 0 ? 1 : 0;
  } else {
    movie_.skippable = 0;
  }
  if (EngineOwner* window = owner) {
    window->postMessage(kMessageEngineRequest, kRequestMovie, reinterpret_cast<intptr_t>(movie_.file.text()));
  } else {
    resume();  // no window to play it in
  }
}

void Game::startMovie(const KTString& file) {
  MoviePlayer* player = moviePlayer();
  EngineOwner* window = owner;
  if (GameSettings::MovieMode == kMoviesOff || !player || !window) {
    endMovie();
    return;
  }
  pause();
  clearInput();
  if (!player->open(window->windowHandle(), file.text(), GameSettings::MovieMode, movie_.offsetX, movie_.offsetY,
                    movie_.skippable)) {
    player->close();
    resume();
    return;
  }
  movie_.noteStarted();
}

void Game::endMovie() {
  movie_.noteEnded();
  if (MoviePlayer* player = moviePlayer()) {
    player->pause();
    if (player->bits()) {
      AlphaSurface& stage = stage_.background().picture;
      {
        KTScopedLock frameLock(player->lock);
        KTScopedLock stageLock(stage.lock);
        // A background smaller than the frame takes what fits. One without a picture keeps no
        // frame: the picture it next gets from its file replaces whatever it would hold.
        if (stage.bits() && stage.header()->header.bitCount == 24) {
          copyRectMmx(*player, stage, 0, 0, 0, 0, std::min(kFrameWidth, stage.width()),
                      std::min(kFrameHeight, stage.height()), -1, 256);
        }
      }
      player->release();
      if (CompositorControl* compositor = links_.compositor) compositor->invalidateSprite(0, true);
    }
    player->close();
  }
  resume();
}

void Game::pollMovie() {
  MoviePlayer* player = moviePlayer();
  if (!player) return;
  if (movie_.takeEndRequest() || player->pollEnd()) endMovie();
}

// A movie's graph runs (a right click then also ends a movie that may be skipped).
bool Game::movieRunning() {
  MoviePlayer* player = moviePlayer();
  return player && player->isRunning();
}

// The engine's way to end the movie that plays: the window's thread ends it on its next poll,
// unless it has ended by then.
void Game::requestMovieEnd() {
  if (!movie_.askEnd()) return;  // it has ended already
  if (EngineOwner* window = owner) window->postMessage(MoviePlayer::kGraphNotice, 0, 0);
}
