// The player's single top-level window, a KTWindow whose back picture is the screen's back
// buffer: it owns the Game and the parts the Game drives (the compositor, the debug bridge, the
// sound front end, the message windows and the widget group), runs the message loop of the
// user-interface thread, turns the mouse, wheel and keys into the engine's input mailbox,
// carries out the popup-menu and accelerator commands and the engine's requests, switches to
// full screen and back, and shuts the game down when it is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "core/debug_bridge.h"
#include "core/game.h"
#include "core/game_parts.h"
#include "core/game_sound_link.h"
#include "core/startup_link.h"
#include "foundation/kt_string.h"
#include "graphics/dib_surface.h"
#include "graphics/kt_window.h"
#include "graphics/screen_compositor.h"
#include "media/game_sound.h"
#include "platform/window/menu.h"
#include "platform/window/message_loop.h"
#include "platform/window/window.h"
#include "scenario/engine_owner.h"
#include "screens/screen_link.h"

// WM_USER+2: the movie graph's event notice; WM_USER+255: a script variable set from inside
// the process (wParam the name, lParam the value, both zero-terminated CP932 texts).
inline constexpr uint32_t kMessageMovieEvent = kMessageUser + 2;
inline constexpr uint32_t kMessageSetVariable = kMessageUser + 255;

class KTGameApplicationWindow : public KTWindow, public EngineOwner {
 public:
  static constexpr int32_t kClientWidth = 800;
  static constexpr int32_t kClientHeight = 600;
  static constexpr const char* kClassName = "KTGameApplicationWindow";

  explicit KTGameApplicationWindow(int32_t showCommand);
  // The Game first, then the window.
  ~KTGameApplicationWindow() override;
  KTGameApplicationWindow(const KTGameApplicationWindow&) = delete;
  KTGameApplicationWindow& operator=(const KTGameApplicationWindow&) = delete;

  const char* className() const override { return kClassName; }
  // The outer size of the window whose client area is 800 x 600.
  virtual int32_t windowWidth() const;
  virtual int32_t windowHeight() const;

  // Registers the class; its procedure reaches this object (one per process).
  bool registerWindowClass();
  // While the handle is set: unregisters the class by its name and by "KTGameApplicationWindow";
  // handle := null.
  void destroy() override;
  // Creates the hidden window at its stored or centred place, its back picture and the Game's
  // start-up; 1 when the window exists, 0 when the user declined the small screen's question.
  // A window that cannot be made raises KTErrorException.
  int32_t createWindow();
  // Get, translate the accelerators, dispatch, until the quit message. A failing get raises
  // KTErrorException.
  void runMessageLoop();
  // A key-down of accelerator table 103 (when it loaded) becomes its command: true.
  bool translateAccelerator(const platform::Message& message);
  void toggleFullScreen();

  // The window's handle as its first message brings it, before createWindow returns.
  void attachHandle(platform::WindowHandle window) {
    if (!handle) handle = window;
  }
  intptr_t windowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  // The update rectangle from the back picture, unless the engine suppresses painting.
  void paint(platform::DeviceContext& dc, int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  intptr_t onDestroy(uintptr_t wParam, intptr_t lParam) override;
  intptr_t onMouseWheel(uintptr_t wParam, intptr_t lParam) override;
  intptr_t onKeyDown(uintptr_t wParam, intptr_t lParam) override;
  intptr_t onKeyUp(uintptr_t wParam, intptr_t lParam) override;
  intptr_t onMouseMove(uintptr_t wParam, intptr_t lParam) override;
  intptr_t onLButtonDown(uintptr_t wParam, intptr_t lParam) override;
  intptr_t onRButtonDown(uintptr_t wParam, intptr_t lParam) override;
  intptr_t onRButtonUp(uintptr_t wParam, intptr_t lParam) override { return onButtonUp(wParam, lParam); }
  intptr_t onLButtonUp(uintptr_t wParam, intptr_t lParam) override { return onButtonUp(wParam, lParam); }
  intptr_t onButtonUp(uintptr_t wParam, intptr_t lParam);
  virtual void onMenuCommand(uintptr_t wParam);
  virtual void onAcceleratorCommand(uintptr_t wParam);
  virtual intptr_t onUserMessage(uintptr_t wParam, intptr_t lParam);
  void onForwardedCommand(uint32_t command);

  // EngineOwner; hide is also the window's.
  platform::WindowHandle windowHandle() const override { return handle; }
  void postMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  intptr_t sendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, platform::Waitable& cancel) override;
  void hide() override;
  void warpCursor(int32_t clientX, int32_t clientY) override;
  int32_t messageBox(const KTString& text, const KTString& caption, uint32_t flags) override;

  Game& game() { return game_; }
  void setTitle(const KTString& text) { title.assign(text); }
  bool fullScreen() const { return fullScreen_ != 0; }
  bool popupOpen() const { return popupOpen_ != 0; }
  DibSurface& backBuffer() { return backPicture; }
  ScreenCompositor& compositor() { return screen_; }
  // The registered message of an audio device change.
  uint32_t deviceChangeMessage() const { return deviceChange_; }

 private:
  GameLinks makeLinks();
  // "Software\quillmarc\" + the Name.
  KTString registryKey() const;
  void storeWindowPosition();
  // Menu 104 at the client point; the engine waiting for the reply gets the pick or -1.
  void showPopupMenu(intptr_t lParam);

  int32_t showCommand_;
  int32_t fullScreen_ = 0;
  int32_t popupOpen_ = 0;
  std::unique_ptr<platform::WindowDC> windowDC_;
  std::optional<platform::AcceleratorTable> accelerators_;
  uint32_t deviceChange_ = 0;
  // The parts the Game drives; built before it and gone after it. The back buffer is the
  // window's back picture.
  ScreenCompositor screen_;
  DebugBridge debug_;
  GameSound sound_;
  GameSoundLink soundLink_{sound_};
  GameParts parts_;
  StartupLink startup_;
  ScreenLink screens_;
  Game game_;
};

// The procedure registered with the class: the window object's windowProc. A KTErrorException
// leaving it shows the error box and posts WM_DESTROY.
intptr_t windowProcedure(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
