// Program files from outside: the version record at the end of any bytes.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "updater/updater.h"

namespace {

// The file the bytes are written to, in a folder of its own (the current folder stays: libFuzzer
// keeps its corpus by relative paths), and its name as the programs give it.
struct Target {
  ~Target() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::string folder, host, program;
};

const Target& target() {
  static const Target t = [] {
    std::string pattern = "/tmp/kt-version-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::string program = "C:" + pattern + "\\game.exe";
    for (char& c : program) {
      if (c == '/') c = '\\';
    }
    return Target{pattern, pattern + "/game.exe", program};
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Target& t = target();
  {
    std::ofstream out(t.host, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  KTString version("none", -1);
  readFileVersion(t.program.c_str(), version);
  // A version read is never longer than the record allows.
  if (version.length() > 256) std::abort();
  return 0;
}
