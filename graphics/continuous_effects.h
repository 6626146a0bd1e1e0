// The two effects of the whole screen that run until the script stops them: a wave that tears
// and jitters the rows of the picture, and a horizontal shake. Each is a callback of the
// compositor's timer (every 100 ms, with the compositor as its argument): it draws the whole
// back buffer afresh from the work surface with the distortion and blits it to the window, so
// what other operations drew straight into the back buffer is gone at the next tick.
#pragma once

#include <cstdint>

class ScreenCompositor;

// The state the effects carry from tick to tick, shared by the whole process as the effects
// are. Changed only by the steps, under the lock of the compositor they draw.
struct ContinuousEffectState {
  int32_t wavePhase = 0;      // degrees
  int32_t waveDirection = 0;  // 0 the phase sweeps upward, 1 downward
  int32_t shakePending = 0;   // 1: the next shake mirrors the last offset
  int32_t shakeOffset = 0;    // the last random offset, 0 to 9
};

ContinuousEffectState& continuousEffectState();
// Everything back to 0, as at the start of the run.
void resetContinuousEffects();

// The timer callbacks: take the compositor's lock, draw one step, blit the screen to the
// window.
void waveTick(void* compositor);
void shakeTick(void* compositor);

// One step into the back buffer, drawn from the work surface; nothing unless the compositor is
// started on a 24-bit back buffer. Random values come from the calling thread's generator.
void waveStep(ScreenCompositor& compositor);
void shakeStep(ScreenCompositor& compositor);
