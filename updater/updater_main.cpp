/*
 * Runs the updater from start to end: the settings, a named event that lets one updater per Name
 * run at a time, the list, the install folder, dialog 102, and then the copies and the closing
 * box. A KTErrorException anywhere on that path shows the error box instead.
 */
#include "foundation/kt_dialog.h"
#include "foundation/kt_error_box.h"
#include "foundation/kt_event.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "platform/error/last_error.h"
#include "updater/updater.h"

namespace {

constexpr int32_t kUpdateDialog = 102;

}  // namespace

int32_t updaterMain() {
  KTEvent instance;
  std::vector<KTString> names;
  try {
    skipFileOpenErrors = 0;
    readUpdaterSettings();
    // One updater of a name at a time: a second one ends without a word.
    if (instance.create(true, true, updaterName.text()) == nullptr) return 0;
    // create can succeed and still open an event that another process made; the last error is what
    // tells this run to leave.
    if (platform::lastError() == platform::kErrorAlreadyExists) {
      instance.close();
      return 0;
    }
    names = readUpdateList();
    findInstallFolder();
    KTDialog dialog(kUpdateDialog, nullptr, updateDialogProc, reinterpret_cast<intptr_t>(&names));
    const intptr_t result = dialog.doModal();
    currentDialog = nullptr;
    if (result == 1 && !installFolder.isEmpty()) showUpdateResult(updateListedFiles(names));
  } catch (const KTErrorException& e) {
    currentDialog = nullptr;
    showErrorBox(nullptr, errorBoxText(e));
  }
  names.clear();
  instance.close();
  return 0;
}
