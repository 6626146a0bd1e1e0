// The test backend of message boxes: while an instance lives it answers every box with the
// next queued answer (the box's default button when none is queued) and records each request.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/msgbox/message_box.h"

namespace platform {

class ScriptedMessageBoxes {
 public:
  ScriptedMessageBoxes();
  ~ScriptedMessageBoxes();  // restores the presenter that was installed before
  ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
  ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

  // Queues the result of a later box (IDOK, IDRETRY, ...), in order.
  void answer(int result);
  // Every box shown so far, oldest first.
  std::vector<MessageBoxRequest> requests() const;
  // Waits until at least count boxes were shown (a box raised by another thread); false when
  // the time ran out first.
  bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;

 private:
  int present(const MessageBoxRequest& request);

  mutable std::mutex mutex_;
  mutable std::condition_variable shown_;
  std::deque<int> answers_;
  std::vector<MessageBoxRequest> requests_;
  MessageBoxPresenter previous_;
};

}  // namespace platform
