#include "ui/name_entry.h"

#include "foundation/kt_dialog.h"

namespace {

constexpr int32_t kTemplate = 113;
constexpr intptr_t kFamilyEdit = 1006;
constexpr intptr_t kGivenEdit = 1007;
constexpr intptr_t kDefaultButton = 1008;

// One name entry at a time: the running dialog's record and the names it works on.
KTDialog* gDialog = nullptr;
NameEntryRecord* gRecord = nullptr;

void showNames(platform::WindowHandle dialog, const NameEntryRecord& record) {
  platform::setDlgItemText(dialog, kFamilyEdit, record.familyName.view());
  platform::setDlgItemText(dialog, kGivenEdit, record.givenName.view());
}

}  // namespace

NameEntryRecord::NameEntryRecord(const KTString* family, const KTString* given) {
  if (family) familyName.assign(*family);
  if (given) givenName.assign(*given);
}

void showNameEntryDialog(platform::WindowHandle parent, NameEntryRecord& record) {
  KTDialog dialog(kTemplate, parent, NameEntryDialog, reinterpret_cast<intptr_t>(&record));
  // A dialog that cannot be made leaves the names as they were.
  dialog.doModal();
}

intptr_t NameEntryDialog(platform::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case platform::WM_INITDIALOG: {
      gDialog = reinterpret_cast<KTDialog*>(lParam);
      gRecord = reinterpret_cast<NameEntryRecord*>(gDialog->param);
      gDialog->window = dialog;
      gDialog->centre();
      // The limits count characters, so six double-byte characters fit and none is cut in half.
      platform::sendDlgItemMessage(dialog, kFamilyEdit, platform::EM_LIMITCHARACTERS,
                                   static_cast<uintptr_t>(gRecord->familyLimit), 0);
      platform::sendDlgItemMessage(dialog, kGivenEdit, platform::EM_LIMITCHARACTERS,
                                   static_cast<uintptr_t>(gRecord->givenLimit), 0);
      showNames(dialog, *gRecord);
      return 1;  // the focus goes to the first tab stop, the OK button
    }
    case platform::WM_COMMAND:
      switch (platform::loWord(wParam)) {
        case platform::IDC_OK:
          KTDialog::getItemText(gRecord->familyName, dialog, kFamilyEdit);
          KTDialog::getItemText(gRecord->givenName, dialog, kGivenEdit);
          platform::endDialog(dialog, 0);
          return 1;
        case platform::IDC_CANCEL:
          platform::endDialog(dialog, 0);
          return 1;
        case kDefaultButton:
          showNames(dialog, *gRecord);
          return 1;
        default:
          return 0;
      }
    case platform::WM_CLOSE:
      platform::endDialog(dialog, -1);
      return 1;
    default:
      return 0;
  }
}
