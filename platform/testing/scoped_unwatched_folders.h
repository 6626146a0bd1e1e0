// While it lives, folders are not watched and every index is checked by its stamp (the way of
// file systems the kernel does not watch).
#pragma once

#include "platform/files/folder_index.h"

namespace platform {

class ScopedUnwatchedFolders {
 public:
  ScopedUnwatchedFolders() { installUnwatchedFolders(true); }
  ~ScopedUnwatchedFolders() { installUnwatchedFolders(false); }
  ScopedUnwatchedFolders(const ScopedUnwatchedFolders&) = delete;
  ScopedUnwatchedFolders& operator=(const ScopedUnwatchedFolders&) = delete;
};

}  // namespace platform
