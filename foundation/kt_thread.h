// A worker thread's handle: started held or running, and ended only by its owner's own events.
// Destroying the handle of a thread that still runs is the last resort: a thread that never ran
// is ended, a running one is logged and left to finish (Linux cannot stop it safely).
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

  // Starts entry(argument), held until resumed unless runNow. With a thread already held, returns
  // its handle and starts nothing. A thread that cannot be created raises KTErrorException with
  // the runtime's error number as code.
  platform::Thread* start(Entry entry, void* argument, bool runNow);

  platform::Thread* handle() const { return handle_.get(); }
  uint32_t id() const { return id_; }

 private:
  std::shared_ptr<platform::Thread> handle_;
  uint32_t id_ = 0;
};
