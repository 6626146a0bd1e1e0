// A worker thread's handle: started held or running, and ended only by its owner's own events.
// Destroying the handle of a thread that still runs is the last resort: a thread that never ran
// is ended, a running one is logged and left to finish, since a running thread cannot be stopped
// safely from outside.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/sync/thread.h"

class KTThread {
 public:
  using Entry = uint32_t (*)(void* argument);

  KTThread() = default;
  KTThread(const KTThread&) = delete;
  KTThread& operator=(const KTThread&) = delete;
  virtual ~KTThread();

  // The exit code of a thread whose entry let an exception out.
  static constexpr uint32_t kErrorExitCode = 0xFFFFFFFF;

  // Starts entry(argument), held until resumed unless runNow. With a thread already held, returns
  // its handle and starts nothing. A thread that cannot be created raises KTErrorException with
  // the runtime's error number as code. An exception that leaves entry shows the error box
  // (caughtErrorBoxText) and ends the thread with kErrorExitCode.
  platform::Thread* start(Entry entry, void* argument, bool runNow);

  platform::Thread* handle() const { return handle_.get(); }
  uint32_t id() const { return id_; }

 private:
  std::shared_ptr<platform::Thread> handle_;
  uint32_t id_ = 0;
};
