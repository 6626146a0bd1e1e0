// Message boxes: the call the programs use, with the flags and result codes they pass. A box is a
// modal dialog of the window layer over its owner's root window (without an owner, over the
// user-interface thread's windows, as a window of its own), run on the owner's thread: a box
// asked for on another thread is marshalled there and, like a send, released with 0 once that
// thread's cancel event is set (ScopedCancelEvent). With no window at all, the box is a window of
// its own when it is asked for on the thread that shows the windows (the SDL backend's), and is
// otherwise written to standard error and answered with its default button. Tests install a scripted responder
// (scripted_message_boxes.h), or answer the box as a dialog (ScriptedDialogs, kMessageBoxTemplate).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/window/window_handle.h"

namespace platform {

// Buttons (low four bits of the flags).
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_OKCANCEL = 0x1;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
constexpr uint32_t MB_YESNOCANCEL = 0x3;
constexpr uint32_t MB_YESNO = 0x4;
constexpr uint32_t MB_RETRYCANCEL = 0x5;
// Icons.
constexpr uint32_t MB_ICONHAND = 0x10;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr uint32_t MB_ICONQUESTION = 0x20;
constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
constexpr uint32_t MB_ICONWARNING = 0x30;
constexpr uint32_t MB_ICONINFORMATION = 0x40;
// Default button.
constexpr uint32_t MB_DEFBUTTON1 = 0x000;
constexpr uint32_t MB_DEFBUTTON2 = 0x100;
constexpr uint32_t MB_DEFBUTTON3 = 0x200;
// Modality and placement.
constexpr uint32_t MB_APPLMODAL = 0x0000;
constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
constexpr uint32_t MB_TASKMODAL = 0x2000;
constexpr uint32_t MB_SETFOREGROUND = 0x10000;
constexpr uint32_t MB_TOPMOST = 0x40000;

// Results.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// One box as shown: texts are code page 932.
struct MessageBoxRequest {
  uint32_t flags = 0;
  WindowHandle owner = nullptr;
  std::string text;
  std::string caption;
};

// The control that holds a box's text; its buttons have the ids of their results.
constexpr intptr_t kMessageBoxTextId = 0xFFFF;

using MessageBoxPresenter = std::function<int(const MessageBoxRequest&)>;

// Shows a box and returns the button pressed.
int messageBox(WindowHandle owner, const std::string& text, const std::string& caption,
               uint32_t flags);

// The result of the default button of a box with these flags (IDOK, IDABORT, IDYES, ...).
int defaultButtonResult(uint32_t flags);

// Installs the presenter that answers every box instead (a test); an empty function puts the
// window layer's boxes back. Returns the previous one.
MessageBoxPresenter installMessageBoxPresenter(MessageBoxPresenter presenter);

}  // namespace platform
