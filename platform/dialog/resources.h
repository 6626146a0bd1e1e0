// The programs' resources as data: dialog templates, menus and accelerator tables, written in a
// text form of our own (UTF-8, converted to code page 932 when read) and handed to the layer as
// the module's resources by the program (resources/ holds both programs' files).
//
//   dialog 113                          a template and its id
//     size 134 60                       in dialog units
//     caption "名前を入力してください"
//     font 9 "ＭＳ Ｐゴシック"            points and face
//     style popup caption sysmenu modalframe center setfont   (or a number: style 0x80C808C0)
//     button 1 76 41 50 14 "OK" default
//     static -1 15 7 12 8 "姓"
//     edit 1006 15 19 49 12 "" autohscroll
//   end
//   menu 104
//     popup ""
//       item 40019 "キャンセル(&C)"
//       separator
//     end
//   end
//   accelerators 103
//     key S ctrl 40001
//   end
//   icon 101
//     size 2 2                           pixels, at most 256 x 256
//     colour . none                      a character for each colour: RRGGBB, or none (clear)
//     colour m FAECB4
//     row ".m"                           one string a line, top first, each the icon's width
//     row "m."
//   end
//
// Controls: button, defbutton, checkbox, radio, groupbox, static, edit, trackbar, scrollbar, tab,
// ownerdraw, listbox, each "kind id x y width height "text" words...". Words: default, tabstop, notabstop,
// group, hidden, disabled, multiline, readonly, autohscroll, autovscroll, wantreturn, left, center,
// right, notify, sunken, border, vertical. Buttons, edits, trackbars, scroll bars and tabs are tab
// stops unless notabstop; every control is visible unless hidden. Strings take \n, \t, \" and \\.
// "#" starts a comment line.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/menu.h"
#include "platform/window/window.h"

namespace platform {

struct DialogItemTemplate {
  std::string className;  // BUTTON, EDIT, STATIC, SCROLLBAR, msctls_trackbar32, SysTabControl32, LISTBOX
  intptr_t id = -1;
  PixelRect rect;  // dialog units (pixels for a template in pixel units)
  std::string text;  // code page 932
  uint32_t style = 0;
  uint32_t exStyle = 0;
};

struct DialogTemplate {
  int32_t id = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  PixelRect rect;  // x, y, width, height in dialog units
  std::string caption;
  int32_t pointSize = 9;
  std::string face;  // code page 932; empty: the default face
  std::vector<DialogItemTemplate> items;
  // Sizes are pixels, not dialog units (the layer's own message boxes).
  bool pixelUnits = false;
};

struct MenuTemplate {
  int32_t id = 0;
  std::vector<std::pair<std::string, Menu>> popups;  // the submenus with their names
};

struct Resources {
  std::map<int32_t, DialogTemplate> dialogs;
  std::map<int32_t, MenuTemplate> menus;
  std::map<int32_t, AcceleratorTable> accelerators;
  std::map<int32_t, std::shared_ptr<const Icon>> icons;
};

// Null, with the line and what was wrong in error, for text that is not in the form above.
std::shared_ptr<const Resources> parseResources(std::string_view utf8, std::string* error);

// The resources of the running program ("the module's"); none until set.
void setModuleResources(std::shared_ptr<const Resources> resources);
std::shared_ptr<const Resources> moduleResources();
// A template, menu (its submenu by position) or table of the module; nullopt with last error
// 1814 (no such resource) when there is none.
std::optional<DialogTemplate> findDialogTemplate(int32_t id);
std::optional<Menu> loadMenu(int32_t id, int32_t subMenu);
std::optional<AcceleratorTable> loadAccelerators(int32_t id);
// The module's icon; null with last error 1814 when there is none.
std::shared_ptr<const Icon> loadIcon(int32_t id);

}  // namespace platform
