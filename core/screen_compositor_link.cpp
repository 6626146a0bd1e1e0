#include "core/screen_compositor_link.h"

#include "foundation/kt_critical_section.h"
#include "graphics/continuous_effects.h"
#include "graphics/dib_image.h"

bool ScreenCompositorLink::hasSprite(int32_t z) {
  KTScopedLock guard(screen_.lock);
  return screen_.findSprite(z) != nullptr;
}

bool ScreenCompositorLink::isSpriteVisible(int32_t z) {
  KTScopedLock guard(screen_.lock);
  const Sprite* sprite = screen_.findSprite(z);
  return sprite && sprite->visible;
}

bool ScreenCompositorLink::spriteFacts(int32_t z, SpriteFacts& facts) {
  KTScopedLock guard(screen_.lock);
  const Sprite* sprite = screen_.findSprite(z);
  if (!sprite) return false;
  facts.rect = sprite->rect;
  facts.visible = sprite->visible != 0;
  facts.opacity = sprite->opacity;
  facts.colourKey = sprite->colourKey;
  facts.alphaPlane = sprite->alphaPlane && sprite->alphaPlane->bits();
  return true;
}

void ScreenCompositorLink::setScreenEffect(int32_t slot, ScreenEffect effect) {
  screen_.setTimerCallback(slot, effect == ScreenEffect::Wave ? &waveTick : &shakeTick, &screen_);
}
