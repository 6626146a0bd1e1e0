// Archives from outside: the header and index readers over a memory image, then the whole
// look-up, open and read over the archive as a file on disk.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "foundation/kt_pak.h"

namespace {

struct Folder {
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(host, ec);
  }
  std::string host;     // for writing the archive
  std::string program;  // the same folder as the programs name it (C: is the host's root)
};

// A folder of its own that holds the one archive. The current folder stays: libFuzzer keeps
// its corpus by relative paths.
const Folder& archiveFolder() {
  static const Folder folder = [] {
    std::string pattern = "/tmp/kt-pak-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::string program = "C:" + pattern;
    for (char& c : program) {
      if (c == '/') c = '\\';
    }
    return Folder{pattern, program};
  }();
  return folder;
}

void readEntry(KTFile& f) {
  uint8_t buf[4096];
  while (f.read(sizeof buf, buf) > 0) {
  }
  f.seek(f.size() / 2, SEEK_SET);
  f.read(sizeof buf, buf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Folder& folder = archiveFolder();
  skipFileOpenErrors = 1;

  std::vector<uint8_t> bytes(data, data + size);
  KTFile image;
  image.openImage(bytes.data(), static_cast<uint32_t>(bytes.size()));
  KTPakHeader header;
  if (readPakHeader(image, header)) {
    KTPakEntry entry;
    for (uint32_t i = 0; i < header.count && (header.kind == 0 ? readPakEntry0(image, entry) : readPakEntry(image, entry));
         ++i) {
    }
  }

  {
    std::ofstream out(folder.host + "/fuzz.pak", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  forgetArchiveIndexes();
  for (const char* name : {"", "a", "CG\\bg"}) {
    KTFile f;
    try {
      if (f.openInArchives(folder.program.c_str(), name)) readEntry(f);
    } catch (const KTErrorException&) {
      // Damage and unpacking failures are reported this way.
    }
  }
  return 0;
}
