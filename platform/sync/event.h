// Manual- and auto-reset events, unnamed or named. A named event is shared by every creation of
// its name in this process; across processes only its existence is shared, which is what a
// single-instance check needs.
#pragma once

#include <memory>
#include <string>

#include "platform/sync/wait.h"

namespace platform {

class Event final : public Waitable {
 public:
  // An unnamed event. A manual-reset event stays signalled until reset; an auto-reset event is
  // reset by the one wait that reports it.
  Event(bool manualReset, bool initialState);
  ~Event() override;

  void set();
  void reset();
  // Releases the threads waiting now (a manual-reset event: all of them; an auto-reset event:
  // one) and leaves the event reset.
  void pulse();
  bool isSet() const;
  bool manualReset() const { return manual_; }

 private:
  friend std::shared_ptr<Event> createEvent(bool, bool, const char*);
  bool signalled() const override { return state_; }
  void acquire() override;

  const bool manual_;
  bool state_;       // guarded by the sync lock
  std::string name_;  // empty when unnamed
};

// Creates an event. With a name (CP932 bytes; null or empty for none) that already exists in this
// process, returns that event and sets the last error to kErrorAlreadyExists (the flags are then
// ignored); a name held by another process also gives kErrorAlreadyExists, with a new event of
// this process. Otherwise the last error is kErrorSuccess. A name whose lock file cannot be made
// gives null, with the last error of the failed open.
std::shared_ptr<Event> createEvent(bool manualReset, bool initialState, const char* name = nullptr);

}  // namespace platform
