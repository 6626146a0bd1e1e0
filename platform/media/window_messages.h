// How the media layer posts its notices to a window (the graph's event notice, 0x402 for the
// movie player): to the window's queue, or through a poster that a test installs.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/msgbox/message_box.h"

namespace platform {

using WindowMessagePoster = std::function<bool(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)>;

// Installs the poster (null: post to the window's queue); returns the previous one.
WindowMessagePoster installWindowMessagePoster(WindowMessagePoster poster);
bool postWindowMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace platform
