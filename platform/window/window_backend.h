// The backends of the window layer: what shows the top-level windows and turns the system's
// input into messages. The headless backend (the default, which every test uses) keeps
// everything in memory; the SDL backend (platform/window/sdl) runs on the main thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sync/wait.h"
#include "platform/window/window.h"

namespace platform {

class WindowBackend {
 public:
  virtual ~WindowBackend() = default;

  // The thread the backend runs on, the user-interface thread; 0 for one that runs on any.
  virtual uint32_t threadId() const = 0;
  // Whether the windows are put on a display, which shows only the roots that are visible (the
  // headless backend's pictures show every root, shown or not).
  virtual bool showsWindows() const = 0;
  // On any thread: something a root window shows changed (it was created, destroyed, moved,
  // shown or hidden, retitled, or drawn into, or a layer over it changed). Must not block.
  virtual void changed(WindowHandle root) = 0;
  // On a thread that is about to wait for its queue: returns once the queue is signalled. On the
  // backend's own thread it pumps the system's events and presents meanwhile.
  virtual void waitForQueue(Waitable& queue) = 0;
  virtual void warpCursor(PixelPoint screen) = 0;
  virtual void showCursor(Cursor cursor) = 0;
  virtual PixelRect desktop() = 0;
  virtual PixelRect workArea() = 0;
  // Whether a top-level window can be shown as the whole screen now.
  virtual bool canShowFullScreen() { return true; }
  // Top-level windows of the layer in other processes on the same display, for findWindow and
  // setForegroundWindow: the first of the class and title (code page 932; empty: any) as a
  // handle of another process, null when none; and bringing one forward. Where the backend sees
  // no other process, there is none.
  virtual WindowHandle findWindowOfOtherProcess(std::string_view className, std::string_view title);
  virtual bool bringForward(WindowHandle ofOtherProcess);
};

// What a backend reads of the layer's windows; each call takes the layer's lock once.
struct RootWindowState {
  WindowHandle handle;
  uint64_t version = 0;  // moves whenever the window changes
  bool visible = false;  // shown, and not being destroyed
  bool fullScreen = false;
  std::string title;
  std::string className;
  std::shared_ptr<const Icon> icon;
  PixelPoint frame;      // the frame's corner on the screen
  PixelRect client;      // the client area, at 0, 0
};
// The top-level windows that are roots (no owner above them), in the layer's order.
std::vector<RootWindowState> rootWindows();

// A window with a picture of its own below a root: its client area's place and the part of it
// that its parents leave visible, both in the root's client coordinates.
struct ComposedWindow {
  WindowHandle window;
  PixelRect place;
  PixelRect clip;
  std::shared_ptr<FrameBuffer> buffer;
};
// The root's shown descendants that have pictures, lowest first, cut to clip and to their
// parents; nullopt when the root is no window.
std::optional<std::vector<ComposedWindow>> composedWindows(WindowHandle root, const PixelRect& clip);

// The pointer's place on the screen, as the backend has moved it (what getCursorPos gives).
void notePointerPosition(PixelPoint screen);
// Calls wake whenever a message is posted to the calling thread's queue, so a backend that waits
// in its system's event wait wakes for it.
void wakeOnThreadQueue(std::function<void()> wake);

WindowBackend& windowBackend();
// Installs a backend; null puts a headless one back. A backend once installed is kept for the
// rest of the run.
void installWindowBackend(std::unique_ptr<WindowBackend> backend);

// Run by every backend on a thread about to wait for its queue: the layers over the thread's
// windows draw their pending frames (layer_host.h installs the hook).
void prepareWait();
void installBeforeWaitHook(std::function<void()> hook);

// How the backends hand the system's input to the layer: positions are in the root window's
// client coordinates. The layer finds the window each belongs to (the capture, the window under
// the pointer, the focus) and posts the messages to its thread.
namespace input {

enum class Button { kLeft, kRight, kMiddle };

void mouseMove(WindowHandle root, PixelPoint client);
void mouseButton(WindowHandle root, Button button, bool down, PixelPoint client);
// delta in wheel units, positive away from the user (WHEEL_DELTA a notch).
void mouseWheel(WindowHandle root, int32_t delta, PixelPoint client);
// A key went down (repeat: again while held) or up; while Alt is down keys arrive as
// WM_SYSKEYDOWN and WM_SYSKEYUP.
void key(WindowHandle root, uint32_t virtualKey, bool down, bool repeat);
// Committed text (code page 932), one WM_CHAR per character.
void text(WindowHandle root, std::string_view cp932);
// The close box of the root's frame.
void closeRequest(WindowHandle root);
void focus(WindowHandle root, bool gained);
void dropFiles(WindowHandle root, std::vector<std::string> paths, PixelPoint client);
// The root's picture was lost and must be painted again.
void expose(WindowHandle root);
// An audio device was added or removed: kAudioDeviceChangeMessage is posted to every top-level
// window, as the system broadcasts it.
void audioDevicesChanged();
// The process was asked to end (SIGTERM, SIGINT, the desktop's session ending): WM_ENDSESSION
// with wParam 1 is posted to every top-level window.
void endSession();
// Resets the time and place of the last click, so the next one is never a double click.
void forgetLastClick();

}  // namespace input
}  // namespace platform
