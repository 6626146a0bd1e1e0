#include "core/debug_bridge.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <type_traits>

#include "foundation/kt_event.h"
#include "foundation/kt_file.h"
#include "platform/sync/wait.h"

namespace {

// How long the bridge's destruction waits for calls still running on other threads.
constexpr uint32_t kUnloadWaitMs = 1000;

}  // namespace

struct DebugBridge::CallState {
  std::mutex mutex;
  // Guarded by mutex.
  platform::ModuleHandle module = nullptr;
  Exports exports;
  int32_t running = 0;
  bool released = false;  // no new calls; the last running one unloads
  bool bound = false;
  // Signalled while no call runs.
  KTEvent idle;
};

class DebugBridge::setEventOnUnwind {
 public:
  explicit setEventOnUnwind(std::shared_ptr<CallState> state) : state_(std::move(state)) {}
  ~setEventOnUnwind() {
    platform::ModuleHandle unload = nullptr;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->running == 0) {
        state_->idle.set();
        if (state_->released) std::swap(unload, state_->module);
      }
    }
    if (unload) platform::freeModule(unload);
  }
  setEventOnUnwind(const setEventOnUnwind&) = delete;
  setEventOnUnwind& operator=(const setEventOnUnwind&) = delete;

 private:
  std::shared_ptr<CallState> state_;
};

DebugBridge::DebugBridge() : state_(std::make_shared<CallState>()) {}

DebugBridge::~DebugBridge() {
  if (!loaded()) {
    state_->idle.close();
    return;
  }
  destroyWindow();
  {
    std::lock_guard lock(state_->mutex);
    state_->released = true;
  }
  // A call still running on another thread: the library must stay until it returns.
  if (platform::Event* idle = state_->idle.handle()) platform::waitForSingleObject(*idle, kUnloadWaitMs);
  platform::ModuleHandle unload = nullptr;
  bool stillRunning = false;
  {
    std::lock_guard lock(state_->mutex);
    stillRunning = state_->running != 0;
    if (!stillRunning) std::swap(unload, state_->module);
  }
  if (unload) platform::freeModule(unload);
  if (stillRunning) {
    std::fputs("debug.dll: a call into the library is still running; it unloads the library when it returns\n",
               stderr);
  }
}

template <typename Entry, typename... Args>
void DebugBridge::call(Entry Exports::*entry, Args... args) {
  Entry function = nullptr;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->module || state_->released) return;
    function = state_->exports.*entry;
    if (!function) return;
    if (state_->running++ == 0) state_->idle.reset();
  }
  setEventOnUnwind guard(state_);
  function(args...);
}

bool DebugBridge::bind(platform::WindowHandle window, Game* game) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->bound) return state_->module != nullptr;
    state_->bound = true;
  }
  state_->idle.create(true, true);
  platform::ModuleHandle module = platform::loadModule(kDebugLibraryName);
  if (!module) return false;  // no library: the normal case, and silent

  Exports exports;
  auto find = [&](auto& function, const char* name) {
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(platform::findSymbol(module, name));
  };
  find(exports.createDebugWindow, kCreateDebugWindowName);
  find(exports.destroyDebugWindow, kDestroyDebugWindowName);
  find(exports.setDebugCode, kSetDebugCodeName);
  find(exports.setDebugReg, kSetDebugRegName);
  find(exports.setDebugTitle, kSetDebugTitleName);
  find(exports.setDebugBackground, kSetDebugBackgroundName);
  find(exports.setDebugReset, kSetDebugResetName);
  find(exports.setDebugGlass, kSetDebugGlassName);
  find(exports.setDebugBustup, kSetDebugBustupName);

  if (!exports.createDebugWindow || !exports.destroyDebugWindow) {
    platform::freeModule(module);
    std::string missing;
    if (!exports.createDebugWindow) missing = kCreateDebugWindowName;
    if (!exports.destroyDebugWindow) missing += (missing.empty() ? "" : ", ") + std::string(kDestroyDebugWindowName);
    // "debug.dll に関数 %s がありません。\nデバッグ機能を使わずに続けます。"
    const std::string text = std::string(kDebugLibraryName) + " \x82\xc9\x8a\xd6\x90\x94 " + missing +
                             " \x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x42\n"
                             "\x83\x66\x83\x6f\x83\x62\x83\x4f\x8b\x40\x94\x5c\x82\xf0\x8e\x67\x82\xed\x82\xb8"
                             "\x82\xc9\x91\xb1\x82\xaf\x82\xdc\x82\xb7\x81\x42";
    platform::messageBox(window, text, kDebugLibraryName, platform::MB_OK | platform::MB_ICONWARNING);
    return false;
  }

  {
    std::lock_guard lock(state_->mutex);
    state_->module = module;
    state_->exports = exports;
  }
  // The library gets the window's handle as the opaque value it is.
  call(&Exports::createDebugWindow, reinterpret_cast<void*>(static_cast<uintptr_t>(window.value())),
       static_cast<void*>(game));
  skipFileOpenErrors = 1;
  return true;
}

bool DebugBridge::loaded() const {
  std::lock_guard lock(state_->mutex);
  return state_->module != nullptr && !state_->released;
}

void DebugBridge::setCode(int32_t code, const KTString& text) { call(&Exports::setDebugCode, code, text.text()); }

void DebugBridge::setReg(const KTString& name, const KTString& value, int32_t scope) {
  call(&Exports::setDebugReg, name.text(), value.text(), scope);
}

void DebugBridge::setTitle(const KTString& script) { call(&Exports::setDebugTitle, script.text()); }

void DebugBridge::setBackground(const KTString& picture) { call(&Exports::setDebugBackground, picture.text()); }

void DebugBridge::reset() { call(&Exports::setDebugReset); }

void DebugBridge::setBustup(int32_t index, const KTString* parts) {
  call(&Exports::setDebugBustup, index, parts ? parts->text() : nullptr);
}

void DebugBridge::setGlass(const KTString& first, const KTString& second, const KTString& third) {
  call(&Exports::setDebugGlass, first.text(), second.text(), third.text());
}

void DebugBridge::destroyWindow() { call(&Exports::destroyDebugWindow); }
