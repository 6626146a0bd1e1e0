/*
 * Gives each thread a lazily created message queue, registered by thread id in a process-wide map
 * that holds only weak references. Posting appends to the target queue. A send to another thread
 * becomes a CallRecord on the target's call list: the sender waits for the result, a cancel object
 * or its own incoming sends, serving those meanwhile. peekMessage serves incoming sends first,
 * then takes a posted message, the quit flag, or a window waiting to paint, and updates the
 * thread's key-state table on removal. When a thread ends, its queue is closed, pending sends are
 * released with 0 and its windows are removed. runModalLoop nests inside served calls and ends
 * early when one of the calls it began inside is abandoned.
 */
#include "platform/window/message_loop.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/error/last_error.h"
#include "platform/sync/thread.h"
#include "platform/time/clock.h"
#include "platform/window/window_backend.h"
#include "platform/window/window_internal.h"

namespace platform {

using namespace window_detail;

namespace {

// The queues of the threads that have one, by thread id.
struct Queues {
  std::mutex mutex;
  // Weak references: the owning ThreadState keeps the queue alive, and lock() yields null once it
  // is gone.
  std::map<uint32_t, std::weak_ptr<MessageQueue>> byThread;

  static Queues& instance() {
    // Allocated and never deleted, so ThreadState destructors that run during process exit can
    // still lock it.
    static Queues* queues = new Queues;
    return *queues;
  }
};

// The process's main thread is the thread that runs the static initialisers.
std::atomic<uint32_t> gMainThread{currentThreadId()};

// Per-thread state. cancel is the default cancel object for outgoing sends, serving is the stack
// of calls being run, and keys holds 0x80 for a key that is down and bit 0 as a toggle.
struct ThreadState {
  std::shared_ptr<MessageQueue> queue;
  Waitable* cancel = nullptr;
  std::vector<std::shared_ptr<CallRecord>> serving;
  std::array<uint8_t, 256> keys{};

  ~ThreadState() {
    if (!queue) return;
    // The thread ends: what was sent to it is released, and its windows go without messages.
    queue->close();
    {
      Queues& q = Queues::instance();
      std::lock_guard lock(q.mutex);
      q.byThread.erase(queue->thread());
    }
    std::vector<std::unique_ptr<WindowRecord>> freed;
    std::vector<WindowHandle> roots;
    {
      Registry& reg = Registry::instance();
      std::lock_guard lock(reg.mutex);
      for (WindowRecord* r : reg.windowsOfThread(queue->thread())) {
        if (!r->isChild()) roots.push_back(r->handle);
        if (WindowRecord* parent = r->isChild() ? reg.find(r->parent) : nullptr) {
          auto& siblings = parent->children;
          siblings.erase(std::remove(siblings.begin(), siblings.end(), r->handle), siblings.end());
        }
        --r->windowClass->windows;
        if (r->frameBuffer) r->frameBuffer->setDirtyNotifier(nullptr);
        // Records are moved out under the registry lock but destroyed only after it is released;
        // the backend is told about each affected root afterwards too.
        freed.push_back(reg.remove(r->handle));
      }
    }
    freed.clear();
    for (WindowHandle root : roots) windowBackend().changed(root);
  }
};

thread_local ThreadState tState;

// The key-state table follows the key and button messages as the thread takes them.
void noteInput(const Message& m) {
  auto& keys = tState.keys;
  auto press = [&](uint32_t vk, bool down) {
    // Masking with 0xFF keeps any wParam inside the 256-entry table.
    uint8_t& k = keys[vk & 0xFF];
    if (down) {
      // The toggle flips only on a fresh press: repeated key-downs while already down leave it
      // alone. Press gives 0x81, release gives 0x01, and the next press gives 0x80.
      if (!(k & 0x80)) k ^= 1;
      k |= 0x80;
    } else {
      k &= ~0x80;
    }
  };
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      press(static_cast<uint32_t>(m.wParam), true);
      if (m.wParam == VK_SHIFT || m.wParam == VK_CONTROL || m.wParam == VK_MENU) break;
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      press(static_cast<uint32_t>(m.wParam), false);
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      press(VK_LBUTTON, true);
      break;
    case WM_LBUTTONUP:
      press(VK_LBUTTON, false);
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      press(VK_RBUTTON, true);
      break;
    case WM_RBUTTONUP:
      press(VK_RBUTTON, false);
      break;
    default:
      break;
  }
}

// The first window of the thread that waits for WM_PAINT and, with filter, lies in filter's tree.
WindowHandle windowToPaint(WindowHandle filter) {
  Registry& reg = Registry::instance();
  std::lock_guard lock(reg.mutex);
  for (WindowRecord* r : reg.windowsOfThread(currentThreadId())) {
    if (!r->paintCounted) continue;
    if (filter) {
      WindowHandle h = r->handle;
      // Walks up the parent chain; a root window ends the walk with null, so only windows at or
      // under filter match.
      while (h && h != filter) {
        WindowRecord* w = reg.find(h);
        h = w && w->isChild() ? w->parent : nullptr;
      }
      if (h != filter) continue;
    }
    return r->handle;
  }
  return nullptr;
}

Message stamped(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Takes the time and cursor position when the message is made, not when it is taken.
  return {window, message, wParam, lParam, timeGetTime(), getCursorPos()};
}

// Waits for the calling thread's queue through the backend (which pumps on its own thread).
void waitForQueue() {
  std::shared_ptr<MessageQueue> queue = threadQueue();
  windowBackend().waitForQueue(*queue);
}

// Whether one of the calls that the loop started inside has been given up by its sender.
bool abandonedFrom(size_t depth) {
  // Only calls below depth, those already running when the modal loop began, are checked; calls
  // served inside the loop are ignored.
  const auto& serving = tState.serving;
  for (size_t i = 0; i < std::min(depth, serving.size()); ++i) {
    if (serving[i]->abandoned()) return true;
  }
  return false;
}

intptr_t waitForCall(const std::shared_ptr<MessageQueue>& target, const std::shared_ptr<CallRecord>& call,
                     Waitable* cancel) {
  // Set before pushing so that abandon() can wake the target thread.
  call->executor = target;
  if (!target->pushCall(call)) return 0;
  std::shared_ptr<MessageQueue> own = threadQueue();
  for (;;) {
    Waitable* objects[3];
    size_t n = 0;
    objects[n++] = call.get();
    // SIZE_MAX never equals a wait result, so without a cancel object that branch cannot be taken.
    const size_t cancelIndex = cancel ? n : SIZE_MAX;
    if (cancel) objects[n++] = cancel;
    objects[n++] = &own->incomingCalls();
    const uint32_t r = waitForMultipleObjects(std::span<Waitable* const>(objects, n), kInfinite);
    if (r == kWaitObject0) {
      // An exception thrown by the procedure on the target thread is rethrown on the sender's
      // thread.
      if (std::exception_ptr error = call->error()) std::rethrow_exception(error);
      return call->result();
    }
    if (r == kWaitObject0 + cancelIndex) {
      // Withdrawing keeps a call still queued from starting later. Abandoning also lets a running
      // call's modal loop see that its sender has given up.
      target->withdrawCall(call.get());
      call->abandon();
      return 0;
    }
    if (r == kWaitFailed) return 0;
    // Sends to this thread are served while it waits, so two threads sending to each other
    // never wait for ever.
    serveIncomingSends();
  }
}

}  // namespace

namespace window_detail {

std::array<uint8_t, 256>& threadKeyState() { return tState.keys; }
bool resolveRawInput(Message& m);

void CallRecord::run() {
  {
    std::lock_guard lock(syncLock());
    // Runs the work only from Pending, so an abandoned, dropped or already-run call does nothing.
    if (state_ != State::kPending) return;
    state_ = State::kRunning;
  }
  intptr_t result = 0;
  std::exception_ptr error;
  try {
    result = work_ ? work_() : callProcedure(window_, message_, wParam_, lParam_);
  } catch (...) {
    error = std::current_exception();
  }
  finish(result, error);
}

void CallRecord::finish(intptr_t result, std::exception_ptr error) {
  std::lock_guard lock(syncLock());
  result_ = result;
  // An error from a call whose sender has given up is discarded, as no one will rethrow it.
  error_ = givenUp_ ? nullptr : error;
  state_ = State::kDone;
  wakeWaiters();
}

void CallRecord::abandon() {
  std::shared_ptr<MessageQueue> queue;
  {
    std::lock_guard lock(syncLock());
    givenUp_ = true;
    if (state_ == State::kPending) state_ = State::kAbandoned;
    queue = executor.lock();
  }
  // Wakes the executing thread so its waits return and its modal loops check abandonedFrom.
  if (queue) queue->wake();
}

bool CallRecord::abandoned() const {
  std::lock_guard lock(syncLock());
  return givenUp_;
}

intptr_t CallRecord::result() const {
  std::lock_guard lock(syncLock());
  return result_;
}

std::exception_ptr CallRecord::error() const {
  std::lock_guard lock(syncLock());
  return error_;
}

// Completes with 0 and no error, which wakes a waiting sender.
void CallRecord::drop() { finish(0, nullptr); }

bool MessageQueue::signalled() const { return woken_ || !posted_.empty() || !calls_.empty() || quit_ || paints_ > 0; }

// Called with the lock held; the returned hook is invoked by the callers only after the lock is
// released.
std::shared_ptr<const std::function<void()>> MessageQueue::arrived() {
  wakeWaiters();
  callSignal_.notify();
  return wakeHook_;
}

void MessageQueue::callHook(const std::shared_ptr<const std::function<void()>>& hook) {
  if (hook && *hook) (*hook)();
}

// Fails only when the queue has been closed.
bool MessageQueue::post(const Message& message) {
  std::shared_ptr<const std::function<void()>> hook;
  {
    std::lock_guard lock(syncLock());
    if (!alive_) return false;
    posted_.push_back(message);
    hook = arrived();
  }
  callHook(hook);
  return true;
}

// Unlike post, this does not check alive_. A second quit before the first is taken overwrites the
// code.
void MessageQueue::postQuit(int32_t code) {
  std::shared_ptr<const std::function<void()>> hook;
  {
    std::lock_guard lock(syncLock());
    quit_ = true;
    quitCode_ = code;
    hook = arrived();
  }
  callHook(hook);
}

bool MessageQueue::pushCall(const std::shared_ptr<CallRecord>& call) {
  std::shared_ptr<const std::function<void()>> hook;
  {
    std::lock_guard lock(syncLock());
    if (!alive_) return false;
    calls_.push_back(call);
    hook = arrived();
  }
  callHook(hook);
  return true;
}

void MessageQueue::withdrawCall(const CallRecord* call) {
  std::lock_guard lock(syncLock());
  calls_.erase(std::remove_if(calls_.begin(), calls_.end(), [&](const auto& c) { return c.get() == call; }),
               calls_.end());
}

std::shared_ptr<CallRecord> MessageQueue::takeCall() {
  std::lock_guard lock(syncLock());
  if (calls_.empty()) return nullptr;
  std::shared_ptr<CallRecord> call = calls_.front();
  calls_.pop_front();
  return call;
}

// A null filter matches every window, and min and max both zero match every message. The first
// match in posting order wins; with remove false it is only copied.
bool MessageQueue::takePosted(Message& out, WindowHandle filter, uint32_t min, uint32_t max, bool remove) {
  std::lock_guard lock(syncLock());
  for (auto it = posted_.begin(); it != posted_.end(); ++it) {
    if (filter && it->window != filter) continue;
    if ((min || max) && (it->message < min || it->message > max)) continue;
    out = *it;
    if (remove) posted_.erase(it);
    return true;
  }
  return false;
}

bool MessageQueue::takeQuit(int32_t& code, bool remove) {
  std::lock_guard lock(syncLock());
  if (!quit_) return false;
  code = quitCode_;
  if (remove) quit_ = false;
  return true;
}

void MessageQueue::addPaint(int32_t delta) {
  std::shared_ptr<const std::function<void()>> hook;
  {
    std::lock_guard lock(syncLock());
    paints_ += delta;
    // Only a positive delta wakes waiters; decrements just adjust the count.
    if (delta <= 0) return;
    hook = arrived();
  }
  callHook(hook);
}

bool MessageQueue::paintPending() const {
  std::lock_guard lock(syncLock());
  return paints_ > 0;
}

void MessageQueue::wake() {
  std::shared_ptr<const std::function<void()>> hook;
  {
    std::lock_guard lock(syncLock());
    woken_ = true;
    hook = arrived();
  }
  callHook(hook);
}

void MessageQueue::close() {
  // Calls are taken out under the queue lock and dropped after it is released.
  std::deque<std::shared_ptr<CallRecord>> waiting;
  {
    std::lock_guard lock(syncLock());
    alive_ = false;
    waiting.swap(calls_);
    posted_.clear();
  }
  for (auto& call : waiting) call->drop();
}

bool MessageQueue::alive() const {
  std::lock_guard lock(syncLock());
  return alive_;
}

void MessageQueue::setWakeHook(std::function<void()> hook) {
  // An empty function is stored as null. Because the hook is held by shared_ptr, a hook already
  // taken by arrived() stays valid while it runs, even if it is replaced meanwhile.
  auto held = hook ? std::make_shared<const std::function<void()>>(std::move(hook)) : nullptr;
  std::lock_guard lock(syncLock());
  wakeHook_ = std::move(held);
}

// Creates and registers the queue on the thread's first use.
std::shared_ptr<MessageQueue> threadQueue() {
  if (!tState.queue) {
    tState.queue = std::make_shared<MessageQueue>(currentThreadId());
    Queues& q = Queues::instance();
    std::lock_guard lock(q.mutex);
    q.byThread[tState.queue->thread()] = tState.queue;
  }
  return tState.queue;
}

std::shared_ptr<MessageQueue> queueOfThread(uint32_t thread) {
  // Only the calling thread creates its own queue; another thread's is looked up, and null comes
  // back if it never made one or has ended.
  if (thread == currentThreadId()) return threadQueue();
  Queues& q = Queues::instance();
  std::lock_guard lock(q.mutex);
  auto it = q.byThread.find(thread);
  return it == q.byThread.end() ? nullptr : it->second.lock();
}

}  // namespace window_detail

Waitable& currentQueue() { return *threadQueue(); }

Waitable& currentIncomingSends() { return threadQueue()->incomingCalls(); }

bool postMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<MessageQueue> queue;
  // A null window posts to the calling thread's own queue.
  if (!window) {
    queue = threadQueue();
  } else if (!withRecordOrError(window, false, [&](Registry&, WindowRecord& r) {
               queue = r.queue;
               return true;
             })) {
    return false;
  }
  return queue->post(stamped(window, message, wParam, lParam));
}

bool postThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<MessageQueue> queue = queueOfThread(threadId);
  if (!queue) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  return queue->post(stamped(nullptr, message, wParam, lParam));
}

void postQuitMessage(int32_t exitCode) { threadQueue()->postQuit(exitCode); }

intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam, Waitable* cancel) {
  std::shared_ptr<MessageQueue> target;
  if (!withRecordOrError(window, false, [&](Registry&, WindowRecord& r) {
        target = r.queue;
        return true;
      })) {
    return 0;
  }
  // Same thread: the procedure is called directly, and the queue is bypassed.
  if (target->thread() == currentThreadId()) return callProcedure(window, message, wParam, lParam);
  if (!cancel) cancel = tState.cancel;
  return waitForCall(target, std::make_shared<CallRecord>(window, message, wParam, lParam), cancel);
}

intptr_t callOnWindowThread(WindowHandle window, const std::function<intptr_t()>& work, Waitable* cancel) {
  // A null window means the interface thread; otherwise the window's own thread.
  const uint32_t thread = window ? window.threadId() : userInterfaceThreadId();
  if (window && !isWindow(window)) return 0;
  if (thread == currentThreadId()) return work();
  std::shared_ptr<MessageQueue> target = queueOfThread(thread);
  if (!target) return 0;
  if (!cancel) cancel = tState.cancel;
  return waitForCall(target, std::make_shared<CallRecord>(work), cancel);
}

uint32_t userInterfaceThreadId() {
  const uint32_t backendThread = windowBackend().threadId();
  // The backend's thread when it reports a non-zero id; otherwise the main thread.
  return backendThread ? backendThread : gMainThread.load();
}

bool serveIncomingSends() {
  std::shared_ptr<MessageQueue> queue = threadQueue();
  bool served = false;
  while (std::shared_ptr<CallRecord> call = queue->takeCall()) {
    // Pushed around the run so that a modal loop entered by the call knows which calls enclose it.
    // The loop continues until no calls remain, including calls that arrive while serving.
    tState.serving.push_back(call);
    call->run();
    tState.serving.pop_back();
    served = true;
  }
  return served;
}

bool peekMessage(Message& out, WindowHandle filter, uint32_t minMessage, uint32_t maxMessage, uint32_t remove) {
  serveIncomingSends();
  std::shared_ptr<MessageQueue> queue = threadQueue();
  const bool take = (remove & PM_REMOVE) != 0;
  while (queue->takePosted(out, filter, minMessage, maxMessage, take)) {
    // Raw input is resolved only when removed. Messages that find no window are dropped, and those
    // resolving to another thread's window are reposted to that thread.
    if (out.raw && take) {
      // Input finds its window now, as it stands when the message is taken.
      if (!resolveRawInput(out)) continue;
      if (out.window.threadId() != currentThreadId()) {
        postMessage(out.window, out.message, out.wParam, out.lParam);
        continue;
      }
    }
    // Only removal updates the key state, so peeking without PM_REMOVE leaves it unchanged.
    if (take) noteInput(out);
    return true;
  }
  int32_t code = 0;
  if ((!minMessage && !maxMessage) || (WM_QUIT >= minMessage && WM_QUIT <= maxMessage)) {
    if (queue->takeQuit(code, take)) {
      out = stamped(nullptr, WM_QUIT, static_cast<uintptr_t>(code), 0);
      return true;
    }
  }
  // WM_PAINT is made up while a paint is pending and a window qualifies; it is not taken off any
  // queue here.
  if ((!minMessage && !maxMessage) || (WM_PAINT >= minMessage && WM_PAINT <= maxMessage)) {
    if (queue->paintPending()) {
      if (WindowHandle window = windowToPaint(filter)) {
        out = stamped(window, WM_PAINT, 0, 0);
        return true;
      }
    }
  }
  return false;
}

int32_t getMessage(Message& out, WindowHandle filter) {
  // A filter window that is invalid on entry, or destroyed while waiting, ends the call with -1
  // instead of blocking.
  if (filter && !isWindow(filter)) {
    setLastError(kErrorInvalidWindowHandle);
    return -1;
  }
  for (;;) {
    // 0 for WM_QUIT, 1 for anything else.
    if (peekMessage(out, filter, 0, 0, PM_REMOVE)) return out.message == WM_QUIT ? 0 : 1;
    if (filter && !isWindow(filter)) {
      setLastError(kErrorInvalidWindowHandle);
      return -1;
    }
    waitForQueue();
  }
}

bool waitMessage() {
  // Returns without waiting when sends were served, since they count as activity.
  if (serveIncomingSends()) return true;
  waitForQueue();
  return true;
}

// Reports whether the message is one of the four key messages; nothing is posted.
bool translateMessage(const Message& message) {
  return message.message == WM_KEYDOWN || message.message == WM_KEYUP || message.message == WM_SYSKEYDOWN ||
         message.message == WM_SYSKEYUP;
}

intptr_t dispatchMessage(const Message& message) {
  if (!message.window) return 0;
  // Messages without a window, or for another thread's window, are not dispatched and give 0.
  if (message.window.threadId() != currentThreadId()) return 0;
  return callProcedure(message.window, message.message, message.wParam, message.lParam);
}

// Nesting restores the previous cancel object in the destructor.
ScopedCancelEvent::ScopedCancelEvent(Waitable& cancel) : previous_(std::exchange(tState.cancel, &cancel)) {}

ScopedCancelEvent::~ScopedCancelEvent() { tState.cancel = previous_; }

Waitable* threadCancelEvent() { return tState.cancel; }

bool runModalLoop(const std::function<bool()>& done, const std::function<bool(const Message&)>& filter) {
  // Calls being served on entry are the ones whose abandonment ends this loop.
  const size_t depth = tState.serving.size();
  std::shared_ptr<MessageQueue> queue = threadQueue();
  for (;;) {
    if (done && done()) return true;
    if (abandonedFrom(depth)) return false;
    Message m;
    if (peekMessage(m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        // The outer loop sees the quit too.
        postQuitMessage(static_cast<int32_t>(m.wParam));
        return false;
      }
      // A message that the filter accepts is consumed without dispatch.
      if (filter && filter(m)) continue;
      translateMessage(m);
      dispatchMessage(m);
      continue;
    }
    // Checked again before waiting, so a condition set by the last dispatched message ends the
    // loop at once.
    if (done && done()) return true;
    if (abandonedFrom(depth)) return false;
    waitForQueue();
  }
}

}  // namespace platform
