// The error box of the programs' top levels (the entry points, the thread entries, the window
// procedures): "エラーが発生しました。\nCode 0x%x :%s" with the error's code and message.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/kt_string.h"
#include "platform/msgbox/message_box.h"

class KTErrorException;

// The window that owns the boxes of the programs whose owner is not named (null before the
// main window exists).
extern std::atomic<platform::WindowHandle> mainWindowHandle;

// A message box; owner null means mainWindowHandle. MB_TOPMOST is always added.
int showMessage(uint32_t flags, platform::WindowHandle owner, const char* text, const char* caption);

KTString errorBoxText(uint32_t code, const char* message);
// An error that names its file has that file on a line of its own below the message.
KTString errorBoxText(const KTErrorException& error);

// Inside a handler: the box for the exception being handled. A KTErrorException gives its code
// and message, another KTException or a bare status value its code, a std::bad_alloc the status
// of memory that could not be committed (kStatusNoMemory); anything else, or no exception at
// all, the generic box "エラーが発生しました。".
KTString caughtErrorBoxText();

// The box with OK, top-most, owned by owner (mainWindowHandle when null), no caption of its own.
void showErrorBox(platform::WindowHandle owner, const KTString& text);

// Why the program ends before its time, for its last word on standard error: an error box that
// ends it, or a fault it ends on without a box. The first one noted is kept; the text is in the
// system's code page, lines and all.
void noteEndingFault(const KTString& text);
// The fault noted, empty when none (taking it clears it).
KTString takeEndingFault();
// The box of an error that ends the program: noted as its last word, then shown as showErrorBox
// shows it.
void showEndingErrorBox(platform::WindowHandle owner, const KTString& text);
