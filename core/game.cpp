#include "core/game.h"

#include <algorithm>
#include <cstdio>

#include "graphics/alpha_surface.h"
#include "graphics/z_keys.h"
#include "ui/cpu_info.h"

Game::Game(const GameLinks& links) : links_(links), variables_(links.debug) {}

// The engine thread uses every member: it must be gone first. A background scroll's path
// is one of them: the timer must not reach it afterwards.
Game::~Game() {
  stop();
  // The start-up's measurement of the processor reads the machine's facts on a thread of its
  // own; it is over before the Game goes.
  finishDetectCpu();
  if (links_.compositor && scrollPaths[0].configured()) links_.compositor->clearTimerCallback(kScrollTimerSlot);
  // Sprites that the SYSTEM tag's pictures are shown on must not outlive them.
  if (CompositorControl* screen = links_.compositor) {
    if (std::any_of(overlayPictures_.begin(), overlayPictures_.end(), [](const auto& p) { return p != nullptr; })) {
      for (int32_t z : zkey::kSystemPictures) screen->removeSprite(z);
    }
    for (size_t i = 0; i < endingPictures_.size(); ++i) {
      if (endingPictures_[i]) screen->removeSprite(zkey::kFirstEndingRoll + static_cast<int32_t>(i));
    }
  }
}

bool Game::reportNotSupported(const char* feature) {
  if (!notSupported_.insert(feature).second) return false;
  std::fprintf(stderr, "player: %s is not available; skipped\n", feature);
  return true;
}
