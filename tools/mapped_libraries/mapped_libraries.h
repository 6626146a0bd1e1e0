// The shared libraries mapped into a running process, as /proc/PID/maps lists them: for the
// tests and benchmarks that check which of them a program loads.
#pragma once

#include <sys/types.h>

#include <optional>
#include <set>
#include <string>

namespace mapped_libraries {

// The file names of the GL libraries (GL dispatch, GLX, EGL, Mesa's drivers and the LLVM they
// compile with) mapped into the process; nothing when its mappings cannot be read.
std::optional<std::set<std::string>> glLibraries(pid_t pid);

}  // namespace mapped_libraries
