// The sign, seen by every process of the user, that a named object exists: a lock file held with
// flock. The file lives in $XDG_RUNTIME_DIR (else /tmp); its name is the object's name in
// hexadecimal, so no name can reach outside that folder or name a special file.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class ProcessLock {
 public:
  enum class State {
    kHeld,         // this process holds the lock: no other process has the name
    kHeldElsewhere,  // another process holds it
    kUnavailable,  // the lock file could not be opened; nothing is known
  };

  explicit ProcessLock(std::string_view name);
  ~ProcessLock();
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  State state() const { return state_; }
  // The errno of the failed open when unavailable.
  int openError() const { return openError_; }

  // The lock file's path for a name.
  static std::string pathFor(std::string_view name);

 private:
  int fd_ = -1;
  State state_ = State::kUnavailable;
  int openError_ = 0;
};

}  // namespace platform
