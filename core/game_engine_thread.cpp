// The engine thread's waits and skip switches.
#include "core/game.h"
#include "foundation/kt_exception.h"
#include "platform/time/clock.h"

int32_t Game::waitUntil(uint32_t& deadline, uint32_t increment, bool& late,
                        std::span<platform::Waitable* const> handles) {
  deadline += increment;
  // The signed difference keeps the wrap of the millisecond counter from making every
  // deadline look passed.
  const auto remaining = static_cast<int32_t>(deadline - platform::timeGetTime());
  late = remaining <= 0;
  const uint32_t r = platform::waitForMultipleObjects(handles, late ? 0 : static_cast<uint32_t>(remaining));
  if (r == platform::kWaitObject0) throw exitException(0);
  if (r == platform::kWaitObject0 + 1) throw loadException(0);
  return r == platform::kWaitObject0 + 2 ? 1 : 0;
}

void Game::endSkip() {
  skipping = false;
  stopEffectsAtNextCommand = false;
  skipWithoutDrawing = false;
  if (MessageWindowControl* indicator = links_.skipIndicator) {
    indicator->hide(false);
  } else {
    reportNotSupported("the skip indicator");
  }
  if (CompositorControl* compositor = links_.compositor) {
    compositor->invalidateSprite(0, false);
  } else {
    reportNotSupported("the screen");
  }
  if (MessageWindowControl* window = links_.mainWindow) {
    window->newPage(false, false);
  } else {
    reportNotSupported("the message window");
  }
}
