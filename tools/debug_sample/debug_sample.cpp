// A debugging library for the player: put it into a game folder as "debug.dll" and every
// notice of the engine (each command, each variable, the script, the stage after each scene
// commit, loads and resets, the window's creation and end) is written as one line to standard
// error, in UTF-8. A program that loads the library itself may also receive each line, in
// code page 932, through debugSampleListen.
//
// The library also shows the latest values in a small window of its own beside the game
// window: one row each for the script, the last command, the background, the picture layers
// and the five bust-ups, the number of variables and then the variables themselves. A file
// dropped on that window is handed to the game window, which starts the game over from it.
//
// The window is one of the player's own: the library is built against the window layer's
// headers only and takes the layer's functions from the program that loads it, so its windows
// stand in the program's window table, are shown by its display and get their messages from
// its message loop. Each row is a child window whose text is the row's text; the library draws
// a row when its text changes, from whichever thread brought the notice. The window belongs to
// the thread that called createDebugWindow. A destroyDebugWindow from that thread destroys it;
// one from another thread (the engine's, at the end of its run) takes the library's procedure
// off the window and asks the window's thread to close it, so no message reaches the library
// after it is unloaded. The player makes its last call and unloads the library on the window's
// thread.
#include <iconv.h>

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/debug_exports.h"
#include "platform/fonts/font.h"
#include "platform/fonts/text_out.h"
#include "platform/gdi/shapes.h"
#include "platform/sync/thread.h"
#include "platform/window/message_loop.h"
#include "platform/window/window.h"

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

// The window.

constexpr char kClassName[] = "DebugSampleWindow";
constexpr char kTitle[] = "debug.dll";
constexpr uint32_t kStyle = platform::WS_POPUP | platform::WS_CAPTION | platform::WS_SYSMENU;
constexpr int32_t kClientWidth = 360;
constexpr int32_t kMargin = 4;
constexpr uint32_t kPaper = 0xFFFFFF;
constexpr uint32_t kInk = 0x000000;

constexpr int32_t kBustups = 5;
constexpr size_t kVariableRows = 12;
enum Row : size_t {
  kScriptRow,
  kCommandRow,
  kBackgroundRow,
  kGlassRow,
  kFirstBustupRow,
  kVariableCountRow = kFirstBustupRow + kBustups,
  kFirstVariableRow,
  kRowCount = kFirstVariableRow + kVariableRows
};

struct Variable {
  std::string name;
  std::string value;
  int32_t scope = 0;
};

// What the notices last said.
struct Shown {
  std::string script;
  std::string command;
  std::string background;
  std::string glass;
  std::array<std::string, kBustups> bustups;
  std::vector<Variable> variables;  // in the order they were first reported
};

struct DebugWindow {
  platform::WindowHandle window;
  platform::WindowHandle game;
  std::array<platform::WindowHandle, kRowCount> rows;
  std::unique_ptr<platform::Font> font;
};

// Guarded by windowMutex. Calls that may reach a window procedure (creating, showing and
// destroying windows) are made without it.
std::mutex windowMutex;
Shown shown;
DebugWindow debugWindow;

// Control characters (the load notice's line breaks) would draw as boxes.
std::string printable(std::string s) {
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return s;
}

std::array<std::string, kRowCount> rowTexts(const Shown& s) {
  std::array<std::string, kRowCount> rows;
  rows[kScriptRow] = "script: " + s.script;
  rows[kCommandRow] = "command: " + s.command;
  rows[kBackgroundRow] = "background: " + s.background;
  rows[kGlassRow] = "glass: " + s.glass;
  for (int32_t i = 0; i < kBustups; ++i) {
    rows[kFirstBustupRow + static_cast<size_t>(i)] = "bustup " + std::to_string(i) + ": " + s.bustups[i];
  }
  rows[kVariableCountRow] = "variables: " + std::to_string(s.variables.size());
  for (size_t i = 0; i < kVariableRows && i < s.variables.size(); ++i) {
    const Variable& v = s.variables[i];
    rows[kFirstVariableRow + i] = v.name + " = " + v.value + (v.scope == 1 ? " (global)" : " (local)");
  }
  return rows;
}

// Brings each row whose text changed (every row when all) up to date; windowMutex held.
void refreshRows(bool all = false) {
  if (!debugWindow.window) return;
  const std::array<std::string, kRowCount> texts = rowTexts(shown);
  for (size_t i = 0; i < kRowCount; ++i) {
    const platform::WindowHandle row = debugWindow.rows[i];
    if (!row || (!all && platform::windowText(row) == texts[i])) continue;
    platform::setWindowText(row, texts[i]);
    std::unique_ptr<platform::WindowDC> dc = platform::getDC(row);
    if (!dc) continue;
    const platform::PixelRect area = platform::clientRect(row);
    platform::fillRect(*dc, area, kPaper);
    if (debugWindow.font) platform::textOut(*dc, *debugWindow.font, kMargin, 1, texts[i], kInk);
  }
}

intptr_t windowProc(platform::WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case platform::WM_DROPFILES: {
      platform::WindowHandle game;
      {
        std::lock_guard lock(windowMutex);
        game = debugWindow.game;
      }
      // The game window takes the drop as its own and finishes it.
      if (!game || !platform::postMessage(game, platform::WM_DROPFILES, wParam, 0)) platform::dragFinish(wParam);
      return 0;
    }
    case platform::WM_DESTROY: {
      std::unique_ptr<platform::Font> font;
      std::lock_guard lock(windowMutex);
      if (debugWindow.window == window) {
        font = std::move(debugWindow.font);
        debugWindow = DebugWindow();
      }
      break;
    }
    default:
      break;
  }
  return platform::defWindowProc(window, message, wParam, lParam);
}

void openWindow(platform::WindowHandle game) {
  {
    std::lock_guard lock(windowMutex);
    if (debugWindow.window && platform::isWindow(debugWindow.window)) return;
    shown = Shown();
  }
  // The class runs the program's default procedure, so nothing of it points into the library
  // once the library is gone; the window itself is subclassed below. A class left from an
  // earlier load of the library is taken as it is.
  platform::registerClass({kClassName, 0, &platform::defWindowProc, std::nullopt});

  platform::LogFont logFont;
  logFont.height = -12;
  logFont.charSet = platform::SHIFTJIS_CHARSET;
  logFont.setFace(platform::kDefaultFaceName);
  std::unique_ptr<platform::Font> font = platform::Font::create(logFont);
  const int32_t rowHeight = font ? font->textMetrics().height + 2 : 16;

  const platform::PixelRect outer =
      platform::adjustWindowRect({0, 0, kClientWidth, rowHeight * static_cast<int32_t>(kRowCount)}, kStyle);
  platform::CreateWindowParams params;
  params.className = kClassName;
  params.title = kTitle;
  params.style = kStyle;
  params.width = outer.width();
  params.height = outer.height();
  if (platform::isWindow(game)) {
    const platform::PixelRect beside = platform::screenRect(game);
    params.x = beside.right + 8;
    params.y = beside.top;
  }
  const platform::WindowHandle window = platform::createWindow(params);
  if (!window) return;
  platform::setWindowLong(window, platform::GWLP_WNDPROC, reinterpret_cast<intptr_t>(&windowProc));
  platform::dragAcceptFiles(window, true);

  std::array<platform::WindowHandle, kRowCount> rows;
  for (size_t i = 0; i < kRowCount; ++i) {
    platform::CreateWindowParams row;
    row.className = kClassName;
    row.style = platform::WS_CHILD | platform::WS_VISIBLE;
    row.x = 0;
    row.y = rowHeight * static_cast<int32_t>(i);
    row.width = kClientWidth;
    row.height = rowHeight;
    row.parent = window;
    row.id = static_cast<intptr_t>(i + 1);
    rows[i] = platform::createWindow(row);
  }

  {
    std::lock_guard lock(windowMutex);
    debugWindow.window = window;
    debugWindow.game = game;
    debugWindow.rows = rows;
    debugWindow.font = std::move(font);
    refreshRows(true);
  }
  // The game window keeps the focus.
  platform::showWindow(window, platform::SW_SHOWNOACTIVATE);
}

void closeWindow() {
  platform::WindowHandle window;
  std::unique_ptr<platform::Font> font;
  {
    std::lock_guard lock(windowMutex);
    window = debugWindow.window;
    font = std::move(debugWindow.font);
    debugWindow = DebugWindow();
  }
  if (!window) return;
  if (window.threadId() == platform::currentThreadId()) {
    platform::destroyWindow(window);
    platform::unregisterClass(kClassName);  // refused while a window of an earlier load is left
  } else {
    platform::setWindowLong(window, platform::GWLP_WNDPROC, reinterpret_cast<intptr_t>(&platform::defWindowProc));
    platform::postMessage(window, platform::WM_CLOSE, 0, 0);
  }
}

// Applies a notice to what the window shows.
template <typename Change>
void show(Change change) {
  std::lock_guard lock(windowMutex);
  change(shown);
  refreshRows();
}

}  // namespace

KT_EXPORT void debugSampleListen(Listener newListener, void* context) {
  std::lock_guard lock(listenerMutex);
  listener = newListener;
  listenerContext = context;
}

KT_EXPORT void createDebugWindow(void* gameWindow, void* game) {
  notice("createDebugWindow %p %p", gameWindow, game);
  openWindow(platform::WindowHandle::fromValue(reinterpret_cast<uintptr_t>(gameWindow)));
}

KT_EXPORT void destroyDebugWindow() {
  notice("destroyDebugWindow");
  closeWindow();
}

KT_EXPORT void setDebugCode(int32_t code, const char* command) {
  notice("setDebugCode %x %s", static_cast<unsigned>(code), text(command).c_str());
  char hex[16];
  std::snprintf(hex, sizeof hex, "%x ", static_cast<unsigned>(code));
  show([&](Shown& s) { s.command = hex + printable(text(command)); });
}

KT_EXPORT void setDebugReg(const char* name, const char* value, int32_t scope) {
  notice("setDebugReg %s=%s %d", text(name).c_str(), text(value).c_str(), scope);
  show([&](Shown& s) {
    for (Variable& v : s.variables) {
      if (v.name == text(name) && v.scope == scope) {
        v.value = text(value);
        return;
      }
    }
    s.variables.push_back({text(name), text(value), scope});
  });
}

KT_EXPORT void setDebugTitle(const char* script) {
  notice("setDebugTitle %s", text(script).c_str());
  show([&](Shown& s) { s.script = text(script); });
}

KT_EXPORT void setDebugBackground(const char* picture) {
  notice("setDebugBackground %s", text(picture).c_str());
  show([&](Shown& s) { s.background = text(picture); });
}

KT_EXPORT void setDebugReset() {
  notice("setDebugReset");
  // The engine has let its local variables go.
  show([](Shown& s) { std::erase_if(s.variables, [](const Variable& v) { return v.scope == 0; }); });
}

KT_EXPORT void setDebugGlass(const char* first, const char* second, const char* third) {
  notice("setDebugGlass %s,%s,%s", text(first).c_str(), text(second).c_str(), text(third).c_str());
  show([&](Shown& s) { s.glass = text(first) + ", " + text(second) + ", " + text(third); });
}

KT_EXPORT void setDebugBustup(int32_t index, const char* parts) {
  if (parts) {
    notice("setDebugBustup %d %s", index, parts);
  } else {
    notice("setDebugBustup %d (none)", index);
  }
  if (index < 0 || index >= kBustups) return;
  show([&](Shown& s) { s.bustups[static_cast<size_t>(index)] = parts ? parts : "-"; });
}
