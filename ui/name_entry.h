// The name entry: the small modal dialog "名前を入力してください" (template 113) in which the
// player types the hero's family name and given name, with an OK button and "デフォルト", which
// puts the names the dialog started with back. There is no cancel button: Esc and the close
// request keep the starting names.
#pragma once

#include <cstdint>

#include "foundation/kt_string.h"
#include "platform/window/window_handle.h"

struct NameEntryRecord {
  // A missing text gives an empty name; both limits are 6.
  NameEntryRecord(const KTString* family, const KTString* given);

  KTString familyName;      // edit 1006, "姓"
  int32_t familyLimit = 6;  // characters (a double-byte character is one)
  KTString givenName;       // edit 1007, "名"
  int32_t givenLimit = 6;
};

// Runs template 113 modally over parent (on the parent's thread when it is another's) with the
// record as what it shows and receives. A dialog that cannot be made leaves the record as it was.
void showNameEntryDialog(platform::WindowHandle parent, NameEntryRecord& record);

// The dialog's procedure.
intptr_t NameEntryDialog(platform::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
