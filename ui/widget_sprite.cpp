/*
 * Each WidgetSprite method forwards to the ScreenCompositor the sprite was added to, naming the
 * sprite by its layer, and does nothing while no compositor is held. As a result, show, hide,
 * setFrame and pressLook only take effect after add. copyPixels is a separate helper that copies a
 * rectangle between two 24-bit images after cutting it to both.
 */
#include "ui/widget_sprite.h"

#include <algorithm>
#include <cstring>

#include "graphics/screen_compositor.h"
#include "platform/time/clock.h"

namespace {

constexpr int32_t kNoColourKey = -2;
constexpr int32_t kPressShift = 2;
constexpr uint32_t kPressMs = 500;

}  // namespace

void WidgetSprite::add(ScreenCompositor* screen, int32_t id, int32_t x, int32_t y) {
  // Taking any earlier sprite off first means that re-adding, even on another compositor or layer,
  // leaves no old sprite behind.
  remove();
  layer = layerFor(id);
  screen_ = screen;
  // With a null screen the layer is still recorded, but screen() stays null and every later call
  // is skipped.
  if (!screen_) return;
  screen_->addSprite(layer, &picture, kNoColourKey, frames, false);
  screen_->moveSpriteTo(layer, x, y);
}

void WidgetSprite::remove() {
  if (screen_) screen_->removeSprite(layer);
  screen_ = nullptr;
}

void WidgetSprite::show() const {
  if (screen_) screen_->showSprite(layer, false);
}

void WidgetSprite::hide() const {
  if (screen_) screen_->hideSprite(layer, false);
}

void WidgetSprite::setFrame(int32_t frame) const {
  if (screen_) screen_->setSpriteFrame(layer, frame, false);
}

void WidgetSprite::pressLook(int32_t pressedFrame, int32_t releasedFrame) const {
  if (!screen_) return;
  screen_->moveSpriteBy(layer, kPressShift, kPressShift);
  if (pressedFrame >= 0) screen_->setSpriteFrame(layer, pressedFrame, false);
  screen_->redraw();
  // Blocks the calling thread for the whole 500 ms between the two redraws.
  platform::sleep(kPressMs);
  screen_->moveSpriteBy(layer, -kPressShift, -kPressShift);
  if (releasedFrame >= 0) screen_->setSpriteFrame(layer, releasedFrame, false);
  screen_->redraw();
}

void copyPixels(const DibImage& from, int32_t sx, int32_t sy, DibImage& to, int32_t dx, int32_t dy, int32_t w,
                int32_t h) {
  if (!from.bits() || !to.bits() || from.bitsPerPixel() != 24 || to.bitsPerPixel() != 24) return;
  // Cut the part to the source, then to the destination.
  const int64_t x0 = std::max<int64_t>({0, -int64_t{sx}, -int64_t{dx}});
  const int64_t y0 = std::max<int64_t>({0, -int64_t{sy}, -int64_t{dy}});
  // For x: sx = -5, dx = 0, w = 10, source 20 wide and destination 8 wide give x0 = 5 and x1 =
  // min(10, 25, 8) = 8. So 3 pixels from source x 0 land at destination x 5. The 64-bit sums keep
  // width minus offset from overflowing.
  const int64_t x1 = std::min<int64_t>({w, int64_t{from.width()} - sx, int64_t{to.width()} - dx});
  const int64_t y1 = std::min<int64_t>({h, int64_t{from.height()} - sy, int64_t{to.height()} - dy});
  if (x1 <= x0 || y1 <= y0) return;
  for (int64_t y = y0; y < y1; ++y) {
    std::memcpy(to.pixelAddress(static_cast<int32_t>(dx + x0), static_cast<int32_t>(dy + y)),
                from.pixelAddress(static_cast<int32_t>(sx + x0), static_cast<int32_t>(sy + y)),
                static_cast<size_t>(x1 - x0) * 3);
  }
}
