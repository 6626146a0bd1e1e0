// player [GAME_FOLDER]: plays the game of the folder (the current folder when none is given)
// in its window on the SDL display. SDL_VIDEODRIVER=dummy runs it without a display.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/player_entry.h"
#include "platform/modules/module.h"
#include "platform/window/sdl/sdl_backend.h"
#include "platform/window/window_messages.h"

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))) {
    std::fprintf(stderr, "usage: player [GAME_FOLDER]\n");
    return argc > 2 ? 2 : 0;
  }
  if (argc == 2 && ::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "player: cannot enter %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  // The game folder's libraries ("debug.dll") are loaded from there alone.
  platform::setGameFolder("");
  if (!platform::installSdlBackend()) {
    std::fprintf(stderr, "player: the display cannot be opened\n");
    return 1;
  }
  return playerMain(platform::SW_SHOWNORMAL);
}
