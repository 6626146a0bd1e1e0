/*
 * Takes over message-box presentation for its lifetime and then restores the previous presenter.
 * present records each request and takes the oldest queued answer under mutex_, then notifies
 * waiters after unlocking.
 */
#include "platform/testing/scripted_message_boxes.h"

namespace platform {

ScriptedMessageBoxes::ScriptedMessageBoxes()
    : previous_(installMessageBoxPresenter([this](const MessageBoxRequest& r) { return present(r); })) {
}

ScriptedMessageBoxes::~ScriptedMessageBoxes() { installMessageBoxPresenter(std::move(previous_)); }

void ScriptedMessageBoxes::answer(int result) {
  std::lock_guard lock(mutex_);
  answers_.push_back(result);
}

std::vector<MessageBoxRequest> ScriptedMessageBoxes::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool ScriptedMessageBoxes::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return shown_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

int ScriptedMessageBoxes::present(const MessageBoxRequest& request) {
  int result;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (answers_.empty()) {
      // With no answer queued, the result is derived from the request's flags.
      result = defaultButtonResult(request.flags);
    } else {
      result = answers_.front();
      answers_.pop_front();
    }
  }
  // Waiters see the request counted before the caller gets its result.
  shown_.notify_all();
  return result;
}

}  // namespace platform
