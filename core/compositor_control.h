// What the engine asks of the screen compositor: its timer and the sprite operations of the
// tags that draw at once.
#pragma once

#include <cstdint>

class AlphaSurface;

class CompositorControl {
 public:
  virtual ~CompositorControl() = default;

  // The timer thread's hooks stop running while paused.
  virtual void pauseTimer() = 0;
  virtual void resumeTimer() = 0;
  // Empties the six hook slots of the timer thread.
  virtual void clearTimerCallbacks() = 0;
  // Replaces the sprite of key z by picture (which must outlive the sprite) at (0, 0);
  // colourKey -2 means none.
  virtual void addSprite(int32_t z, AlphaSurface* picture, int32_t colourKey, int32_t frames, bool visible) = 0;
  virtual void moveSpriteTo(int32_t z, int32_t x, int32_t y) = 0;
  virtual void showSprite(int32_t z, bool redraw) = 0;
  // Adds the sprite's rectangle to the dirty rectangle; draws at once when redraw is set.
  virtual void invalidateSprite(int32_t z, bool redraw) = 0;
  virtual void redraw() = 0;
};
