#include "core/stage/scroll_path.h"

#include <cstddef>

#include "core/compositor_control.h"

namespace {

// Fixed-point arithmetic wraps at 32 bits, as the positions of a script's huge offsets do.
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
int32_t shiftLeft(int32_t v, int32_t s) { return wrap(int64_t{static_cast<uint32_t>(v)} << s); }

}  // namespace

void ScrollPath::reset() {
  points.clear();
  pointIndex = 0;
  spare = 0;
  shift = 0;
  engine = nullptr;
  screen = nullptr;
  zKey = 0;
  doneFlag = nullptr;
  stopped = 0;
  layerNumber = 1;
  time = -1;
}

void ScrollPath::configure(Game& game, CompositorControl& target, int32_t z, int32_t layer, int32_t legTime) {
  points.clear();
  engine = &game;
  screen = &target;
  time = legTime;
  pointIndex = 0;
  spare = 0;
  shift = 0;
  stopped = 0;
  doneFlag = nullptr;
  zKey = z;
  layerNumber = layer;
}

void ScrollPath::beginSegment() {
  if (!screen || points.empty()) {
    reset();
    return;
  }
  if (pointIndex < 0 || static_cast<size_t>(pointIndex) >= points.size()) pointIndex = 0;
  SpriteFacts sprite;
  if (!screen->spriteFacts(zKey, sprite)) {
    // The layer's sprite went (a clear, a load): nothing is left to move.
    stopped = 1;
    return;
  }
  const int32_t s = shift;
  x = shiftLeft(sprite.rect.left, s);
  y = shiftLeft(sprite.rect.top, s);
  const Point& p = points[static_cast<size_t>(pointIndex)];
  stepsLeft = p.steps;
  const int64_t targetX = -int64_t{shiftLeft(p.x, s)};
  const int64_t targetY = -int64_t{shiftLeft(p.y, s)};
  // Truncated toward zero, as the signed division of the positions is.
  dx = wrap(p.steps != 0 ? (targetX - x) / p.steps : targetX - x);
  dy = wrap(p.steps != 0 ? (targetY - y) / p.steps : targetY - y);
}

void ScrollPath::tick() {
  if (!engine || !screen || stopped) return;
  if (points.empty()) {
    reset();
    return;
  }
  if (pointIndex < 0 || static_cast<size_t>(pointIndex) >= points.size()) pointIndex = 0;
  screen->moveSpriteTo(zKey, x >> shift, y >> shift);
  x = wrap(int64_t{x} + dx);
  y = wrap(int64_t{y} + dy);
  // A point of 0 steps (or fewer) counts as reached after this first tick.
  stepsLeft = wrap(int64_t{stepsLeft} - 1);
  if (stepsLeft > 0) return;
  const Point& p = points[static_cast<size_t>(pointIndex)];
  screen->moveSpriteTo(zKey, wrap(-int64_t{p.x}), wrap(-int64_t{p.y}));
  if (static_cast<size_t>(++pointIndex) >= points.size()) {
    if (doneFlag) {
      *doneFlag = 1;
      stopped = 1;
    }
    pointIndex = 0;
  }
  beginSegment();
}

void ScrollPath::hookCallback(void* argument) {
  auto* path = static_cast<ScrollPath*>(argument);
  path->tick();
  if (path->screen) path->screen->redrawDirect();
}
