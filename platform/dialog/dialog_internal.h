// The dialog layer's own state: what a dialog and each built-in control keep on their windows,
// and the messages by which the dialog view and the test driver hand them what the user did.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog/dialog.h"
#include "platform/fonts/font.h"
#include "platform/window/layer_host.h"
#include "platform/window/window_extension.h"

namespace platform::dialog_detail {

// What the user did to a control (sent or posted to the control).
constexpr uint32_t kActivate = 0x03A0;   // a completed click
constexpr uint32_t kSetPushed = 0x03A1;  // wParam 1 while held down, 0 when let go
constexpr uint32_t kEditText = 0x03A2;   // lParam a std::string* of the text typed (code page 932)
constexpr uint32_t kTrack = 0x03A3;      // wParam the request, lParam the position
constexpr uint32_t kSelectTab = 0x03A4;  // wParam the index
constexpr uint32_t kChooseItem = 0x03A6;  // a list box's item: wParam the index, lParam 1 for a double click
// To a dialog: the responder's turn.
constexpr uint32_t kResponderStep = 0x03A5;

class DialogState final : public LayerView {
 public:
  void buildLayer(LayerFrame& frame) override;

  DialogProc procedure = nullptr;
  intptr_t param = 0;
  int32_t templateId = 0;
  DialogBaseUnits units;
  int32_t fontPixels = 12;
  std::string face;                   // the template's, code page 932; empty: the default face
  std::shared_ptr<const Font> font;   // what WM_GETFONT answers, made when first asked for
  bool modal = false;
  bool ended = false;
  intptr_t result = -1;
  intptr_t defaultId = 0;  // DM_SETDEFID; 0: the template's default button
  // What the view keeps between frames.
  WindowHandle focusSeen;
  std::map<uint64_t, std::string> editBuffers;  // UTF-8 of each edit as ImGui edits it
  std::map<uint64_t, int32_t> tracking;         // trackbars and scroll bars being dragged
};

class ButtonState final : public WindowExtension {
 public:
  uint32_t check = BST_UNCHECKED;
  bool pushed = false;
  uint32_t drawnState = UINT32_MAX;  // the owner-drawn state last drawn
};

class EditState final : public WindowExtension {
 public:
  size_t limit = 30000;
  bool limitInCharacters = false;  // EM_LIMITCHARACTERS: the limit counts characters, not bytes
  int32_t selectionStart = 0;
  int32_t selectionEnd = 0;
  bool selectionPending = false;  // EM_SETSEL to be shown by the view
};

class RangeState final : public WindowExtension {  // trackbars and scroll bars
 public:
  int32_t minimum = 0;
  int32_t maximum = 100;
  int32_t position = 0;
  int32_t lineSize = 1;
  int32_t pageSize = 20;
};

class TabState final : public WindowExtension {
 public:
  std::vector<std::string> items;
  int32_t selected = -1;
};

class ListState final : public WindowExtension {
 public:
  std::vector<std::string> items;
  int32_t selected = -1;
  bool scrollToSelection = false;  // the view brings the selection into sight
  // The item clicked last and when (timeGetTime), for telling a double click.
  int32_t lastClick = -1;
  uint32_t lastClickTime = 0;
};

// Registers the dialog class and the controls' classes (once).
void registerClasses();
// The dialog that holds a control or a page (the top-level dialog, through child dialogs), or null.
WindowHandle topDialogOf(WindowHandle window);
// The tab stops of a dialog and of the child dialogs inside it, in tab order.
std::vector<WindowHandle> tabStops(WindowHandle dialog);
// Sends WM_COMMAND from a control to its parent.
void notifyParent(WindowHandle control, uint32_t code);
// Sets an edit's text as typing would: within its limit, never cutting a character; EN_CHANGE
// (and EN_MAXTEXT when cut) to the parent.
void typeIntoEdit(WindowHandle edit, std::string_view cp932);
// The text cut to at most limit bytes, or limit characters, never inside a double-byte character.
std::string cutToLimit(std::string_view text, size_t limit, bool inCharacters);
uint32_t buttonKind(WindowHandle button);
// The static class's procedure: a static with another one paints itself.
WindowProc staticControlProcedure();
bool isPushButton(WindowHandle window);

}  // namespace platform::dialog_detail
