// Popup menus and accelerator tables. A popup menu is a modal layer over its owner's root window:
// it takes the mouse (capture) and the keys until an item is chosen or it is dismissed, and hands
// the choice back (and, without TPM_RETURNCMD, posts it to the owner as WM_COMMAND with
// notification 0). The release of the button whose press opened the menu is taken by the menu and
// does nothing, so the menu stays open; a click outside closes it and is taken too, while the
// button-up or key-up that follows a dismissal reaches the window under it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window/frame_buffer.h"
#include "platform/window/message_loop.h"
#include "platform/window/window.h"

namespace platform {

struct MenuItem {
  uint32_t id = 0;
  std::string text;  // code page 932; "&" marks the mnemonic, "\t" starts the accelerator text
  uint32_t flags = MF_STRING;  // MF_SEPARATOR, MF_GRAYED, MF_DISABLED, MF_CHECKED
};

class Menu {
 public:
  std::vector<MenuItem> items;

  // The item by command id, or by position with MF_BYPOSITION; null when none.
  MenuItem* find(uint32_t item, uint32_t by = MF_BYCOMMAND);
  // flags MF_GRAYED (or MF_DISABLED) greys, 0 enables; the previous state, -1 for no such item.
  int32_t enableItem(uint32_t item, uint32_t flags);
  // flags MF_CHECKED checks, 0 unchecks; the previous state, -1 for no such item.
  int32_t checkItem(uint32_t item, uint32_t flags);
};

// Shows the menu with its top-left corner at the screen point (moved to stay inside the owner's
// root window) and returns the chosen item's id, or -1 when dismissed. Runs on the owner's thread
// (marshalled there from any other, released as a send is).
int32_t trackPopupMenu(const Menu& menu, uint32_t flags, int32_t x, int32_t y, WindowHandle owner);

struct Accelerator {
  uint32_t virtualKey = 0;
  bool control = false;
  bool shift = false;
  bool alt = false;
  uint16_t command = 0;
};
using AcceleratorTable = std::vector<Accelerator>;

// A key-down of the table (with its modifiers as the thread's key state has them) becomes
// WM_COMMAND with notification 1 and the command id, sent to window: 1; otherwise 0.
int32_t translateAccelerator(WindowHandle window, const AcceleratorTable& table, const Message& message);

// Tests: while a responder is installed, every popup menu, once it is shown, is handed to it on
// the menu's thread, to look at and to answer.
class MenuDriver {
 public:
  virtual ~MenuDriver() = default;
  virtual const Menu& menu() const = 0;
  // The menu's rectangle in screen coordinates.
  virtual PixelRect rect() const = 0;
  // Highlights an item as the pointer would (null id: none).
  virtual void hover(uint32_t id) = 0;
  virtual void pick(uint32_t id) = 0;
  virtual void dismiss() = 0;
  // The root window as the screen shows it with the menu over it.
  virtual FrameSnapshot screenshot() = 0;
};
using MenuResponder = std::function<void(MenuDriver&)>;
// Returns the responder installed before; an empty one lets menus wait for real input.
MenuResponder installMenuResponder(MenuResponder responder);

}  // namespace platform
