// A debugging library for the player: put it into a game folder as "debug.dll" and every
// notice of the engine (each command, each variable, the script, the stage after each scene
// commit, loads and resets, the window's creation and end) is written as one line to standard
// error, in UTF-8. A program that loads the library itself may also receive each line, in
// code page 932, through debugSampleListen.
#include <iconv.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/debug_exports.h"

#define KT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Listener = void (*)(void* context, const char* line);

std::mutex listenerMutex;
Listener listener = nullptr;  // guarded by listenerMutex
void* listenerContext = nullptr;

std::string text(const char* p) { return p ? p : ""; }

bool isLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Code page 932 as UTF-8 for the terminal, with line ends written as escapes so that a notice
// stays one line; bytes that are no character are shown in hex.
std::string toTerminal(const std::string& cp932) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return cp932;
  std::string out;
  for (size_t i = 0; i < cp932.size();) {
    const unsigned char c = static_cast<unsigned char>(cp932[i]);
    if (c == '\r' || c == '\n') {
      out += c == '\r' ? "\\r" : "\\n";
      ++i;
      continue;
    }
    const size_t n = isLeadByte(c) && i + 1 < cp932.size() ? 2 : 1;
    char* in = const_cast<char*>(cp932.data() + i);
    size_t inLeft = n;
    char buffer[8];
    char* to = buffer;
    size_t toLeft = sizeof buffer;
    if (iconv(cd, &in, &inLeft, &to, &toLeft) == static_cast<size_t>(-1)) {
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      for (size_t k = 0; k < n; ++k) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(cp932[i + k]));
        out += hex;
      }
    } else {
      out.append(buffer, static_cast<size_t>(to - buffer));
    }
    i += n;
  }
  iconv_close(cd);
  return out;
}

__attribute__((format(printf, 1, 2))) void notice(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) std::vsnprintf(line.data(), line.size() + 1, format, args);
  va_end(args);

  std::fprintf(stderr, "[debug] %s\n", toTerminal(line).c_str());
  Listener to;
  void* context;
  {
    std::lock_guard lock(listenerMutex);
    to = listener;
    context = listenerContext;
  }
  // Outside the lock: a listener may take its time.
  if (to) to(context, line.c_str());
}

}  // namespace

KT_EXPORT void debugSampleListen(Listener newListener, void* context) {
  std::lock_guard lock(listenerMutex);
  listener = newListener;
  listenerContext = context;
}

KT_EXPORT void createDebugWindow(void* gameWindow, void* game) { notice("createDebugWindow %p %p", gameWindow, game); }

KT_EXPORT void destroyDebugWindow() { notice("destroyDebugWindow"); }

KT_EXPORT void setDebugCode(int32_t code, const char* command) {
  notice("setDebugCode %x %s", static_cast<unsigned>(code), text(command).c_str());
}

KT_EXPORT void setDebugReg(const char* name, const char* value, int32_t scope) {
  notice("setDebugReg %s=%s %d", text(name).c_str(), text(value).c_str(), scope);
}

KT_EXPORT void setDebugTitle(const char* script) { notice("setDebugTitle %s", text(script).c_str()); }

KT_EXPORT void setDebugBackground(const char* picture) { notice("setDebugBackground %s", text(picture).c_str()); }

KT_EXPORT void setDebugReset() { notice("setDebugReset"); }

KT_EXPORT void setDebugGlass(const char* first, const char* second, const char* third) {
  notice("setDebugGlass %s,%s,%s", text(first).c_str(), text(second).c_str(), text(third).c_str());
}

KT_EXPORT void setDebugBustup(int32_t index, const char* parts) {
  if (parts) {
    notice("setDebugBustup %d %s", index, parts);
  } else {
    notice("setDebugBustup %d (none)", index);
  }
}
