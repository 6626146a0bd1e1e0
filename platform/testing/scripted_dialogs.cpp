/*
 * Installs itself as the dialog and menu responder on construction and keeps the previous
 * responders so the destructor can restore them. Tests queue scripts under mutex_. Each dialog or
 * menu shown is recorded and takes the first matching script, which then runs outside the lock, so
 * a script can queue further scripts.
 */
#include "platform/testing/scripted_dialogs.h"

namespace platform {

ScriptedDialogs::ScriptedDialogs()
    : previousDialog_(installDialogResponder([this](DialogDriver& d) { dialog(d); })),
      previousMenu_(installMenuResponder([this](MenuDriver& m) { menu(m); })) {}

ScriptedDialogs::~ScriptedDialogs() {
  installDialogResponder(std::move(previousDialog_));
  installMenuResponder(std::move(previousMenu_));
}

void ScriptedDialogs::onDialog(int32_t templateId, std::function<void(DialogDriver&)> script) {
  std::lock_guard lock(mutex_);
  dialogScripts_.emplace_back(templateId, std::move(script));
}

void ScriptedDialogs::onMenu(std::function<void(MenuDriver&)> script) {
  std::lock_guard lock(mutex_);
  menuScripts_.push_back(std::move(script));
}

std::vector<int32_t> ScriptedDialogs::dialogsShown() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

size_t ScriptedDialogs::menusShown() const {
  std::lock_guard lock(mutex_);
  return menus_;
}

bool ScriptedDialogs::waitForDialogs(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return shown_.wait_for(lock, timeout, [&] { return dialogs_.size() >= count; });
}

void ScriptedDialogs::dialog(DialogDriver& driver) {
  std::function<void(DialogDriver&)> script;
  {
    std::lock_guard lock(mutex_);
    dialogs_.push_back(driver.templateId());
    for (auto it = dialogScripts_.begin(); it != dialogScripts_.end(); ++it) {
      // Template 0 matches any dialog. The first match in queue order wins, so a template-0 script
      // queued ahead of a specific one takes that dialog.
      if (it->first == 0 || it->first == driver.templateId()) {
        script = std::move(it->second);
        dialogScripts_.erase(it);
        break;
      }
    }
  }
  // Waiters are notified before the script runs, so waitForDialogs returns while the dialog is
  // still being driven.
  shown_.notify_all();
  if (script) {
    script(driver);
  } else {
    driver.key(VK_ESCAPE);
  }
}

void ScriptedDialogs::menu(MenuDriver& driver) {
  std::function<void(MenuDriver&)> script;
  {
    std::lock_guard lock(mutex_);
    ++menus_;
    if (!menuScripts_.empty()) {
      script = std::move(menuScripts_.front());
      // Menu scripts are taken strictly in queue order, with no matching.
      menuScripts_.pop_front();
    }
  }
  if (script) {
    script(driver);
  } else {
    driver.dismiss();
  }
}

}  // namespace platform
