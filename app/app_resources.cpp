#include "app/app_resources.h"

#include <array>

namespace {

struct MaskedCommand {
  uint16_t command;
  uint32_t bit;
};

// Accelerator table 103: key, command, the menuDisableMask bit that disables it.
struct AcceleratorEntry {
  uint32_t key;
  uint16_t command;
  uint32_t bit;
};
constexpr std::array<AcceleratorEntry, 9> kAccelerators{{
    {'S', command::kSaveScreen, 0x2},
    {'L', command::kLoadScreen, 0x4},
    {'T', command::kSettings, 0x8},
    {'F', command::kFullScreen, 0x1},
    {'N', command::kSkip, 0x20},
    {'M', command::kBacklog, 0x80},
    {'B', command::kBackToChoice, 0x40},
    {'A', command::kAutoMode, 0x100},
    {'E', command::kPassedOn, 0x200},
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

}  // namespace

platform::Menu loadPopupMenu() {
  using platform::MenuItem;
  platform::Menu menu;
  const MenuItem separator{0, "", platform::MF_SEPARATOR};
  menu.items = {
      {command::kMenuCancel, "\x83\x4c\x83\x83\x83\x93\x83\x5a\x83\x8b(&C)"},       // キャンセル(&C)
      separator,
      {command::kMenuSkip, "\x83\x58\x83\x4c\x83\x62\x83\x76\tCtrl+N"},               // スキップ
      {command::kMenuAutoMode, "\x8e\xa9\x93\xae\x95\xb6\x8e\x9a\x91\x97\x82\xe8\tCtrl+A"},  // 自動文字送り
      {command::kMenuBackToChoice, "\x91\x49\x91\xf0\x8e\x88\x82\xc9\x96\xdf\x82\xe9\tCtrl+B"},  // 選択肢に戻る
      {command::kMenuLog, "\x83\x8d\x83\x4f\tCtrl+M"},                                 // ログ
      separator,
      {command::kMenuSave, "\x83\x5a\x81\x5b\x83\x75\tCtrl+S"},                        // セーブ
      {command::kMenuLoad, "\x83\x8d\x81\x5b\x83\x68\tCtrl+L"},                        // ロード
      {command::kMenuSettings, "\x90\xdd\x92\xe8\tCtrl+T"},                            // 設定
      {command::kMenuFullScreen, "\x83\x74\x83\x8b\x83\x58\x83\x4e\x83\x8a\x81\x5b\x83\x93\tCtrl+F"},  // フルスクリーン
      separator,
      {command::kMenuTitle, "\x83\x5e\x83\x43\x83\x67\x83\x8b\x82\xc9\x96\xdf\x82\xe9(&T)"},  // タイトルに戻る(&T)
      {command::kMenuQuit, "\x8f\x49\x97\xb9(&E)\tALT+F4"},                           // 終了(&E)
  };
  return menu;
}

platform::AcceleratorTable loadAcceleratorTable() {
  platform::AcceleratorTable table;
  for (const AcceleratorEntry& e : kAccelerators) {
    platform::Accelerator a;
    a.virtualKey = e.key;
    a.control = true;
    a.command = e.command;
    table.push_back(a);
  }
  return table;
}

uint32_t acceleratorMaskBit(uint32_t c) {
  for (const AcceleratorEntry& e : kAccelerators) {
    if (e.command == c) return e.bit;
  }
  return 0;
}

uint32_t menuItemMaskBit(uint32_t item) {
  for (const MaskedCommand& m : kMenuBits) {
    if (m.command == item) return m.bit;
  }
  return 0;
}
