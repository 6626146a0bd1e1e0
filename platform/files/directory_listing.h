// The names in a host folder, for the path mapping and the wildcard search.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/host_calls.h"

namespace platform {

// What identifies one state of a host folder: it changes when a name in it is added, removed
// or renamed, and when the folder itself is replaced.
struct FolderStamp {
  uint64_t device = 0, inode = 0;
  int64_t modifiedNs = 0, changedNs = 0;
  bool operator==(const FolderStamp&) const = default;
  bool settled() const { return stampsSettled(modifiedNs, changedNs); }
};

// The stamp of hostDir ("" is the current folder); nullopt when it is no folder.
std::optional<FolderStamp> folderStamp(const std::string& hostDir);

// The names in hostDir (without "." and ".."), sorted by their bytes; null when it cannot be
// read. A listing is kept while the folder's identity and times stay the same. Time stamps
// move in coarse steps, so a folder that changed just before it was listed is listed again
// next time rather than trusted.
std::shared_ptr<const std::vector<std::string>> listDirectory(const std::string& hostDir);

}  // namespace platform
