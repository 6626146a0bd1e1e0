/*
 * Runs the name dialog over the main window on a record holding both names, then copies its names
 * back.
 */
#include "core/name_entry_link.h"

#include "foundation/kt_error_box.h"
#include "ui/name_entry.h"

void NameEntryLink::enterNames(KTString& familyName, KTString& givenName) {
  NameEntryRecord record(&familyName, &givenName);
  showNameEntryDialog(mainWindowHandle.load(), record);
  familyName = record.familyName;
  givenName = record.givenName;
}
