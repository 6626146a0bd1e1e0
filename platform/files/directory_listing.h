// The names in a host folder, for the path mapping and the wildcard search.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

// The names in hostDir (without "." and ".."), sorted by their bytes; null when it cannot be
// read. A listing is kept while the folder's identity and times stay the same. Time stamps
// move in coarse steps, so a folder that changed just before it was listed is listed again
// next time rather than trusted.
std::shared_ptr<const std::vector<std::string>> listDirectory(const std::string& hostDir);

}  // namespace platform
