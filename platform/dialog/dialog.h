// Dialogs of the window layer: windows of the dialog class made from templates, with the
// controls of their templates (buttons, check boxes, radio buttons, group boxes, statics, edits,
// trackbars, scroll bars, tab controls, owner-drawn buttons, list boxes), run modally or modelessly and drawn
// as layers over their owner's root window with Dear ImGui (see dialog_view.cpp).
//
// A dialog procedure gets WM_INITDIALOG (wParam the control that gets the focus, lParam the
// parameter), WM_COMMAND (low word the control id, high word the notification, lParam the
// control), WM_NOTIFY (a NotifyHeader: TCN_SELCHANGE of a tab control), WM_HSCROLL and
// WM_VSCROLL (request in the low word, thumb position in the high word, lParam the scroll bar
// or trackbar), WM_DRAWITEM (a DrawItem with a device context of the button's own picture),
// WM_ERASEBKGND (a device context of the dialog's client area), WM_MOUSEWHEEL and WM_CLOSE, and
// answers non-zero for a message it handled (the result is then DWLP_MSGRESULT). WM_GETFONT to
// a dialog answers its template's font (a const Font*, the dialog's for its life). As the
// pointer moves over a dialog, the control under it (or the dialog) gets WM_SETCURSOR (wParam
// the window, lParam HTCLIENT and WM_MOUSEMOVE), whose default shows the arrow.
//
// Keyboard: Enter presses the focused push button, else the default button (command 1 when
// there is none); Esc sends command 2; the close box and Alt+F4 send WM_CLOSE, which command 2
// answers unless the procedure handles it; Tab and Shift+Tab move the focus over the tab stops;
// Space presses a focused button or check box; arrows and page keys move a focused trackbar or
// scroll bar, and a focused tab control's or list box's selection.
//
// Dialog units: a template's sizes are converted with the base units of its font, as the system
// does: x pixels = x * baseX / 4 and y pixels = y * baseY / 8, rounded, where baseY is the
// font's cell height and baseX is (width of "A".."Z", "a".."z" / 26 + 1) / 2 (see
// dialogBaseUnits).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dialog/resources.h"
#include "platform/gdi/device_context.h"
#include "platform/window/frame_buffer.h"
#include "platform/window/message_loop.h"
#include "platform/window/window.h"

namespace platform {

using DialogProc = intptr_t (*)(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

inline constexpr char kDialogClass[] = "#32770";

// The layer's own edit message: as EM_LIMITTEXT, but the limit counts characters of code page
// 932 (a double-byte character is one), not bytes.
inline constexpr uint32_t EM_LIMITCHARACTERS = 0x03B0;

struct NotifyHeader {
  WindowHandle from;
  intptr_t id = 0;
  int32_t code = 0;
};

// lParam of TCM_INSERTITEM.
struct TabItem {
  const char* text = nullptr;  // code page 932
};

struct DrawItem {
  uint32_t controlType = ODT_BUTTON;
  intptr_t controlId = 0;
  uint32_t itemId = 0;
  uint32_t itemAction = ODA_DRAWENTIRE;
  uint32_t itemState = 0;  // ODS_ flags
  WindowHandle item;
  DeviceContext* dc = nullptr;
  PixelRect rect;  // the control's client rectangle
};

// Runs the template modally over parent (its owner, disabled meanwhile) on the parent's thread,
// marshalled there from any other thread (released as a send is), and returns what endDialog
// gave; -1 when the dialog cannot be made (no template: last error 1814) or is released.
intptr_t dialogBoxParam(int32_t templateId, WindowHandle parent, DialogProc procedure, intptr_t param);
intptr_t dialogBoxIndirectParam(const DialogTemplate& dialogTemplate, WindowHandle parent, DialogProc procedure,
                                intptr_t param);
// Makes the dialog and returns it, shown when its template says WS_VISIBLE; null on failure. A
// child dialog (WS_CHILD) lies inside its parent's client area.
WindowHandle createDialogParam(int32_t templateId, WindowHandle parent, DialogProc procedure, intptr_t param);
WindowHandle createDialogIndirectParam(const DialogTemplate& dialogTemplate, WindowHandle parent, DialogProc procedure,
                                       intptr_t param);
// Ends a modal dialog with result once its procedure returns (a modeless one is only hidden).
bool endDialog(WindowHandle dialog, intptr_t result);
// The dialog's keyboard rules: true when message was one of them and has been handled.
bool isDialogMessage(WindowHandle dialog, const Message& message);
// The dialog class's own handling of a message its procedure left.
intptr_t defDialogProc(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

WindowHandle getDlgItem(WindowHandle dialog, intptr_t id);
bool setDlgItemText(WindowHandle dialog, intptr_t id, std::string_view text);
// The item's text, at most maxBytes - 1 bytes (a double-byte character is never cut).
std::string getDlgItemText(WindowHandle dialog, intptr_t id, size_t maxBytes);
bool checkDlgButton(WindowHandle dialog, intptr_t id, uint32_t check);
uint32_t isDlgButtonChecked(WindowHandle dialog, intptr_t id);
intptr_t sendDlgItemMessage(WindowHandle dialog, intptr_t id, uint32_t message, uintptr_t wParam, intptr_t lParam);
// A rectangle of the dialog's units in its pixels.
PixelRect mapDialogRect(WindowHandle dialog, const PixelRect& units);

struct DialogBaseUnits {
  int32_t x = 0;
  int32_t y = 0;
};
// The base units of a face (code page 932; empty: the default face) at a point size, at 96 dots
// an inch.
DialogBaseUnits dialogBaseUnits(std::string_view face, int32_t pointSize);

// Tests: while a responder is installed, every dialog, once it is shown (modal or modeless), is
// handed to it on the dialog's thread to be looked at and answered as a user would.
class DialogDriver {
 public:
  virtual ~DialogDriver() = default;
  virtual WindowHandle dialog() const = 0;
  // The template's id (kMessageBoxTemplate for a message box, 0 for a template of no id).
  virtual int32_t templateId() const = 0;
  // A click on a control: a button, check box or radio button, an owner-drawn button, a static
  // that notifies.
  virtual void press(intptr_t id) = 0;
  // Replaces an edit's text as typing it would, within the edit's limit.
  virtual void type(intptr_t id, std::string_view cp932) = 0;
  // A key pressed and released, through the dialog's keyboard rules.
  virtual void key(uint32_t virtualKey, bool shift = false) = 0;
  // Drags a trackbar's thumb to a position and lets go.
  virtual void slide(intptr_t id, int32_t position) = 0;
  // A scroll bar's request as its arrows, track and thumb give them.
  virtual void scroll(intptr_t id, uint32_t request, int32_t position = 0) = 0;
  virtual void selectTab(intptr_t id, int32_t index) = 0;
  // A click on a list box's item, and a double click on it.
  virtual void chooseItem(intptr_t id, int32_t index) = 0;
  virtual void openItem(intptr_t id, int32_t index) = 0;
  // The close box.
  virtual void close() = 0;
  // The dialog's root window as the screen shows it with the dialog over it.
  virtual FrameSnapshot screenshot() = 0;
};
using DialogResponder = std::function<void(DialogDriver&)>;
DialogResponder installDialogResponder(DialogResponder responder);

inline constexpr int32_t kMessageBoxTemplate = -1;

}  // namespace platform
