// ScrollPath: moves the sprite of a picture layer along a path of points, one step a tick,
// with positions in fixed point so that slow scrolls advance by fractions of a pixel. The
// engine runs the SCROLL tag's legs on five of them; a background scroll is a path driven by
// the compositor's timer through hookCallback.
#pragma once

#include <cstdint>
#include <vector>

class CompositorControl;
class Game;

class ScrollPath {
 public:
  struct Point {
    // The scroll offset: the layer's picture is placed with its top-left at (-x, -y).
    int32_t x = 0;
    int32_t y = 0;
    int32_t steps = 0;  // ticks to reach the point
  };

  ScrollPath() { reset(); }
  virtual ~ScrollPath() { reset(); }
  ScrollPath(const ScrollPath&) = delete;
  ScrollPath& operator=(const ScrollPath&) = delete;

  // Free again: no points, no engine, layer 1, time -1, everything else 0.
  void reset();
  // Configured for a leg of the engine's: no points yet, no done flag, not running (shift 0).
  void configure(Game& game, CompositorControl& screen, int32_t z, int32_t layer, int32_t legTime);
  bool configured() const { return engine != nullptr; }

  // Prepares the step towards the current point from where the sprite stands. A path without
  // points is reset; a path whose sprite has gone stops.
  void beginSegment();
  // One step: moves the sprite, and at a point goes on to the next (after the last: sets the
  // done flag and stops when there is one, else starts over).
  void tick();
  // The compositor's timer hook of a background scroll: a tick, then a direct redraw.
  static void hookCallback(void* path);

  std::vector<Point> points;
  int32_t layerNumber = 1;
  int32_t time = -1;  // the tag's time for the leg
  int32_t pointIndex = 0;
  int32_t spare = 0;
  int32_t* doneFlag = nullptr;  // set to 1 when the last point is reached
  int32_t stopped = 0;
  int32_t zKey = 0;
  int32_t shift = 0;  // fraction bits of the position: 8 while running
  Game* engine = nullptr;  // set while configured
  CompositorControl* screen = nullptr;
  // Position and step per tick in fixed point.
  int32_t x = 0;
  int32_t y = 0;
  int32_t dx = 0;
  int32_t dy = 0;
  int32_t stepsLeft = 0;
};
