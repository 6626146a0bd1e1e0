// The base of the engine object: the engine thread, the input mailbox that the user-interface
// thread writes and the engine thread reads (EngineInput), and the seven manual-reset events by
// which the two threads signal each other.
#pragma once

#include <atomic>
#include <cstdint>

#include "scenario/engine_input.h"
#include "scenario/engine_owner.h"
#include "foundation/kt_event.h"
#include "foundation/kt_thread.h"

// The engine reads its mailbox as fields of its own.
class KTWorkerThread : public EngineInput {
 public:
  KTWorkerThread() = default;
  KTWorkerThread(const KTWorkerThread&) = delete;
  KTWorkerThread& operator=(const KTWorkerThread&) = delete;
  virtual ~KTWorkerThread();

  // Lets the run loop execute commands / pauses it.
  virtual void resume();
  virtual void pause();
  // The thread's body; its result is the thread's exit code.
  virtual int32_t run();

  // Creates the events (loadEvent belongs to the start-up) and starts the engine thread, which
  // waits until resume. A thread that cannot start raises KTErrorException.
  void start(EngineOwner* window);
  // Ends the engine thread from outside and returns when it has ended; no close is posted.
  // Nothing when it was never started; a thread ending by itself is only waited for.
  void stop();

  // inputCode := 0; resets inputEvent and clickEvent.
  void clearInput();
  // Waits for exitEvent or menuReplyEvent: 0 or 1, whichever came (exit first).
  int32_t waitMenuReply();
  // Sends a request to the owner window; 0 without an owner, and at once once exitEvent is set.
  intptr_t sendToOwner(uint32_t message, uintptr_t wParam, intptr_t lParam);

  // Creates exitEvent, runEvent, inputEvent, menuReplyEvent, commandEvent and clickEvent,
  // manual-reset and unsignalled; an event that exists already is kept.
  void createEvents();

  // Set by start; cleared by the thread when it ends: non-null while the engine thread lives.
  std::atomic<EngineOwner*> owner{nullptr};
  KTThread thread;

  KTEvent exitEvent;
  KTEvent runEvent;
  KTEvent loadEvent;

  // 1: the end of the engine thread posts the close to the owner window.
  std::atomic<int32_t> postCloseOnEnd{0};
  // 1: the engine itself closes the window, which then asks no question.
  std::atomic<int32_t> closing{0};

 private:
  static uint32_t threadEntry(void* self);
};
