// Windows of the window layer: classes and procedures, windows with their title, rectangle, style,
// parent, user data, visibility, enabled state, z-order and frame buffer, painting, focus, capture
// and the cursor, the device contexts that draw into a window, and the desktop they stand on.
//
// A window belongs to the thread that created it: its procedure runs there, its messages go to
// that thread's queue (message_loop.h), and only that thread destroys it. Every other call here
// may come from any thread. Top-level windows and their owned popups are placed in screen
// coordinates, child windows in their parent's client coordinates. The client area of a window
// with a caption lies below its caption and inside its frame (see the system metrics).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/window/frame_buffer.h"
#include "platform/window/window_handle.h"
#include "platform/window/window_messages.h"

namespace platform {

using WindowProc = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// A window's icon: rows top first, each pixel 0xAARRGGBB (alpha 0 is clear).
struct Icon {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> argb;
};

struct WindowClass {
  std::string name;  // compared without regard to case
  uint32_t style = 0;
  WindowProc procedure = nullptr;
  // The colour the default erase fills the client area with (0x00BBGGRR); none leaves it.
  std::optional<uint32_t> background;
  // Mouse input over the window's children comes to the window itself (the layer's dialogs,
  // whose controls it draws and hit-tests).
  bool handlesChildInput = false;
  // What the desktop shows for the class's top-level windows (task bar, window list); none
  // leaves the desktop's own.
  std::shared_ptr<const Icon> icon = nullptr;
};

// The record WM_NCCREATE and WM_CREATE carry in lParam.
struct CreateStruct {
  intptr_t param = 0;  // the creation parameter
  WindowHandle parent;
  intptr_t id = 0;
  int32_t x = 0, y = 0, width = 0, height = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  std::string_view title;
  std::string_view className;
};

inline constexpr int32_t kUseDefault = INT32_MIN;

struct CreateWindowParams {
  uint32_t exStyle = 0;
  std::string_view className;
  std::string_view title;  // code page 932
  uint32_t style = 0;
  int32_t x = kUseDefault, y = kUseDefault, width = 0, height = 0;
  // For a child window its parent; for a popup its owner.
  WindowHandle parent;
  intptr_t id = 0;  // a child's control id
  intptr_t param = 0;
};

// Registers a class; false with last error 1410 when the name is taken.
bool registerClass(const WindowClass& windowClass);
// False with 1411 when there is no such class, 1412 while windows of it exist.
bool unregisterClass(std::string_view name);

// Creates a window on the calling thread: WM_NCCREATE and WM_CREATE reach its procedure before
// this returns (WM_CREATE answering -1 destroys it again). Null on failure: 1407 for an unknown
// class, 1400 for a parent that is no window, 8 when no slot is left. A popup is drawn over its
// owner's root; where the backend shows the windows on a display and that root is not shown
// (hidden, not shown yet, being destroyed), the popup is a window of its own instead, so that a
// box or a dialog over it is seen and can be answered.
WindowHandle createWindow(const CreateWindowParams& params);
// Destroys a window of the calling thread, its owned popups and its children: WM_DESTROY reaches
// each, parents before children, then WM_NCDESTROY. False (5) from another thread, (1400) for no
// window.
bool destroyWindow(WindowHandle window);
bool isWindow(WindowHandle window);
// The calling procedure's default: WM_CLOSE destroys, Alt+F4 and SC_CLOSE close, WM_PAINT
// validates, WM_ERASEBKGND fills with the class background, WM_SETTEXT and WM_GETTEXT the title.
intptr_t defWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Calls a procedure (a subclassed window's previous one) with a message.
intptr_t callWindowProc(WindowProc procedure, WindowHandle window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam);

std::string className(WindowHandle window);
WindowHandle parentOf(WindowHandle window);
// The top of the parent chain (a child's top-level window, a popup's owner's): the window the
// display shows it in; a popup that is a window of its own is its own root (see createWindow).
WindowHandle rootOf(WindowHandle window);
// A dialog's control by id; null when none.
WindowHandle childById(WindowHandle parent, intptr_t id);
// The children, top of the z-order first (creation order unless moved).
std::vector<WindowHandle> childrenOf(WindowHandle parent);
// The popups owned by a window, lowest first.
std::vector<WindowHandle> ownedPopups(WindowHandle owner);
// The top-level window of this process of the class and title (code page 932; empty: any); null
// when none.
WindowHandle findOwnWindow(std::string_view className, std::string_view title);
// As findOwnWindow; when this process has none, the first top-level window of the layer's
// windows of another process on the same display that the backend sees (a handle of another
// process, which setForegroundWindow brings forward).
WindowHandle findWindow(std::string_view className, std::string_view title);

intptr_t getWindowLong(WindowHandle window, int32_t index);
// Returns the previous value; 0 with 1400 for no window. GWL_STYLE changes visibility and
// enabled state as WS_VISIBLE and WS_DISABLED say.
intptr_t setWindowLong(WindowHandle window, int32_t index, intptr_t value);
std::string windowText(WindowHandle window);
bool setWindowText(WindowHandle window, std::string_view text);

// The window's rectangle: screen coordinates for top-level windows and popups, the parent's
// client coordinates for children. The client rectangle starts at (0, 0).
PixelRect windowRect(WindowHandle window);
PixelRect clientRect(WindowHandle window);
// The window's rectangle in screen coordinates, whatever its kind.
PixelRect screenRect(WindowHandle window);
bool moveWindow(WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
bool setWindowPos(WindowHandle window, ZOrder order, WindowHandle after, int32_t x, int32_t y,
                  int32_t width, int32_t height, uint32_t flags);
PixelPoint clientToScreen(WindowHandle window, PixelPoint point);
PixelPoint screenToClient(WindowHandle window, PixelPoint point);
// The window's rectangle around its client area: frame and caption as its style asks.
PixelRect adjustWindowRect(const PixelRect& client, uint32_t style);

// Returns whether the window was visible before.
bool showWindow(WindowHandle window, int32_t command);
bool isWindowVisible(WindowHandle window);  // and every parent
// Returns whether the window was disabled before.
bool enableWindow(WindowHandle window, bool enable);
bool isWindowEnabled(WindowHandle window);

// Shows a top-level window as the whole screen (its client area scaled to the display with its
// aspect kept) or as a window again; whether the display can show one so now.
bool setWindowFullScreen(WindowHandle window, bool fullScreen);
bool isWindowFullScreen(WindowHandle window);
bool canShowFullScreen();

// Painting: an invalidated window gets WM_PAINT once its thread's queue has nothing else.
bool invalidateRect(WindowHandle window, const PixelRect* rect, bool erase);
bool validateRect(WindowHandle window, const PixelRect* rect);
// The update rectangle; false when there is none.
bool getUpdateRect(WindowHandle window, PixelRect& rect);
// Sends WM_PAINT at once when the window has an update region.
bool updateWindow(WindowHandle window);

// The frame buffer a window draws into, made at the client size when first asked for and remade
// when the size changes; null for no window.
std::shared_ptr<FrameBuffer> frameBufferOf(WindowHandle window);

// A device context of a window's client area: every drawing call through it takes the window's
// frame buffer for the call and marks what it drew for the presenter. A context outliving its
// window draws nothing.
class WindowDC : public DeviceContext {
 public:
  explicit WindowDC(WindowHandle window);
  WindowHandle window() const { return window_; }

 private:
  WindowHandle window_;
};
// Null when the handle names no window. Releasing the context is destroying it.
std::unique_ptr<WindowDC> getDC(WindowHandle window);

struct PaintStruct {
  std::unique_ptr<WindowDC> dc;
  PixelRect paint;  // the update rectangle, now validated
  bool erase = false;
};
// Takes the update rectangle (sending WM_ERASEBKGND first when it asked for erasing).
PaintStruct beginPaint(WindowHandle window);
void endPaint(WindowHandle window, PaintStruct& paint);

// Keyboard focus: WM_KILLFOCUS and WM_SETFOCUS reach the windows of the calling thread.
WindowHandle setFocus(WindowHandle window);
WindowHandle getFocus();
WindowHandle setActiveWindow(WindowHandle window);
WindowHandle getActiveWindow();
// Activates the window; a window of another process is brought forward on the display.
bool setForegroundWindow(WindowHandle window);
// Mouse capture: while set, every mouse message goes to the window.
WindowHandle setCapture(WindowHandle window);
bool releaseCapture();
WindowHandle getCapture();

// The pointer in screen coordinates. Setting it moves the system's pointer (a warp) and sends
// the window under it a mouse move.
bool setCursorPos(int32_t x, int32_t y);
PixelPoint getCursorPos();
using Cursor = uint32_t;  // an IDC_ value; 0 hides the pointer
Cursor loadCursor(uint32_t id);
Cursor setCursor(Cursor cursor);

// Down (bit 15) and toggled (bit 0) state of a key as the calling thread's messages so far left
// it.
int16_t getKeyState(uint32_t virtualKey);

// The desktop: its size, the work area that windows may use, and the display mode when it is
// switched (a full-screen window covers it).
PixelRect desktopRect();
PixelRect workArea();
int32_t getSystemMetrics(int32_t index);
// A registered message's number, the same for the same name (compared without case).
uint32_t registerWindowMessage(std::string_view name);
// The registered message that the system posts to every top-level window when an audio device
// is added or removed (input::audioDevicesChanged).
inline constexpr std::string_view kAudioDeviceChangeMessage = "winmm_devicechange";

// Files dropped on a window arrive as WM_DROPFILES with this drop in wParam.
bool dragAcceptFiles(WindowHandle window, bool accept);
// The dropped paths (code page 932, in the programs' path form) and where they fell.
std::vector<std::string> dropFiles(uintptr_t drop);
PixelPoint dropPoint(uintptr_t drop);
void dragFinish(uintptr_t drop);

// A window owned by an object: a top-level window of the layer's plain class with a client area
// of the given size, created on the calling thread and destroyed with the object. Drawing
// targets for tests and tools.
class Window {
 public:
  Window(int32_t clientWidth = 800, int32_t clientHeight = 600);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowHandle handle() const { return handle_; }
  FrameBuffer& frameBuffer() { return *frameBuffer_; }
  const std::shared_ptr<FrameBuffer>& sharedFrameBuffer() const { return frameBuffer_; }

 private:
  WindowHandle handle_;
  std::shared_ptr<FrameBuffer> frameBuffer_;
};

}  // namespace platform
