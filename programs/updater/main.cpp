// updater [FOLDER]: brings the installed game up to date from the update in FOLDER (the current
// folder when none is given), which holds "update.ini" and the new files; its dialogs show on the
// SDL display.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/window/sdl/sdl_backend.h"
#include "resources/program_resources.h"
#include "updater/updater.h"

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))) {
    std::fprintf(stderr, "usage: updater [FOLDER]\n");
    return argc > 2 ? 2 : 0;
  }
  if (argc == 2 && ::chdir(argv[1]) != 0) {
    std::fprintf(stderr, "updater: cannot enter %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  if (!platform::installSdlBackend()) {
    std::fprintf(stderr, "updater: the display cannot be opened\n");
    return 1;
  }
  // The program's own templates, as a module carries its resources.
  resources::installUpdaterResources();
  return updaterMain();
}
