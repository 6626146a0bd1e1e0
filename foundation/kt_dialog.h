// KTDialog: the record through which every dialog of both programs runs, modal or modeless, from
// the module's templates (platform/dialog). The record itself is the dialog's initialisation
// parameter (lParam of WM_INITDIALOG), so the procedure reaches it.
#pragma once

#include <cstdint>

#include "foundation/kt_string.h"
#include "platform/dialog/dialog.h"

class KTDialog {
 public:
  KTDialog() = default;
  KTDialog(int32_t templateId, platform::WindowHandle parent, platform::DialogProc procedure, intptr_t param = 0)
      : templateId(templateId), parent(parent), param(param), procedure(procedure) {}
  // Destroys the dialog window when it was made modeless (on the thread that made it).
  virtual ~KTDialog();
  KTDialog(const KTDialog&) = delete;
  KTDialog& operator=(const KTDialog&) = delete;

  // Runs the dialog modally over parent (marshalled to the parent's thread when it is another's)
  // and returns what the procedure ended it with; -1 when it cannot be made.
  intptr_t doModal();
  // Makes the dialog modelessly and keeps its window; false when none was made.
  bool createModeless();
  // Centres the dialog over its parent (the desktop without one): x = left + (width - own
  // width) / 2 + 4 cleared to a multiple of 8, y = top + (height - own height) / 2, a negative
  // place 0, without repainting.
  void centre();
  // The item's text, read into room for 65,535 bytes.
  static void getItemText(KTString& out, platform::WindowHandle dialog, intptr_t itemId);

  platform::WindowHandle window;  // the dialog's window
  int32_t templateId = 0;
  platform::WindowHandle parent;
  intptr_t param = 0;  // for the procedure's own use
  platform::DialogProc procedure = nullptr;
  int32_t created = 0;  // 1: made modeless
};
