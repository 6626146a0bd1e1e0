#include "scenario/kt_worker_thread.h"

#include <cstdio>

#include "foundation/kt_error_box.h"
#include "foundation/kt_exception.h"
#include "platform/window/message_loop.h"

KTWorkerThread::~KTWorkerThread() = default;

void KTWorkerThread::resume() { runEvent.set(); }

void KTWorkerThread::pause() { runEvent.reset(); }

int32_t KTWorkerThread::run() { return 0; }

void KTWorkerThread::createEvents() {
  for (KTEvent* e : {&exitEvent, &runEvent, &inputEvent, &menuReplyEvent, &commandEvent, &clickEvent})
    e->create(true, false);
}

void KTWorkerThread::start(EngineOwner* window) {
  owner = window;
  createEvents();
  // Armed before the thread runs, so a thread that ends at once still closes its window.
  pendingCommand = -1;
  pendingMenuCommand = -1;
  postCloseOnEnd = 1;
  closing = 0;
  try {
    thread.start(&KTWorkerThread::threadEntry, this, true);
  } catch (...) {
    owner = nullptr;
    throw;
  }
}

void KTWorkerThread::stop() {
  // A thread that has ended by itself gives up the owner before its last steps, which still use
  // this object: it is not asked to end, but it is waited for.
  if (owner) {
    postCloseOnEnd = 0;
    exitEvent.set();
  }
  platform::Thread* handle = thread.handle();
  if (!handle) return;
  if (handle->stillActive()) platform::waitForSingleObject(*handle, platform::kInfinite);
  if (handle->stillActive()) handle->terminate(0);
}

void KTWorkerThread::clearInput() {
  inputCode = 0;
  inputEvent.reset();
  clickEvent.reset();
}

int32_t KTWorkerThread::waitMenuReply() {
  platform::Waitable* const handles[] = {exitEvent.handle(), menuReplyEvent.handle()};
  return static_cast<int32_t>(platform::waitForMultipleObjects(handles, platform::kInfinite));
}

intptr_t KTWorkerThread::sendToOwner(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  EngineOwner* window = owner;
  platform::Event* cancel = exitEvent.handle();
  if (!window || !cancel || cancel->isSet()) return 0;
  return window->sendMessage(message, wParam, lParam, *cancel);
}

uint32_t KTWorkerThread::threadEntry(void* argument) {
  auto* self = static_cast<KTWorkerThread*>(argument);
  // Every send, box and dialog of the engine thread is released once exit is set, so the
  // window's thread can stop the engine while one of them is up.
  platform::ScopedCancelEvent cancel(*self->exitEvent.handle());
  int32_t result = 0;
  bool failed = false;
  KTString box;
  try {
    result = self->run();
  } catch (const exitException& e) {
    result = e.code();
  } catch (...) {
    // Any other kind (an error, a failed wait of the run loop, memory that ran out) ends the
    // thread with its box; the box is shown outside the handler, so the end below always comes.
    failed = true;
    box = caughtErrorBoxText();
    noteEndingFault(box);
    result = -1;
  }
  if (failed) {
    try {
      if (EngineOwner* window = self->owner) {
        window->messageBox(box, KTString(), platform::MB_OK | platform::MB_TOPMOST);
      } else {
        showErrorBox(nullptr, box);
      }
    } catch (...) {
      std::fputs("player: the engine thread's error box could not be shown\n", stderr);
    }
  }
  if (EngineOwner* window = self->owner.exchange(nullptr)) {
    if (self->postCloseOnEnd == 1 && self->closing == 0) window->postMessage(kMessageClose, 0, 0);
  }
  return static_cast<uint32_t>(result);
}
