// While it lives, $XDG_RUNTIME_DIR is an empty folder of its own (under $KT_TEST_TMP, else /tmp),
// so the names a test's processes hold (named events, one updater per name) stay among its own.
// The destructor puts the previous value back and deletes the folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/testing/test_temp_folder.h"

namespace platform {

class ScopedRuntimeFolder {
 public:
  ScopedRuntimeFolder() {
    if (const char* dir = std::getenv("XDG_RUNTIME_DIR")) previous_ = dir;
    path_ = std::filesystem::absolute(makeTestTempFolder("run"));
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~ScopedRuntimeFolder() {
    if (previous_) {
      setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScopedRuntimeFolder(const ScopedRuntimeFolder&) = delete;
  ScopedRuntimeFolder& operator=(const ScopedRuntimeFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> previous_;
};

}  // namespace platform
