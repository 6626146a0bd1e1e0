// The test backend's answers to dialogs and popup menus, as ScriptedMessageBoxes answers message
// boxes: while an instance lives, each dialog is handed, once shown, to the script queued for its
// template (press control N, type a text, move a trackbar, choose a tab, close), and each popup
// menu to the next menu script (look at it, pick item M, dismiss). A dialog that no script waits
// for is answered with Esc, a menu with nothing chosen. Message boxes shown as dialogs come with
// kMessageBoxTemplate.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dialog/dialog.h"
#include "platform/window/menu.h"

namespace platform {

class ScriptedDialogs {
 public:
  ScriptedDialogs();
  ~ScriptedDialogs();  // puts back the responders installed before
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  // The script for the next dialog of a template (0: of any template), in order.
  void onDialog(int32_t templateId, std::function<void(DialogDriver&)> script);
  void onMenu(std::function<void(MenuDriver&)> script);
  // The templates of the dialogs shown so far, oldest first, and the number of menus.
  std::vector<int32_t> dialogsShown() const;
  size_t menusShown() const;
  // Waits until count dialogs have been shown (one shown on another thread); false when the
  // time ran out first.
  bool waitForDialogs(size_t count, std::chrono::milliseconds timeout) const;

 private:
  void dialog(DialogDriver& driver);
  void menu(MenuDriver& driver);

  mutable std::mutex mutex_;
  mutable std::condition_variable shown_;
  std::deque<std::pair<int32_t, std::function<void(DialogDriver&)>>> dialogScripts_;
  std::deque<std::function<void(MenuDriver&)>> menuScripts_;
  std::vector<int32_t> dialogs_;
  size_t menus_ = 0;
  DialogResponder previousDialog_;
  MenuResponder previousMenu_;
};

}  // namespace platform
