#include "foundation/kt_dialog.h"
#include "foundation/kt_error_box.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "foundation/kt_path.h"
#include "platform/window/window.h"
#include "platform/window/window_messages.h"
#include "updater/updater.h"
#include "updater/updater_texts.h"

KTDialog* currentDialog = nullptr;

namespace {

constexpr intptr_t kFolderEdit = 1000;
constexpr intptr_t kBrowseButton = 1001;
constexpr intptr_t kCloseCommand = 8;
constexpr char kGameSettings[] = "game.ini";

const std::vector<KTString>& namesOf(const KTDialog* record) {
  static const std::vector<KTString> none;
  return record != nullptr && record->param != 0 ? *reinterpret_cast<const std::vector<KTString>*>(record->param) : none;
}

}  // namespace

bool holdsTheGame(const KTString& folder, const std::vector<KTString>& names) {
  // Every game folder holds "game.ini", loose or in one of its archives.
  KTString settings;
  settings.format("%s\\%s", folder.text(), kGameSettings);
  if (fileExists(settings)) return true;
  try {
    KTFile packed;
    if (packed.openInArchives(folder.text(), kGameSettings)) return true;
  } catch (const KTErrorException&) {
    // A damaged archive holds nothing to go by.
  }
  bool updatesAny = false;
  for (const KTString& name : names) {
    if (!pathExists(name)) continue;
    updatesAny = true;
    KTString installed;
    installed.format("%s\\%s", folder.text(), name.text());
    if (pathExists(installed)) return true;
  }
  return !updatesAny;
}

intptr_t updateDialogProc(platform::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == platform::WM_INITDIALOG) {
    currentDialog = reinterpret_cast<KTDialog*>(lParam);
    currentDialog->window = dialog;
    KTString caption;
    caption.format(updater_texts::kCaption, updaterTitle.text(), updaterVersion.text());
    platform::setWindowText(dialog, caption.view());
    platform::setDlgItemText(dialog, kFolderEdit, installFolder.view());
    return 1;
  }
  if (message != platform::WM_COMMAND) return 0;
  switch (static_cast<intptr_t>(platform::loWord(wParam))) {
    case platform::IDC_OK: {
      KTString folder;
      KTDialog::getItemText(folder, dialog, kFolderEdit);
      // An update copied into a folder that holds no installed game would only scatter its files
      // there: such a folder is refused and the user may choose again.
      if (!folder.isEmpty() && !holdsTheGame(folder, namesOf(currentDialog))) {
        KTString text;
        text.format(updater_texts::kNoGameThere, folder.text(), updaterTitle.text());
        showMessage(platform::MB_OK, nullptr, text.text(), updater_texts::kError);
        return 1;
      }
      installFolder.assign(folder);
      platform::endDialog(dialog, 1);
      return 1;
    }
    case platform::IDC_CANCEL:
    case kCloseCommand:
      platform::endDialog(dialog, 0);
      return 1;
    case kBrowseButton: {
      // The browse starts from installFolder, not from what the edit holds now.
      KTPath path;
      path.assign(installFolder.text());
      path.browseForFolder(dialog, updater_texts::kBrowseTitle);
      platform::setDlgItemText(dialog, kFolderEdit, path.path().view());
      return 1;
    }
    default:
      return 0;
  }
}
