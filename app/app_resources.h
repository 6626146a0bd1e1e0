// The player's resources: the popup menu 104 and the accelerator table 103, with their
// command ids.
#pragma once

#include <cstdint>

#include "platform/window/menu.h"

namespace command {
// Accelerators.
inline constexpr uint16_t kSaveScreen = 40001;
inline constexpr uint16_t kLoadScreen = 40002;
inline constexpr uint16_t kSettings = 40003;
inline constexpr uint16_t kFullScreen = 40004;
inline constexpr uint16_t kSkip = 40005;
inline constexpr uint16_t kBacklog = 40006;
inline constexpr uint16_t kBackToChoice = 40007;
inline constexpr uint16_t kAutoMode = 40022;
inline constexpr uint16_t kPassedOn = 40023;
// Popup-menu items.
inline constexpr uint16_t kMenuSave = 40011;
inline constexpr uint16_t kMenuLoad = 40012;
inline constexpr uint16_t kMenuSettings = 40013;
inline constexpr uint16_t kMenuFullScreen = 40014;
inline constexpr uint16_t kMenuSkip = 40015;
inline constexpr uint16_t kMenuLog = 40016;
inline constexpr uint16_t kMenuBackToChoice = 40017;
inline constexpr uint16_t kMenuQuit = 40018;
inline constexpr uint16_t kMenuCancel = 40019;
inline constexpr uint16_t kMenuTitle = 40020;
inline constexpr uint16_t kMenuAutoMode = 40021;
}  // namespace command

inline constexpr uint32_t kPopupMenuResource = 104;
inline constexpr uint32_t kAcceleratorResource = 103;

// The first submenu of menu 104, as the popup shows it.
platform::Menu loadPopupMenu();
// Table 103: every entry with Ctrl.
platform::AcceleratorTable loadAcceleratorTable();

// The menuDisableMask bit of an accelerator's command, or of a popup item; 0 for none.
uint32_t acceleratorMaskBit(uint32_t command);
uint32_t menuItemMaskBit(uint32_t item);
