// A compositor for tests whose timer thread ends at once, so that on a test clock the only timed
// waits are those of the threads under test. The timer of a plain compositor may start late and
// then wait on the test clock too, which such tests would count.
#pragma once

#include "graphics/screen_compositor.h"

class QuietCompositor : public ScreenCompositor {
 protected:
  void run() override {}
};
