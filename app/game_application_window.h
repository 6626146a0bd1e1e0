// The player's single top-level window: it owns the Game and the parts the Game drives (the
// back buffer, the compositor, the debug bridge, the sound front end, the message windows and
// the widget group), runs
// the message loop of the user-interface thread, turns the mouse, wheel and keys into the
// engine's input mailbox, carries out the popup-menu and accelerator commands and the
// engine's requests, switches to full screen and back, and shuts the game down when it is
// destroyed.
#pragma once

#include <cstdint>
#include <memory>

#include "core/debug_bridge.h"
#include "core/game.h"
#include "core/game_parts.h"
#include "core/game_sound_link.h"
#include "core/startup_link.h"
#include "foundation/kt_string.h"
#include "graphics/dib_surface.h"
#include "graphics/screen_compositor.h"
#include "media/game_sound.h"
#include "platform/window/menu.h"
#include "platform/window/message_loop.h"
#include "platform/window/window.h"
#include "scenario/engine_owner.h"

// WM_USER+2: the movie graph's event notice; WM_USER+255: a script variable set from inside
// the process (wParam the name, lParam the value, both zero-terminated CP932 texts).
inline constexpr uint32_t kMessageMovieEvent = kMessageUser + 2;
inline constexpr uint32_t kMessageSetVariable = kMessageUser + 255;

class KTGameApplicationWindow : public EngineOwner {
 public:
  static constexpr int32_t kClientWidth = 800;
  static constexpr int32_t kClientHeight = 600;
  // WS_POPUP, WS_CLIPCHILDREN, WS_CAPTION, WS_SYSMENU and WS_MINIMIZEBOX.
  static constexpr uint32_t kWindowStyle = 0x82CA0000;
  static constexpr uint32_t kClassStyle = 0x1003;

  explicit KTGameApplicationWindow(int32_t showCommand);
  // The Game first, then the window.
  ~KTGameApplicationWindow() override;
  KTGameApplicationWindow(const KTGameApplicationWindow&) = delete;
  KTGameApplicationWindow& operator=(const KTGameApplicationWindow&) = delete;

  static const char* className() { return "KTGameApplicationWindow"; }
  // The outer size of the window whose client area is 800 x 600.
  static int32_t windowWidth();
  static int32_t windowHeight();

  // Registers the class; its procedure reaches this object (one per process).
  bool registerWindowClass();
  // Unregisters the class while the handle is set; handle := null.
  void unregisterWindowClass();
  // Creates the hidden window at its stored or centred place, its back buffer and the Game's
  // start-up; 1 when the window exists, 0 when the user declined the small screen's question.
  // A window that cannot be made raises KTErrorException.
  int32_t createWindow();
  // Get, translate the accelerators, dispatch, until the quit message. A failing get raises
  // KTErrorException.
  void runMessageLoop();
  void toggleFullScreen();

  // The window's handle as its first message brings it, before createWindow returns.
  void attachHandle(platform::WindowHandle window) {
    if (!handle_) handle_ = window;
  }
  intptr_t windowProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
  void paint();
  void onDestroy();
  void onMouseWheel(uintptr_t wParam, intptr_t lParam);
  void onKeyDown(uintptr_t wParam, intptr_t lParam);
  void onKeyUp(uintptr_t wParam, intptr_t lParam);
  void onMouseMove(uintptr_t wParam, intptr_t lParam);
  void onLButtonDown(uintptr_t wParam, intptr_t lParam);
  void onRButtonDown(uintptr_t wParam, intptr_t lParam);
  void onButtonUp(uintptr_t wParam, intptr_t lParam);
  void onMenuCommand(uintptr_t wParam);
  void onAcceleratorCommand(uintptr_t wParam);
  intptr_t onUserMessage(uintptr_t wParam, intptr_t lParam);
  void onForwardedCommand(uint32_t command);

  // EngineOwner.
  platform::WindowHandle windowHandle() const override { return handle_; }
  void postMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  intptr_t sendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam, platform::Waitable& cancel) override;
  void hide() override;
  void warpCursor(int32_t clientX, int32_t clientY) override;
  int32_t messageBox(const KTString& text, const KTString& caption, uint32_t flags) override;

  Game& game() { return game_; }
  const KTString& title() const { return title_; }
  void setTitle(const KTString& title) { title_.assign(title); }
  bool fullScreen() const { return fullScreen_ != 0; }
  bool popupOpen() const { return popupOpen_ != 0; }
  DibSurface& backBuffer() { return backBuffer_; }
  ScreenCompositor& compositor() { return screen_; }
  // The registered message of an audio device change.
  uint32_t deviceChangeMessage() const { return deviceChange_; }

 private:
  GameLinks makeLinks();
  // "Software\quillmarc\" + the Name.
  KTString registryKey() const;
  void storeWindowPosition();

  int32_t showCommand_;
  platform::WindowHandle handle_;
  KTString title_;
  int32_t fullScreen_ = 0;
  int32_t popupOpen_ = 0;
  std::unique_ptr<platform::WindowDC> windowDC_;
  platform::AcceleratorTable accelerators_;
  bool acceleratorsLoaded_ = false;
  uint32_t deviceChange_ = 0;
  // The parts the Game drives; built before it and gone after it.
  DibSurface backBuffer_;
  ScreenCompositor screen_;
  DebugBridge debug_;
  GameSound sound_;
  GameSoundLink soundLink_{sound_};
  GameParts parts_;
  StartupLink startup_;
  Game game_;
};

// The procedure registered with the class: the window object's windowProc. A KTErrorException
// leaving it shows the error box and posts WM_DESTROY.
intptr_t windowProcedure(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
