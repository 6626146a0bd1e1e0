// The base of the engine object: the input mailbox that the user-interface thread writes and
// the engine thread reads, and the seven manual-reset events by which the two threads signal
// each other. A mailbox field is always written before the event that announces it is set.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/kt_event.h"

class KTWorkerThread {
 public:
  KTWorkerThread() = default;
  KTWorkerThread(const KTWorkerThread&) = delete;
  KTWorkerThread& operator=(const KTWorkerThread&) = delete;
  virtual ~KTWorkerThread();

  // Lets the run loop execute commands / pauses it.
  virtual void resume();
  virtual void pause();

  // inputCode := 0; resets inputEvent and clickEvent.
  void clearInput();

  // Creates exitEvent, runEvent, inputEvent, menuReplyEvent, commandEvent and clickEvent,
  // manual-reset and unsignalled; an event that exists already is kept.
  void createEvents();

  // Client coordinates of the last mouse event.
  std::atomic<int32_t> mouseX{0};
  std::atomic<int32_t> mouseY{0};
  // 0 none or mouse move, 1 left button, 2 right button, 0x100 / 0x200 the wheel toward / away
  // from the user, otherwise the virtual-key code of a pressed key.
  std::atomic<int32_t> inputCode{0};
  std::atomic<int32_t> pendingMenuCommand{-1};
  std::atomic<int32_t> pendingCommand{-1};

  KTEvent exitEvent;
  KTEvent runEvent;
  KTEvent loadEvent;
  KTEvent clickEvent;
  KTEvent inputEvent;
  KTEvent menuReplyEvent;
  KTEvent commandEvent;

  // 1: the end of the engine thread posts the close to the owner window.
  std::atomic<int32_t> postCloseOnEnd{0};
  // 1: the engine itself closes the window, which then asks no question.
  std::atomic<int32_t> closing{0};
};
