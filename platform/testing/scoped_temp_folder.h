// For tests: a fresh folder under $KT_TEST_TMP (else /tmp) that becomes the current folder and
// is removed, with everything in it, when the object goes.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/files/folder_index.h"
#include "platform/testing/test_temp_folder.h"

namespace platform {

class ScopedTempFolder {
 public:
  ScopedTempFolder() : previous_(std::filesystem::current_path()), path_(makeTestTempFolder("kt")) {
    std::filesystem::current_path(path_);
    forgetFolderIndexes();  // kept by relative paths, which now name other folders
  }
  ~ScopedTempFolder() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    forgetFolderIndexes();
    // Read-only files and folders must not stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes a file (host name, "/" separated), creating its folders.
  static void write(const std::filesystem::path& hostPath, std::string_view bytes) {
    if (hostPath.has_parent_path()) std::filesystem::create_directories(hostPath.parent_path());
    std::ofstream(hostPath, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

}  // namespace platform
