// For tests: while it lives, the registry is an empty folder of its own (under $KT_TEST_TMP, else
// /tmp), so a test neither sees nor changes any other registry. The destructor removes the write
// hook, puts the previous folder back and deletes the test's folder.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/registry/registry.h"

namespace platform {

class ScopedTestRegistry {
 public:
  ScopedTestRegistry() {
    if (const char* dir = std::getenv("VNPLAYER_REGISTRY_DIR")) previous_ = dir;
    const char* root = std::getenv("KT_TEST_TMP");
    std::filesystem::path base = root != nullptr && *root != 0 ? root : "/tmp";
    std::filesystem::create_directories(base);
    std::string pattern = (base / "registry-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category());
    path_ = pattern;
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
