#include "core/screen_compositor_link.h"

#include "foundation/kt_critical_section.h"

bool ScreenCompositorLink::hasSprite(int32_t z) {
  KTScopedLock guard(screen_.lock);
  return screen_.findSprite(z) != nullptr;
}

bool ScreenCompositorLink::isSpriteVisible(int32_t z) {
  KTScopedLock guard(screen_.lock);
  const Sprite* sprite = screen_.findSprite(z);
  return sprite && sprite->visible;
}
