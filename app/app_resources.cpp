/*
 * Maps accelerator and popup-menu command ids to their menuDisableMask bits through two fixed
 * tables searched in order; an id found in neither table yields 0, which callers treat as a
 * command the mask never disables.
 */
#include "app/app_resources.h"

#include <array>
#include <span>

namespace {

struct MaskedCommand {
  uint16_t command;
  uint32_t bit;
};

constexpr std::array<MaskedCommand, 9> kAcceleratorBits{{
    {command::kSaveScreen, 0x2},
    {command::kLoadScreen, 0x4},
    {command::kSettings, 0x8},
    {command::kFullScreen, 0x1},
    {command::kSkip, 0x20},
    {command::kBacklog, 0x80},
    {command::kBackToChoice, 0x40},
    {command::kAutoMode, 0x100},
    {command::kPassedOn, 0x200},
}};

constexpr std::array<MaskedCommand, 9> kMenuBits{{
    {command::kMenuFullScreen, 0x1},
    {command::kMenuSave, 0x2},
    {command::kMenuLoad, 0x4},
    {command::kMenuSettings, 0x8},
    {command::kMenuTitle, 0x10},
    {command::kMenuSkip, 0x20},
    {command::kMenuBackToChoice, 0x40},
    {command::kMenuLog, 0x80},
    {command::kMenuAutoMode, 0x100},
}};

// Linear scan returning the first matching entry's bit; for example command::kSkip in
// kAcceleratorBits gives 0x20, while kMenuQuit, absent from kMenuBits, gives 0.
uint32_t bitOf(std::span<const MaskedCommand> table, uint32_t c) {
  for (const MaskedCommand& m : table) {
    if (m.command == c) return m.bit;
  }
  return 0;
}

}  // namespace

uint32_t acceleratorMaskBit(uint32_t c) { return bitOf(kAcceleratorBits, c); }
uint32_t menuItemMaskBit(uint32_t item) { return bitOf(kMenuBits, item); }
