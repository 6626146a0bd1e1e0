// build_demo SOURCE OUT: writes the sample game's folder (the scripts and layouts of SOURCE in
// code page 932, and its pictures) into OUT.
#include <cstdio>
#include <string>

#include "tools/demo_game/demo_game.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: build_demo SOURCE OUT\n", stderr);
    return 2;
  }
  std::string error;
  if (!demo_game::build(argv[1], argv[2], error)) {
    std::fprintf(stderr, "build_demo: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
