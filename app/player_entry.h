// The player's entry on the user-interface thread, in the game folder (the current folder):
// one instance per game Name, the window and its message loop. Returns the exit code: 0, the
// code of an exitException, or -1 after an error.
#pragma once

#include <cstdint>

int32_t playerMain(int32_t showCommand);
