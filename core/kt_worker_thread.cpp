/*
 * Sets and resets runEvent to run or pause the engine, empties the input mailbox, and creates the
 * shared events as manual-reset, unsignalled.
 */
#include "core/kt_worker_thread.h"

KTWorkerThread::~KTWorkerThread() = default;

void KTWorkerThread::resume() { runEvent.set(); }

void KTWorkerThread::pause() { runEvent.reset(); }

void KTWorkerThread::clearInput() {
  inputCode = 0;
  inputEvent.reset();
  clickEvent.reset();
}

void KTWorkerThread::createEvents() {
  // loadEvent is not in this list, so callers create it separately.
  for (KTEvent* e : {&exitEvent, &runEvent, &inputEvent, &menuReplyEvent, &commandEvent, &clickEvent})
    e->create(true, false);
}
