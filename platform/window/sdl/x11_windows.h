// The layer's windows as other processes on the same X display see them. Each SDL window of a
// root is marked with the root's window class (a property of our own), so that one program finds
// another's window by its class and title and brings it forward, as a second instance of the
// player does its first. Every call but markWindow opens a connection of its own to the display
// of $DISPLAY, so it does not touch SDL's.
#pragma once

#include <cstdint>
#include <string_view>

struct SDL_Window;

namespace platform::x11 {

// Marks an SDL window on the x11 video driver with the class (before it is mapped, so a window
// that shows already carries it); nothing on another driver. On the thread that made the window.
void markWindow(SDL_Window* window, std::string_view className);

// The first marked top-level window whose class is className (compared without regard to
// case; empty: any) and whose title (_NET_WM_NAME, else WM_NAME) is utf8Title (empty: any); 0
// when there is none or no display.
uint32_t findMarkedWindow(std::string_view className, std::string_view utf8Title);

// Brings a marked window forward: asks the window manager to activate it (_NET_ACTIVE_WINDOW)
// where one runs that knows the request, else raises it and gives it the input focus when it is
// shown. False when there is no display, or the window is gone, not marked or not shown.
bool activateWindow(uint32_t window);

// How a window fills the screen of $DISPLAY: by asking the window manager
// (_NET_WM_STATE_FULLSCREEN), by placing itself over the whole screen where no window manager
// runs, or not at all where one runs that does not know the request (or there is no display).
enum class FullScreenWay { kAskWindowManager, kPlaceItself, kNone };
FullScreenWay fullScreenWay();

}  // namespace platform::x11
