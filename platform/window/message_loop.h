// Message queues and the message loop. Every thread that creates a window, sends to another
// thread or runs a modal loop has a queue. Posting puts a message on the queue of the thread that
// owns the window, from any thread. Sending from the owning thread calls the procedure at once;
// from another thread it queues the message and waits for the reply, and the owning thread serves
// such sends inside every wait of its own: getting messages, modal dialogs, message boxes, popup
// menus and any wait on its queue. A send, or a call marshalled to another thread, is released
// with 0 as soon as its cancel event is signalled; a thread may name a cancel event for all its
// sends (ScopedCancelEvent), as the engine thread names its exit event, so that no shutdown waits
// for a window that will not answer. The queue is a Waitable: a wait that includes it wakes when
// something arrives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/sync/wait.h"
#include "platform/window/window.h"

namespace platform {

struct Message {
  WindowHandle window;  // null for a message to the thread
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  uint32_t time = 0;  // timeGetTime when it was queued
  PixelPoint point;   // the pointer in screen coordinates when it was queued
  // Input of a root window whose window is found only when the message is taken (as the
  // system's input queue does): 1 mouse, 2 keyboard, 3 wheel; 0 for every other message.
  uint8_t raw = 0;
};

constexpr uint32_t PM_NOREMOVE = 0;
constexpr uint32_t PM_REMOVE = 1;

// The calling thread's queue as something to wait for: signalled while a message, a send, a
// paint or a quit is waiting (it is then left signalled until they are taken).
Waitable& currentQueue();
// Only the part of it that sends and marshalled calls from other threads wait in.
Waitable& currentIncomingSends();

// Posts to the window's thread; null posts to the calling thread. False for no window or a
// thread that has ended.
bool postMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool postThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);
// WM_QUIT, after everything already posted.
void postQuitMessage(int32_t exitCode);

// Has the window's procedure handle the message and returns its result; 0 for no window, and once
// cancel (or else the calling thread's cancel event) is signalled. Incoming sends to the calling
// thread are served while it waits. An exception that leaves the procedure on the other thread is
// raised again here.
intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                     Waitable* cancel = nullptr);

// Runs work on the thread that owns window, as a send does (served inside that thread's waits,
// released with 0 by the cancel event); at once when it is the calling thread. The result of
// work, or 0 when released.
intptr_t callOnWindowThread(WindowHandle window, const std::function<intptr_t()>& work,
                            Waitable* cancel = nullptr);

// The user-interface thread: the process's main thread unless a backend took another. Message
// boxes and dialogs that have no owner window of their own run there.
uint32_t userInterfaceThreadId();

// Waits for a message (serving sends meanwhile) and takes it: 1, 0 for WM_QUIT, -1 when filter
// names no window. filter null takes the messages of every window of the thread and of the thread.
int32_t getMessage(Message& out, WindowHandle filter = nullptr);
bool peekMessage(Message& out, WindowHandle filter, uint32_t minMessage, uint32_t maxMessage,
                 uint32_t remove);
// Waits until the queue holds something new (serving sends meanwhile).
bool waitMessage();
// True for key messages: the layer's backends queue WM_CHAR from the committed text themselves,
// so nothing more is made here.
bool translateMessage(const Message& message);
intptr_t dispatchMessage(const Message& message);

// Names the calling thread's cancel event for its sends and marshalled calls while it lives.
class ScopedCancelEvent {
 public:
  explicit ScopedCancelEvent(Waitable& cancel);
  ~ScopedCancelEvent();
  ScopedCancelEvent(const ScopedCancelEvent&) = delete;
  ScopedCancelEvent& operator=(const ScopedCancelEvent&) = delete;

 private:
  Waitable* previous_;
};
Waitable* threadCancelEvent();

// Serves the sends and marshalled calls waiting for the calling thread; true when it served any.
bool serveIncomingSends();

// A modal loop on the calling thread: gets and dispatches messages until done() is true (asked
// after every message), the thread's queue is told to quit (the WM_QUIT is posted again for the
// outer loop), or a send or call that the loop runs inside is released by its sender. filter sees
// each message first and returns true when it handled it. Returns false when the loop did not end
// by done().
bool runModalLoop(const std::function<bool()>& done,
                  const std::function<bool(const Message&)>& filter = nullptr);

}  // namespace platform
