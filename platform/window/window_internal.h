// The window layer's own state, shared by its parts: the window records and their registry, the
// per-thread message queues and the calls that one thread runs for another. Nothing outside
// platform/window includes this.
#pragma once

#include <array>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error/last_error.h"
#include "platform/sync/wait.h"
#include "platform/window/message_loop.h"
#include "platform/window/window.h"
#include "platform/window/window_extension.h"

namespace platform::window_detail {

constexpr uint32_t kErrorInvalidWindowHandle = 1400;

// The frame of the windows the layer draws: a caption bar and a dialog frame or a one-pixel border.
constexpr int32_t kCaptionHeight = 20;
constexpr int32_t kDialogFrame = 3;

constexpr int32_t frameOf(uint32_t style) {
  if ((style & WS_CAPTION) == WS_CAPTION || (style & (WS_DLGFRAME | WS_THICKFRAME))) return kDialogFrame;
  if (style & WS_BORDER) return 1;
  return 0;
}

constexpr int32_t captionOf(uint32_t style) { return (style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0; }

class MessageQueue;

// A send or a marshalled call waiting for, or being run by, another thread. Signalled once done.
class CallRecord final : public Waitable {
 public:
  CallRecord(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
      : window_(window), message_(message), wParam_(wParam), lParam_(lParam) {}
  explicit CallRecord(std::function<intptr_t()> work) : work_(std::move(work)) {}

  // On the executing thread: runs the call unless its sender gave it up first.
  void run();
  // On the sender's thread once its cancel came. The executing thread is woken so that a loop
  // running inside the call ends.
  void abandon();
  bool abandoned() const;
  intptr_t result() const;
  std::exception_ptr error() const;
  // Ends a call that will never run (its thread ended): done with 0.
  void drop();

  std::weak_ptr<MessageQueue> executor;

 private:
  enum class State { kPending, kRunning, kDone, kAbandoned };
  bool signalled() const override { return state_ == State::kDone; }
  void finish(intptr_t result, std::exception_ptr error);

  const WindowHandle window_;
  const uint32_t message_ = 0;
  const uintptr_t wParam_ = 0;
  const intptr_t lParam_ = 0;
  const std::function<intptr_t()> work_;
  // Guarded by the sync lock.
  State state_ = State::kPending;
  bool givenUp_ = false;
  intptr_t result_ = 0;
  std::exception_ptr error_;
};

// A thread's queue: posted messages, incoming calls, the quit request and the number of its
// windows that wait to be painted. Guarded by the sync lock.
class MessageQueue final : public Waitable {
 public:
  explicit MessageQueue(uint32_t thread) : thread_(thread), callSignal_(*this) {}

  uint32_t thread() const { return thread_; }
  bool post(const Message& message);
  void postQuit(int32_t code);
  bool pushCall(const std::shared_ptr<CallRecord>& call);
  // Takes back a call that has not started.
  void withdrawCall(const CallRecord* call);
  std::shared_ptr<CallRecord> takeCall();
  // The first posted message for filter (null: any) with a number in [min, max] (both 0: any).
  bool takePosted(Message& out, WindowHandle filter, uint32_t min, uint32_t max, bool remove);
  bool takeQuit(int32_t& code, bool remove);
  void addPaint(int32_t delta);
  bool paintPending() const;
  // Makes a wait on the queue return once without a message.
  void wake();
  // The thread ended: no more posts; every waiting call is released with 0.
  void close();
  bool alive() const;
  // Called without locks whenever something arrives: the backend's wake-up.
  void setWakeHook(std::function<void()> hook);
  // What a sender waits on while it waits for its reply: signalled while calls wait here.
  Waitable& incomingCalls() { return callSignal_; }

 private:
  class CallSignal final : public Waitable {
   public:
    explicit CallSignal(MessageQueue& queue) : queue_(queue) {}
    bool signalled() const override { return !queue_.calls_.empty(); }
    void notify() { wakeWaiters(); }

   private:
    MessageQueue& queue_;
  };

  bool signalled() const override;
  void acquire() override { woken_ = false; }
  // After a change, with the lock held: wakes the waiters and hands back the hook to call.
  std::shared_ptr<const std::function<void()>> arrived();
  static void callHook(const std::shared_ptr<const std::function<void()>>& hook);

  const uint32_t thread_;
  std::deque<Message> posted_;
  std::deque<std::shared_ptr<CallRecord>> calls_;
  bool quit_ = false;
  int32_t quitCode_ = 0;
  int32_t paints_ = 0;
  bool woken_ = false;
  bool alive_ = true;
  std::shared_ptr<const std::function<void()>> wakeHook_;
  CallSignal callSignal_;
};

// The calling thread's queue, made on first use, and the queue of any thread that has one.
std::shared_ptr<MessageQueue> threadQueue();
std::shared_ptr<MessageQueue> queueOfThread(uint32_t thread);

struct ClassRecord {
  WindowClass description;
  int32_t windows = 0;
  bool builtIn = false;
};

struct WindowRecord {
  WindowHandle handle;
  std::shared_ptr<ClassRecord> windowClass;
  std::string title;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  PixelRect rect;  // screen coordinates, or the parent's client coordinates for a child
  WindowHandle parent;  // a child's parent or a popup's owner
  intptr_t userData = 0;
  intptr_t id = 0;
  WindowProc procedure = nullptr;
  std::vector<WindowHandle> children;  // top of the z-order first
  std::shared_ptr<MessageQueue> queue;
  std::shared_ptr<FrameBuffer> frameBuffer;
  PixelRect update;  // client coordinates
  bool erase = false;
  bool paintCounted = false;  // counted among its thread's windows that wait for WM_PAINT
  bool destroying = false;
  bool acceptFiles = false;
  bool fullScreen = false;
  // An owned popup shown as a window of its own, its own root: it was made while its owner's
  // root was not on the display (see createWindow).
  bool standsAlone = false;
  std::map<int32_t, intptr_t> extra;  // DWLP_ and other fields of built-in classes
  std::shared_ptr<WindowExtension> extension;
  // Counts changes a backend shows (position, size, style, title, visibility, z-order).
  uint64_t version = 1;

  bool isChild() const { return (style & WS_CHILD) != 0; }
  bool visible() const { return (style & WS_VISIBLE) != 0; }
  bool enabled() const { return (style & WS_DISABLED) == 0; }
  // The client area inside the window rectangle, in the window's own coordinates.
  PixelRect clientArea() const;
};

// The table of windows and classes and the input state, under one lock. A procedure is never
// called with it held.
class Registry {
 public:
  static Registry& instance();

  std::mutex mutex;

  // Lock held for all of these.
  WindowRecord* find(WindowHandle window);
  WindowRecord& add(std::unique_ptr<WindowRecord> record);  // gives it its handle
  std::unique_ptr<WindowRecord> remove(WindowHandle window);
  bool full() const;
  std::vector<WindowRecord*> windowsOfThread(uint32_t thread);
  std::shared_ptr<ClassRecord> findClass(std::string_view name);
  WindowHandle root(WindowHandle window);
  // Top-level windows and popups, top of the z-order first.
  std::vector<WindowHandle> topLevel;
  void raise(WindowHandle window);
  PixelPoint clientOrigin(const WindowRecord& record);  // of the client area, in screen coordinates

  std::map<std::string, std::shared_ptr<ClassRecord>> classes;  // by the name in lower case
  WindowHandle focus;
  WindowHandle active;
  WindowHandle capture;
  PixelPoint cursor;
  Cursor cursorShape = IDC_ARROW;
  std::map<std::string, uint32_t> registeredMessages;
  PixelRect displayMode;  // empty: the desktop as it is

 private:
  struct Slot {
    std::unique_ptr<WindowRecord> record;
    uint16_t generation = 0;
  };
  std::vector<Slot> slots_;
  std::deque<uint16_t> free_;
};

// What withRecord and withRecordOrError share; error 0 leaves the last error as it is.
template <class Result, class Work>
Result callWithRecord(WindowHandle window, uint32_t error, Result missing, Work& work) {
  Registry& reg = Registry::instance();
  std::lock_guard lock(reg.mutex);
  WindowRecord* record = reg.find(window);
  if (!record) {
    if (error) setLastError(error);
    return missing;
  }
  return work(reg, *record);
}

// Runs work(registry, record) under the registry's lock when the window has a record and returns
// its result; for a window that is not there it returns missing and work is not called.
template <class Work, class Result = std::invoke_result_t<Work&, Registry&, WindowRecord&>>
Result withRecord(WindowHandle window, std::type_identity_t<Result> missing, Work&& work) {
  return callWithRecord<Result>(window, 0, std::move(missing), work);
}

// The same, and a window that is not there also sets the last error to an invalid window handle.
template <class Work, class Result = std::invoke_result_t<Work&, Registry&, WindowRecord&>>
Result withRecordOrError(WindowHandle window, std::type_identity_t<Result> missing, Work&& work) {
  return callWithRecord<Result>(window, kErrorInvalidWindowHandle, std::move(missing), work);
}

// Keeps a thread's count of windows waiting for WM_PAINT right: a window counts while it has an
// update region and is shown with all its parents. Lock held.
struct PaintCount {
  static void refresh(Registry& reg, WindowRecord& record);
  static void refreshTree(Registry& reg, WindowRecord& record);
  // The window goes: it counts no more.
  static void forget(WindowRecord& record);
};

// A record's extension of the wanted kind, lock held; null when it has another or none.
template <class T>
T* extensionOf(WindowRecord* record) {
  return record ? dynamic_cast<T*>(record->extension.get()) : nullptr;
}

// Calls the window's procedure on the calling thread (which must own it); 0 for no window.
intptr_t callProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Tells the backend that what it shows of a root changed.
void notifyChanged(WindowHandle window);
// The frame buffer of a record, made or remade at its client size; lock held.
std::shared_ptr<FrameBuffer> frameBufferOf(WindowRecord& record);

}  // namespace platform::window_detail
