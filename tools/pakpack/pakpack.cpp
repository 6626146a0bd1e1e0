// pakpack: writes a .pak archive from files.
//
//   pakpack -o OUT [-k 0|1|2] [-V VERSION] [-s] [-C DIR] [--damage-index] [-z|-Z] [-n NAME] PATH...
//
//   -k KIND         header kind (default 1)
//   -V VERSION      version number of a kind-2 header
//   -s              entries sorted by name; otherwise in the order given
//   -C DIR          PATHs are relative to DIR, and so are the entry names
//   -z, -Z          the files that follow are packed with zlib / stored plain (the default)
//   -n NAME         the entry name of the next file
//   --damage-index  write an index that fails to unpack (kinds 1 and 2), for tests
//   PATH            a file, or a folder whose files are added in name order
//
// Entry names are the paths with "\" between folders, turned from UTF-8 into code page 932.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text/cp932.h"
#include "tools/pakpack/pak_writer.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void usage(const std::string& why) {
  std::cerr << "pakpack: " << why << "\n"
            << "usage: pakpack -o OUT [-k 0|1|2] [-V VERSION] [-s] [-C DIR] [--damage-index] [-z|-Z] [-n NAME] PATH...\n";
  std::exit(2);
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) usage("cannot read " + p.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string entryName(const std::string& utf8) {
  std::string name = utf8;
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  auto cp932 = platform::cp932::tryFromUtf8(name);
  if (!cp932) usage("the name " + utf8 + " has characters code page 932 lacks");
  return *cp932;
}

uint32_t number(const char* text) {
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 0);
  if (end == text || *end != 0 || v > 0xFFFFFFFFul) usage(std::string("not a number: ") + text);
  return static_cast<uint32_t>(v);
}

}  // namespace

int main(int argc, char** argv) {
  pakpack::Options options;
  std::vector<pakpack::Entry> entries;
  std::string out;
  fs::path base = ".";
  bool packed = false;
  std::string nextName;

  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) usage(a + " needs a value");
      return argv[++i];
    };
    if (a == "-o") {
      out = value();
    } else if (a == "-k") {
      options.kind = number(value());
    } else if (a == "-V") {
      options.version = number(value());
    } else if (a == "-s") {
      options.sorted = true;
    } else if (a == "-C") {
      base = value();
    } else if (a == "-z") {
      packed = true;
    } else if (a == "-Z") {
      packed = false;
    } else if (a == "-n") {
      nextName = value();
    } else if (a == "--damage-index") {
      options.corruptIndex = true;
    } else if (!a.empty() && a[0] == '-') {
      usage("unknown option " + a);
    } else {
      const fs::path p = base / a;
      std::vector<fs::path> files;
      if (fs::is_directory(p)) {
        for (const auto& e : fs::recursive_directory_iterator(p)) {
          if (e.is_regular_file()) files.push_back(e.path());
        }
        std::sort(files.begin(), files.end());
      } else {
        files.push_back(p);
      }
      for (const fs::path& f : files) {
        const std::string name = nextName.empty() ? fs::relative(f, base).generic_string() : nextName;
        nextName.clear();
        entries.emplace_back(entryName(name), readFile(f), packed);
      }
    }
  }
  if (out.empty()) usage("no output file (-o)");
  try {
    const std::string bytes = pakpack::buildArchive(std::move(entries), options);
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush()) {
      std::cerr << "pakpack: cannot write " << out << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    usage(e.what());
  }
  return 0;
}
