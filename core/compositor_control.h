// What the engine asks of the screen compositor: its timer, the sprite operations of the
// tags that draw at once and of the stage layers, and the steps of the screen transitions.
#pragma once

#include <cstdint>

#include "foundation/kt_rect.h"

class AlphaSurface;
class DibImage;
class KTFile;

// What the engine reads of a sprite.
struct SpriteFacts {
  KTRect rect;
  bool visible = false;
  int32_t opacity = 100;   // percent
  int32_t colourKey = -2;  // -2 none
  bool alphaPlane = false;  // its picture has an alpha plane with pixels
};

// The continuous effects of the whole screen a timer slot can run.
enum class ScreenEffect { Wave, Shake };

class CompositorControl {
 public:
  virtual ~CompositorControl() = default;

  // The timer thread's hooks stop running while paused.
  virtual void pauseTimer() = 0;
  virtual void resumeTimer() = 0;
  // Empties the six hook slots of the timer thread, or one of them.
  virtual void clearTimerCallbacks() = 0;
  // Installs a hook in slot 0 to 5 (null empties it); the timer thread calls it every 100 ms
  // under the compositor's lock.
  virtual void setTimerCallback(int32_t slot, void (*callback)(void* argument), void* argument) = 0;
  // Installs the wave or the shake of this screen as the hook of a slot.
  virtual void setScreenEffect(int32_t slot, ScreenEffect effect) = 0;
  virtual void clearTimerCallback(int32_t slot) = 0;
  // Replaces the sprite of key z by picture (which must outlive the sprite) at (0, 0);
  // colourKey -2 means none.
  virtual void addSprite(int32_t z, AlphaSurface* picture, int32_t colourKey, int32_t frames, bool visible) = 0;
  // z = -1 removes every sprite.
  virtual void removeSprite(int32_t z) = 0;
  virtual void moveSpriteTo(int32_t z, int32_t x, int32_t y) = 0;
  virtual void moveSpriteBy(int32_t z, int32_t dx, int32_t dy) = 0;
  // Percent above 100 counts as 100; below 0 nothing happens.
  virtual void setSpriteOpacity(int32_t z, int32_t percent) = 0;
  virtual void showSprite(int32_t z, bool redraw) = 0;
  virtual void hideSprite(int32_t z, bool redraw) = 0;
  // Whether key z holds a sprite, and whether that sprite is shown.
  virtual bool hasSprite(int32_t z) = 0;
  virtual bool isSpriteVisible(int32_t z) = 0;
  // The sprite of key z into facts; false when there is none.
  virtual bool spriteFacts(int32_t z, SpriteFacts& facts) = 0;
  // Adds the sprite's rectangle to the dirty rectangle; draws at once when redraw is set.
  virtual void invalidateSprite(int32_t z, bool redraw) = 0;
  // Adds rect to the dirty rectangle; draws at once when redraw is set.
  virtual void invalidate(const KTRect& rect, bool redraw) = 0;
  virtual void redraw() = 0;
  // As redraw, drawing straight into the back buffer (the scrolls and the quake).
  virtual void redrawDirect() = 0;
  // Writes the screen as composed, scaled to percent, as a PNG; false when nothing was written.
  virtual bool writeThumbnail(int32_t percent, KTFile& file) = 0;
  // One step of a screen transition toward the scene of the sprites; picture is the rule
  // (type 1) or the picture faded to (type 3).
  virtual void transition(int32_t type, int32_t amount, const DibImage* picture) = 0;
  // The transition type of the stripes, with which the screen fades between pages.
  static constexpr int32_t kStripes = 4;
};
