#include "core/game.h"

#include "platform/text/cp932.h"

bool CollatedLess::operator()(const KTString& a, const KTString& b) const {
  return platform::cp932::collate(a.view(), b.view()) < 0;
}

Game::Game(DebugNotices* debug) : debug_(debug) {}

Game::~Game() = default;
