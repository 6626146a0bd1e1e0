// The SDL backend of the window layer, on the main thread, which becomes the user-interface
// thread: each root window (a top-level window without an owner, or a popup that stands alone
// because its owner was not shown) is an SDL window; the system's events become
// messages for the queues of the windows' threads; each root's frame buffer is uploaded into one
// streaming texture by its dirty rectangle, its children's frame buffers and the layers over it
// (dialogs, message boxes, popup menus, drawn by our renderer of ImGui's draw lists on
// SDL_RenderGeometry) are drawn over it, and the window is presented only when something
// changed. A full-screen window is an 800 x 600 (client-size) content area scaled to the screen
// with its aspect kept.
#pragma once

#include <cstdint>

#include "platform/window/frame_buffer.h"
#include "platform/window/window_handle.h"

struct SDL_Window;

namespace platform {

// Installs the backend on the calling thread; false (nothing installed) when SDL's video cannot
// start. SDL_VIDEODRIVER=dummy runs it with no display.
bool installSdlBackend();

// For tests and benchmarks, on the backend's thread: presents done so far, the picture a root
// last presented as the renderer reads it back, and a root's SDL window.
uint64_t sdlPresentCount();
// Uploads and presents what changed, as the loop does before it waits.
void sdlPresentChanges();
FrameSnapshot sdlReadBack(WindowHandle root);
SDL_Window* sdlWindowOf(WindowHandle root);

}  // namespace platform
