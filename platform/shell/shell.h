// The desktop's shell: opening a web address with the desktop's own opener. Programs are started
// directly with their arguments, each handed over as one argument, never through a shell, and
// are not waited for; tests install a starter of their own that records what would be started.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// argv[0] is the program, looked up on PATH when it holds no "/"; false when it could not be
// started.
using ProgramStarter = std::function<bool(const std::vector<std::string>& argv)>;

// Opens an address (UTF-8) with "xdg-open", the address its only argument. Whether the opener
// was started; what it does with the address is its own affair.
bool openWebAddress(std::string_view address);

// Starts the program in a process of its own, detached: its standard input from /dev/null, none
// of the caller's other descriptors, its signals as on a fresh start.
bool startProgram(const std::vector<std::string>& argv);

// Installs a starter in place of startProgram for openWebAddress (empty: startProgram again);
// returns the one it replaces.
ProgramStarter setProgramStarter(ProgramStarter starter);

}  // namespace platform
