/*
 * Reads the process's /proc maps listing line by line, takes the text after each line's last slash
 * as a file name, and keeps the distinct names that contain any of six GL-related substrings.
 */
#include "tools/mapped_libraries/mapped_libraries.h"

#include <fstream>

namespace mapped_libraries {

std::optional<std::set<std::string>> glLibraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  if (!maps) return std::nullopt;
  std::set<std::string> found;
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.rfind('/');
    // Mappings with no path, such as anonymous memory or [heap], have no slash and are skipped.
    if (slash == std::string::npos) continue;
    const std::string name = line.substr(slash + 1);
    for (const char* gl : {"libGL", "libEGL", "libOpenGL", "_dri.so", "libgallium", "libLLVM"}) {
      if (name.find(gl) != std::string::npos) found.insert(name);
    }
  }
  return found;
}

}  // namespace mapped_libraries
