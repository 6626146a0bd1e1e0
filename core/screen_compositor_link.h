// The engine's hold on the screen compositor: every operation the engine asks for goes to the
// ScreenCompositor, which takes its own lock for each.
#pragma once

#include "core/compositor_control.h"
#include "graphics/screen_compositor.h"

static_assert(CompositorControl::kStripes == ScreenCompositor::kStripes);

class ScreenCompositorLink : public CompositorControl {
 public:
  explicit ScreenCompositorLink(ScreenCompositor& screen) : screen_(screen) {}

  void pauseTimer() override { screen_.pauseTimer(); }
  void resumeTimer() override { screen_.resumeTimer(); }
  void clearTimerCallbacks() override { screen_.clearTimerCallbacks(); }
  void setTimerCallback(int32_t slot, void (*callback)(void*), void* argument) override {
    screen_.setTimerCallback(slot, callback, argument);
  }
  void setScreenEffect(int32_t slot, ScreenEffect effect) override;
  void clearTimerCallback(int32_t slot) override { screen_.clearTimerCallback(slot); }
  void addSprite(int32_t z, AlphaSurface* picture, int32_t colourKey, int32_t frames, bool visible) override {
    screen_.addSprite(z, picture, colourKey, frames, visible);
  }
  void removeSprite(int32_t z) override { screen_.removeSprite(z); }
  void moveSpriteTo(int32_t z, int32_t x, int32_t y) override { screen_.moveSpriteTo(z, x, y); }
  void moveSpriteBy(int32_t z, int32_t dx, int32_t dy) override { screen_.moveSpriteBy(z, dx, dy); }
  void setSpriteOpacity(int32_t z, int32_t percent) override { screen_.setSpriteOpacity(z, percent); }
  void showSprite(int32_t z, bool redraw) override { screen_.showSprite(z, redraw); }
  void hideSprite(int32_t z, bool redraw) override { screen_.hideSprite(z, redraw); }
  bool hasSprite(int32_t z) override;
  bool isSpriteVisible(int32_t z) override;
  bool spriteFacts(int32_t z, SpriteFacts& facts) override;
  void invalidateSprite(int32_t z, bool redraw) override { screen_.invalidateSprite(z, redraw); }
  void invalidate(const KTRect& rect, bool redraw) override { screen_.invalidate(rect, redraw); }
  void redraw() override { screen_.redraw(); }
  void redrawDirect() override { screen_.redrawDirect(); }
  bool writeThumbnail(int32_t percent, KTFile& file) override { return screen_.writeThumbnail(percent, file); }
  void transition(int32_t type, int32_t amount, const DibImage* picture) override {
    screen_.transition(type, amount, picture);
  }

  ScreenCompositor& screen() { return screen_; }

 private:
  ScreenCompositor& screen_;
};
