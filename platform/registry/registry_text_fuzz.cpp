// Any file content parses without harm, and what is written from the result reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry/registry_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const platform::RegistryParseResult first = platform::parseRegistryText(text);
  const std::string written = platform::formatRegistryText(first.tree, "HKEY_CURRENT_USER");
  const platform::RegistryParseResult second = platform::parseRegistryText(written);
  if (!second.errors.empty() || !(second.tree == first.tree)) std::abort();
  return 0;
}
