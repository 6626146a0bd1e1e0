// The picture a root window shows: its frame buffer, the frame buffers of its children over it
// (in z-order, cut to their parents), and the layers over them (dialogs, message boxes, popup
// menus), as a backend presents it. The headless backend's screenshot, and the picture the SDL
// backend's presentation is checked against.
#pragma once

#include "platform/window/frame_buffer.h"
#include "platform/window/window.h"

namespace platform {

// On the root's thread (its layers draw their pending frames first). Empty for no window.
FrameSnapshot composeScreen(WindowHandle root);

}  // namespace platform
