// Installs a system-information double for its lifetime, then puts the previous one back.
#pragma once

#include "platform/sysinfo/system_info.h"

namespace platform {

class ScopedSystemInfo {
 public:
  explicit ScopedSystemInfo(SystemInfo& info) : previous_(installSystemInfo(&info)) {}
  ~ScopedSystemInfo() { installSystemInfo(previous_); }
  ScopedSystemInfo(const ScopedSystemInfo&) = delete;
  ScopedSystemInfo& operator=(const ScopedSystemInfo&) = delete;

 private:
  SystemInfo* previous_;
};

}  // namespace platform
