// The Game's link to the optional debugging library "debug.dll" of the game folder: it takes
// the library at start-up, hands it the engine's notices and releases it at the end. Without
// the library every notice is skipped; a library that lacks one of the notices' entry points
// works for the others.
//
// Calls into the library are counted: the library is never unloaded while one runs. The
// bridge's destruction waits at most one second for the calls still running on other
// threads; a call that takes longer unloads the library itself when it returns.
#pragma once

#include <cstdint>
#include <memory>

#include "core/debug_exports.h"
#include "core/debug_notices.h"
#include "platform/modules/module.h"
#include "platform/msgbox/message_box.h"

class Game;

class DebugBridge : public DebugNotices {
 public:
  DebugBridge();
  // Closes the library's window, waits for calls still running (one second at most) and
  // unloads the library.
  ~DebugBridge() override;
  DebugBridge(const DebugBridge&) = delete;
  DebugBridge& operator=(const DebugBridge&) = delete;

  // Start-up: loads "debug.dll" from the game folder (by its absolute path only), calls its
  // "createDebugWindow" with the window and the game, and makes failed file opens quiet. A
  // library without "createDebugWindow" or "destroyDebugWindow" cannot show or close its
  // window: it is released again with one message box, and the game runs without it. True
  // when the library is in use; the caller then lets the window accept dropped files. Only
  // the first call binds.
  bool bind(platform::WindowHandle window, Game* game);
  bool loaded() const override;

  void setCode(int32_t code, const KTString& text) override;
  void setReg(const KTString& name, const KTString& value, int32_t scope) override;
  void setTitle(const KTString& script) override;
  void setBackground(const KTString& picture) override;
  void reset() override;
  void setBustup(int32_t index, const KTString* parts) override;
  void setGlass(const KTString& first, const KTString& second, const KTString& third) override;
  // Calls "destroyDebugWindow" when the library is in use.
  void destroyWindow() override;

 private:
  struct Exports {
    CreateDebugWindowEntry createDebugWindow = nullptr;
    DestroyDebugWindowEntry destroyDebugWindow = nullptr;
    SetDebugCodeEntry setDebugCode = nullptr;
    SetDebugRegEntry setDebugReg = nullptr;
    SetDebugTitleEntry setDebugTitle = nullptr;
    SetDebugBackgroundEntry setDebugBackground = nullptr;
    SetDebugResetEntry setDebugReset = nullptr;
    SetDebugGlassEntry setDebugGlass = nullptr;
    SetDebugBustupEntry setDebugBustup = nullptr;
  };
  // What a running call shares with the bridge; it outlives the bridge while calls run.
  struct CallState;
  // Ends a call however it is left, by a return or an exception: the last call to end sets
  // the idle event, and unloads the library when the bridge has let it go meanwhile.
  class setEventOnUnwind;

  template <typename Entry, typename... Args>
  void call(Entry Exports::*entry, Args... args);

  std::shared_ptr<CallState> state_;
};
