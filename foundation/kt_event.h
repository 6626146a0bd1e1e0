// An owned event handle: every cross-thread signal of the programs. Waits go through
// platform::waitForMultipleObjects on handle().
#pragma once

#include <memory>

#include "platform/sync/event.h"

class KTEvent {
 public:
  KTEvent() = default;
  KTEvent(const KTEvent&) = delete;
  KTEvent& operator=(const KTEvent&) = delete;
  virtual ~KTEvent();

  // Creates the event (named when name is neither null nor empty) only when none is held, and
  // returns the held handle either way. The platform's last error tells whether a named event
  // already existed.
  virtual platform::Event* create(bool manualReset, bool initialState, const char* name = nullptr);
  virtual void close();
  // False without a handle.
  virtual bool set();
  virtual bool reset();
  virtual bool pulse();

  platform::Event* handle() const { return handle_.get(); }
  // The handle for a user that may outlive this object (a thread that waits on it).
  std::shared_ptr<platform::Event> sharedHandle() const { return handle_; }

 private:
  std::shared_ptr<platform::Event> handle_;
};
