#include "core/game.h"

#include <cstdio>

#include "ui/cpu_info.h"

Game::Game(const GameLinks& links) : links_(links), variables_(links.debug) {}

// The engine thread uses every member: it must be gone first. A background scroll's path
// is one of them: the timer must not reach it afterwards.
Game::~Game() {
  stop();
  // The start-up's measurement of the processor reads the machine's facts on a thread of its
  // own; it is over before the Game goes.
  finishDetectCpu();
  if (links_.compositor) stage_.detach(*links_.compositor);
}

void Game::evalOperand(const KTString& operand, KTString& result, bool global) {
  variables_.evalOperand(operand, result, global);
}

int32_t Game::evaluate(const KTString& expression, const KTString* current, KTString* result) {
  return variables_.evaluate(expression, current, result);
}

void Game::calc(const KTString& workname, const KTString& expression, const KTString& mode) {
  variables_.calc(workname, expression, mode);
}

bool Game::reportNotSupported(const char* feature) {
  if (!notSupported_.insert(feature).second) return false;
  std::fprintf(stderr, "player: %s is not available; skipped\n", feature);
  return true;
}
