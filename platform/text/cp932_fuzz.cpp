// Checks the conversions and walks on arbitrary bytes: names on disk and script text come
// from outside.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text/cp932.h"

using namespace platform::cp932;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // A round trip through Unicode is the same through UTF-8 and UTF-16, and a second one
  // changes nothing more (the first may canonicalise duplicate characters, and with them
  // the byte after an escaped lead byte).
  const std::u16string wide = toUtf16(bytes);
  const std::string back = fromUtf16(wide);
  if (fromUtf8(toUtf8(bytes)) != back) __builtin_trap();
  if (fromUtf16(toUtf16(back)) != back) __builtin_trap();
  const std::string fromOutside = fromUtf8(bytes);
  if (tryFromUtf8(bytes) && *tryFromUtf8(bytes) != fromOutside) __builtin_trap();

  // Walking back visits exactly the starts walking forward found.
  const char* text = bytes.c_str();
  const char* end = text;
  size_t forward = 0;
  while (*end) {
    end = nextChar(end);
    ++forward;
  }
  size_t backward = 0;
  for (const char* p = end; p != text; ++backward) {
    const char* q = previousChar(text, p);
    if (q >= p || nextChar(q) != p) __builtin_trap();
    p = q;
  }
  if (forward != backward || charCount(text, end - text) != forward) __builtin_trap();

  if (compareNoCase(bytes, bytes) != 0 || collate(bytes, bytes) != 0) __builtin_trap();
  return 0;
}
