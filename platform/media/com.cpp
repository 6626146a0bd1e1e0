#include "platform/media/com.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void* coTaskMemAlloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }
void coTaskMemFree(void* block) { std::free(block); }

namespace {
thread_local int initializeCount = 0;
}

HRESULT coInitialize() { return initializeCount++ == 0 ? S_OK : S_FALSE; }
void coUninitialize() {
  if (initializeCount > 0) --initializeCount;
}

std::u16string toWide(std::string_view utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    uint32_t cp = c;
    size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (extra > 0) cp = c & (0x3F >> extra);
    if (i + extra >= utf8.size() + (extra > 0 ? 0 : 1)) extra = utf8.size() - i - 1;
    for (size_t k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += extra + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

void copyWide(WCHAR* out, size_t room, const WCHAR* text) {
  if (room == 0) return;
  size_t n = 0;
  for (; text && text[n] != 0 && n + 1 < room; ++n) out[n] = text[n];
  out[n] = 0;
}

}  // namespace platform

