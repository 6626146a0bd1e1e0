// The picture of a picture widget (image and thumbnail buttons, fixed pictures, links) on its
// layer 2 x id + 160 of the group's compositor. Without a compositor nothing is drawn. The
// sprite is taken off the compositor it was added to when the widget goes, so a widget deleted
// while attached leaves no sprite showing a freed picture.
#pragma once

#include <cstdint>

#include "foundation/kt_rect.h"
#include "graphics/alpha_surface.h"

class ScreenCompositor;

struct WidgetSprite {
  static constexpr int32_t layerFor(int32_t id) { return 2 * id + 160; }

  WidgetSprite() = default;
  explicit WidgetSprite(int32_t frames) : frames(frames) {}
  ~WidgetSprite() { remove(); }
  WidgetSprite(const WidgetSprite&) = delete;
  WidgetSprite& operator=(const WidgetSprite&) = delete;

  // Adds the picture as the layer's sprite on screen (may be null), no colour key, hidden, at
  // (x, y).
  void add(ScreenCompositor* screen, int32_t id, int32_t x, int32_t y);
  void remove();
  void show() const;
  void hide() const;
  void setFrame(int32_t frame) const;
  // The pressed look: moved by (2, 2) showing pressedFrame, held 500 ms, moved back showing
  // releasedFrame (-1: keep the frame), with a redraw at each change.
  void pressLook(int32_t pressedFrame, int32_t releasedFrame) const;
  // The compositor the sprite is on; null while it is on none.
  ScreenCompositor* screen() const { return screen_; }

  int32_t layer = 0;
  AlphaSurface picture;
  int32_t frames = 1;

 private:
  ScreenCompositor* screen_ = nullptr;
};

// Copies the w x h part at (sx, sy) of a 24-bit picture to (dx, dy) of another, cut to both.
void copyPixels(const DibImage& from, int32_t sx, int32_t sy, DibImage& to, int32_t dx, int32_t dy, int32_t w,
                int32_t h);
