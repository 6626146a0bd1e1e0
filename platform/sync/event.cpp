#include "platform/sync/event.h"

#include <map>
#include <mutex>

#include "platform/error/last_error.h"
#include "platform/sync/process_lock.h"

namespace platform {
namespace {

// The named events of this process. An entry keeps its process lock until its event is gone, so a
// name created again after its last handle closed is never reported as held elsewhere.
struct NamedEvent {
  std::weak_ptr<Event> event;
  std::unique_ptr<ProcessLock> lock;
};

struct Names {
  std::mutex mutex;
  std::map<std::string, NamedEvent> events;
};

Names& names() {
  static Names instance;
  return instance;
}

}  // namespace

Event::Event(bool manualReset, bool initialState) : manual_(manualReset), state_(initialState) {}

Event::~Event() {
  if (name_.empty()) return;
  Names& n = names();
  std::lock_guard guard(n.mutex);
  auto it = n.events.find(name_);
  // A new event of the name may already have taken the entry over.
  if (it != n.events.end() && it->second.event.expired()) n.events.erase(it);
}

void Event::set() {
  std::lock_guard guard(syncLock());
  state_ = true;
  wakeWaiters();
}

void Event::reset() {
  std::lock_guard guard(syncLock());
  state_ = false;
}

void Event::pulse() {
  std::lock_guard guard(syncLock());
  releaseWaiters(manual_);
  state_ = false;
}

bool Event::isSet() const {
  std::lock_guard guard(syncLock());
  return state_;
}

void Event::acquire() {
  if (!manual_) state_ = false;
}

std::shared_ptr<Event> createEvent(bool manualReset, bool initialState, const char* name) {
  if (!name || !*name) {
    setLastError(kErrorSuccess);
    return std::make_shared<Event>(manualReset, initialState);
  }
  Names& n = names();
  std::lock_guard guard(n.mutex);
  NamedEvent& entry = n.events[name];
  if (auto existing = entry.event.lock()) {
    setLastError(kErrorAlreadyExists);
    return existing;
  }
  if (!entry.lock) entry.lock = std::make_unique<ProcessLock>(name);
  // Without its lock file the name cannot be told apart from one another process holds.
  if (entry.lock->state() == ProcessLock::State::kUnavailable) {
    const int error = entry.lock->openError();
    n.events.erase(name);
    setLastError(error != 0 ? errorFromErrno(error) : kErrorGenFailure);
    return nullptr;
  }
  bool elsewhere = entry.lock->state() == ProcessLock::State::kHeldElsewhere;
  auto event = std::make_shared<Event>(manualReset, initialState);
  event->name_ = name;
  entry.event = event;
  setLastError(elsewhere ? kErrorAlreadyExists : kErrorSuccess);
  return event;
}

}  // namespace platform
