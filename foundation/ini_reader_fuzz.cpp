// Settings files come from game folders and archives. Input: "section\0key\0text", or a bare
// text looked up with a few fixed names. A found value is never empty and never holds a TAB or
// a carriage return.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/ini_reader.h"

namespace {

void lookUp(const std::string& section, const std::string& key, std::string_view text) {
  KTString ini(text.data(), static_cast<int32_t>(text.size()));
  KTString out;
  const bool found = parseIniText(section.c_str(), key.c_str(), out, ini);
  if (!found) {
    if (!out.isEmpty()) std::abort();
    return;
  }
  if (out.isEmpty() || out.view().find_first_of("\t\r") != std::string_view::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t first = input.find('\0');
  const size_t second = first == std::string_view::npos ? first : input.find('\0', first + 1);
  if (second != std::string_view::npos) {
    lookUp(std::string(input.substr(0, first)), std::string(input.substr(first + 1, second - first - 1)),
           input.substr(second + 1));
    return 0;
  }
  lookUp("\x90\xDD\x92\xE8", "Name", input);  // "設定"
  lookUp("BOX1", "width", input);
  lookUp("", "", input);
  return 0;
}
