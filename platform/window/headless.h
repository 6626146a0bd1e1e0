// The headless backend's controls for tests: the desktop it reports. Input goes through the
// backends' input calls (window_backend.h), as a real backend hands it over.
#pragma once

#include "platform/window/window.h"

namespace platform::headless {

// Puts a headless backend in place unless one is in use already.
void installBackend();

// The desktop and its work area (1280 x 1024, all of it, until set).
void installDesktop(const PixelRect& desktop, const PixelRect& workArea);

}  // namespace platform::headless
