// For tests: while it lives, the registry is an empty folder of its own (under $KT_TEST_TMP, else
// /tmp), so a test neither sees nor changes any other registry. The destructor removes the write
// hook, puts the previous folder back and deletes the test's folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/registry/registry.h"
#include "platform/testing/test_temp_folder.h"

namespace platform {

class ScopedTestRegistry {
 public:
  ScopedTestRegistry() {
    if (const char* dir = std::getenv("VNPLAYER_REGISTRY_DIR")) previous_ = dir;
    path_ = makeTestTempFolder("registry");
    setenv("VNPLAYER_REGISTRY_DIR", path_.c_str(), 1);
    reloadRegistry();
  }
  ~ScopedTestRegistry() {
    installRegistryWriteHook(nullptr);
    if (previous_) {
      setenv("VNPLAYER_REGISTRY_DIR", previous_->c_str(), 1);
    } else {
      unsetenv("VNPLAYER_REGISTRY_DIR");
    }
    reloadRegistry();
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScopedTestRegistry(const ScopedTestRegistry&) = delete;
  ScopedTestRegistry& operator=(const ScopedTestRegistry&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The text file of a root.
  std::filesystem::path file(RegistryRoot root) const {
    return path_ / (std::string(registryRootName(root)) + ".txt");
  }

 private:
  std::filesystem::path path_;
  std::optional<std::string> previous_;
};

}  // namespace platform
