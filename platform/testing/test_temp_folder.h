// A fresh, empty folder named prefix-XXXXXX under $KT_TEST_TMP (else /tmp), for the test backends
// that keep what they write apart from every other test's.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace platform {

inline std::filesystem::path makeTestTempFolder(const std::string& prefix) {
  const char* root = std::getenv("KT_TEST_TMP");
  std::filesystem::path base = root != nullptr && *root != 0 ? root : "/tmp";
  std::filesystem::create_directories(base);
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category());
  return pattern;
}

}  // namespace platform
