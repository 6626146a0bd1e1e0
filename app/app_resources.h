// The command ids of the player's popup menu 104 and accelerator table 103 (both are data in
// resources/player.txt), and the menuDisableMask bit that disables each command.
#pragma once

#include <cstdint>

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

// The module's resources that the window loads; the popup is the menu's first submenu.
inline constexpr int32_t kPopupMenuResource = 104;
inline constexpr int32_t kAcceleratorResource = 103;
inline constexpr int32_t kIconResource = 101;

// The menuDisableMask bit of an accelerator's command, or of a popup item; 0 for none.
uint32_t acceleratorMaskBit(uint32_t command);
uint32_t menuItemMaskBit(uint32_t item);
