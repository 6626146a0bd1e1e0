#include "graphics/continuous_effects.h"

#include <algorithm>
#include <cstring>

#include "foundation/kt_critical_section.h"
#include "graphics/screen_compositor.h"
#include "graphics/sine_table.h"
#include "platform/random/random.h"

namespace {

ContinuousEffectState effectState;

// A fresh random value mod n; 0 for an n below 1 (a screen too narrow for the tear).
int32_t randomBelow(int32_t n) {
  const int32_t r = platform::rand();
  return n > 0 ? r % n : 0;
}

// Copies count pixels of a row from column from to column to, cut to the row's width on both
// sides first.
void copyPiece(const uint8_t* source, uint8_t* destination, int32_t from, int32_t to, int32_t count,
               int32_t width) {
  if (from < 0) {
    to -= from;
    count += from;
    from = 0;
  }
  if (to < 0) {
    from -= to;
    count += to;
    to = 0;
  }
  count = std::min({count, width - from, width - to});
  if (count <= 0) return;
  std::memcpy(destination + static_cast<size_t>(to) * 3, source + static_cast<size_t>(from) * 3,
              static_cast<size_t>(count) * 3);
}

void tick(void* argument, void (*step)(ScreenCompositor&)) {
  auto& compositor = *static_cast<ScreenCompositor*>(argument);
  KTScopedLock guard(compositor.lock);
  step(compositor);
  // Under the lock: every other thread draws into the back buffer only while it holds it.
  compositor.blitToWindow(compositor.screenRect());
}

}  // namespace

ContinuousEffectState& continuousEffectState() { return effectState; }

void resetContinuousEffects() { effectState = {}; }

void waveTick(void* compositor) { tick(compositor, &waveStep); }

void shakeTick(void* compositor) { tick(compositor, &shakeStep); }

void shakeStep(ScreenCompositor& compositor) {
  KTScopedLock guard(compositor.lock);
  DibImage* back = compositor.drawableBackBuffer();
  if (!back) return;
  const DibImage& work = compositor.workSurface();
  ContinuousEffectState& s = effectState;

  // The offsets come in pairs +a, -a, so the picture swings back to where it was.
  int32_t a;
  if (s.shakePending == 1) {
    a = -s.shakeOffset;
    s.shakePending = 0;
  } else {
    a = randomBelow(10);
    s.shakeOffset = a;
    s.shakePending = 1;
  }

  const int32_t width = back->width();
  for (int32_t y = 0; y < back->height(); ++y) {
    // a >= 0 moves the picture left by a, a < 0 right; the strip it uncovers keeps what the
    // back buffer showed.
    if (a >= 0) {
      copyPiece(work.pixelAddress(0, y), back->pixelAddress(0, y), a, 0, width - a, width);
    } else {
      copyPiece(work.pixelAddress(0, y), back->pixelAddress(0, y), 0, -a, width + a, width);
    }
  }
}

void waveStep(ScreenCompositor& compositor) {
  KTScopedLock guard(compositor.lock);
  DibImage* back = compositor.drawableBackBuffer();
  if (!back) return;
  const DibImage& work = compositor.workSurface();
  ContinuousEffectState& s = effectState;
  const int32_t width = back->width();
  const int32_t height = back->height();

  // The tear threshold of this tick: each row is torn with a chance of (R + 1) / H.
  const int32_t tearBelow = randomBelow(256);

  // The phase sweeps up to 360 and down below 0 and turns there. It may stand at -1 or 360
  // for the first row; sine() reads -1 as 359.
  if (s.waveDirection == 1) {
    if (--s.wavePhase < 0) s.waveDirection = 0;
  } else {
    if (++s.wavePhase >= 360) s.waveDirection = 1;
  }

  for (int32_t y = 0; y < height; ++y) {
    const int32_t sineValue = sine(s.wavePhase);
    const int32_t k = randomBelow(4);
    s.wavePhase = (s.wavePhase + 4) % 360;
    const int32_t offset = (k * sineValue) >> 10;  // -3 to 3

    const uint8_t* from = work.pixelAddress(0, y);
    uint8_t* to = back->pixelAddress(0, y);
    if (randomBelow(height) > tearBelow) {
      std::memcpy(to, from, static_cast<size_t>(width) * 3);
      continue;
    }
    // Torn: the row is cut at l and l + h and the pieces shifted by the offset.
    const int32_t h = randomBelow(64);
    const int32_t l = randomBelow(width - h);
    int32_t d, m, e;
    if (offset < 0) {
      d = 1;
      m = 0;
      e = 1;
    } else {
      d = 0;
      m = offset;
      e = offset;
    }
    copyPiece(from, to, m, d, l, width);
    copyPiece(from, to, l + h + d, m + l, h, width);
    copyPiece(from, to, l + h + d, l + m + h, width - h - l + e, width);
  }
}
