// The script a file dropped on the window asks the engine to start over from: the window's
// thread puts it, the engine thread takes it on its next load.
#pragma once

#include "foundation/kt_critical_section.h"
#include "foundation/kt_string.h"

class DroppedScript {
 public:
  void put(const KTString& path) {
    KTScopedLock guard(lock_);
    path_.assign(path);
  }
  // Takes the dropped script, if any.
  bool take(KTString& script) {
    KTScopedLock guard(lock_);
    if (path_.isEmpty()) return false;
    script.assign(path_);
    path_.assign("");
    return true;
  }

 private:
  KTCriticalSection lock_;
  KTString path_;  // empty when none
};
